// The process language and locale: the language-code table and what a code implies, the
// locale table and its extension file, and the determination of locale and language from the
// environment. Everything that settles process state runs in a forked child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <iterator>
#include <string>

#include <unicode/uloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/tests/child.h"
#include "compat/paths/path_model.h"
#include "compat/crt/locale.h"
#include "compat/win32/nls.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/diag/diag_seams.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_internal.h"
#include "platform/locale/locale_seams.h"
#include "platform/locale/locale_setup.h"

namespace {

using EnvChanges = std::vector<std::pair<std::string, const char*>>;

// Every variable the determination reads, unset unless a case sets it.
const char* const LOCALE_VARIABLES[] = {"ZEM_LANG", "LANG", "ZEM_DIRECTORY", "ALLOW_UNSUPPORTED_LOCALE",
                                        "CUSTOM_LOCALE_IS_MULTIBYTE"};

// A scratch folder that a child makes its current directory; the extension file goes in it
// (or below it, for ZEM_DIRECTORY).
class LocaleWorld {
 public:
  // mkdtemp replaces the six X's of the template in place and creates the folder. If it fails,
  // root_ stays empty, and the determination test checks for that before it uses the folder.
  LocaleWorld() {
    char name[] = "/tmp/morvik-locale-XXXXXX";
    root_ = mkdtemp(name) != nullptr ? name : "";
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. An empty
  // root is skipped, so an empty path is never removed.
  ~LocaleWorld() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  // This is the absolute folder path, or empty when creation failed; cases build file paths from
  // it, such as root + "/zem_i18n.res".
  const std::string& root() const { return root_; }

  // Writes `text` as `relative` below the root (folders made as needed).
  void write(const std::string& relative, const std::string& text) const {
    // `relative` may name folders, as in "zem/text/zem_i18n.res", so the parent folders are
    // created first. The binary stream writes every byte of `text` as given, including NUL bytes
    // and "\r".
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Runs `body` in a child whose current directory is the root, with the locale state as at
  // start, the runtime locale "C", the user's Windows language that of the POSIX locale
  // `windows` and the environment changed as given.
  ChildResult run(const EnvChanges& changes, const char* windows, const std::function<void()>& body) const {
    // Each body runs in a child, so changes to the environment, the current directory and the
    // runtime locale cannot reach the parent or the next case. The lambda captures by reference,
    // which is sound because run_in_child is handed the callable for this call.
    return run_in_child([&] {
      // Every variable is unset first, so a case sees only the variables it names.
      for (const char* name : LOCALE_VARIABLES) unsetenv(name);
      // A null value means unset. For example, {"ZEM_DIRECTORY", nullptr} removes the variable
      // instead of setting it to an empty string.
      for (const auto& [name, value] : changes) value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
      DWORD error = 0;
      // Exit status 90 marks a failed change of directory. Callers that assert exited_with(0) then
      // fail with the child's description.
      if (!compat_path_set_current(root_.c_str(), error)) _exit(90);
      // The user's Windows language is set before the resets, so the state built afterwards starts
      // from this case's locale.
      compat_set_user_locale_seam(windows);
      // The runtime locale and both pieces of locale state go back to their starting values. The
      // child inherits whatever the parent held, so without this a case's results would depend on
      // earlier cases.
      crt::setlocale(crt::CRT_LC_ALL, "C");
      lang_state_reset();
      locale_table_reset();
      body();
    });
  }

 private:
  // This is the scratch folder's path, empty when mkdtemp failed.
  std::string root_;
};

// Passing a null pointer to %s is undefined, so null text prints as "-". determination() uses the
// same mapping, so expected and printed lines agree on a missing LANG.
const char* text_or_dash(const char* text) { return text != nullptr ? text : "-"; }

// The determination's visible results, one line at the end of the child's output.
void print_determination() {
  // The determination runs in its own statement, before the getters are read, so they report its
  // outcome. The line starts with "\n" so that any warning printed during the determination comes
  // before it.
  int found = lang_determine_locale();
  std::printf("\n[r=%d lang=%d jp=%d LANG=%s ctype=%s numeric=%s]", found, lang_get_language(), lang_japanese_flag(),
              text_or_dash(btk_getenv("LANG")), crt::setlocale(crt::CRT_LC_CTYPE, nullptr),
              crt::setlocale(crt::CRT_LC_NUMERIC, nullptr));
}

// Builds the line that print_determination prints. jp follows from the language alone and numeric
// is always C. For example, (2, 2, "FRENCH", "French_France.1252") gives "[r=2 lang=2 jp=0
// LANG=FRENCH ctype=French_France.1252 numeric=C]".
std::string determination(int found, int language, const char* lang, const char* ctype) {
  return "[r=" + std::to_string(found) + " lang=" + std::to_string(language) +
         " jp=" + (language == JAPANESE ? "1" : "0") + " LANG=" + text_or_dash(lang) + " ctype=" + ctype +
         " numeric=C]";
}

// ---- language codes ----------------------------------------------------------------------------

TEST(LangCode, NamesMatchExactlyFrontToBack) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"ENGLISH", 0},  {"C", 0},          {"JAPANESE", 1},         {"SPANISH", 7},
      {"GENERIC_LANG", 6}, {"GENERIC_LANG_SB", 11}, {"SLOVAK", 20}, {"french", -1},
      {"French", -1},  {"", -1},          {"ENGLISH ", -1},        {nullptr, -1},
  };
  // Matching is exact in case and length, so "French" and "ENGLISH " fail. Empty and null names
  // give -1 too. Null names are streamed as "(null)" because streaming a null char pointer is
  // undefined.
  for (const Case& c : cases) EXPECT_EQ(lang_code_from_name(c.name), c.code) << (c.name ? c.name : "(null)");
}

