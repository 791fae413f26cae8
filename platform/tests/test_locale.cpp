// The process language and locale: the language-code table and what a code implies, the
// locale table and its extension file, and the determination of locale and language from the
// environment. Everything that settles process state runs in a forked child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include <unicode/uloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/tests/child.h"
#include "compat/paths/path_model.h"
#include "compat/crt/locale.h"
#include "compat/win32/nls.h"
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
  LocaleWorld() {
    char name[] = "/tmp/morvik-locale-XXXXXX";
    root_ = mkdtemp(name) != nullptr ? name : "";
  }
  ~LocaleWorld() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

  // Writes `text` as `relative` below the root (folders made as needed).
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Runs `body` in a child whose current directory is the root, with the locale state as at
  // start, the runtime locale "C", the user's Windows language that of the POSIX locale
  // `windows` and the environment changed as given.
  ChildResult run(const EnvChanges& changes, const char* windows, const std::function<void()>& body) const {
    return run_in_child([&] {
      for (const char* name : LOCALE_VARIABLES) unsetenv(name);
      for (const auto& [name, value] : changes) value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
      DWORD error = 0;
      if (!compat_path_set_current(root_.c_str(), error)) _exit(90);
      compat_set_user_locale_seam(windows);
      crt::setlocale(crt::CRT_LC_ALL, "C");
      lang_state_reset();
      locale_table_reset();
      body();
    });
  }

 private:
  std::string root_;
};

const char* text_or_dash(const char* text) { return text != nullptr ? text : "-"; }

// The determination's visible results, one line at the end of the child's output.
void print_determination() {
  int found = lang_determine_locale();
  std::printf("\n[r=%d lang=%d jp=%d LANG=%s ctype=%s numeric=%s]", found, lang_get_language(), lang_japanese_flag(),
              text_or_dash(btk_getenv("LANG")), crt::setlocale(crt::CRT_LC_CTYPE, nullptr),
              crt::setlocale(crt::CRT_LC_NUMERIC, nullptr));
}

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
  for (const Case& c : cases) EXPECT_EQ(lang_code_from_name(c.name), c.code) << (c.name ? c.name : "(null)");
}

TEST(LangCode, MultibyteAndCodePages) {
  const int multibyte[] = {1, 6, 8, 9, 10};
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
  for (const Case& c : pages) EXPECT_EQ(lang_code_page(c.code), c.page) << c.code;
}

// ---- the determination -------------------------------------------------------------------------

const std::string LONG_58(58, 'x');  // "LANG=" and 58 bytes fill the 64-byte text exactly
const std::string LONG_59(59, 'x');

struct DeterminationCase {
  const char* what;
  EnvChanges env;
  const char* windows;    // the user's locale, as POSIX names it
  const char* ext_file;   // zem_i18n.res in the current directory, or null
  std::string expected;   // the determination line
  std::string printed;    // text printed before it ("" for nothing)
};

TEST(LocaleDetermination, FromTheEnvironmentAndTheExtensionFile) {
  const char* japanese_entry = "[LOCALE]\n{WINDOWS}\nJAPANESE 0x0411\n";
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
      {"Windows language through the extension file", {}, "ja_JP", japanese_entry,
       determination(1, 1, "japanese", "Japanese_Japan.932"), ""},
      {"Windows language without an entry", {}, "ja_JP", "[LOCALE]\n{WINDOWS}\n", determination(0, 0, nullptr, "C"), ""},
      {"Windows language without the file", {}, "ja_JP", nullptr, determination(0, 0, nullptr, "C"), ""},
      {"LANG before the Windows language", {{"LANG", "korean"}}, "ja_JP", japanese_entry,
       determination(8, 8, "korean", "Korean_Korea.949"), ""},
  };
  LocaleWorld world;
  ASSERT_FALSE(world.root().empty());
  for (const DeterminationCase& c : cases) {
    std::filesystem::remove(world.root() + "/zem_i18n.res");
    if (c.ext_file != nullptr) world.write("zem_i18n.res", c.ext_file);
    ChildResult r = world.run(c.env, c.windows, print_determination);
    ASSERT_TRUE(r.exited_with(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.printed + "\n" + c.expected) << c.what;
  }
}

}  // namespace
