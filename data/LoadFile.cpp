#include "data/LoadFile.h"

#include "data/CsvReader.h"
#include "data/access/DriverTraits.h"
#include "dbf_units/Dbf.h"
#include "dbf_units/DbfColumnNames.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"
#include "platform/dataset/FieldType.h"
#include "platform/ui/BusyCursor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

[[noreturn]] void CantReadField(const TField& field) {
    throw Exception("Can`t read field " + field.FieldName());
}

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

// Sets the field from a text of the file: the empty text is NULL, a binary
// field takes hex-coded bytes decoded and any other text as its bytes, a
// Boolean field also PostgreSQL's t and f.
void SetFromText(TField& field, std::string_view text, std::string& scratch, const TTextRules& rules = {}) {
    const TFieldType type = field.DataType();
    if (text.empty()) {
        field.SetValue(TValue::Null());
    } else if (IsBinaryType(type)) {
        field.SetValue(
            TValue::FromBytes(DecodeHex(text, scratch, rules.BareHex) ? scratch : std::string(text)));
    } else if (type == TFieldType::ftBoolean && (text == "t" || text == "f")) {
        field.SetValue(TValue::FromBool(text == "t"));
    } else {
        scratch.assign(text);
        field.SetAsString(scratch);
    }
}

std::vector<TField*> TargetFields(TDataSet& target) {
    std::vector<TField*> fields;
    for (int i = 0; i < target.FieldCount(); ++i)
        fields.push_back(&target.Fields(i));
    return fields;
}

void LoadTextFile(TDataSet& target, const std::string& fileName, bool dos, const std::string& oemCodePage) {
    TInputFile file(fileName);
    std::string_view line;
    if (!file.ReadLine(line))
        return;
    const std::vector<std::string> tokens =
        ParseHeaderColumns(dos ? CodePageToUtf8(line, oemCodePage) : std::string(line));

    // Each field's column is found once; a field without one fails at the first data line.
    const std::vector<TField*> fields = TargetFields(target);
    std::vector<std::optional<TTextColumn>> columns;
    for (TField* field : fields)
        columns.push_back(FindTextColumn(tokens, field->FieldName()));

    TLineColumns cutter;
    std::string converted;
    std::string scratch;
    while (file.ReadLine(line)) {
        if (dos) {
            converted = CodePageToUtf8(line, oemCodePage);
            line = converted;
        }
        target.Append();
        cutter.Reset(line);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string_view text;
            if (!columns[i] || !cutter.Cut(*columns[i], text))
                CantReadField(*fields[i]);
            SetFromText(*fields[i], TrimControls(text), scratch);
        }
        target.Post();
    }
}

void LoadCsvFile(TDataSet& target, const std::string& fileName, bool dos, const std::string& oemCodePage,
                 TDriverKind driver) {
    // MySQL's LOAD DATA reads backslash escapes, and the export writes bytes
    // for it as bare hex digits.
    const bool mySql = Traits(driver).BackslashEscapes;
    const TTextRules rules{mySql};
    TInputFile file(fileName);
    TCsvReader reader(file.Handle(), fileName, mySql ? '\\' : '\0');
    if (!reader.ReadRecord())
        return;
    std::vector<std::string> header;
    for (std::size_t j = 0; j < reader.FieldCount(); ++j) {
        const std::string& name = reader.Fields()[j].Text;
        header.push_back(UpperText(dos ? CodePageToUtf8(name, oemCodePage) : name));
    }

    // Each field's column by name, found once: the first header name equal to
    // the field's ignoring letter case; -1 when there is none.
    const std::vector<TField*> fields = TargetFields(target);
    std::vector<std::ptrdiff_t> columns;
    for (TField* field : fields) {
        const std::string name = UpperText(field->FieldName());
        std::ptrdiff_t column = -1;
        for (std::size_t j = 0; j < header.size() && column < 0; ++j)
            if (header[j] == name)
                column = static_cast<std::ptrdiff_t>(j);
        columns.push_back(column);
    }

    std::string scratch;
    while (reader.ReadRecord()) {
        std::vector<TCsvField>& values = reader.Fields();
        if (dos)
            for (std::size_t j = 0; j < reader.FieldCount(); ++j)
                values[j].Text = CodePageToUtf8(values[j].Text, oemCodePage);
        target.Append();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            TField& field = *fields[i];
            if (columns[i] < 0 || static_cast<std::size_t>(columns[i]) >= reader.FieldCount())
                CantReadField(field);
            const TCsvField& value = values[static_cast<std::size_t>(columns[i])];
            // "" is the empty string where a field holds text (bytes where it
            // holds bytes); an empty unquoted field is NULL.
            if (value.Null)
                field.SetValue(TValue::Null());
            else if (value.Text.empty() && value.Quoted && IsTextType(field.DataType()))
                field.SetValue(TValue::FromText(std::string()));
            else if (value.Text.empty() && value.Quoted && IsBinaryType(field.DataType()))
                field.SetValue(TValue::FromBytes(std::string()));
            else
                SetFromText(field, value.Text, scratch, rules);
        }
        target.Post();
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

// Sets the field from a dBase value: text trimmed for text fields; bytes
// unchanged for binary fields; any other value converted to the field's type,
// a blank text giving NULL.
void SetFromDbfValue(TField& field, const TValue& value) {
    const TFieldType type = field.DataType();
    if (value.IsNull() || IsBinaryType(type)) {
        field.SetValue(value.GetKind() == TValue::Kind::Text ? TValue::FromBytes(value.ToText()) : value);
    } else if (IsTextType(type) || value.GetKind() == TValue::Kind::Text) {
        field.SetAsString(std::string(TrimControls(value.ToText())));
    } else {
        field.SetValue(value);
    }
}

void LoadDbfFile(TDataSet& target, const std::string& fileName) {
    const std::filesystem::path path = std::filesystem::absolute(fileName);
    TDbf table;
    // Read-only and never creating: the user's table, its memo file and its
    // header stay exactly as they were.
    table.ReadOnly = true;
    table.OpenMode = TDbfOpenMode::omNormal;
    table.SetTableName(path.filename().string());
    table.SetFilePath(path.parent_path().string());
    table.Open();

    const std::vector<TField*> fields = TargetFields(target);
    std::vector<std::string> names;
    for (TField* field : fields)
        names.push_back(field->FieldName());
    const std::vector<std::string> exportedNames = DbfColumnNames(names);
    std::vector<TField*> columns;
    for (std::size_t i = 0; i < fields.size(); ++i)
        columns.push_back(FindDbfColumn(table, fields[i]->FieldName(), exportedNames[i]));

    while (!table.Eof()) {
        target.Append();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!columns[i])
                CantReadField(*fields[i]);
            SetFromDbfValue(*fields[i], columns[i]->Value());
        }
        target.Post();
        table.Next();
    }
    table.Close();
}

} // namespace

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

void LoadFileIntoTable(TDataSet& target, const std::string& fileName, bool dos,
                       const std::string& oemCodePage, TDriverKind driver) {
    TBusyCursor busy;
    if (!target.Active())
        return;
    TControlsPause pause(target);
    switch (LoadFormatOf(fileName)) {
    case TLoadFormat::Dbf:
        LoadDbfFile(target, fileName);
        break;
    case TLoadFormat::Csv:
        LoadCsvFile(target, fileName, dos, oemCodePage, driver);
        break;
    case TLoadFormat::Text:
        LoadTextFile(target, fileName, dos, oemCodePage);
        break;
    }
}