TEST(LangCode, MultibyteAndCodePages) {
  const int multibyte[] = {1, 6, 8, 9, 10};
  // Every code from -1 through 21 is checked. Only 1, 6, 8, 9 and 10 are expected to be multibyte.
  for (int code = -1; code <= 21; ++code) {
    bool expected = std::find(std::begin(multibyte), std::end(multibyte), code) != std::end(multibyte);
    EXPECT_EQ(lang_is_multibyte(code), expected ? 1 : 0) << code;
  }
  struct Case {
    int code;
    int page;
  } pages[] = {{0, 0},     {1, 932},  {2, 0},    {4, 1251}, {6, 0},    {8, 949},   {9, 950},
               {10, 936},  {11, 0},   {12, 28598}, {13, 1253}, {14, 1254}, {15, 1250}, {16, 1250},
               {17, 1250}, {18, 1250}, {19, 0},  {20, 1250}, {21, 0}};
  // Code 6 (GENERIC_LANG) and code 11 (GENERIC_LANG_SB) both have page 0, the same as ENGLISH.
  for (const Case& c : pages) EXPECT_EQ(lang_code_page(c.code), c.page) << c.code;
}

// ---- the determination -------------------------------------------------------------------------

const std::string LONG_58(58, 'x');  // "LANG=" and 58 bytes fill the 64-byte text exactly
// One byte more than fits after "LANG=" in the 64-byte text, so a ZEM_LANG this long is refused.
const std::string LONG_59(59, 'x');
// This longer value shows that LANG itself is accepted at any length.
const std::string LONG_300(300, 'y');

// Each row is one environment, an optional extension file and the exact output expected from
// print_determination.
struct DeterminationCase {
  const char* what;
  EnvChanges env;
  const char* windows;    // the user's locale, as POSIX names it
  const char* ext_file;   // zem_i18n.res in the current directory, or null
  std::string expected;   // the determination line
  std::string printed;    // text printed before it ("" for nothing)
};

