// The language file locator, called the way its users call it: loaded as a library and its
// functions looked up by name.
#include "platform/win32/sim.h"
#include "platform/win32/win32.h"
#include "tests/platform/win32/testmachine.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kova::win32sim;

namespace {

using Locator = BOOL (*)(LPWSTR);

// Stores the language where the locator finds the user's choice, as eight hexadecimal digits:
// 0x0407 becomes "00000407". A failed ASSERT returns from this helper alone, so the calling test
// would go on with the registry unset.
void setUserLanguage(LANGID language)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    WCHAR locale[16];
    int length = wsprintfW(locale, u"%08X", static_cast<unsigned>(language));
    // RegSetValueExW counts bytes and wants the terminator included: eight digits and a null make
    // (8 + 1) * 2 = 18.
    RegSetValueExW(key, u"Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>(locale), (length + 1) * sizeof(WCHAR));
    RegCloseKey(key);
}

// One language, the files present and the name expected. A LANGID holds the primary language in
// its low 10 bits and the sublanguage above them, so 0x0C07 is German (7) with sublanguage 3.
struct Case {
    const char* what;
    LANGID language;
    std::vector<std::string> installed;  // files in the system directory
    const char* function;
    const char16_t* expected;
};

class Rcptres : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Rcptres, PicksTheUsersLanguageWhenItsFileIsInstalled)
{
    const Case& c = GetParam();
    // The simulated machine must exist before the registry and its system directory are filled,
    // and both must be ready before the library is called.
    TestMachine machine;
    setUserLanguage(c.language);
    // The temporary stream closes at the end of its statement, so each file is on disk before the
    // lookup.
    for (const std::string& file : c.installed)
        std::ofstream(machine.systemDirectory() / file) << "x";
    HMODULE library = LoadLibraryW(widen(RCPTRES_PATH).c_str());
    ASSERT_NE(library, nullptr);
    auto locate = reinterpret_cast<Locator>(GetProcAddress(library, c.function));
    ASSERT_NE(locate, nullptr);
    // Room for an 8.3 name and its terminator: "RCPTSG00.DLL" is 12 characters.
    WCHAR buffer[13];
    // With no zero in the array beforehand, the comparison passes only if locate wrote both the
    // name and its terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    locate(buffer);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    FreeLibrary(library);
}

// Cases with a matching file expect that language's name; the others expect the English one. For
// 0x1404 (Chinese, sublanguage 5) two other Chinese files are present, which shows that a
// neighbouring sublanguage is not used instead.
INSTANTIATE_TEST_SUITE_P(
    Languages, Rcptres,
    ::testing::Values(
        Case{"German with its file", 0x0407, {"RCPTSG00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSG00.DLL"},
        Case{"German without its file", 0x0407, {}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"German file found whatever its case", 0x0407, {"rcptsg00.dll"}, "ZULGetLanguageDLLName", u"RCPTSG00.DLL"},
        Case{"German help missing while the library is there", 0x0407, {"RCPTSG00.DLL"}, "ZULGetHelpFileName", u"RCPTHE.HLP"},
        Case{"Austrian German, any sublanguage", 0x0C07, {"RCPTHG.HLP"}, "ZULGetHelpFileName", u"RCPTHG.HLP"},
        Case{"Japanese, sublanguage 1", 0x0411, {"RCPTSJ00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSJ00.DLL"},
        Case{"Japanese, sublanguage 2", 0x0811, {"RCPTSJ00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"Korean, sublanguage 2", 0x0812, {"RCPTSK00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"Korean, sublanguage 1", 0x0412, {"RCPUUK00.DLL"}, "ZULGetLanguageUXDLLName", u"RCPUUK00.DLL"},
        Case{"Chinese Traditional", 0x0404, {"RCPTST00.DLL"}, "ZULGetLanguageDLLName", u"RCPTST00.DLL"},
        Case{"Chinese Simplified", 0x0804, {"RCPTSC00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSC00.DLL"},
        Case{"Chinese Hong Kong", 0x0C04, {"RCPTSH00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSH00.DLL"},
        Case{"Chinese Singapore", 0x1004, {"RCPTSN00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSN00.DLL"},
        Case{"Chinese sublanguage 5", 0x1404, {"RCPTSH00.DLL", "RCPTSC00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"Spanish, modern sort", 0x0C0A, {"RCPTSS00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSS00.DLL"},
        Case{"French help", 0x040C, {"RCPTHF.HLP"}, "ZULGetHelpFileName", u"RCPTHF.HLP"},
        Case{"Italian", 0x0410, {"RCPUUI00.DLL"}, "ZULGetLanguageUXDLLName", u"RCPUUI00.DLL"},
        Case{"Portuguese of Brazil", 0x0416, {"RCPTSP00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSP00.DLL"},
        Case{"Russian, sublanguage 1", 0x0419, {"RCPTSR00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSR00.DLL"},
        Case{"Russian, sublanguage 2", 0x0819, {"RCPTSR00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"Thai", 0x041E, {"RCPTSY00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSY00.DLL"},
        Case{"Dutch has no files of its own", 0x0413, {"RCPTSD00.DLL"}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"English is named without looking for it", 0x0409, {}, "ZULGetLanguageDLLName", u"RCPTSE00.DLL"},
        Case{"English uninstaller library", 0x0809, {}, "ZULGetLanguageUXDLLName", u"RCPUUE00.DLL"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // googletest accepts letters, digits and underscores in a parameter name and needs names
        // to be unique, so descriptions must differ in more than punctuation. "Japanese,
        // sublanguage 1" becomes "Japanesesublanguage1".
        std::string name;
        for (char c : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });
