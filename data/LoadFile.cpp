#include "data/LoadFile.h"

#include "data/CsvReader.h"
#include "data/access/ClientDataSet.h"
#include "data/access/DriverTraits.h"
#include "data/access/PackedRows.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfColumnNames.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/dataset/FieldType.h"
#include "platform/dataset/TextForms.h"
#include "platform/ui/BusyCursor.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Pauses the target's attached controls for the whole load, on every way out.
class TControlsPause {
public:
    explicit TControlsPause(TDataSet& dataSet) : m_dataSet(dataSet) { m_dataSet.DisableControls(); }
    ~TControlsPause() { m_dataSet.EnableControls(); }
    TControlsPause(const TControlsPause&) = delete;
    TControlsPause& operator=(const TControlsPause&) = delete;

private:
    TDataSet& m_dataSet;
};

// A file opened for reading; a folder or a file that cannot be opened raises
// "Can`t open file ".
class TInputFile {
public:
    explicit TInputFile(const std::string& fileName) : m_fileName(fileName) {
        m_file = std::fopen(fileName.c_str(), "rb");
        struct stat info {};
        if (m_file && (fstat(fileno(m_file), &info) != 0 || S_ISDIR(info.st_mode))) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        if (!m_file)
            throw Exception("Can`t open file " + fileName);
    }
    ~TInputFile() {
        std::free(m_line);
        std::fclose(m_file);
    }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    std::FILE* Handle() const { return m_file; }

    // The next line without its LF and a CR before it; false at the end of
    // the file. The view is valid until the next call.
    bool ReadLine(std::string_view& line) {
        errno = 0;
        const ssize_t n = getline(&m_line, &m_capacity, m_file);
        if (n < 0) {
            if (std::ferror(m_file))
                throw Exception("Can`t read file " + m_fileName + ": " + std::strerror(errno));
            return false;
        }
        std::size_t length = static_cast<std::size_t>(n);
        if (length > 0 && m_line[length - 1] == '\n')
            --length;
        if (length > 0 && m_line[length - 1] == '\r')
            --length;
        line = std::string_view(m_line, length);
        return true;
    }

private:
    std::string m_fileName;
    std::FILE* m_file = nullptr;
    char* m_line = nullptr;
    std::size_t m_capacity = 0;
};

// The file's name without its folder, as messages name it.
std::string ShownName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LineText(const std::string& shown, int line) {
    return shown + ", line " + std::to_string(line);
}

std::string SizeText(std::uint64_t bytes) {
    char text[64];
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / double(1 << 30));
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / double(1 << 20));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

// Raised while reading a WIN file as UTF-8 at its first text that is not:
// the file is read again from its start in the ANSI code page.
struct TNotUtf8 {};

enum class TDecoding { Utf8, Oem, Ansi };

// How the bytes of a text or CSV file become UTF-8.
class TDecoder {
public:
    TDecoder(TDecoding decoding, const TLoadOptions& options)
        : m_decoding(decoding), m_oem(options.OemCodePage), m_ansi(options.AnsiCodePage) {}

    // The text of `bytes`, valid until the next call.
    std::string_view Decode(std::string_view bytes) {
        switch (m_decoding) {
        case TDecoding::Utf8:
            if (!IsStrictUtf8(bytes))
                throw TNotUtf8{};
            return bytes;
        case TDecoding::Oem:
            m_out = CodePageToUtf8(bytes, m_oem);
            return m_out;
        case TDecoding::Ansi:
            m_out = CodePageToUtf8(bytes, m_ansi);
            return m_out;
        }
        return bytes;
    }
    void DecodeInPlace(std::string& text) {
        if (m_decoding == TDecoding::Utf8) {
            if (!IsStrictUtf8(text))
                throw TNotUtf8{};
            return;
        }
        text = m_decoding == TDecoding::Oem ? CodePageToUtf8(text, m_oem) : CodePageToUtf8(text, m_ansi);
    }

private:
    TDecoding m_decoding;
    std::string m_oem;
    int m_ansi;
    std::string m_out;
};

// Raised inside the reading when a stop was asked for.
struct TStopped {};

// The rows read so far, packed, until every row of the file is read. Each
// kept row is counted for other threads, and a stop asked for meanwhile ends
// the reading there.
class TPendingRows {
public:
    TPendingRows(std::size_t fieldCount, const std::atomic<bool>& stop, std::atomic<std::size_t>& count)
        : m_row(fieldCount), m_stop(stop), m_count(count) {}
    // The row being read: one value per field.
    std::vector<TValue>& Row() { return m_row; }
    // Heard with the bytes held, every few megabytes the rows grow by.
    std::function<void(std::size_t bytesHeld)> OnGrow;
    // Keeps the row being read.
    void Keep() {
        m_handles.push_back(m_rows.Append(m_row));
        m_count.store(m_handles.size(), std::memory_order_relaxed);
        CheckStop();
        if (OnGrow && m_handles.size() % 4096 == 0) {
            const std::size_t held = BytesHeld();
            if (held >= m_heardAt + TPackedRows::ChunkBytes) {
                m_heardAt = held;
                OnGrow(held);
            }
        }
    }
    void CheckStop() const {
        if (m_stop.load(std::memory_order_relaxed))
            throw TStopped{};
    }
    std::size_t Count() const { return m_handles.size(); }
    std::size_t BytesHeld() const {
        return m_rows.BytesHeld() + m_handles.capacity() * sizeof(TPackedRows::THandle);
    }
    void Read(std::size_t row, std::vector<TValue>& out) const { m_rows.Read(m_handles[row], out); }
    TPackedRows& Packed() { return m_rows; }
    const std::vector<TPackedRows::THandle>& Handles() const { return m_handles; }
    void Clear() {
        m_rows.Clear();
        m_handles.clear();
        m_handles.shrink_to_fit();
        m_heardAt = 0;
        m_count.store(0, std::memory_order_relaxed);
    }

private:
    TPackedRows m_rows;
    std::vector<TPackedRows::THandle> m_handles;
    std::vector<TValue> m_row;
    const std::atomic<bool>& m_stop;
    std::atomic<std::size_t>& m_count;
    std::size_t m_heardAt = 0;
};

// Types whose values are text: the dBase load trims their text.
bool IsTextType(TFieldType type) {
    using enum TFieldType;
    if (IsIntegerType(type) || IsFloatType(type) || IsDecimalType(type) || IsBinaryType(type))
        return false;
    switch (type) {
    case ftBoolean:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return false;
    default:
        return true;
    }
}

// What a value of the type is called in a message.
std::string KindName(TFieldType type) {
    using enum TFieldType;
    if (IsIntegerType(type) || IsFloatType(type) || IsDecimalType(type))
        return "number";
    switch (type) {
    case ftBoolean:
        return "Boolean (True, False, 1 or 0)";
    case ftDate:
        return "date (yyyy-mm-dd)";
    case ftTime:
        return "time (hh:mm:ss)";
    case ftDateTime:
    case ftTimeStamp:
        return "date and time (yyyy-mm-dd hh:mm:ss)";
    default:
        return FieldTypeName(type);
    }
}

// A value's text as a message shows it: at most 60 characters.
std::string ShownValue(std::string_view text) {
    const std::string_view start = LeadingChars(text, 60);
    return std::string(start) + (start.size() < text.size() ? "..." : "");
}

