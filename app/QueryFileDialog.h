#pragma once
// TQueryFileDialog: the "Open query" and "Save query" dialogs of the query-file
// commands, as a dialog component that keeps its title, file name and initial
// folder between runs. Running it goes through Ui() (OpenFileName or
// SaveFileName), so tests script the user's choice.
//
// The file filter offers query files (*.sql) and all files (*.*). The default
// extension "sql" is added to a chosen name that has none (for Open only when
// the name as chosen is no file, so a file without extension still opens).
// The dialogs check neither that a file exists nor ask before overwriting:
// the commands do that with their own texts.
//
// Value type owned by the main window. User-interface thread only.

#include <QString>

class QWidget;

inline constexpr char QueryFileFilter[] = "Query files (*.sql);;All files (*.*)";
inline constexpr char QueryFileDefaultExt[] = "sql";

enum class TQueryFileDialogKind { Open, Save };

class TQueryFileDialog {
public:
    explicit TQueryFileDialog(TQueryFileDialogKind kind) : m_kind(kind) {}

    QString Title;
    // Before Execute the name proposed (a bare name is proposed in
    // InitialDir); afterwards the full name chosen.
    QString FileName;
    QString InitialDir;

    // Shows the dialog; false when the user cancelled (FileName unchanged).
    bool Execute(QWidget* parent);

    // Where the dialog opens: FileName when it names a folder of its own,
    // InitialDir with FileName inside it otherwise, InitialDir alone when
    // FileName is empty.
    QString StartPath() const;

private:
    TQueryFileDialogKind m_kind;
};

// The name with ".sql" added when it has no extension.
QString WithDefaultQueryExtension(const QString& fileName);
// Whether `fileName` is an existing file (a folder of that name is none).
bool QueryFileExists(const QString& fileName);
