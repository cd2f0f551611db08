/*
 * Checks the conversion of text between UTF-8 and single-byte code pages, the rules for code page
 * names, the cache of converters each thread keeps, and the choice of a default code page from the
 * settings or the locale. Most tests walk a table of cases, with the row's name put on the trace
 * so that a failure tells which row broke. Expected bytes are written out as hex escapes, so a
 * conversion is compared with fixed values and not just with its own inverse. The locale tests
 * pass their own lookup functions in place of the process environment, so the results don't depend
 * on the machine that runs them.
 */
#include "platform/codepage/Codepage.h"

#include "platform/core/Exception.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Six Cyrillic letters, two bytes each in UTF-8 and one byte each in code page 866: 12 bytes
// against 6. A count of marks or a length taken in bytes where characters are meant therefore
// shows up at once.
const std::string Privet = "Привет";
const std::string PrivetCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";

TEST(Codepage, ConvertsBothWays) {
    struct Case {
        const char* Name;
        std::string Utf8;
        std::string CodePage;
        std::string Bytes;
    };
    // Each row is checked in both directions, so it may hold only characters its code page has.
    // Text that turns into '?' can't come back and belongs in the one-way tests below.
    const Case cases[] = {
        {"Cyrillic in 866", Privet, "866", PrivetCp866},
        {"Yo in 866", "Ёё", "CP866", "\xF0\xF1"},
        {"box drawing in 866", "╔═╗", "cp866", "\xC9\xCD\xBB"},
        {"German in 850", "äöüßé", "850", "\x84\x94\x81\xE1\x82"},
        {"accents in 437", "éñ", "437", "\x82\xA4"},
        {"Cyrillic in 1251", Privet, "1251", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"ASCII is unchanged", "select * from t; -- 1", "866", "select * from t; -- 1"},
        {"empty", "", "866", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToCodePage(c.Utf8, c.CodePage), c.Bytes);
        EXPECT_EQ(CodePageToUtf8(c.Bytes, c.CodePage), c.Utf8);
    }
}

TEST(Codepage, NamesAndNumbersMeanTheSameCodePage) {
    // Blanks around the name and the case of its letters don't matter, and a bare number means the
    // same as the number with a CP or IBM prefix.
    for (const std::string name : {"866", "cp866", "CP866", "IBM866", " 866 ", "ibm866"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Utf8ToCodePage(Privet, name), PrivetCp866);
        EXPECT_EQ(CodePageToUtf8(PrivetCp866, name), Privet);
    }
    EXPECT_EQ(Utf8ToCodePage(Privet, 866), PrivetCp866);
    EXPECT_EQ(CodePageToUtf8(PrivetCp866, 866), Privet);
    EXPECT_EQ(CodePageName(866), "CP866");
    // Not every number becomes a name with CP in front: 65001, 20866 and 28595 give the names of
    // their encodings. Conversion by number has to follow the same mapping, which the KOI8-R bytes
    // for 20866 confirm.
    EXPECT_EQ(CodePageName(65001), "UTF-8");
    EXPECT_EQ(CodePageName(20866), "KOI8-R");
    EXPECT_EQ(CodePageName(28595), "ISO-8859-5");
    EXPECT_EQ(Utf8ToCodePage(Privet, 20866), "\xF0\xD2\xC9\xD7\xC5\xD4");
    EXPECT_EQ(NormalizeCodePageName("cp850"), "CP850");
    EXPECT_EQ(NormalizeCodePageName("koi8-r"), "KOI8-R");
}

TEST(Codepage, UnrepresentableCharactersBecomeQuestionMarks) {
    struct Case {
        const char* Name;
        std::string Utf8;
        std::string CodePage;
        std::string Bytes;
    };
    const Case cases[] = {
        {"Cyrillic in 437: one mark per letter", Privet, "437", "??????"},
        {"euro sign in 866", "a€b", "866", "a?b"},
        {"CJK and emoji in 850", "x中😀y", "850", "x??y"},
        {"German sharp s in 866, rest kept", "Straße Привет", "866", "Stra?e " + PrivetCp866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToCodePage(c.Utf8, c.CodePage), c.Bytes);
    }
}