// Raises the conversion error `error` of `text` for a field, at `where`.
[[noreturn]] void FailValue(const std::string& where, TFieldType type, std::string_view text,
                            const std::exception& error) {
    const std::string message = error.what();
    if (message.find("is not a valid") != std::string::npos)
        throw Exception(where + ": '" + ShownValue(text) + "' is not a valid " + KindName(type));
    throw Exception(where + ": " + message);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits (either case) as the bytes they give.
bool DecodeHexDigits(std::string_view digits, std::string& bytes) {
    if (digits.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// "0x" (the export's form) or "\x" (PostgreSQL's bytea) followed by pairs of
// hex digits; with `bareHex` also the digits alone (the export's form for MySQL).
bool DecodeHex(std::string_view text, std::string& bytes, bool bareHex) {
    if (text.size() >= 2 && (text[0] == '0' || text[0] == '\\') && (text[1] == 'x' || text[1] == 'X'))
        return DecodeHexDigits(text.substr(2), bytes);
    return bareHex && DecodeHexDigits(text, bytes);
}

// How the file's texts are read for the target's database.
struct TTextRules {
    bool BareHex = false; // a binary field takes hex digits without a prefix
};

// The value of a text of the file for a field of `type`: the empty text is
// NULL, a binary field takes hex-coded bytes decoded and any other text as
// its bytes, a Boolean field also PostgreSQL's t and f. `where` names the
// place in a conversion error.
template <class TWhere>
TValue ValueOfText(TFieldType type, std::string_view text, std::string& scratch, const TTextRules& rules,
                   const TWhere& where) {
    if (text.empty())
        return TValue::Null();
    if (IsBinaryType(type))
        return TValue::FromBytes(DecodeHex(text, scratch, rules.BareHex) ? scratch : std::string(text));
    if (type == TFieldType::ftBoolean && (text == "t" || text == "f"))
        return TValue::FromBool(text == "t");
    try {
        return CoerceValue(ValueFromText(text, type), type);
    } catch (const std::exception& error) {
        FailValue(where(), type, text, error);
    }
}

std::vector<TLoadField> TargetFields(TDataSet& target) {
    std::vector<TLoadField> fields;
    for (int i = 0; i < target.FieldCount(); ++i)
        fields.push_back({target.Fields(i).FieldName(), target.Fields(i).DataType()});
    return fields;
}

void ReadTextFile(const std::string& fileName, const std::string& shown,
                  const std::vector<TLoadField>& fields, TDecoder& decoder, TPendingRows& rows) {
    TInputFile file(fileName);
    std::string_view line;
    if (!file.ReadLine(line))
        throw Exception(LineText(shown, 1) + ": the file is empty");
    const std::vector<std::string> tokens = ParseHeaderColumns(std::string(decoder.Decode(line)));
    if (tokens.empty())
        throw Exception(LineText(shown, 1) +
                        ": no column headings such as <NAME>: not a file in the text export's layout");

    // Each field's column, found once.
    std::vector<TTextColumn> columns;
    for (const TLoadField& field : fields) {
        const std::optional<TTextColumn> column = FindTextColumn(tokens, field.Name);
        if (!column)
            throw Exception(LineText(shown, 1) + ": the header has no column for the field " + field.Name);
        columns.push_back(*column);
    }

    TLineColumns cutter;
    std::string scratch;
    std::vector<TValue>& row = rows.Row();
    for (int lineNo = 2; file.ReadLine(line); ++lineNo) {
        line = decoder.Decode(line);
        cutter.Reset(line);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string_view text;
            if (!cutter.Cut(columns[i], text))
                throw Exception(LineText(shown, lineNo) + ": the line ends before the column " +
                                fields[i].Name);
            row[i] = ValueOfText(fields[i].Type, TrimControls(text), scratch, {},
                                 [&] { return LineText(shown, lineNo) + ", " + fields[i].Name; });
        }
        rows.Keep();
    }
}

void ReadCsvFile(const std::string& fileName, const std::string& shown, const std::vector<TLoadField>& fields,
                 TDecoder& decoder, TDriverKind driver, TPendingRows& rows,
                 std::vector<std::string>& missing) {
    // MySQL's LOAD DATA reads backslash escapes, and the export writes bytes
    // for it as bare hex digits.
    const bool mySql = Traits(driver).BackslashEscapes;
    const TTextRules rules{mySql};
    TInputFile file(fileName);
    TCsvReader reader(file.Handle(), shown, mySql ? '\\' : '\0');
    if (!reader.ReadRecord())
        throw Exception(LineText(shown, 1) + ": the file is empty");
    const int headerLine = reader.RecordLine();
    std::vector<std::string> header;
    for (std::size_t j = 0; j < reader.FieldCount(); ++j) {
        std::string name = reader.Fields()[j].Text;
        decoder.DecodeInPlace(name);
        header.push_back(UpperText(name));
    }

    // Each field's column by name, found once: the first header name equal to
    // the field's ignoring letter case; -1 when there is none, and the field
    // stays NULL.
    std::vector<std::ptrdiff_t> columns;
    std::vector<bool> decoded(header.size(), false); // columns whose text is decoded
    std::size_t needed = 0;                          // fields a record must have
    missing.clear();
    for (const TLoadField& field : fields) {
        const std::string name = UpperText(field.Name);
        std::ptrdiff_t column = -1;
        for (std::size_t j = 0; j < header.size() && column < 0; ++j)
            if (header[j] == name)
                column = static_cast<std::ptrdiff_t>(j);
        columns.push_back(column);
        if (column < 0) {
            missing.push_back(field.Name);
            continue;
        }
        // Bytes stay as they stand.
        if (!IsBinaryType(field.Type))
            decoded[static_cast<std::size_t>(column)] = true;
        needed = std::max(needed, static_cast<std::size_t>(column) + 1);
    }
    if (needed == 0 && !fields.empty())
        throw Exception(LineText(shown, headerLine) +
                        ": the header names none of the table's columns; a CSV file starts with a line of "
                        "column names");

    std::string scratch;
    std::vector<TValue>& row = rows.Row();
    while (reader.ReadRecord()) {
        const int line = reader.RecordLine();
        if (reader.FieldCount() < needed)
            throw Exception(LineText(shown, line) + ": the row has " + std::to_string(reader.FieldCount()) +
                            " fields where the header has " + std::to_string(header.size()));
        std::vector<TCsvField>& values = reader.Fields();
        for (std::size_t j = 0; j < needed; ++j)
            if (decoded[j])
                decoder.DecodeInPlace(values[j].Text);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (columns[i] < 0) {
                row[i] = TValue::Null();
                continue;
            }
            const TFieldType type = fields[i].Type;
            const TCsvField& value = values[static_cast<std::size_t>(columns[i])];
            // "" is the empty string where a field holds text (bytes where it
            // holds bytes); an empty unquoted field is NULL.
            if (value.Null)
                row[i] = TValue::Null();
            else if (value.Text.empty() && value.Quoted && IsTextType(type))
                row[i] = TValue::FromText(std::string());
            else if (value.Text.empty() && value.Quoted && IsBinaryType(type))
                row[i] = TValue::FromBytes(std::string());
            else
                row[i] = ValueOfText(type, value.Text, scratch, rules,
                                     [&] { return LineText(shown, line) + ", " + fields[i].Name; });
        }
        rows.Keep();
    }
}

// The dBase column of a field: the same name ignoring letter case; failing
// that, for a name longer than a dBase column name can be, the column the
// export names for it (DbfColumnNames.h).
TField* FindDbfColumn(TDbf& table, const std::string& fieldName, const std::string& exportedName) {
    const auto find = [&table](const std::string& name) -> TField* {
        const std::string upper = UpperText(name);
        for (int j = 0; j < table.FieldCount(); ++j)
            if (UpperText(table.Fields(j).FieldName()) == upper)
                return &table.Fields(j);
        return nullptr;
    };
    if (TField* column = find(fieldName))
        return column;
    if (fieldName.size() <= DbfNameLength)
        return nullptr; // 10 bytes or fewer: 10 characters or fewer, already compared
    // The name the export gives the field's column (cut to 10 bytes, or
    // numbered where cut names collide), then the cut name alone, for tables
    // whose fields stand in another order.
    if (TField* column = find(exportedName))
        return column;
    return find(DbfColumnNames({fieldName}).front());
}

// The value of a dBase value for a field of `type`: text trimmed for text
// fields; bytes unchanged for binary fields; any other value converted to
// the field's type, a blank text giving NULL.
template <class TWhere> TValue ValueOfDbfValue(TFieldType type, const TValue& value, const TWhere& where) {
    if (value.IsNull())
        return value;
    if (IsBinaryType(type)) {
        try {
            return CoerceValue(
                value.GetKind() == TValue::Kind::Text ? TValue::FromBytes(value.ToText()) : value, type);
        } catch (const std::exception& error) {
            FailValue(where(), type, value.ToText(), error);
        }
    }
    if (IsTextType(type) || value.GetKind() == TValue::Kind::Text) {
        const std::string text = value.ToText();
        const std::string_view trimmed = TrimControls(text);
        try {
            return CoerceValue(ValueFromText(trimmed, type), type);
        } catch (const std::exception& error) {
            FailValue(where(), type, trimmed, error);
        }
    }
    try {
        return CoerceValue(value, type);
    } catch (const std::exception& error) {
        FailValue(where(), type, value.ToText(), error);
    }
}

void ReadDbfFile(const std::string& fileName, const std::string& shown, const std::vector<TLoadField>& fields,
                 TPendingRows& rows) {
    const std::filesystem::path path = std::filesystem::absolute(fileName);
    TDbf table;
    // Read-only and never creating: the user's table, its memo file and its
    // header stay exactly as they were.
    table.ReadOnly = true;
    table.OpenMode = TDbfOpenMode::omNormal;
    table.SetTableName(path.filename().string());
    table.SetFilePath(path.parent_path().string());
    table.Open();
    // A table whose memo file is missing or unreadable would load its memo
    // values as NULL: refused, so that no text is lost.
    if (!table.MemoProblem().empty())
        throw Exception(table.MemoProblem());

    std::vector<std::string> names;
    for (const TLoadField& field : fields)
        names.push_back(field.Name);
    const std::vector<std::string> exportedNames = DbfColumnNames(names);
    std::vector<TField*> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField* column = FindDbfColumn(table, fields[i].Name, exportedNames[i]);
        if (!column)
            throw Exception(shown + ": the table has no column for the field " + fields[i].Name);
        columns.push_back(column);
    }

    std::vector<TValue>& row = rows.Row();
    for (int record = 1; !table.Eof(); ++record) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            row[i] = ValueOfDbfValue(fields[i].Type, columns[i]->Value(), [&] {
                return shown + ", record " + std::to_string(record) + ", " + fields[i].Name;
            });
        rows.Keep();
        table.Next();
    }
    table.Close();
}

// The rows a load holds while reading take about the file's size, and the
// dataset's copy of them, where the target cannot take the packed rows over,
// about as much again: a file larger than half the memory left is refused
// before it is read.
void CheckRoomForFile(const std::string& fileName, const std::string& shown, const TLoadOptions& options) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error || !options.AvailableMemory)
        return; // a file that cannot be opened fails when it is opened
    const std::optional<std::uint64_t> available = options.AvailableMemory();
    if (available && size > *available / 2)
        throw Exception(shown + " is too large to load: it holds " + SizeText(size) + ", and " +
                        SizeText(*available) +
                        " of memory are left; a load needs about twice the file's size");
}

// While reading, for a file whose size was not known up front (a named pipe)
// or that grows meanwhile: the rows read are refused once they hold more
// than twice the memory still left, well before the memory runs out.
void CheckRoomWhileReading(const std::string& shown, std::size_t held, const TLoadOptions& options) {
    if (!options.AvailableMemory)
        return;
    const std::optional<std::uint64_t> available = options.AvailableMemory();
    if (available && held > *available * 2)
        throw Exception(shown + " is too large to load: the rows read so far hold " + SizeText(held) +
                        ", and " + SizeText(*available) + " of memory are left");
}

// Once read, the rows are added to the dataset, which takes `perRow` bytes of
// its own for each (beside the packed rows it takes over, or a row of values
// each where it cannot): refused when that would not fit in the memory left.
void CheckRoomForRows(const std::string& shown, const TPendingRows& rows, std::uint64_t perRow,
                      const TLoadOptions& options) {
    if (!options.AvailableMemory || rows.Count() == 0)
        return;
    const std::optional<std::uint64_t> available = options.AvailableMemory();
    const std::uint64_t needed = rows.Count() * perRow;
    if (available && needed > *available)
        throw Exception(shown + " is too large to load: its " + std::to_string(rows.Count()) +
                        " rows need about " + SizeText(needed) + " of memory, and " + SizeText(*available) +
                        " are left");
}

