#pragma once
// A font as the settings file stores it (sections DataFont and EditorFont):
// face name, Windows character-set number, size in points, colour in the
// Windows form, and the four style flags. TFontSpec keeps the stored
// character set and colour values unchanged, so a font read and written back
// keeps them even where Qt has no use for them; Font() and Color() give the
// Qt forms.
//
// Colour: a signed 32-bit value, 0x00BBGGRR for a plain colour, 0xFF0000nn
// for the Windows system colour nn (window text is 0xFF000008, written as
// -16777208); system colours map to the application palette.
//
// Windows face names are kept as written; fontconfig's aliases give Linux
// faces for them (Courier New -> Liberation Mono with fonts-liberation).
//
// Value types and free functions; LoadFont/SaveFont read and write through
// the settings object. User-interface thread (QFont and QPalette).

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

class TSettings;

// Windows character sets.
inline constexpr int DefaultCharSet = 1;   // DEFAULT_CHARSET
inline constexpr int RussianCharSet = 204; // RUSSIAN_CHARSET
// Windows colour values.
inline constexpr int clWindowText = static_cast<int>(0xFF000008u);

struct TFontSpec {
    QFont Font;                   // face, size in points, style
    int CharSet = DefaultCharSet; // stored as is
    int Color = clWindowText;     // stored Windows form

    QColor QtColor() const;
};

// The Qt colour of a Windows colour value: 0x00BBGGRR, or a system colour
// taken from the application palette (window text, window, highlight, ...).
QColor WindowsColorToQColor(int windowsColor);
// The Windows form of a plain Qt colour (0x00BBGGRR).
int QColorToWindowsColor(const QColor& color);

// Sets target from the section: name, character set, size and colour each
// from its key with the reference's value as default; style cleared, then
// bold, italic, underline, strike-out from their keys (default false).
void LoadFont(const TSettings& settings, const std::string& section, TFontSpec& target,
              const TFontSpec& reference);
// Convenience for a widget's font: the reference is the widget's font with
// the given Windows colour and character set.
TFontSpec LoadFont(const TSettings& settings, const std::string& section, const QFont& referenceFont,
                   int referenceColor = clWindowText, int referenceCharSet = DefaultCharSet);
// The font as the font dialog should open on it: a face name the font
// database does not list (a Windows name or an alias such as "Courier New"
// or "Sans Serif", which fontconfig maps to an installed face) is replaced by
// the installed family it stands for, so the dialog offers that family's
// styles (Bold among them); size and style are kept.
QFont FontForDialog(const QFont& font);
// Writes Name, CharSet, Size, Color, Bold, Italic, Underline, StrikeOut.
void SaveFont(TSettings& settings, const std::string& section, const TFontSpec& font);
