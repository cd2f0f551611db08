#include "export/DbfExport.h"

#include "dbf_units/Dbf.h"
#include "dbf_units/DbfAppender.h"
#include "dbf_units/DbfCodePage.h"
#include "dbf_units/DbfCompanionFiles.h"
#include "dbf_units/UDbfEngine.h"
#include "export/DbfColumns.h"
#include "export/ExportFile.h"
#include "export/ExportValues.h"
#include "export/ExportWalk.h"
#include "platform/codepage/Codepage.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

// The most significant digits a double carries exactly through text.
constexpr int ExactDoubleDigits = 15;

// Raises when a decimal value would not survive the double on its way into a
// number column with `decimals` places.
void CheckDecimalDigits(const TValue& value, int decimals, const std::string& column) {
    if (value.GetKind() != TValue::Kind::Decimal || decimals <= 0)
        return;
    const std::string& text = std::get<TDecimal>(value.Raw()).Text;
    int significant = 0;
    int afterPoint = -1;
    bool leading = true;
    for (char c : text) {
        if (c == '.') {
            afterPoint = 0;
            continue;
        }
        if (c < '0' || c > '9')
            continue;
        if (afterPoint >= 0 && ++afterPoint > decimals)
            break; // rounded away by the column's decimals anyway
        if (leading && c == '0')
            continue;
        leading = false;
        ++significant;
    }
    if (significant > ExactDoubleDigits)
        throw Exception("The value " + text + " of column '" + column +
                        "' has more digits than a dBase number column keeps exactly (" +
                        std::to_string(ExactDoubleDigits) + ")");
}

const char* const Utf8 = "UTF-8";

bool IsUtf8CodePage(const std::string& codePage) {
    return NormalizeCodePageName(codePage) == Utf8 || SameCodePage(codePage, Utf8);
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `codePage` (one byte per character or a DOS/Windows double-byte
// one, where '?' is never part of another character) stores every character
// of `utf8`: the conversion writes '?' for each one it cannot.
bool FitsCodePage(std::string_view utf8, const std::string& codePage) {
    if (IsAscii(utf8))
        return true;
    const std::string bytes = Utf8ToCodePage(utf8, codePage);
    return std::count(bytes.begin(), bytes.end(), '?') <= std::count(utf8.begin(), utf8.end(), '?');
}

// At most `limit` bytes of `utf8`, ending on a character boundary.
std::string_view CutUtf8(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit)
        return utf8;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.substr(0, end);
}

// "1,234": digits grouped by commas, as the program's other figures.
std::string Grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return n < 0 ? "-" + digits : digits;
}

// One table being written: made under a temporary name beside the target,
// open, with its appender. Its files go with it unless put in place.
class TTableWriter {
public:
    TTableWriter(const std::filesystem::path& target, const std::string& codePage,
                 const std::vector<TDbfColumnPlan>& plans, const std::vector<std::string>& dbfNames,
                 const std::vector<TFieldDef>& defs)
        : m_prepared(std::make_shared<TPreparedDbf>(ExportTemporaryName(target.string()) + ".dbf",
                                                    target.string())) {
        m_dbf.CodePage = codePage;
        m_dbf.SetFilePath(target.parent_path().string());
        m_dbf.SetTableName(std::filesystem::path(m_prepared->Table()).filename().string());
        for (std::size_t i = 0; i < plans.size(); ++i)
            AddDbfColumn(m_dbf.FieldDefs(), dbfNames[i], plans[i], defs[i].Required);
        m_dbf.CreateTableFromDefs();
        m_dbf.Open();
        // Nothing watches the new table; its appends need not be announced.
        m_dbf.DisableControls();
        m_appender.emplace(m_dbf);
    }
    TTableWriter(const TTableWriter&) = delete;
    TTableWriter& operator=(const TTableWriter&) = delete;

