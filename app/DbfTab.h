#pragma once
// TfDbfTab: a page of the main window's page control that shows one dBase
// table file: a tool bar (Show deleted, Export to file, Close), the
// description of the table and its columns in the Info page's look (a
// read-only monospaced text: file, version byte, code page, record count,
// memo file; then one line per column with its name, dBase type letter,
// width and decimals), and below it the grid with every record of the table
// (TDbfTableRows: deleted records hidden until Show deleted is checked).
//
// The table is opened read-only and never written: the grid is read-only and
// so is the component. Open() either gives a complete tab or raises the
// engine's error with nothing left behind.
//
// Export to file asks the questions every export asks (ChooseExportFile) and
// writes the rows the tab shows (deleted ones too while they are shown)
// through the export's writers (ExportDataSet), from a component of its own on
// the same file, so the grid's position does not move. The export runs on the
// user-interface thread under the busy cursor: the dBase engine's shared file
// is used by one thread at a time. A failure shows "Exporting error:"; the rows
// written before it stay in the file.
//
// The close button emits CloseRequested; the main window closes the tab then.
//
// Ownership: a Qt widget owned by its page; it owns its table, data source
// and controls. User-interface thread only.

#include "app/DbfTableRows.h"
#include "platform/dataset/DataSource.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class TDBGrid;
class TSettings;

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
    // The "Export to file" button's handler.
    void ExportToFile();
    // Writes the rows shown to `fileName` (the format from its extension).
    // Raises the writer's error.
    void ExportTo(const QString& fileName, bool dos);

    // Where the export dialog starts (the window's result folder).
    void SetExportStartDir(std::function<QString()> dir) { m_exportStartDir = std::move(dir); }

    // The tab's controls (Qt children), for the window's wiring and for tests.
    QToolBar* ToolBar() const { return m_toolBar; }
    QCheckBox* chkShowDeleted() const { return m_chkShowDeleted; }
    QToolButton* btnExport() const { return m_btnExport; }
    QToolButton* btnClose() const { return m_btnClose; }
    QSplitter* Split() const { return m_split; }
    QPlainTextEdit* MemoDescription() const { return m_memoDescription; }
    TDBGrid* DBGrid() const { return m_dbGrid; }

signals:
    void CloseRequested();

private:
    TfDbfTab(const QString& fileName, TSettings* settings, QWidget* parent);
    void CreateControls();
    void ShowDescription();

    QString m_fileName;
    TSettings* m_settings;
    std::function<QString()> m_exportStartDir;
    QToolBar* m_toolBar = nullptr;
    QCheckBox* m_chkShowDeleted = nullptr;
    QToolButton* m_btnExport = nullptr;
    QToolButton* m_btnClose = nullptr;
    QSplitter* m_split = nullptr;
    QPlainTextEdit* m_memoDescription = nullptr;
    TDBGrid* m_dbGrid = nullptr;
    TDbfTableRows m_table;
    TDataSource m_source;
};
