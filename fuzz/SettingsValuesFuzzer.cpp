// Fuzz target: the values of the settings file as the program reads them,
// beyond the INI syntax itself (the ini target): the key-word list text
// (Options/KeyWords), integers as the typed reads take them (font sizes,
// character sets and colours, window sizes), a font's Windows colour made a
// Qt colour, an alias name (a section name) checked before it is offered, and
// a table-name pattern of the pattern history matched against a table name.
//
// Input (FuzzReader.h): the first value (a length byte and its bytes), then
// the second value; each is read every way, and the first is matched as a
// LIKE pattern against the second as a table name.
//
// Round trips: a key-word list read and written again reads back to the same
// entries; an integer read reads back from its decimal text; a plain colour
// comes back from its Qt colour. A pattern without '%' and '_' matches
// exactly the same text, and '%' matches every text.

#include "FuzzReader.h"
#include "data/Fonts.h"
#include "platform/dataset/Like.h"
#include "platform/ini/IniFile.h"
#include "platform/settings/KeyWordList.h"
#include "platform/settings/SettingsKeys.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void ReadValue(const std::string& value) {
    const std::vector<std::string> entries = ParseKeyWordList(value);
    Check(ParseKeyWordList(FormatKeyWordList(entries)) == entries);

    if (const auto number = TIniFile::ParseInteger(value)) {
        Check(TIniFile::ParseInteger(std::to_string(*number)) == number);
        const QColor color = WindowsColorToQColor(*number);
        if ((static_cast<unsigned>(*number) & 0xFF000000u) == 0)
            Check(QColorToWindowsColor(color) == *number);
        // A font's size, as LoadFont takes it.
        if (*number > 0) {
            QFont font;
            font.setPointSize(*number);
        }
    }

    (void)SettingsKeys::AliasNameProblem(value);
    for (const auto kind :
         {TIniFile::TStoredText::SectionName, TIniFile::TStoredText::KeyName, TIniFile::TStoredText::Value})
        (void)TIniFile::StorageProblem(kind, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The palette that system colours come from needs the application.
    static int argc = 1;
    static char name[] = "fuzz_settings_values";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)application;

    TFuzzReader input(data, size);
    const std::string first = input.Text();
    const std::string second = input.Rest();
    ReadValue(first);
    ReadValue(second);

    const bool matches = LikeMatch(second, first);
    if (first.find_first_of("%_") == std::string::npos)
        Check(matches == (first == second));
    Check(LikeMatch(second, "%"));
    return 0;
}