// Appends and posts every pending row, for a dataset that cannot take packed
// rows over. Should the target refuse one, the rows added before it are taken
// out again: the load adds all or nothing.
void AddRows(TDataSet& target, const TPendingRows& rows) {
    std::vector<TValue> values;
    std::size_t posted = 0;
    try {
        for (; posted < rows.Count(); ++posted) {
            rows.Read(posted, values);
            target.Append();
            for (std::size_t i = 0; i < values.size(); ++i)
                target.Fields(static_cast<int>(i)).SetValue(values[i]);
            target.Post();
        }
    } catch (...) {
        target.Cancel();
        // The rows posted stand last, the cursor on the last of them.
        for (; posted > 0; --posted)
            target.Delete();
        throw;
    }
}

} // namespace

struct TFileLoad::TState {
    TState(TDataSet& target, std::string fileName, TLoadOptions options)
        : Target(target), FileName(std::move(fileName)), Shown(ShownName(FileName)),
          Options(std::move(options)), Rows(0, Stop, Count) {}

    TDataSet& Target;
    std::string FileName;
    std::string Shown;
    TLoadOptions Options;
    std::vector<TLoadField> Fields;
    std::atomic<bool> Stop{false};
    std::atomic<std::size_t> Count{0};
    TPendingRows Rows;
    TLoadResult Result;
    bool Ready = false;
    bool Read = false;
};