TEST(LocaleDetermination, FromTheEnvironmentAndTheExtensionFile) {
  // 0x0411 is ICU's LCID for ja_JP, as the Windows-language test asserts, so this entry matches
  // the user's language ja_JP.
  const char* japanese_entry = "[LOCALE]\n{WINDOWS}\nJAPANESE 0x0411\n";
  // In these rows, r is what lang_determine_locale returns. It is the table's code for the chosen
  // name, -1 when the name is not in the table, and -2 for an empty LANG. lang is the language
  // finally set. An unknown ZEM_LANG is exported as LANG even though it gives ENGLISH.
  const DeterminationCase cases[] = {
      {"ZEM_LANG known", {{"ZEM_LANG", "japanese"}, {"LANG", "french"}}, "en_US", nullptr,
       determination(1, 1, "japanese", "Japanese_Japan.932"), ""},
      {"ZEM_LANG blank: LANG decides", {{"ZEM_LANG", " \t "}, {"LANG", "FRENCH"}}, "en_US", nullptr,
       determination(2, 2, "FRENCH", "French_France.1252"), "WANRNING: ZEM_LANG= \t  is an invalid setting.\n"},
      {"ZEM_LANG empty is blank", {{"ZEM_LANG", ""}}, "en_US", nullptr, determination(0, 0, nullptr, "C"),
       "WANRNING: ZEM_LANG= is an invalid setting.\n"},
      {"ZEM_LANG unknown is still exported", {{"ZEM_LANG", "klingon"}}, "en_US", nullptr,
       determination(-1, 0, "klingon", "C"), ""},
      {"ZEM_LANG filling the LANG text", {{"ZEM_LANG", LONG_58.c_str()}}, "en_US", nullptr,
       determination(-1, 0, LONG_58.c_str(), "C"), ""},
      {"ZEM_LANG too long for the LANG text is refused", {{"ZEM_LANG", LONG_59.c_str()}, {"LANG", "german"}},
       "en_US", nullptr, determination(3, 3, "german", "German_Germany.1252"),
       "WANRNING: ZEM_LANG=" + LONG_59 + " is an invalid setting.\n"},
      {"ZEM_LANG of bytes from 0x80 only is blank", {{"ZEM_LANG", "\xC3\xA9"}, {"LANG", "spanish"}}, "en_US", nullptr,
       determination(7, 7, "spanish", "Spanish_Spain.1252"), "WANRNING: ZEM_LANG=\xC3\xA9 is an invalid setting.\n"},
      {"LANG of any length", {{"LANG", LONG_300.c_str()}}, "en_US", nullptr, determination(-1, 0, LONG_300.c_str(), "C"),
       ""},
      {"LANG any case", {{"LANG", "FRENCH"}}, "en_US", nullptr, determination(2, 2, "FRENCH", "French_France.1252"), ""},
      {"LANG empty is blank", {{"LANG", ""}}, "en_US", nullptr, determination(-2, 0, "", "C"), ""},
      {"LANG abbreviation", {{"LANG", "cht"}}, "en_US", nullptr, determination(9, 9, "cht", "Chinese_Taiwan.950"), ""},
      {"LANG in the table, refused by the runtime", {{"LANG", "ru"}}, "en_US", nullptr,
       determination(4, 0, "ru", "C"), ""},
      {"... unless unsupported locales are allowed", {{"LANG", "ru"}, {"ALLOW_UNSUPPORTED_LOCALE", ""}}, "en_US",
       nullptr, determination(4, 4, "ru", "C"), ""},
      {"LANG known to the runtime only", {{"LANG", "German_Austria"}}, "en_US", nullptr,
       determination(-1, 11, "German_Austria", "German_Austria.1252"), ""},
      {"... multibyte by CUSTOM_LOCALE_IS_MULTIBYTE",
       {{"LANG", "German_Austria"}, {"CUSTOM_LOCALE_IS_MULTIBYTE", "TRUE"}}, "en_US", nullptr,
       determination(-1, 6, "German_Austria", "German_Austria.1252"), ""},
      {"... which must say true", {{"LANG", "German_Austria"}, {"CUSTOM_LOCALE_IS_MULTIBYTE", "yes"}}, "en_US",
       nullptr, determination(-1, 11, "German_Austria", "German_Austria.1252"), ""},
      {"LANG known to neither", {{"LANG", "en_US"}}, "en_US", nullptr, determination(-1, 0, "en_US", "C"), ""},
      {"... allowed all the same", {{"LANG", "en_US"}, {"ALLOW_UNSUPPORTED_LOCALE", "1"}}, "en_US", nullptr,
       determination(-1, 11, "en_US", "C"), ""},
      {"a UTF-8 code set is the C locale", {{"LANG", "japanese.utf-8"}}, "en_US", nullptr,
       determination(-1, 0, "japanese.utf-8", "C"), ""},
      {"... named in any case", {{"LANG", "Japanese.Utf8"}, {"ALLOW_UNSUPPORTED_LOCALE", "1"}}, "en_US", nullptr,
       determination(-1, 11, "Japanese.Utf8", "C"), ""},
      {"a code page after a known name", {{"LANG", "japanese.932"}}, "en_US", nullptr,
       determination(-1, 11, "japanese.932", "Japanese_Japan.932"), ""},
      {"Windows language through the extension file", {}, "ja_JP", japanese_entry,
       determination(1, 1, "japanese", "Japanese_Japan.932"), ""},
      {"Windows language without an entry", {}, "ja_JP", "[LOCALE]\n{WINDOWS}\n", determination(0, 0, nullptr, "C"), ""},
      {"Windows language without the file", {}, "ja_JP", nullptr, determination(0, 0, nullptr, "C"), ""},
      {"LANG before the Windows language", {{"LANG", "korean"}}, "ja_JP", japanese_entry,
       determination(8, 8, "korean", "Korean_Korea.949"), ""},
  };
  // One folder serves every case. Only the extension file changes between cases.
  LocaleWorld world;
  ASSERT_FALSE(world.root().empty());
  for (const DeterminationCase& c : cases) {
    // The previous case's file is removed first, so a case without ext_file sees none. Removing a
    // missing file just returns false.
    std::filesystem::remove(world.root() + "/zem_i18n.res");
    if (c.ext_file != nullptr) world.write("zem_i18n.res", c.ext_file);
    ChildResult r = world.run(c.env, c.windows, print_determination);
    ASSERT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    // Output must match exactly: any warnings, then the newline that print_determination begins
    // with, then its line.
    EXPECT_EQ(r.out, c.printed + "\n" + c.expected) << c.what;
  }
}

