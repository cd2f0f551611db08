#pragma once
// TfDbfTab: a page of the main window's page control that shows one dBase
// table file: a tool bar (Show deleted, the code page chooser, Export to file
// with its Stop and the export's count, Close), the description of the table
// and its columns in the Info page's look (a read-only monospaced text: file,
// version byte, code page and where it came from, record count, memo file;
// then one line per column with its name, dBase type letter, width and
// decimals), and below it the grid with every record of the table
// (TDbfTableRows: deleted records hidden until Show deleted is checked).
//
// The table is opened read-only and never written: the grid is read-only and
// so is the component. Open() either gives a complete tab or raises the
// engine's error with nothing left behind.
//
// Code page: the chooser's first entry is the code page the table's own marks
// give (its ".cpg" file, its language byte, else the OEM default), then the
// usual DOS and Windows code pages and UTF-8. Choosing one opens the table
// again read in it; the grid stays on the record it was on where that record
// is still shown (also when Show deleted changes). A table whose language byte
// names a code page this system cannot convert (Mazovia, Kamenicky), and that
// no ".cpg" file overrides, opens in the OEM code page, chosen, and its
// description says which code page the byte names.
//
// Deleted records, while shown, carry a mark in the grid's row header (a red
// "*" on a tinted header, tool tip "Deleted record"); the columns stay the
// table's own.
//
// Export to file asks the questions every export asks (ChooseExportFile, in
// ExportToFile alone) and writes the rows the tab shows through the export's
// writers (ExportDataSet) on a worker thread of its own, while the window
// answers and the grid can be used. The rows written are those shown, in the
// code page chosen; deleted records shown are written as the others, and
// their mark is not written (the exported table's columns are the table's,
// and in a dBase target every record written is a live one). The count of
// rows written shows beside the buttons; Stop (enabled only while the export
// runs) ends it after the current row, and the file then holds the rows
// written so far (the export files are put in place whole, ExportFile.h). The
// end shows "1,200 rows written to /tmp/a.csv", "Export stopped: 30 rows
// written to /tmp/a.csv", or, after a failure (its "Exporting error:" box has
// said why), "Export failed: /tmp/a.csv was not changed". A dBase target whose
// text does not all fit the chosen code page gets the question of
// DbfMisfitQuestion.h. Closing the tab (or the window) during an export stops
// it and waits for the worker first.
//
// The worker reads from a component of its own, opened read-only on the user-
// interface thread before the worker starts and used by the worker alone until
// it is joined. The dBase engine shares one file object (file handle, position,
// read-ahead buffer) between all components of one path, and that object is
// not safe across threads; so the worker's component opens the table through a
// path of its own: its folder reached through a directory descriptor the
// export holds open (/proc/self/fd/N/), which the engine's registry keys apart
// from every other open, so the table, memo and code page files are opened
// afresh and nothing is shared with the grid's components. Messages that name
// that path are given with the table's own folder.
//
// The close button emits CloseRequested; the main window closes the tab then.
//
// Ownership: a Qt widget owned by its page; it owns its table, data source,
// controls and the running export. User-interface thread only (the export's
// worker touches no widget and no member but the export's own state).

#include "app/DbfTableRows.h"
#include "platform/dataset/DataSource.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QSplitter;
class QToolBar;
class QToolButton;
class TDBGrid;
class TSettings;
struct TExportChoice;

class TfDbfTab : public QWidget {
    Q_OBJECT
public:
    // Opens the table at `fileName`; raises when it cannot be read.
    static std::unique_ptr<TfDbfTab> Open(const QString& fileName, TSettings* settings,
                                          QWidget* parent = nullptr);
    ~TfDbfTab() override;

    const QString& FileName() const { return m_fileName; }
    TDbfTableRows& Table() { return m_table; }

    // The description shown above the grid, one line per entry.
    QStringList DescriptionLines() const;
    // Shows or hides the deleted records (the check box's handler).
    void SetShowDeleted(bool show);
    // The grid takes the data font of the settings (Preferences), as the
    // query tabs' result grids do.
    void ApplyDataFont();
    // Reads the table's text in `codePage` (an iconv name; empty: the table's
    // own marks decide), as choosing it in the chooser does. Raises when the
    // table cannot be read in it; it is then shown as before.
    void SetCodePage(const std::string& codePage);

    // The "Export to file" button's handler.
    void ExportToFile();
    // Starts writing the rows shown to the file chosen (the format from its
    // extension) on the export's worker and returns. Raises, with nothing
    // made or started, when the target is the table shown or its memo file,
    // or the table cannot be opened for the export.
    void StartExport(const TExportChoice& choice);
    bool Exporting() const { return m_export != nullptr; }
    // Asks the running export to stop after its current row.
    void StopExport();
    // Stops the running export, waits for its worker and ends it (no question
    // is asked; the file holds the rows written).
    void StopExportAndWait();
    // What the last export that ended did (the text shown beside the buttons).
    const QString& ExportEndText() const { return m_exportEndText; }

    // Where the export dialog starts (the window's result folder).
    void SetExportStartDir(std::function<QString()> dir) { m_exportStartDir = std::move(dir); }

    // The tab's controls (Qt children), for the window's wiring and for tests.
    QToolBar* ToolBar() const { return m_toolBar; }
    QCheckBox* chkShowDeleted() const { return m_chkShowDeleted; }
    QComboBox* cmbCodePage() const { return m_cmbCodePage; }
    QToolButton* btnExport() const { return m_btnExport; }
    QToolButton* btnStop() const { return m_btnStop; }
    QLabel* lbExport() const { return m_lbExport; }
    QToolButton* btnClose() const { return m_btnClose; }
    QSplitter* Split() const { return m_split; }
    QPlainTextEdit* MemoDescription() const { return m_memoDescription; }
    TDBGrid* DBGrid() const { return m_dbGrid; }

signals:
    void CloseRequested();

private:
    TfDbfTab(const QString& fileName, TSettings* settings, QWidget* parent);
    struct TRunningExport;

    void CreateControls();
    void ShowDescription();
    // Fills the chooser: the table's own code page first (read with no code
    // page chosen), then the usual ones.
    void FillCodePages();
    // Opens the table again through `reopen`, keeping the grid on its record.
    void Reopen(const std::function<void()>& reopen);
    // The timer's tick while an export runs: its count, or its end.
    void ExportTick();
    void EndExport(bool ask);

    std::string m_markCodePage; // the code page the table's marks give
    QString m_markSource;       // where it came from, for the chooser
    // The code page the language byte names when this system cannot convert
    // it ("code page 620 (Mazovia, Polish DOS)"): the table is read in one chosen.
    QString m_unconvertible;
    QString m_fileName;
    TSettings* m_settings;
    std::function<QString()> m_exportStartDir;
    QToolBar* m_toolBar = nullptr;
    QCheckBox* m_chkShowDeleted = nullptr;
    QComboBox* m_cmbCodePage = nullptr;
    QToolButton* m_btnExport = nullptr;
    QToolButton* m_btnStop = nullptr;
    QLabel* m_lbExport = nullptr;
    QTimer* m_exportTimer = nullptr;
    QToolButton* m_btnClose = nullptr;
    QSplitter* m_split = nullptr;
    QPlainTextEdit* m_memoDescription = nullptr;
    TDBGrid* m_dbGrid = nullptr;
    TDbfTableRows m_table;
    TDataSource m_source;
    std::unique_ptr<TRunningExport> m_export;
    QString m_exportEndText;
};
