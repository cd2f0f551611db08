#include "export/CsvExport.h"

#include "export/ExportFile.h"
#include "export/ExportValues.h"
#include "export/ExportWalk.h"

std::int64_t ExportCsv(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten) {
    TExportFile file(target.FileName);
    if (target.Dos)
        file.SetCodePage(target.OemCodePage);
    const std::vector<TField*> fields = FieldsOf(source);
    const TCsvDialect dialect = target.Csv;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendCsvText(line, fields[i]->FieldName(), dialect);
    }
    line += "\r\n";
    file.WriteText(line);

    std::string scratch;
    const std::int64_t rows =
        WalkRows(source, stopRequested, rowsWritten, [&](const std::vector<TValue>& values) {
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0)
                    line += ',';
                const TValue& value = values[i];
                AppendCsvField(line, value, scratch, dialect);
            }
            line += "\r\n";
            file.WriteText(line);
        });
    file.Close();
    return rows;
}
