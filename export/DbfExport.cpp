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
#include "export/RowTape.h"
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

// One export's table and what it checks: the columns' plans, the table
// being written (in the chosen code page, or in UTF-8 from the first text
// that does not fit it) and the texts that do not fit, counted.
class TExportState {
public:
    TExportState(const std::string& chosen, const std::vector<TFieldDef>& defs,
                 const std::vector<std::string>& names)
        : m_chosen(chosen), m_chosenUtf8(IsUtf8CodePage(chosen)), m_defs(defs), m_names(names),
          m_plans(CheckDbfColumns(defs, m_chosenUtf8)),
          m_utf8Plans(m_chosenUtf8 ? m_plans : CheckDbfColumns(defs, true)),
          m_dbfNames(DbfColumnNames(names)), m_columns(defs.size()), m_misfitColumn(defs.size()) {
        m_misfits.CodePage = chosen;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            TColumn& column = m_columns[i];
            const bool string = IsStringType(defs[i].DataType);
            column.Decimals = m_plans[i].Native == 'N' ? m_plans[i].Prec : 0;
            column.Character = m_plans[i].Native == 'C' && string;
            column.AsText = m_plans[i].Native == 'C' && !string;
            // Text in a date or time column (SQLite keeps any value in any
            // column) is checked and cut as in a character column.
            column.Textual = column.Character || column.AsText || m_plans[i].Native == 'M';
            column.Cut = column.Character || column.AsText;
            column.Date = m_plans[i].Native == 'D';
            column.Utf8Width = static_cast<std::size_t>(m_utf8Plans[i].Size);
        }
    }

    void Start(const std::filesystem::path& path) {
        m_path = path;
        m_writer = std::make_unique<TTableWriter>(path, m_chosen, m_plans, m_dbfNames, m_defs);
        m_writingUtf8 = m_chosenUtf8;
    }

    // Counts `text`, the value of column `i` in the row being written, when
    // it does not fit the chosen code page. True when the table is to be
    // written in UTF-8 from this row on (SwitchToUtf8), before the text is.
    bool CheckText(std::size_t i, std::string_view text) {
        if (m_chosenUtf8 || !m_columns[i].Textual || FitsCodePage(text, m_chosen))
            return false;
        if (m_misfits.Count++ == 0) {
            m_misfits.FirstRow = m_row + 1;
            m_misfits.FirstColumn = m_names[i];
        }
        m_misfitColumn[i] = true;
        return !m_writingUtf8;
    }
    bool CheckValue(std::size_t i, const TValue& value) {
        return value.GetKind() == TValue::Kind::Text && CheckText(i, std::get<std::string>(value.Raw()));
    }

    // From here on the table is written in UTF-8, starting with the records
    // before the current row, whose text fits both; the current row's record
    // is dropped, to be written again.
    void SwitchToUtf8() {
        m_writer->Close();
        auto next = std::make_unique<TTableWriter>(m_path, Utf8, m_utf8Plans, m_dbfNames, m_defs);
        const std::string written = m_writer->Prepared()->Table();
        std::swap(m_writer, next);
        m_writingUtf8 = true;
        ReadRecords(written, m_chosen, [&](const std::vector<TValue>& values) {
            for (std::size_t i = 0; i < values.size(); ++i)
                PutValue(i, values[i]);
            m_writer->Appender().Post();
        });
    }

    // A whole row of values: checked, then written as one record.
    void PutRow(const std::vector<TValue>& values) {
        bool switchNow = false;
        for (std::size_t i = 0; i < values.size(); ++i)
            switchNow = CheckValue(i, values[i]) || switchNow;
        if (switchNow)
            SwitchToUtf8();
        for (std::size_t i = 0; i < values.size(); ++i)
            PutValue(i, values[i]);
        EndRow();
    }

    // A row as a database result handed it (RowTape.h): the cells
    // [begin, end) of the tape, checked, then written as one record.
    void PutRow(const TRowTape& tape, std::size_t begin, std::size_t end) {
        using TKind = TRowTape::TKind;
        bool switchNow = false;
        for (std::size_t c = begin; c < end; ++c) {
            const TRowTape::TCell& cell = tape.Cells[c];
            if (cell.Kind == TKind::Text)
                switchNow = CheckText(c - begin, tape.TextOf(cell)) || switchNow;
            else if (cell.Kind == TKind::Value)
                switchNow = CheckValue(c - begin, tape.ValueOf(cell)) || switchNow;
        }
        if (switchNow)
            SwitchToUtf8();
        for (std::size_t c = begin; c < end; ++c) {
            const TRowTape::TCell& cell = tape.Cells[c];
            const std::size_t i = c - begin;
            switch (cell.Kind) {
            case TKind::Null:
                break;
            case TKind::Integer:
                PutInteger(i, cell.Integer);
                break;
            case TKind::Float:
                PutFloat(i, cell.Float);
                break;
            case TKind::Boolean:
                PutBoolean(i, cell.Integer != 0);
                break;
            case TKind::Text:
                PutText(i, tape.TextOf(cell));
                break;
            case TKind::Bytes:
                PutBytes(i, tape.TextOf(cell));
                break;
            case TKind::Value:
                PutValue(i, tape.ValueOf(cell));
                break;
            }
        }
        EndRow();
    }

    // Column `i` of the record being built. PutValue takes any value; the
    // others write the value it stands for (RowSink.h) with the same bytes,
    // without making it where the column takes it as it comes.
    void PutValue(std::size_t i, const TValue& value) {
        if (value.IsNull())
            return; // a new record reads as empty in every column
        const TColumn& column = m_columns[i];
        CheckDecimalDigits(value, column.Decimals, m_names[i]);
        TDbfAppender& appender = m_writer->Appender();
        const int index = static_cast<int>(i);
        if (column.AsText && value.GetKind() != TValue::Kind::Text) {
            appender.SetText(index, ValueText(value, m_scratch));
        } else if (m_writingUtf8 && column.Cut && value.GetKind() == TValue::Kind::Text) {
            // The engine cuts by bytes, which could split a character.
            appender.SetText(index, CutUtf8(std::get<std::string>(value.Raw()), column.Utf8Width));
        } else {
            appender.SetValue(index, value);
        }
    }
    void PutInteger(std::size_t i, std::int64_t v) {
        if (m_columns[i].AsText)
            PutValue(i, TValue::FromInt(v));
        else
            m_writer->Appender().SetInteger(static_cast<int>(i), v);
    }
    void PutFloat(std::size_t i, double v) {
        if (m_columns[i].AsText)
            PutValue(i, TValue::FromFloat(v));
        else
            m_writer->Appender().SetFloat(static_cast<int>(i), v);
    }
    void PutBoolean(std::size_t i, bool v) {
        if (m_columns[i].AsText)
            PutValue(i, TValue::FromBool(v));
        else
            m_writer->Appender().SetBoolean(static_cast<int>(i), v);
    }
    // A text, or a date, time or date-time in its own text form.
    void PutText(std::size_t i, std::string_view text) {
        const TColumn& column = m_columns[i];
        const int index = static_cast<int>(i);
        if (column.Cut && m_writingUtf8)
            m_writer->Appender().SetText(index, CutUtf8(text, column.Utf8Width));
        else if (column.Character || column.AsText || column.Date)
            // As the value would be written: a character column takes the
            // text, a date column the date it names (or the text that names
            // none, as the value of a date not stored in its form).
            m_writer->Appender().SetText(index, text);
        else
            PutValue(i, TValue::FromText(std::string(text)));
    }
    void PutBytes(std::size_t i, std::string_view bytes) {
        PutValue(i, TValue::FromBytes(std::string(bytes)));
    }

    void EndRow() {
        m_writer->Appender().Post();
        ++m_row;
    }

    // Closes the table and puts it in place; raises EDbfMisfit, the table
    // kept aside in UTF-8, when texts did not fit.
    std::int64_t Finish(std::int64_t rows) {
        m_writer->Close();
        if (m_misfits.Count > 0) {
            for (std::size_t i = 0; i < m_columns.size(); ++i)
                if (m_misfitColumn[i])
                    m_misfits.Columns.push_back(m_names[i]);
            throw EDbfMisfit(std::move(m_misfits), m_writer->Prepared(), rows);
        }
        m_writer->Prepared()->PutInPlace();
        return rows;
    }