TFileLoad::TFileLoad(TDataSet& target, std::string fileName, TLoadOptions options)
    : m_state(std::make_unique<TState>(target, std::move(fileName), std::move(options))) {
    if (!target.Active())
        return;
    if (!target.CanModify())
        throw Exception("Cannot modify a read-only dataset");
    CheckRoomForFile(m_state->FileName, m_state->Shown, m_state->Options);
    m_state->Fields = TargetFields(target);
    m_state->Rows.Row().resize(m_state->Fields.size());
    m_state->Ready = true;
}

TFileLoad::~TFileLoad() = default;

bool TFileLoad::Ready() const {
    return m_state->Ready;
}

const std::string& TFileLoad::Shown() const {
    return m_state->Shown;
}

void TFileLoad::Read() {
    if (!m_state->Ready || m_state->Read)
        return;
    m_state->Read = true;
    TLoadResult& result = m_state->Result;
    TPendingRows& rows = m_state->Rows;
    rows.OnGrow = [this](std::size_t held) { CheckRoomWhileReading(m_state->Shown, held, m_state->Options); };
    try {
        rows.CheckStop();
        const TLoadFormat format = LoadFormatOf(m_state->FileName);
        if (format == TLoadFormat::Dbf) {
            ReadDbfFile(m_state->FileName, m_state->Shown, m_state->Fields, rows);
        } else {
            // A WIN file is read as UTF-8; at its first text that is not, it
            // is read again from the start in the ANSI code page.
            TDecoding decoding = m_state->Options.Dos ? TDecoding::Oem : TDecoding::Utf8;
            for (;;) {
                TDecoder decoder(decoding, m_state->Options);
                try {
                    if (format == TLoadFormat::Csv)
                        ReadCsvFile(m_state->FileName, m_state->Shown, m_state->Fields, decoder,
                                    m_state->Options.Driver, rows, result.MissingColumns);
                    else
                        ReadTextFile(m_state->FileName, m_state->Shown, m_state->Fields, decoder, rows);
                    break;
                } catch (const TNotUtf8&) {
                    rows.Clear();
                    decoding = TDecoding::Ansi;
                    result.CodePage = m_state->Options.AnsiCodePage;
                }
            }
        }
        // A stop asked for after the last row counts as well.
        rows.CheckStop();
    } catch (const TStopped&) {
        rows.Clear();
        result = TLoadResult();
        result.Stopped = true;
    } catch (...) {
        rows.Clear();
        throw;
    }
}