TEST(Codepage, InvalidSourceBytesAreReplacedAndTheRestKept) {
    struct Case {
        const char* Name;
        std::string Utf8;
        std::string Bytes;
    };
    // The number of marks follows how far a sequence was valid before it broke. E2 82 is a proper
    // start that lacks its last byte, so it gives one mark. C0 can't start any sequence and 80
    // can't stand alone, so C0 80 gives two. After ED the byte A0 is not allowed, so ED A0 80
    // gives three. Some literals are split because a hex escape takes in every hex digit that
    // follows: "\x80b" would be read as one escape.
    const Case cases[] = {
        {"stray byte",
         "ab\xFF"
         "cd",
         "ab?cd"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"truncated sequence inside: one mark for the whole start", "x\xE2\x82y", "x?y"},
        {"truncated sequence at the end", Privet + "\xD0", PrivetCp866 + "?"},
        {"overlong NUL",
         "a\xC0\x80"
         "b",
         "a??b"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "a???b"},
        {"beyond U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "a????b"},
        {"bad byte before Cyrillic", "\xFF" + Privet, "?" + PrivetCp866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToCodePage(c.Utf8, "866"), c.Bytes);
    }
    // Bytes a code page leaves undefined become U+FFFD on the way in.
    EXPECT_EQ(CodePageToUtf8("a\x81"
                             "b\x80",
                             "1252"),
              "a\xEF\xBF\xBD"
              "b€");
    // UTF-8 to UTF-8 is not a plain copy: the stray FF becomes U+FFFD, whose UTF-8 bytes are EF BF
    // BD.
    EXPECT_EQ(CodePageToUtf8("ok\xFF"
                             "fine",
                             "UTF-8"),
              "ok\xEF\xBF\xBD"
              "fine");
}

// The UTF-8 code page takes only strict UTF-8 in and gives only strict UTF-8
// out: iconv alone would pass 5- and 6-byte forms and code points above
// U+10FFFF through, and a dBase dump in code page 65001 would not be UTF-8.
TEST(Codepage, Utf8CodePageReplacesEveryInvalidSequence) {
    // U+FFFD in UTF-8, the replacement used when the result is Unicode; towards a single-byte code
    // page it is '?' instead.
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Utf8;
    };
    // The two highest code points, U+FFFF and U+10FFFF, mark the upper edge of what is kept. Just
    // past it, F4 90 80 80 gives four replacements: 90 is too high after F4, so F4 falls alone and
    // the three continuation bytes after it fall one by one. F0 9F 98 before a letter is a valid
    // start that was cut off, so it gives a single one and the letter survives.
    const Case cases[] = {
        {"valid text kept", "a" + Privet + "\xE2\x82\xAC\xF0\x9F\x98\x80", "a" + Privet + "€😀"},
        {"highest code points kept", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80z", "a" + R + R + R + R + "z"},
        {"F5 lead byte", "a\xF5\x80z", "a" + R + R + "z"},
        {"5-byte form", "a\xF8\x88\x80\x80\x80z", "a" + R + R + R + R + R + "z"},
        {"6-byte form", "a\xFC\x84\x80\x80\x80\x80z", "a" + R + R + R + R + R + R + "z"},
        {"overlong 2-byte", "a\xC0\xAFz", "a" + R + R + "z"},
        {"overlong 3-byte", "a\xE0\x80\xAFz", "a" + R + R + R + "z"},
        {"overlong 4-byte", "a\xF0\x8F\xBF\xBFz", "a" + R + R + R + R + "z"},
        {"surrogate", "a\xED\xA0\x80z", "a" + R + R + R + "z"},
        {"cut-off sequence, then ASCII", "a\xE2\x82z", "a" + R + "z"},
        {"cut-off 4-byte sequence, then a letter", "\xF0\x9F\x98" + Privet, R + Privet},
        {"cut off at the end", "ab\xF0\x9F", "ab" + R},
        {"lone continuation bytes", "\x80\xBF", R + R},
        {"FF byte", "\xFF", R},
    };
    for (const std::string codePage : {"65001", "UTF-8", "utf8", "cp65001"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(codePage + ": " + c.Name);
            EXPECT_EQ(CodePageToUtf8(c.Bytes, codePage), c.Utf8);
            // With UTF-8 on both sides the two directions must do the same clean-up, so the same
            // input and the same expected text serve both.
            EXPECT_EQ(Utf8ToCodePage(c.Bytes, codePage), c.Utf8);
        }
    }
    // The overloads that take a number must replace invalid sequences just as those that take a
    // name do.
    EXPECT_EQ(CodePageToUtf8("\xF4\x90\x80\x80", 65001), R + R + R + R);
    EXPECT_EQ(Utf8ToCodePage("\xF8\x88\x80\x80\x80", 65001), R + R + R + R + R);
}

// Program text that is not valid UTF-8 meets a single-byte code page: each
// invalid sequence becomes one '?', valid letters around it convert.
TEST(Codepage, InvalidUtf8TowardsACodePageGivesOneMarkPerSequence) {
    struct Case {
        const char* Name;
        std::string Utf8;
        std::string CodePage;
        std::string Bytes;
    };
    // The 5-byte form gives five marks because F8 starts no valid sequence and each of its four
    // continuation bytes is then invalid by itself; C3 A9 after it still converts to E9. In the
    // last row the two marks have different causes: E2 82 AC is a valid euro sign that 866 lacks,
    // and FF is not UTF-8 at all.
    const Case cases[] = {
        {"5-byte form to 1252", "a\xF8\x88\x80\x80\x80\xC3\xA9", "1252", "a?????\xE9"},
        {"above U+10FFFF to KOI8-R", "\xF4\x90\x80\x80" + Privet, "KOI8-R", "????\xF0\xD2\xC9\xD7\xC5\xD4"},
        {"cut-off sequence before Cyrillic, 866", "\xE2\x82" + Privet, "866", "?" + PrivetCp866},
        {"unrepresentable then invalid, 866", "\xE2\x82\xAC\xFF", "866", "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToCodePage(c.Utf8, c.CodePage), c.Bytes);
    }
}

TEST(Codepage, LongTextsConvertWhole) {
    std::string text;
    std::string bytes;
    // Each round adds 13 bytes of UTF-8 and 7 bytes of the result, so 260,000 bytes go in and
    // 140,000 come out. The invalid byte in each round puts an error in the middle of the text
    // 20,000 times, and the conversion has to resume after each one without losing or repeating
    // anything.
    for (int i = 0; i < 20000; ++i) {
        text += Privet + "\xFF";
        bytes += PrivetCp866 + "?";
    }
    EXPECT_EQ(Utf8ToCodePage(text, "866"), bytes);
    std::string back;
    // The way back turns '?' into '?': the FF that it replaced is gone.
    for (int i = 0; i < 20000; ++i)
        back += Privet + "?";
    EXPECT_EQ(CodePageToUtf8(bytes, "866"), back);
}

TEST(Codepage, UnknownCodePageRaises) {
    EXPECT_THROW(Utf8ToCodePage("a", "no-such-code-page"), Exception);
    EXPECT_THROW(CodePageToUtf8("a", "no-such-code-page"), Exception);
    // An empty name is an error too; it doesn't stand for a default code page.
    EXPECT_THROW(Utf8ToCodePage("a", ""), Exception);
    EXPECT_FALSE(IsCodePageSupported("no-such-code-page"));
    EXPECT_FALSE(IsCodePageSupported(""));
    EXPECT_TRUE(IsCodePageSupported("CP866"));
}

// Names come from files (.cpg, settings): only plain names reach iconv, which
// would take "CP1251//anything" or "CP1251#" as CP1251 and hand out fresh
// converters for every spelling.
TEST(Codepage, NamesWithIconvSuffixesOrStrayCharactersAreRefused) {
    // A blank inside the name or a line break after it is refused, while the list further down
    // shows that blanks and a tab around it are accepted. The check for support and both
    // conversions have to agree on each name.
    for (const std::string name : {"CP1251//X", "CP1251//TRANSLIT", "cp1251//ignore", "CP1251/", "CP1251#",
                                   "CP1251,X", "CP 1251", "CP1251\n", "UTF-8//", "KOI8-R;"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsCodePageSupported(name));
        EXPECT_THROW(Utf8ToCodePage(Privet, name), Exception);
        EXPECT_THROW(CodePageToUtf8("a", name), Exception);
    }
    for (const std::string name :
         {"cp1251", " 1251 ", "\tWINDOWS-1251", "IBM866", "koi8-r", "ISO_8859-5:1988"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsCodePageSupported(name));
        EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(Privet, name), name), Privet);
    }
}