private:
    struct TColumn {
        int Decimals = 0;          // of a number column
        bool Character = false;    // text in a character column, cut on a character boundary in UTF-8
        bool AsText = false;       // values written as their text (dates and times in C columns)
        bool Textual = false;      // character, memo, date and time text: checked against the code page
        bool Cut = false;          // character columns: text cut on a character boundary in UTF-8
        bool Date = false;         // a D column
        std::size_t Utf8Width = 0; // the column's width in a table written in UTF-8
    };

    const std::string m_chosen;
    const bool m_chosenUtf8;
    const std::vector<TFieldDef>& m_defs;
    const std::vector<std::string>& m_names;
    const std::vector<TDbfColumnPlan> m_plans;
    const std::vector<TDbfColumnPlan> m_utf8Plans;
    const std::vector<std::string> m_dbfNames;
    std::vector<TColumn> m_columns;
    std::filesystem::path m_path;
    std::unique_ptr<TTableWriter> m_writer;
    bool m_writingUtf8 = false;
    TDbfMisfits m_misfits;
    std::vector<bool> m_misfitColumn;
    std::int64_t m_row = 0; // rows written
    std::string m_scratch;
};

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
    TExportState state(chosen, defs, names);

    // The table component resolves a relative folder against the program's
    // folder; the export's file name means the working folder, as for the
    // other formats.
    const std::filesystem::path path = std::filesystem::absolute(target.FileName);
    // The table (and its memo file) is made under a temporary name beside
    // the target and put in its place once complete, so a failure or a kill
    // leaves the old table as it was.
    RemoveExportLeftovers(path.string());
    state.Start(path);

    std::int64_t rows = 0;
    if (auto* direct = dynamic_cast<TDirectRowSource*>(&source)) {
        // A database result: its stored values go into the records as they
        // are, without a value made for each.
        rows = WalkRowsTaped(source, *direct, stopRequested, rowsWritten,
                             [&](const TRowTape& tape, std::size_t begin, std::size_t end) {
                                 state.PutRow(tape, begin, end);
                             });
    } else {
        rows = WalkRows(source, stopRequested, rowsWritten,
                        [&](const std::vector<TValue>& values) { state.PutRow(values); });
    }
    return state.Finish(rows);
}
