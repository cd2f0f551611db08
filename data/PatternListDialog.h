#pragma once
// TfrmPatternList: asks for the table-name pattern text of "Get table list
// for pattern" and keeps the history of the last ten patterns in the
// settings section Patterns (keys 0 to 9, most recent first) together with
// the last state of "Clear existing tree" (key ClearTree).
//
// ExecutePatternDialog creates the dialog, runs it through Ui().ExecDialog
// and destroys it. The history is read when the dialog is created and
// written only on OK. User-interface thread only.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class TSettings;

class TfrmPatternList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPatternList(TSettings& settings, QWidget* parent = nullptr);

    // Reads the history and the check box from the settings.
    void LoadHistory();
    // On OK: puts the combo's text at the top of the history (moving an
    // entry equal to it ignoring case), writes the first ten entries and
    // ClearTree.
    void SaveHistory();

    QString PatternText() const;
    bool ClearTree() const;

    QComboBox* edPattern = nullptr;
    QCheckBox* cbClearTree = nullptr;

private:
    TSettings& m_settings;
};

// True on OK with the pattern text and the clear flag; false on Cancel,
// writing nothing.
bool ExecutePatternDialog(TSettings& settings, QString& patternText, bool& clearTree,
                          QWidget* parent = nullptr);