void TFileLoad::RequestStop() {
    m_state->Stop.store(true, std::memory_order_relaxed);
}

std::size_t TFileLoad::RowsRead() const {
    return m_state->Count.load(std::memory_order_relaxed);
}

TLoadResult TFileLoad::Add() {
    if (!m_state->Ready)
        return {};
    if (!m_state->Read)
        throw Exception("The file " + m_state->Shown + " has not been read");
    TLoadResult result = m_state->Result;
    TPendingRows& rows = m_state->Rows;
    if (result.Stopped)
        return result;
    m_state->Ready = false; // added once
    TDataSet& target = m_state->Target;
    // The rows were read for the target's fields: a target closed or opened
    // on another table meanwhile takes none of them.
    bool same = target.Active() && target.FieldCount() == static_cast<int>(m_state->Fields.size());
    for (std::size_t i = 0; same && i < m_state->Fields.size(); ++i)
        same = target.Fields(static_cast<int>(i)).FieldName() == m_state->Fields[i].Name &&
               target.Fields(static_cast<int>(i)).DataType() == m_state->Fields[i].Type;
    if (!same) {
        rows.Clear();
        throw Exception(m_state->Shown + ": the table was closed while the file was read; nothing was added");
    }
    auto* packedTarget = dynamic_cast<TClientDataSet*>(&target);
    // A slot, its place in the visible rows and in the change log; or a row
    // of values in a heap object of its own.
    const std::uint64_t perRow =
        packedTarget ? 32 : sizeof(std::vector<TValue>) + m_state->Fields.size() * sizeof(TValue) + 32;
    try {
        CheckRoomForRows(m_state->Shown, rows, perRow, m_state->Options);
        TControlsPause pause(target);
        if (packedTarget)
            packedTarget->AppendPackedRows(rows.Packed(), rows.Handles());
        else
            AddRows(target, rows);
    } catch (...) {
        rows.Clear();
        throw;
    }
    result.Rows = static_cast<int>(rows.Count());
    rows.Clear();
    return result;
}

TLoadFormat LoadFormatOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (extension == ".dbf")
        return TLoadFormat::Dbf;
    if (UpperText(extension) == ".CSV")
        return TLoadFormat::Csv;
    return TLoadFormat::Text;
}

std::optional<std::uint64_t> SystemAvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> name >> kilobytes >> unit)
        if (name == "MemAvailable:")
            return kilobytes * 1024;
    return std::nullopt;
}

TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, const TLoadOptions& options) {
    TBusyCursor busy;
    TFileLoad load(target, fileName, options);
    if (!load.Ready())
        return {};
    load.Read();
    return load.Add();
}

TLoadResult LoadFileIntoTable(TDataSet& target, const std::string& fileName, bool dos,
                              const std::string& oemCodePage, TDriverKind driver) {
    TLoadOptions options;
    options.Dos = dos;
    options.OemCodePage = oemCodePage;
    options.Driver = driver;
    options.AnsiCodePage = AnsiCodePageForLocale(UserLocale());
    return LoadFileIntoTable(target, fileName, options);
}
