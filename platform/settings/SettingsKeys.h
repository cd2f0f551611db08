#pragma once
// Every section and key of the settings file with its type and default, so
// that no caller spells a key name or repeats a default. Read and write them
// through the typed overloads of TSettings (settings.Read(SettingsKeys::
// LoadTableTree)). Sections that are named at run time (the fonts by role,
// one section per alias) are functions taking the section name; keys whose
// default is only known to the caller (a font's reference values) take it
// as an argument.
//
// Constants only; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct TStringKey {
    std::string Section;
    std::string Key;
    std::string Default;
};

struct TIntegerKey {
    std::string Section;
    std::string Key;
    int Default = 0;
};

struct TBoolKey {
    std::string Section;
    std::string Key;
    bool Default = false;
};

// A key stored as key-word list text; read as entries. A missing key gives
// the default list, a key present with an empty value an empty list.
struct TKeyWordListKey {
    std::string Section;
    std::string Key;
};

namespace SettingsKeys {

// ---- Fixed sections. Every other section is an alias.
inline const std::string LoginSection = "Login";
inline const std::string OptionsSection = "Options";
inline const std::string DataFontSection = "DataFont";
inline const std::string EditorFontSection = "EditorFont";
inline const std::string StatesSection = "States";
inline const std::string PatternsSection = "Patterns";

inline const std::array<std::string, 6> FixedSectionNames = {
    LoginSection, OptionsSection, DataFontSection, EditorFontSection, StatesSection, PatternsSection};

// True for the program's own sections, compared ignoring ASCII case.
bool IsFixedSectionName(std::string_view name);

// Why `name` cannot be an alias, as a sentence for the user, or nullopt when
// it can: a section name the settings file cannot store, or the name of one
// of the program's own sections (the alias would not be listed again and its
// keys would land among the program's settings). The empty name is no alias
// and gives nullopt.
std::optional<std::string> AliasNameProblem(const std::string& name);

// ---- Login
inline const TStringKey LoginAlias{LoginSection, "Alias", ""};

// ---- One section per alias, named by the alias.
inline TStringKey AliasUser(const std::string& alias) {
    return {alias, "User", ""};
}
inline TStringKey AliasConnection(const std::string& alias) {
    return {alias, "Connection", ""};
}
// The password in its protected form (see platform/secret); absent when not saved.
inline TStringKey AliasPassword(const std::string& alias) {
    return {alias, "Password", ""};
}

// ---- Options
inline const TBoolKey LoadTableTree{OptionsSection, "LoadTableTree", true};
inline const TBoolKey ShowSystemTables{OptionsSection, "ShowSystemTables", false};
inline const TBoolKey ReadOnlyDataTab{OptionsSection, "ReadOnlyDataTab", false};
inline const TBoolKey DeleteQuote{OptionsSection, "DeleteQuote", false};
inline const TStringKey Quote{OptionsSection, "Quote", ""};
inline const TKeyWordListKey KeyWords{OptionsSection, "KeyWords"};
inline const TStringKey QueryDir{OptionsSection, "QueryDir", ""};
inline const TStringKey ResDir{OptionsSection, "ResDir", ""};
// The DOS code page ("866", "cp866", "IBM866", ...); empty: from the user's locale.
inline const TStringKey OemCodePage{OptionsSection, "OemCodePage", ""};

// ---- States: window layout, defaults are the designed sizes.
inline const TIntegerKey TreeViewWidth{StatesSection, "TreeViewWidth", 257};
inline const TIntegerKey DataMemoViewHeight{StatesSection, "DataMemoViewHeight", 89};
inline const TBoolKey ShowDataMemoView{StatesSection, "ShowDataMemoView", false};
inline const TIntegerKey QueryEditorHeight{StatesSection, "QueryEditorHeight", 193};
inline const TIntegerKey QueryKeyWordsWidth{StatesSection, "QueryKeyWordsWidth", 121};
inline const TIntegerKey QueryMemoViewHeight{StatesSection, "QueryMemoViewHeight", 65};
inline const TBoolKey ShowQueryMemoView{StatesSection, "ShowQueryMemoView", false};
inline const TBoolKey ShowQueryKeyWords{StatesSection, "ShowQueryKeyWords", false};
// The main window's normal geometry (not maximized) when it last closed; a
// width or height of 0: none kept yet, the first start.
inline const TIntegerKey WindowLeft{StatesSection, "WindowLeft", 0};
inline const TIntegerKey WindowTop{StatesSection, "WindowTop", 0};
inline const TIntegerKey WindowWidth{StatesSection, "WindowWidth", 0};
inline const TIntegerKey WindowHeight{StatesSection, "WindowHeight", 0};
inline const TBoolKey WindowMaximized{StatesSection, "WindowMaximized", false};

// ---- Font sections (DataFontSection, EditorFontSection). The defaults of
// name, character set, size and colour come from the caller's reference
// font; the colour is a signed 32-bit value (0x00BBGGRR, or 0xFF0000nn for
// system colour nn).
inline TStringKey FontName(const std::string& section, const std::string& reference) {
    return {section, "Name", reference};
}
inline TIntegerKey FontCharSet(const std::string& section, int reference) {
    return {section, "CharSet", reference};
}
inline TIntegerKey FontSize(const std::string& section, int reference) {
    return {section, "Size", reference};
}
inline TIntegerKey FontColor(const std::string& section, int reference) {
    return {section, "Color", reference};
}
inline TBoolKey FontBold(const std::string& section) {
    return {section, "Bold", false};
}
inline TBoolKey FontItalic(const std::string& section) {
    return {section, "Italic", false};
}
inline TBoolKey FontUnderline(const std::string& section) {
    return {section, "Underline", false};
}
inline TBoolKey FontStrikeOut(const std::string& section) {
    return {section, "StrikeOut", false};
}

// ---- Patterns: the table-name pattern history, most recent first.
inline constexpr int PatternCount = 10;
// index 0 to 9; absent when unused.
inline TStringKey Pattern(int index) {
    return {PatternsSection, std::to_string(index), ""};
}
inline const TBoolKey PatternsClearTree{PatternsSection, "ClearTree", true};

} // namespace SettingsKeys