    TDbfAppender& Appender() { return *m_appender; }
    const std::shared_ptr<TPreparedDbf>& Prepared() const { return m_prepared; }
    // Closes the table; its error is raised (records are written behind).
    void Close() {
        m_appender.reset();
        m_dbf.EnableControls();
        m_dbf.Close();
    }

private:
    std::shared_ptr<TPreparedDbf> m_prepared; // first: its files go after the table is closed
    TDbf m_dbf;
    std::optional<TDbfAppender> m_appender;
};

// Calls put(values) for each record of the closed table `path`, read in
// `codePage`.
template <typename Put> void ReadRecords(const std::string& path, const std::string& codePage, Put&& put) {
    TDbf reader;
    reader.CodePage = codePage;
    reader.ReadOnly = true;
    reader.OpenMode = TDbfOpenMode::omNormal;
    reader.SetFilePath(std::filesystem::path(path).parent_path().string());
    reader.SetTableName(std::filesystem::path(path).filename().string());
    reader.Open();
    std::vector<TValue> values(static_cast<std::size_t>(reader.FieldCount()));
    for (reader.First(); !reader.Eof(); reader.Next()) {
        for (int i = 0; i < reader.FieldCount(); ++i)
            values[static_cast<std::size_t>(i)] = reader.Fields(i).Value();
        put(values);
    }
    reader.Close();
}

} // namespace

TPreparedDbf::TPreparedDbf(std::string table, std::string target)
    : m_table(std::move(table)), m_memo(TDbfEngine::MemoPathOf(m_table)),
      m_codePageFile(TableStem(m_table) + ".cpg"), m_target(std::move(target)) {}

TPreparedDbf::~TPreparedDbf() {
    if (m_placed)
        return;
    ::unlink(m_table.c_str());
    ::unlink(m_memo.c_str());
    ::unlink(m_codePageFile.c_str());
}

void TPreparedDbf::PutInPlace() {
    if (m_placed)
        return;
    const std::string targetMemo = TDbfEngine::MemoPathOf(m_target);
    if (::access(m_memo.c_str(), F_OK) == 0)
        ReplaceExportFile(m_memo, targetMemo);
    else
        ::unlink(targetMemo.c_str());
    ReplaceExportFile(m_codePageFile, TableStem(m_target) + ".cpg");
    ReplaceExportFile(m_table, m_target);
    m_placed = true;
}