// Each thread's cache is keyed by the normalised name and bounded: thousands
// of spellings of one code page share its two converters, and many code pages
// in turn leave no more than the cache holds, each still converting right.
TEST(Codepage, ConverterCacheStaysBoundedWhateverTheNames) {
    // A new thread starts with an empty cache, whatever the tests before it converted on the main
    // thread, so exact counts can be expected. A failed ASSERT leaves only the lambda, and the
    // join keeps the thread object from being destroyed while still joinable, which would end the
    // process.
    std::thread([] {
        EXPECT_EQ(HeldCodePageConverters(), 0u);
        // 4096 spellings: 0 to 31 blanks before and after, "cp" in four cases.
        for (unsigned spelling = 0; spelling < 4096; ++spelling) {
            // The number itself encodes the spelling: its low five bits are the blanks before, the
            // next five the blanks after, and bits 10 and 11 the case of the two letters. So 1058,
            // which is 1024 + 32 + 2, gives a tab, a space, "Cp1251" and one space.
            std::string name;
            for (unsigned k = 0; k < spelling % 32; ++k)
                name += k % 3 ? ' ' : '\t';
            name += (spelling >> 10) & 1 ? 'C' : 'c';
            name += (spelling >> 11) & 1 ? 'P' : 'p';
            name += "1251" + std::string(spelling / 32 % 32, ' ');
            ASSERT_TRUE(IsCodePageSupported(name)) << name;
            ASSERT_EQ(Utf8ToCodePage(Privet, name), "\xCF\xF0\xE8\xE2\xE5\xF2");
            // The number at the end makes each refused name a new one, so a cache that kept
            // refused names would grow by 4096 entries and fail the count below.
            ASSERT_FALSE(IsCodePageSupported(name + "//X" + std::to_string(spelling)));
        }
        EXPECT_EQ(HeldCodePageConverters(), 2u);

        // These are 24 code pages, each used in both directions, so a cache that dropped nothing
        // would go on growing. The bound is checked after each name and not only at the end, and
        // the later rounds come back to code pages whose converters may have been dropped
        // meanwhile.
        const char* const many[] = {"CP437",  "CP850",      "CP852",      "CP855",      "CP857",  "CP860",
                                    "CP861",  "CP862",      "CP863",      "CP865",      "CP869",  "CP1250",
                                    "CP1252", "CP1253",     "CP1254",     "CP1255",     "CP1256", "CP1257",
                                    "KOI8-U", "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "KOI8-R", "CP866"};
        for (int round = 0; round < 3; ++round) {
            for (const char* name : many) {
                SCOPED_TRACE(name);
                EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage("abc", name), name), "abc");
                EXPECT_LE(HeldCodePageConverters(), MaxHeldCodePageConverters);
            }
            EXPECT_EQ(Utf8ToCodePage(Privet, "866"), PrivetCp866);
            EXPECT_EQ(CodePageToUtf8(PrivetCp866, "866"), Privet);
            EXPECT_EQ(CodePageToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2", "1251"), Privet);
        }
        EXPECT_LE(HeldCodePageConverters(), MaxHeldCodePageConverters);
    }).join();
}