// With debug_id set, a missing locale name is reported. The same environment without it prints
// nothing, as the "Windows language without the file" case shows.
TEST(LocaleDetermination, NoLocaleNameIsSaidWithADebugId) {
  LocaleWorld world;
  ChildResult r = world.run({}, "ja_JP", [] {
    diag_globals.debug_id = 1;
    print_determination();
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "\nWARNING: LANG environment is not set. Using default (USASCII).\n\n" +
                       determination(0, 0, nullptr, "C"));
}

// Run in a fresh process only: the language that the environment the process started with
// gives, after the library's own start-up has run before main.
TEST(LocaleProbe, LanguageOfTheStartingEnvironment) {
  // The probe is meaningful only when run_fresh starts it with this variable. In an ordinary run
  // it is skipped.
  if (::getenv("MORVIK_LOCALE_PROBE") == nullptr) GTEST_SKIP() << "runs in a fresh process only";
  // No reset is done here, so this reads the language as the process's own start-up left it.
  const int language = lang_get_language();
  std::printf("[lang=%d LANG=%s]\n", language, text_or_dash(btk_getenv("LANG")));
}

// These cases are checked in a fresh process rather than a forked child, so the start-up path is
// exercised. The last row shows that a usable ZEM_LANG is exported over LANG: LANG reads
// "japanese" although it started as FRENCH.
TEST(LocaleDetermination, AnUnusableZemLangLeavesLangToDecideInARealProcess) {
  struct Case {
    const char* zem_lang;
    const char* lang;
    std::string expected;
  } cases[] = {
      {"   ", "FRENCH", "[lang=2 LANG=FRENCH]"},
      {"\t", "german", "[lang=3 LANG=german]"},
      {LONG_59.c_str(), "spanish", "[lang=7 LANG=spanish]"},
      {"japanese", "FRENCH", "[lang=1 LANG=japanese]"},
  };
  for (const Case& c : cases) {
    // Null values unset variables in the fresh process. This also clears LC_ALL and
    // BTK_UNICODE_DISABLED, which run() does not touch.
    ChildResult r = run_fresh("LocaleProbe.LanguageOfTheStartingEnvironment",
                              {{"MORVIK_LOCALE_PROBE", "1"}, {"ZEM_LANG", c.zem_lang}, {"LANG", c.lang},
                               {"LC_ALL", nullptr}, {"ZEM_DIRECTORY", nullptr}, {"ALLOW_UNSUPPORTED_LOCALE", nullptr},
                               {"CUSTOM_LOCALE_IS_MULTIBYTE", nullptr}, {"BTK_UNICODE_DISABLED", nullptr}});
    ASSERT_TRUE(passed_one(r)) << c.zem_lang << "\n" << r.describe();
    // The probe's line is searched for in the whole output, which holds other text as well.
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.zem_lang << "\n" << r.out;
  }
}

// ---- the locale table ---------------------------------------------------------------------------

// Prints the table's rows after the built-in ones, "name:code:primary" each on a line.
void print_extension_rows() {
  // Extension rows follow the built-in ones. With the 27 built-in rows, one entry in the file
  // gives a count of 28.
  for (int i = LOCALE_BUILTIN_ROWS; i < locale_table_count(); ++i) {
    const locale_table_row* row = locale_table_row_at(i);
    std::printf("%s:%d:%d\n", row->name, row->code, row->primary);
  }
}

// Builds the table in a child: what the build printed, "--", then the extension rows.
ChildResult load_table(const LocaleWorld& world, const EnvChanges& env) {
  // Whatever lang_locale_init prints comes before the "--" separator. Tests can therefore compare
  // the messages and the rows in one string.
  return world.run(env, "en_US", [] {
    lang_locale_init();
    std::printf("--\n");
    print_extension_rows();
  });
}

TEST(LocaleTable, BuiltInRowsAndLookups) {
  LocaleWorld world;
  ChildResult r = world.run({}, "en_US", [] {
    // Status 1 marks a table that did not build to exactly the built-in rows.
    if (lang_locale_init() != LOCALE_BUILTIN_ROWS) _exit(1);
    struct Name {
      const char* name;
      int code;
    } names[] = {{"usascii", 0}, {"USASCII", 0}, {"c", 0},   {"Japanese", 1}, {"RU", 4},     {"cht", 9},
                 {"Chinese-Simplified", 10}, {"slovak", 20}, {"english", -1}, {"japanese ", -1},
                 {"", -2},       {" \t\r\n", -2}, {"\xC3\xA9", -2}, {"\x7F", -1}, {nullptr, -2}};
    // Only mismatches are printed, so silence means every lookup held. The cases show that empty,
    // blank-only and high-byte-only names give -2 while unknown names give -1.
    for (const Name& n : names)
      if (locale_find_name(n.name) != n.code) std::printf("find_name(%s) = %d\n", text_or_dash(n.name), locale_find_name(n.name));
    struct Code {
      int code;
      const char* first;
      const char* primary;
    } codes[] = {{0, "usascii", "C"}, {4, "russian", "russian"}, {6, "usascii", "usascii"},
                 {9, "chinese_tw", "cht"}, {10, "chinese_cn", "chs"}, {11, "usascii", "usascii"},
                 {21, "", ""}, {-1, "", ""}};
    // find_code gives a code's first row and primary_name its primary row. For codes 6 and 11 both
    // are "usascii". Codes with no row give "", which is what the std::string comparison relies
    // on.
    for (const Code& c : codes) {
      if (std::string(locale_find_code(c.code)) != c.first) std::printf("find_code(%d) = %s\n", c.code, locale_find_code(c.code));
      if (std::string(locale_primary_name(c.code)) != c.primary)
        std::printf("primary_name(%d) = %s\n", c.code, locale_primary_name(c.code));
    }
    // Once built, the table stays as it is.
    std::printf("%d\n", lang_locale_init());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "lang_locale_init: The locale table is already initialized!\n27\n");
}

TEST(LocaleTable, EveryLanguageHasOnePrimaryRow) {
  LocaleWorld world;
  ChildResult r = world.run({}, "en_US", [] {
    // Adding a bool to an int counts the rows that carry this code and the primary mark. Anything
    // other than exactly one is printed.
    for (const lang_code_name& language : lang_code_names) {
      int primaries = 0;
      for (int i = 0; i < locale_table_count(); ++i)
        primaries += locale_table_row_at(i)->code == language.code && locale_table_row_at(i)->primary;
      if (primaries != 1) std::printf("%s: %d\n", language.name, primaries);
    }
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "");
}

// rows are printed as "name:code:primary". For extension rows the name is the entry's second word
// and primary is 0.
struct ExtFileCase {
  const char* what;
  std::string file;
  std::string rows;     // the rows appended, as print_extension_rows prints them
  std::string printed;  // what the reading printed
};

TEST(LocaleExtensionFile, Syntax) {
  using namespace std::string_literals;
  // 64 bytes is one more than the 63-byte word cut. "SPANISH" plus 64 w's is therefore reported as
  // "SPANISH" plus 56 w's, since 7 + 56 = 63.
  const std::string word_64(64, 'w');
  // An entry is a language name and a second word. Further words are ignored, as in
  // "FRENCH\t\t0x040c extra words" giving "0x040c:2:0". Unknown names print a message and add no
  // row.
  const ExtFileCase cases[] = {
      {"entries", "[LOCALE]\n{WINDOWS}\nJAPANESE 0x0411\nFRENCH\t\t0x040c extra words\n",
       "0x0411:1:0\n0x040c:2:0\n", ""},
      {"no final newline", "[LOCALE]\n{WINDOWS}\nGERMAN 0x0407", "0x0407:3:0\n", ""},
      {"comments anywhere", "!x\n[LOCALE]\n! [y]\n{WINDOWS}\n!JAPANESE 0x0411 }\nKOREAN 0x0412\n", "0x0412:8:0\n", ""},
      {"lines before the section are ignored", "JAPANESE 0x0411\n[OTHER]\n{WINDOWS}\nJAPANESE 0x0001\n[LOCALE]\n"
       "text\n{WINDOWS}\nGREEK 0x0408\n", "0x0408:13:0\n", ""},
      {"section markers found at their first bracket", "  x[LOCALE] y\nz {WINDOWS}\nHEBREW 0x040d\n", "0x040d:12:0\n", ""},
      {"a bracket before {WINDOWS} ends the reading", "[LOCALE]\n[NEXT]\n{WINDOWS}\nJAPANESE 0x0411\n", "", ""},
      {"a brace or bracket ends the entries", "[LOCALE]\n{WINDOWS}\nCZECH 0x0405\n{OTHER}\nPOLISH 0x0415\n",
       "0x0405:15:0\n", ""},
      {"... even inside an entry", "[LOCALE]\n{WINDOWS}\nCZECH 0x0405]\nPOLISH 0x0415\n", "", ""},
      {"short lines are skipped", "[LOCALE]\n{WINDOWS}\n\n   \nSLOVAK\nSLOVAK 0x041b\n", "0x041b:20:0\n", ""},
      {"language names are exact", "[LOCALE]\n{WINDOWS}\njapanese 0x0411\nKLINGON x\nC 0x0409\n", "0x0409:0:0\n",
       "Unrecognized language \"japanese\" in zem_i18n.res.\nUnrecognized language \"KLINGON\" in zem_i18n.res.\n"},
      {"only blanks and tabs separate", "[LOCALE]\n{WINDOWS}\nJAPANESE ja_JP\r\n", "ja_JP\r:1:0\n", ""},
      {"words are cut at 63 bytes", "[LOCALE]\n{WINDOWS}\nTURKISH " + word_64 + "\n", word_64.substr(0, 63) + ":14:0\n", ""},
      {"... language names too", "[LOCALE]\n{WINDOWS}\nSPANISH" + word_64 + " x\n", "",
       "Unrecognized language \"SPANISH" + word_64.substr(0, 56) + "\" in zem_i18n.res.\n"},
      {"no section", "JAPANESE 0x0411\n", "", ""},
      {"empty file", "", "", ""},
      // A NUL byte is an ordinary byte of its line.
      {"a line that starts with NUL", "[LOCALE]\n{WINDOWS}\n\0\nJAPANESE 0x0411\n"s, "0x0411:1:0\n", ""},
      {"... before the section", "\0[OTHER]\n[LOCALE]\0\n\0{WINDOWS}\nKOREAN 0x0412\n"s, "0x0412:8:0\n", ""},
      {"a bracket after a NUL still ends the entries", "[LOCALE]\n{WINDOWS}\nKOREAN 0x0412\0]\nGREEK 0x0408\n"s, "",
       ""},
      {"words holding a NUL", "[LOCALE]\n{WINDOWS}\nJAPANESE 0x04\0\x31\x31\nJAPA\0NESE 0x0411\nGERMAN 0x0407\n"s,
       "0x0407:3:0\n", "Unrecognized language \"JAPA\" in zem_i18n.res.\n"},
      {"the tail of a long comment holding a NUL",
       "[LOCALE]\n{WINDOWS}\n!\0"s + std::string(257, 'c') + "ITALIAN 0x0410\nSPANISH 0x0c0a\n", "0x0c0a:7:0\n", ""},
      {"the tail of a comment after a NUL", "[LOCALE]\n{WINDOWS}\n!\0ITALIAN 0x0410\nSPANISH 0x0c0a\n"s,
       "0x0c0a:7:0\n", ""},
      {"a bracket in a comment after a NUL", "[LOCALE]\n{WINDOWS}\n!\0[\nSPANISH 0x0c0a\n"s, "0x0c0a:7:0\n", ""},
      {"an entry after a NUL", "[LOCALE]\n{WINDOWS}\n\0 ITALIAN 0x0410\nGREEK 0x04\0\x31\nSPANISH 0x0c0a\n"s,
       "0x0c0a:7:0\n", "Unrecognized language \"\" in zem_i18n.res.\n"},
  };
  LocaleWorld world;
  // Each case overwrites the file, so no earlier content survives into the next case.
  for (const ExtFileCase& c : cases) {
    world.write("zem_i18n.res", c.file);
    ChildResult r = load_table(world, {});
    ASSERT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.printed + "--\n" + c.rows) << c.what;
  }
}

TEST(LocaleExtensionFile, LongLinesAreCut) {
  // Lines are cut at 259 bytes; what follows is not a line of its own, so the tail of a long
  // comment never becomes an entry, and a long entry keeps its two words.
  LocaleWorld world;
  // "!" plus 258 c's is 259 bytes, exactly the cut, so "ITALIAN 0x0410" is the discarded tail. On
  // the RUSSIAN line, the 300 blanks put the "[" past the cut, so it does not end the entries and
  // SPANISH is still read.
  world.write("zem_i18n.res", "[LOCALE]\n{WINDOWS}\n!" + std::string(258, 'c') + "ITALIAN 0x0410\nRUSSIAN 0x0419" +
                                  std::string(300, ' ') + "[\nSPANISH 0x0c0a\n");
  ChildResult r = load_table(world, {});
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "--\n0x0419:4:0\n0x0c0a:7:0\n");
}

TEST(PfaReadFile, ANulByteIsDeliveredAndEndsItsPiece) {
  using namespace std::string_literals;
  LocaleWorld world;
  // The bytes are 00 'a' '\n' 'b' 00 'c' '\n' 00. NUL bytes appear at the start, in the middle and
  // at the end.
  world.write("zero.txt", "\0a\nb\0c\n\0"s);
  ChildResult r = world.run({}, "en_US", [] {
    pfa* file = pfa_open_name("zero.txt", "r", 0);
    char buffer[16];
    // Reading continues while the status is 0. At the end of the file the status is 5 with a count
    // of 0.
    for (int status = 0; status == 0;) {
      int count = -1;
      status = pfa_read_file(&count, file, sizeof buffer, buffer, '\n');
      std::printf("%d:%d:", status, count);
      for (int i = 0; i < count; ++i) std::printf("%02x", static_cast<unsigned char>(buffer[i]));
      std::printf("|");
    }
    pfa_dispose(&file);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  // Every byte arrives, in pieces that end after a NUL byte or a newline.
  EXPECT_EQ(r.out, "0:1:00|0:2:610a|0:2:6200|0:2:630a|0:1:00|5:0:|");
}

TEST(LocaleExtensionFile, CurrentDirectoryFirstThenZemDirectory) {
  LocaleWorld world;
  const std::string zem = world.root() + "/zem";
  // This message begins with a newline of its own.
  const std::string not_opened = "\nlangLoadExtTbl: File \"zem_i18n.res\" could not be opened.\n";
  // Deep enough that "<ZEM_DIRECTORY>\text\zem_i18n.res" passes 263 bytes.
  const std::string too_long = zem + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(40, 'c');
  // POLISH in this file gives code 16, and CZECH in the current directory's file gives 15. The
  // row's code shows which file was read.
  world.write("zem/text/zem_i18n.res", "[LOCALE]\n{WINDOWS}\nPOLISH from_zem_directory\n");
  // A file also exists below the overlong path, so the "could not be opened" message there comes
  // from the path's length rather than from a missing file. The substr strips the root and its
  // slash to make the path relative.
  world.write(too_long.substr(world.root().size() + 1) + "/text/zem_i18n.res", "[LOCALE]\n{WINDOWS}\nPOLISH too_long\n");
  struct Case {
    const char* what;
    bool in_current;
    const char* zem_directory;
    std::string printed;
    std::string rows;
  } cases[] = {
      {"current directory first", true, zem.c_str(), "", "from_current:15:0\n"},
      {"then ZEM_DIRECTORY", false, zem.c_str(), "", "from_zem_directory:16:0\n"},
      {"neither: silent without ZEM_DIRECTORY", false, nullptr, "", ""},
      {"neither: printed with it", false, "/nonexistent", not_opened, ""},
      {"a ZEM_DIRECTORY past the path limit is a missing file", false, too_long.c_str(), not_opened, ""},
  };
  // With the six-byte mkdtemp suffix the root is 25 bytes, so too_long is 272 bytes before the
  // suffix is added. The assertion guards the premise of the last case.
  ASSERT_GT(too_long.size() + std::string("\\text\\zem_i18n.res").size(), 263u);
  for (const Case& c : cases) {
    // The current directory's file exists only in the first case. Every later case must fall
    // through to ZEM_DIRECTORY.
    std::filesystem::remove(world.root() + "/zem_i18n.res");
    if (c.in_current) world.write("zem_i18n.res", "[LOCALE]\n{WINDOWS}\nCZECH from_current\n");
    // A null zem_directory unsets the variable, which gives the silent "neither" case.
    ChildResult r = load_table(world, {{"ZEM_DIRECTORY", c.zem_directory}});
    ASSERT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.printed + "--\n" + c.rows) << c.what;
  }
}

TEST(LocaleExtensionFile, ReadOncePerProcess) {
  LocaleWorld world;
  world.write("zem_i18n.res", "[LOCALE]\n{WINDOWS}\nHUNGARIAN 0x040e\n");
  ChildResult r = world.run({}, "en_US", [] {
    // The first load builds the table, which reads the file; the load itself reads nothing more.
    int status = langLoadExtTbl(1);
    // 28 is the 27 built-in rows plus the HUNGARIAN row.
    std::printf("%d %d\n", status, locale_table_count());
    // Keep 0 empties the table, and the file is not read again.
    status = langLoadExtTbl(0);
    std::printf("%d %d\n", status, locale_table_count());
    // After the table is emptied, neither lookup finds the extension row: the name gives -1 and
    // the code gives empty text.
    std::printf("%d %s\n", locale_find_name("0x040e"), locale_find_code(HUNGARIAN));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0 28\n0 0\n-1 \n");
}

TEST(LocaleExtensionFile, MissingFileLeavesTheBuiltInRows) {
  LocaleWorld world;
  ChildResult r = world.run({}, "en_US", [] {
    // Status -1 reports the missing file, while the 27 built-in rows remain.
    int status = langLoadExtTbl(0);
    std::printf("%d %d\n", status, locale_table_count());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "-1 27\n");
}

// ---- the user's Windows language ---------------------------------------------------------------

// With neither variable set, the user's Windows language decides through an extension-file
// entry written as ICU numbers the locale: the id the compat layer reports must be ICU's, and
// the language's primary name is exported.
TEST(LocaleDetermination, WindowsLanguageIdsAsIcuNumbersThem) {
  struct Case {
    const char* posix;
    const char* language;
    int code;
    const char* primary;
  } cases[] = {
      {"ja_JP", "JAPANESE", 1, "japanese"},   {"fr_FR", "FRENCH", 2, "french"},
      {"de_DE", "GERMAN", 3, "german"},       {"ru_RU", "RUSSIAN", 4, "russian"},
      {"it_IT", "ITALIAN", 5, "italian"},     {"es_ES", "SPANISH", 7, "spanish"},
      {"ko_KR", "KOREAN", 8, "korean"},       {"zh_TW", "CHINESE_TW", 9, "cht"},
      {"zh_CN", "CHINESE_CN", 10, "chs"},     {"he_IL", "HEBREW", 12, "hebrew"},
      {"el_GR", "GREEK", 13, "greek"},        {"tr_TR", "TURKISH", 14, "turkish"},
      {"cs_CZ", "CZECH", 15, "czech"},        {"pl_PL", "POLISH", 16, "polish"},
      {"hu_HU", "HUNGARIAN", 17, "hungarian"}, {"sl_SI", "SLOVENIAN", 18, "slovenian"},
      {"pt_BR", "PORTUGUESE", 19, "portuguese"}, {"sk_SK", "SLOVAK", 20, "slovak"},
      {"en_US", "ENGLISH", 0, "C"},
      // The single-byte stand-in language's primary name is also ENGLISH's first row, so the
      // name exported for it is determined as ENGLISH, and the runtime refuses it.
      {"th_TH", "GENERIC_LANG_SB", 0, "usascii"},
  };
  // This checks the premise the cases rest on: ICU numbers ja_JP as 0x0411, the same number the
  // determination test's entry uses.
  EXPECT_EQ(uloc_getLCID("ja_JP"), 0x0411u);
  LocaleWorld world;
  for (const Case& c : cases) {
    char entry[64];
    // %.4x pads with zeros to four hex digits, giving for example "JAPANESE 0x0411". The 64-byte
    // buffer holds the longest language name here with room to spare.
    std::snprintf(entry, sizeof entry, "%s 0x%.4x", c.language, uloc_getLCID(c.posix));
    world.write("zem_i18n.res", std::string("[LOCALE]\n{WINDOWS}\n") + entry + "\n");
    // The case's POSIX name becomes the user's Windows language for this child.
    ChildResult r = world.run({}, c.posix, [] {
      // The returned name and LANG are printed together to show that the primary name is also
      // exported.
      const char* name = lang_locale_from_env();
      std::printf("%s %s", text_or_dash(name), text_or_dash(btk_getenv("LANG")));
      // After the reset, the language is determined afresh from the LANG just exported. For ja_JP
      // the output is "japanese japanese 1".
      lang_state_reset();
      std::printf(" %d", lang_get_language());
    });
    ASSERT_TRUE(r.exited_with(0)) << c.posix << "\n" << r.describe();
    EXPECT_EQ(r.out, std::string(c.primary) + " " + c.primary + " " + std::to_string(c.code)) << c.posix << " " << entry;
  }
}

// ---- the language state ------------------------------------------------------------------------

TEST(LangState, SetReturnsThePreviousLanguageAndTracksJapanese) {
  LocaleWorld world;
  ChildResult r = world.run({{"LANG", "german"}}, "en_US", [] {
    // Nothing has set the language yet, so the previous value is -1.
    std::printf("%d", lang_set_language(JAPANESE));
    std::printf(" %d", lang_get_language());
    std::printf(" %d", lang_japanese_flag());
    std::printf(" %d", lang_set_language(KOREAN));
    // A code of -1 asks for the current language's page, and KOREAN gives 949. The Japanese flag
    // drops to 0 once the language leaves JAPANESE.
    std::printf(" %d %d", lang_japanese_flag(), lang_code_page(-1));
    // Set before the first request, the language is never determined: LANG is not looked at.
    std::printf(" %s", crt::setlocale(crt::CRT_LC_CTYPE, nullptr));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "-1 1 1 1 0 949 C");
}

TEST(LangState, DeterminedOnceOnTheFirstRequest) {
  LocaleWorld world;
  ChildResult r = world.run({{"LANG", "greek"}}, "en_US", [] {
    // Asking for the page is the first request, so it determines the language from LANG: greek is
    // 13, whose page is 1253.
    std::printf("%d", lang_code_page(-1));
    std::printf(" %d", lang_get_language());
    // Changing LANG after the first request has no effect: the language stays 13 and ctype stays
    // Greek.
    setenv("LANG", "turkish", 1);
    std::printf(" %d %s", lang_get_language(), crt::setlocale(crt::CRT_LC_CTYPE, nullptr));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "1253 13 13 Greek_Greece.1253");
}

TEST(LangState, CustomLocaleDecisionIsMadeOnce) {
  struct Case {
    const char* value;
    int code;
  } cases[] = {{nullptr, 11}, {"", 11}, {"true", 6}, {"TrUe", 6}, {"true ", 11}, {"1", 11},
               {"TRUE456789012345678901234567890", 11}, {"true5678901234567890123456789012", 11}};
  LocaleWorld world;
  for (const Case& c : cases) {
    ChildResult r = world.run({{"CUSTOM_LOCALE_IS_MULTIBYTE", c.value}}, "en_US", [] {
      int first = lang_custom_locale_code();
      // The variable is flipped to the opposite answer. A second result equal to the first shows
      // that the first decision is kept.
      setenv("CUSTOM_LOCALE_IS_MULTIBYTE", first == GENERIC_LANG ? "false" : "true", 1);
      int second = lang_custom_locale_code();
      std::printf("%d %d", first, second);
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.out, std::to_string(c.code) + " " + std::to_string(c.code)) << text_or_dash(c.value);
  }
}

// This reporter prints each report as "who: message" on one line rather than stopping the child,
// so the test can count the reports.
void print_mt_safe_report(const char* who, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::printf("%s: ", who);
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
}

TEST(LangState, WritesAreCheckedAgainstTheMtSafeStatics) {
  // Each registered name is reported once, at the write of its own static.
  const char* const names[] = {"preset_flag", "language", "lang_is_japanese", "generic_mb_checked", "generic_mb",
                               "_locale_determined_"};
  LocaleWorld world;
  for (const char* name : names) {
    // Each name runs in its own child, so only one static is registered at a time and reports from
    // different names cannot mix.
    ChildResult r = world.run({{"LANG", "korean"}, {"CUSTOM_LOCALE_IS_MULTIBYTE", "true"}}, "en_US", [name] {
      thr_set_mt_safe_reporter(print_mt_safe_report);
      thr_mt_safe_static_add(name);
      lang_determine_locale();
      lang_custom_locale_code();
      // The reporter is removed before the final read, so that read cannot print a report. The
      // "|8" shows the determination still ended at KOREAN.
      thr_set_mt_safe_reporter(nullptr);
      std::printf("|%d", lang_get_language());
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe();
    const std::string report = std::string("AbortIfInMTSafeSet: The program uses static/global data (") + name +
                               ") in an unproper way\n";
    // The language is set twice by the determination (first to ENGLISH, then to KOREAN).
    const bool twice = std::string(name) == "preset_flag" || std::string(name) == "language" ||
                       std::string(name) == "lang_is_japanese";
    // Statics written once give one report, and those written twice give two. The output always
    // ends with "|8".
    EXPECT_EQ(r.out, report + (twice ? report : "") + "|8") << name;
  }
}

// ---- the file layer's reads, as the extension file uses them ------------------------------------

TEST(PfaReadFile, LinesAndBlocks) {
  LocaleWorld world;
  world.write("lines.txt", "ab\ncdef\ng");
  ChildResult r = world.run({}, "en_US", [] {
    pfa* file = pfa_open_name("lines.txt", "r", 0);
    char buffer[8];
    // The buffer is refilled with '#' before each read. The NUL check therefore sees a byte this
    // read wrote, not one left by an earlier read.
    auto read = [&](int size, char mode) {
      std::memset(buffer, '#', sizeof buffer);
      int count = -1;
      int status = pfa_read_file(&count, file, size, buffer, mode);
      std::printf("%d:%d:%.*s|", status, count, count, buffer);
      // The check applies only to line reads with room left. In the size-0 read, count < size
      // fails, so nothing is printed after "0:0:|".
      if (mode == '\n' && count >= 0 && count < size) std::printf("%s|", buffer[count] == '\0' ? "nul" : "no nul");
    };
    read(8, '\n');  // a whole line
    // The size includes the terminating NUL. A size of 3 holds "cd" and the NUL, and the read
    // stops before "ef".
    read(3, '\n');  // "cd" and the NUL
    read(1, '\n');  // room for the NUL only: nothing is read
    read(0, '\n');
    read(8, 'r');   // the rest as a block
    read(8, '\n');  // the end
    read(8, 'r');
    pfa_dispose(&file);
    // With a null count and a null file the call returns 11.
    std::printf("%d", pfa_read_file(nullptr, nullptr, 8, buffer, '\n'));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0:3:ab\n|nul|0:2:cd|nul|0:0:|nul|0:0:|0:4:ef\ng|5:0:|nul|5:0:|11");
}

}  // namespace
