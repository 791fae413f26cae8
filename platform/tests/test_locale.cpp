// The process language and locale: the language-code table and what a code implies, the
// locale table and its extension file, and the determination of locale and language from the
// environment. Everything that settles process state runs in a forked child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "baselib/tests/child.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_internal.h"
#include "platform/locale/locale_setup.h"

namespace {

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

}  // namespace
