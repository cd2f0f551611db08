/*
 * Writes a header record of the field names, then one CSV record per row, by one of two paths. A
 * TDirectRowSource pushes single values into TCsvRowSink, which places the commas itself and
 * batches records; any other source hands over whole rows, each written as soon as it is built.
 * Both paths write to the same file after the header, and the row count comes from the walk.
 */
#include "export/CsvExport.h"

#include "export/ExportFile.h"
#include "export/ExportValues.h"
#include "export/ExportWalk.h"
#include "platform/dataset/RowSink.h"

namespace {

// Writes the rows a source hands value by value as CSV records, in the forms
// AppendCsvField gives their values. Records gather in one buffer handed to
// the file in large pieces.
class TCsvRowSink final : public TRowSink {
public:
    TCsvRowSink(TExportFile& file, TCsvDialect dialect) : m_file(file), m_dialect(dialect) {
        // Size is tested only at the end of a row, so the buffer can pass FlushSize by part of a
        // record; the extra 4096 bytes absorb a usual overshoot without reallocating.
        m_records.reserve(FlushSize + 4096);
    }

    void Null() override {
        Separate();
        AppendCsvNull(m_records, m_dialect);
    }
    void Integer(std::int64_t v) override {
        Separate();
        AppendCsvInteger(m_records, v);
    }
    void Float(double v) override {
        Separate();
        AppendCsvFloat(m_records, v, m_dialect);
    }
    void Boolean(bool v) override {
        Separate();
        AppendCsvBoolean(m_records, v, m_dialect);
    }
    void Text(std::string_view text) override {
        Separate();
        AppendCsvText(m_records, text, m_dialect);
    }
    void Bytes(std::string_view bytes) override {
        Separate();
        AppendCsvBytes(m_records, bytes, m_dialect);
    }
    void Value(const TValue& value) override {
        Separate();
        AppendCsvField(m_records, value, m_scratch, m_dialect);
    }
    void EndRow() override {
        m_records += "\r\n";
        m_column = 0;
        // Whole records only, so a code page conversion never meets half a
        // character.
        if (m_records.size() >= FlushSize)
            Flush();
    }
    void Flush() {
        m_file.WriteText(m_records);
        m_records.clear();
    }

private:
    static constexpr std::size_t FlushSize = 64 * 1024;

    // Runs before every value, NULL included, since an empty field still needs its comma. For
    // three values m_column is 0, 1, 2 on entry, so commas precede the second and third; EndRow
    // resets it.
    void Separate() {
        if (m_column++ > 0)
            m_records += ',';
    }

    TExportFile& m_file;
    const TCsvDialect m_dialect;
    std::string m_records;
    std::string m_scratch;
    std::size_t m_column = 0;
};

} // namespace

std::int64_t ExportCsv(TDataSet& source, const TExportTarget& target, const std::atomic<bool>& stopRequested,
                       std::atomic<std::int64_t>& rowsWritten) {
    TExportFile file(target.FileName);
    // Set before the header goes out, so names and rows are written under the same code page.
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

    std::int64_t rows = 0;
    if (auto* direct = dynamic_cast<TDirectRowSource*>(&source)) {
        // A database result: its stored values go straight into the records.
        TCsvRowSink sink(file, dialect);
        rows = WalkRowsInto(source, *direct, sink, stopRequested, rowsWritten);
        // The sink has no flushing destructor: without this call the records since the last full
        // batch would be lost, which for a result under 64 KiB is every row.
        sink.Flush();
    } else {
        std::string scratch;
        rows = WalkRows(source, stopRequested, rowsWritten, [&](const std::vector<TValue>& values) {
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0)
                    line += ',';
                // Relies on the walk giving one value per field, in the order of the header.
                AppendCsvField(line, values[i], scratch, dialect);
            }
            line += "\r\n";
            file.WriteText(line);
        });
    }
    file.Close();
    return rows;
}