std::string DbfCodePageTitle(const std::string& codePage) {
    const std::string name = NormalizeCodePageName(codePage);
    if (name == Utf8)
        return Utf8;
    if (name.size() > 2 && name.compare(0, 2, "CP") == 0 &&
        std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "code page " + name.substr(2);
    return name;
}

std::string DbfMisfitText(const TDbfMisfits& misfits) {
    std::string columns;
    for (const std::string& column : misfits.Columns)
        columns += (columns.empty() ? "" : ", ") + column;
    const bool one = misfits.Count == 1;
    return Grouped(misfits.Count) + (one ? " value in " : " values in ") + columns +
           (one ? " holds" : " hold") + " characters that " + DbfCodePageTitle(misfits.CodePage) +
           " cannot store; the first: row " + Grouped(misfits.FirstRow) + ", " + misfits.FirstColumn;
}

EDbfMisfit::EDbfMisfit(TDbfMisfits misfits, std::shared_ptr<TPreparedDbf> table, std::int64_t rows)
    : Exception(DbfMisfitText(misfits)), m_misfits(std::move(misfits)), m_table(std::move(table)),
      m_rows(rows) {}

std::int64_t ExportDbf(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten) {
    const std::vector<TField*> fields = FieldsOf(source);
    std::vector<TFieldDef> defs;
    std::vector<std::string> names;
    for (TField* field : fields) {
        defs.push_back(field->Def());
        names.push_back(field->FieldName());
    }
    const std::string chosen =
        target.DbfCodePage.empty() ? DbfOemCodePage() : NormalizeCodePageName(target.DbfCodePage);
    const bool chosenUtf8 = IsUtf8CodePage(chosen);
    const std::vector<TDbfColumnPlan> plans = CheckDbfColumns(defs, chosenUtf8);
    const std::vector<TDbfColumnPlan> utf8Plans = chosenUtf8 ? plans : CheckDbfColumns(defs, true);
    const std::vector<std::string> dbfNames = DbfColumnNames(names);

    const std::size_t count = fields.size();
    std::vector<int> decimals(count);
    std::vector<bool> asText(count); // values written as their text (dates and times in C columns)
    std::vector<bool> textual(
        count); // character and memo columns: their text is checked against the code page
    std::vector<bool> character(count); // text in a character column, cut on a character boundary in UTF-8
    for (std::size_t i = 0; i < count; ++i) {
        decimals[i] = plans[i].Native == 'N' ? plans[i].Prec : 0;
        character[i] = plans[i].Native == 'C' && IsStringType(defs[i].DataType);
        asText[i] = plans[i].Native == 'C' && !IsStringType(defs[i].DataType);
        textual[i] = character[i] || plans[i].Native == 'M';
    }

    // The table component resolves a relative folder against the program's
    // folder; the export's file name means the working folder, as for the
    // other formats.
    const std::filesystem::path path = std::filesystem::absolute(target.FileName);
    // The table (and its memo file) is made under a temporary name beside
    // the target and put in its place once complete, so a failure or a kill
    // leaves the old table as it was.
    RemoveExportLeftovers(path.string());
    auto writer = std::make_unique<TTableWriter>(path, chosen, plans, dbfNames, defs);
    bool writingUtf8 = chosenUtf8;

    // Each record is formatted straight into the appender's buffer and
    // appended whole: the same bytes as Append, setting each field and Post.
    std::string scratch;
    const auto put = [&](const std::vector<TValue>& values) {
        TDbfAppender& appender = writer->Appender();
        for (std::size_t i = 0; i < count; ++i) {
            const TValue& value = values[i];
            if (value.IsNull())
                continue; // a new record reads as empty in every column
            CheckDecimalDigits(value, decimals[i], names[i]);
            const int column = static_cast<int>(i);
            if (asText[i] && value.GetKind() != TValue::Kind::Text) {
                appender.SetText(column, ValueText(value, scratch));
            } else if (writingUtf8 && character[i] && value.GetKind() == TValue::Kind::Text) {
                // The engine cuts by bytes, which could split a character.
                const std::size_t width = static_cast<std::size_t>(utf8Plans[i].Size);
                appender.SetText(column, CutUtf8(std::get<std::string>(value.Raw()), width));
            } else {
                appender.SetValue(column, value);
            }
        }
        appender.Post();
    };

    TDbfMisfits misfits;
    misfits.CodePage = chosen;
    std::vector<bool> misfitColumn(count);
    std::int64_t row = 0;
    const std::int64_t rows =
        WalkRows(source, stopRequested, rowsWritten, [&](const std::vector<TValue>& values) {
            ++row;
            if (!chosenUtf8) {
                for (std::size_t i = 0; i < count; ++i) {
                    const TValue& value = values[i];
                    if (!textual[i] || value.GetKind() != TValue::Kind::Text ||
                        FitsCodePage(std::get<std::string>(value.Raw()), chosen))
                        continue;
                    if (misfits.Count++ == 0) {
                        misfits.FirstRow = row;
                        misfits.FirstColumn = names[i];
                    }
                    misfitColumn[i] = true;
                }
                if (misfits.Count > 0 && !writingUtf8) {
                    // From here on the table is written in UTF-8, starting with
                    // the records before this row, whose text fits both.
                    writer->Close();
                    auto next = std::make_unique<TTableWriter>(path, Utf8, utf8Plans, dbfNames, defs);
                    const std::string written = writer->Prepared()->Table();
                    std::swap(writer, next);
                    writingUtf8 = true;
                    ReadRecords(written, chosen, put);
                    next.reset();
                }
            }
            put(values);
        });
    writer->Close();
    if (misfits.Count > 0) {
        for (std::size_t i = 0; i < count; ++i)
            if (misfitColumn[i])
                misfits.Columns.push_back(names[i]);
        throw EDbfMisfit(std::move(misfits), writer->Prepared(), rows);
    }
    writer->Prepared()->PutInPlace();
    return rows;
}
