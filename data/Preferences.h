#pragma once
// TfPrefDlg, the preferences dialog: pages "General" (options), "Fonts" (the
// editor and data fonts) and "Key words" (the list offered beside the query
// editor). It reads the settings when created (LoadPreferences) and writes
// them only when closed with OK (SavePreferences); Cancel or the close box
// writes nothing, also after a font was chosen.
//
// ExecutePreferences creates the dialog, runs it through Ui().ExecDialog and
// destroys it; the font buttons ask Ui().ChooseFont, opened on the font as
// it is installed (FontForDialog), so the dialog offers the styles that
// family has; beside each, its name, size and style (FontDescription) as
// chosen so far; the colour buttons beside them run a QColorDialog through
// Ui().ExecDialog and keep the colour in the font's Color key.
// User-interface thread.

#include "data/Fonts.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TSettings;

class TfPrefDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfPrefDlg(TSettings& settings, QWidget* parent = nullptr);

    void LoadPreferences();
    void SavePreferences();

    // The fonts as chosen so far (the font dialogs' fonts).
    const TFontSpec& EditFont() const { return m_editFont; }
    const TFontSpec& DataFont() const { return m_dataFont; }

    QTabWidget* PageControl = nullptr;
    QCheckBox* cbLoadTableTree = nullptr;
    QCheckBox* cbShowSysTbl = nullptr;
    QCheckBox* cbReadOnly = nullptr;
    QCheckBox* cbDelQuote = nullptr;
    QLineEdit* edQuote = nullptr;
    QLabel* lbEditFont = nullptr; // the editor font's name, size and style
    QLabel* lbDataFont = nullptr;
    QPushButton* btnEditFont = nullptr;
    QPushButton* btnDataFont = nullptr;
    QPushButton* btnEditColor = nullptr;
    QPushButton* btnDataColor = nullptr;
    QPlainTextEdit* KeyMemo = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void btnEditFontClick();
    void btnDataFontClick();
    // Asks for the colour of `font` and shows it on `button`.
    void ChooseColor(TFontSpec& font, QPushButton* button);
    void ShowColor(const TFontSpec& font, QPushButton* button);
    void ShowFont(const TFontSpec& font, QLabel* label);
    void cbDelQuoteClick();

    TSettings& m_settings;
    TFontSpec m_editFont;
    TFontSpec m_dataFont;
};

// "DejaVu Sans Mono, 10 pt", "Liberation Serif, 12 pt, bold italic" (a font
// sized in pixels: "..., 11 px"): how the Fonts page names a font.
QString FontDescription(const QFont& font);

// Runs the dialog; true when closed with OK (the settings are then written).
bool ExecutePreferences(TSettings& settings, QWidget* parent = nullptr);