TEST(Codepage, LinesConvertInPlace) {
    std::vector<std::string> lines = {"[ID   ][NAME      ]END_HEAD", "1      " + Privet, "", "2      €"};
    // The vector itself is changed and keeps its number of lines, the empty one included. The euro
    // sign is lost on the way to 866, so the way back restores the Cyrillic but leaves '?' in the
    // last line.
    WinToDos(lines, "866");
    EXPECT_EQ(lines, (std::vector<std::string>{"[ID   ][NAME      ]END_HEAD", "1      " + PrivetCp866, "",
                                               "2      ?"}));
    DosToWin(lines, "866");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[ID   ][NAME      ]END_HEAD", "1      " + Privet, "", "2      ?"}));
}

TEST(Codepage, ThreadsConvertAtTheSameTime) {
    std::vector<std::thread> workers;
    // Sized before the threads start and never resized, with one element for each worker, so the
    // workers count without a lock. The test reads it only after joining them all.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([t, &failures] {
            // Odd workers use 866 and even ones 1251, so different code pages are in use at the
            // same time and a converter shared by mistake could give the other code page's bytes.
            const std::string codePage = t % 2 ? "866" : "1251";
            const std::string bytes = Utf8ToCodePage(Privet, codePage);
            for (int i = 0; i < 2000; ++i) {
                if (Utf8ToCodePage(Privet, codePage) != bytes || CodePageToUtf8(bytes, codePage) != Privet)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// ---- Choosing the OEM code page

TEST(OemCodePage, FollowsTheLanguageOfTheLocale) {
    struct Case {
        const char* Locale;
        int CodePage;
    };
    // Only the language before '_', '.' or '@' counts, in either case: "bg_BG.CP1251" gives 866
    // although it names another code page. A language in neither the Cyrillic nor the Western
    // European group falls to 437, as do "C", "POSIX" and an empty locale; pl_PL is such a case.
    const Case cases[] = {
        {"ru_RU.UTF-8", 866},
        {"ru", 866},
        {"uk_UA.UTF-8", 866},
        {"be_BY@latin", 866},
        {"bg_BG.CP1251", 866},
        {"RU_ru", 866},
        {"de_DE@euro", 850},
        {"de_CH.UTF-8", 850},
        {"fr_FR.UTF-8", 850},
        {"es_ES", 850},
        {"it_IT", 850},
        {"pt_BR.UTF-8", 850},
        {"nl_NL", 850},
        {"da_DK", 850},
        {"sv_SE", 850},
        {"no_NO", 850},
        {"nb_NO.UTF-8", 850},
        {"nn_NO", 850},
        {"fi_FI", 850},
        {"is_IS", 850},
        {"ca_ES", 850},
        {"eu_ES", 850},
        {"gl_ES", 850},
        {"ga_IE", 850},
        {"en_US.UTF-8", 437},
        {"en_GB.UTF-8", 437},
        {"ja_JP.UTF-8", 437},
        {"pl_PL", 437},
        {"C", 437},
        {"C.UTF-8", 437},
        {"POSIX", 437},
        {"", 437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Locale);
        EXPECT_EQ(OemCodePageForLocale(c.Locale), c.CodePage);
    }
}

TEST(AnsiCodePage, CyrillicLocalesUse1251AndEveryOther1252) {
    // The Cyrillic rows use the same four languages that give 866 as the OEM code page, so the two
    // choices stay a matching pair.
    const std::pair<const char*, int> cases[] = {
        {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},       {"be_BY", 1251}, {"BG_bg", 1251}, {"de_DE@euro", 1252},
        {"en_US.UTF-8", 1252}, {"ja_JP.UTF-8", 1252}, {"C", 1252},     {"", 1252},
    };
    for (const auto& [locale, codePage] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(AnsiCodePageForLocale(locale), codePage);
    }
}

TEST(OemCodePage, LocaleComesFromLcAllThenLcCtypeThenLang) {
    struct Case {
        const char* Name;
        std::map<std::string, std::string> Environment;
        const char* Locale;
    };
    const Case cases[] = {
        {"all three", {{"LC_ALL", "ru_RU"}, {"LC_CTYPE", "de_DE"}, {"LANG", "en_US"}}, "ru_RU"},
        {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LC_CTYPE", "de_DE"}, {"LANG", "en_US"}}, "de_DE"},
        {"LANG only", {{"LANG", "uk_UA.UTF-8"}}, "uk_UA.UTF-8"},
        {"nothing set", {}, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // An unset variable gives nullopt and one set to nothing gives an empty string. UserLocale
        // must pass over both, and it answers "C" when no variable is left.
        const auto lookup = [&c](const std::string& name) -> std::optional<std::string> {
            const auto found = c.Environment.find(name);
            return found == c.Environment.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(UserLocale(lookup), c.Locale);
    }
}

TEST(OemCodePage, SettingWinsOverTheLocale) {
    std::string folder = (fs::temp_directory_path() / "querbit-codepage-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters in place, so it needs the string's
    // own writable buffer, and the settings path can be built only afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    TSettings settings(folder + "/querbit.ini");
    const auto russian = [](const std::string& name) -> std::optional<std::string> {
        return name == "LANG" ? std::optional<std::string>("ru_RU.UTF-8") : std::nullopt;
    };
    const auto german = [](const std::string& name) -> std::optional<std::string> {
        return name == "LC_ALL" ? std::optional<std::string>("de_DE.UTF-8") : std::nullopt;
    };
    // Without settings, or with settings that don't hold the key yet, the locale decides.
    EXPECT_EQ(OemCodePage(nullptr, russian), "CP866");
    EXPECT_EQ(OemCodePage(&settings, german), "CP850");

    struct Case {
        const char* Setting;
        const char* Expected;
    };
    // The locale is German throughout, so CP850 is also the fallback: "nonsense" and an empty
    // setting are passed over without an error. IBM866 keeps its own prefix, while a bare number
    // gets CP in front.
    const Case cases[] = {
        {"866", "CP866"}, {"cp866", "CP866"}, {"CP866", "CP866"},    {"IBM866", "IBM866"},
        {"437", "CP437"}, {" 850 ", "CP850"}, {"nonsense", "CP850"}, {"", "CP850"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        settings.Write(SettingsKeys::OemCodePage, c.Setting);
        EXPECT_EQ(OemCodePage(&settings, german), c.Expected);
    }
    fs::remove_all(folder);
}

} // namespace
