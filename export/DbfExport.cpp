#include "export/DbfExport.h"

#include "dbf_units/Dbf.h"
#include "dbf_units/DbfAppender.h"
#include "dbf_units/DbfCompanionFiles.h"
#include "dbf_units/UDbfEngine.h"
#include "export/DbfColumns.h"
#include "export/ExportFile.h"
#include "export/ExportValues.h"
#include "export/ExportWalk.h"
#include "platform/core/Exception.h"

#include <filesystem>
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

// The files of a table made under a temporary name: removed unless put in
// place.
struct TTemporaryTable {
    std::string Table;
    std::string Memo;
    std::string CodePageFile;
    bool Placed = false;

    explicit TTemporaryTable(std::string table)
        : Table(std::move(table)), Memo(TDbfEngine::MemoPathOf(Table)),
          CodePageFile(TableStem(Table) + ".cpg") {}
    ~TTemporaryTable() {
        if (Placed)
            return;
        ::unlink(Table.c_str());
        ::unlink(Memo.c_str());
        ::unlink(CodePageFile.c_str());
    }
    TTemporaryTable(const TTemporaryTable&) = delete;
    TTemporaryTable& operator=(const TTemporaryTable&) = delete;

    // The memo and code page files first: a table in place always finds
    // them. An old memo file beside a new table without one goes.
    void PutInPlaceOf(const std::string& target) {
        const std::string targetMemo = TDbfEngine::MemoPathOf(target);
        if (::access(Memo.c_str(), F_OK) == 0)
            ReplaceExportFile(Memo, targetMemo);
        else
            ::unlink(targetMemo.c_str());
        ReplaceExportFile(CodePageFile, TableStem(target) + ".cpg");
        ReplaceExportFile(Table, target);
        Placed = true;
    }
};

} // namespace

std::int64_t ExportDbf(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten) {
    const std::vector<TField*> fields = FieldsOf(source);
    std::vector<TFieldDef> defs;
    std::vector<std::string> names;
    for (TField* field : fields) {
        defs.push_back(field->Def());
        names.push_back(field->FieldName());
    }
    const std::vector<TDbfColumnPlan> plans = CheckDbfColumns(defs);
    const std::vector<std::string> dbfNames = DbfColumnNames(names);

    // The table component resolves a relative folder against the program's
    // folder; the export's file name means the working folder, as for the
    // other formats.
    const std::filesystem::path path = std::filesystem::absolute(target.FileName);
    // The table (and its memo file) is made under a temporary name beside
    // the target and put in its place once complete, so a failure or a kill
    // leaves the old table as it was.
    RemoveExportLeftovers(path.string());
    TTemporaryTable temporary(ExportTemporaryName(path.string()) + ".dbf");
    TDbf dbf;
    dbf.SetFilePath(path.parent_path().string());
    dbf.SetTableName(std::filesystem::path(temporary.Table).filename().string());
    for (std::size_t i = 0; i < plans.size(); ++i)
        AddDbfColumn(dbf.FieldDefs(), dbfNames[i], plans[i], defs[i].Required);
    dbf.CreateTableFromDefs();
    dbf.Open();

    std::vector<int> decimals;
    std::vector<bool> asText; // values written as their text (dates and times in C columns)
    for (std::size_t i = 0; i < plans.size(); ++i) {
        decimals.push_back(plans[i].Native == 'N' ? plans[i].Prec : 0);
        asText.push_back(plans[i].Native == 'C' && !IsStringType(defs[i].DataType));
    }
    // Nothing watches the new table; its appends need not be announced.
    TControlsPause quiet(dbf);
    // Each record is formatted straight into the appender's buffer and
    // appended whole: the same bytes as Append, setting each field and Post.
    TDbfAppender appender(dbf);
    std::string scratch;
    const std::int64_t rows =
        WalkRows(source, stopRequested, rowsWritten, [&](const std::vector<TValue>& values) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const TValue& value = values[i];
                if (value.IsNull())
                    continue; // a new record reads as empty in every column
                CheckDecimalDigits(value, decimals[i], names[i]);
                const int column = static_cast<int>(i);
                if (asText[i] && value.GetKind() != TValue::Kind::Text)
                    appender.SetText(column, ValueText(value, scratch));
                else
                    appender.SetValue(column, value);
            }
            appender.Post();
        });
    quiet.Resume();
    dbf.Close();
    temporary.PutInPlaceOf(path.string());
    return rows;
}
