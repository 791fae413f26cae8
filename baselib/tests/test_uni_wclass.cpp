// The wide classes against ICU's character properties over the whole Basic Multilingual Plane
// (and every code point for the 32-bit forms), the runtime's narrow tests below U+0080, and
// the dispatch through the runtime's wctype and wctrans keys.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "baselib/unicode/uni_init.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/uni_wclass.h"
#include "compat/crt/ctype.h"

namespace {

// One wide class seen four ways: the 16-bit unit form, the 32-bit code point form, the runtime's
// narrow test and ICU's property; a null narrow test (only "blank") leaves ICU to decide at every
// code point.
struct ClassRow {
  const char* name;
  int (*ours)(crt::wint_t);
  int (*ours32)(int32_t);
  int (*narrow)(int);
  UBool (*icu)(UChar32);
};

// Rows follow the order of uni_wclass_names, and TablesFollowTheNames compares them index for
// index, so reordering or inserting a row breaks that test.
const ClassRow kClasses[] = {
    {"alnum", uni_iswalnum, uni_iswalnum32, crt::isalnum, u_isalnum},
    {"alpha", uni_iswalpha, uni_iswalpha32, crt::isalpha, u_isalpha},
    {"blank", uni_iswblank, uni_iswblank32, nullptr, u_isblank},
    {"cntrl", uni_iswcntrl, uni_iswcntrl32, crt::iscntrl, u_iscntrl},
    {"digit", uni_iswdigit, uni_iswdigit32, crt::isdigit, u_isdigit},
    {"graph", uni_iswgraph, uni_iswgraph32, crt::isgraph, u_isgraph},
    {"lower", uni_iswlower, uni_iswlower32, crt::islower, u_islower},
    {"print", uni_iswprint, uni_iswprint32, crt::isprint, u_isprint},
    {"punct", uni_iswpunct, uni_iswpunct32, crt::ispunct, u_ispunct},
    {"space", uni_iswspace, uni_iswspace32, crt::isspace, u_isspace},
    {"upper", uni_iswupper, uni_iswupper32, crt::isupper, u_isupper},
    {"xdigit", uni_iswxdigit, uni_iswxdigit32, crt::isxdigit, u_isxdigit},
};

class UniWclass : public testing::Test {
 protected:
  // Each test calls the start-up entry before any class function is used.
  void SetUp() override { btk_unicode_init_cell(); }
};

// The expected truth of a class for a code point: the runtime below 0x80 (ICU for "blank").
bool expected(const ClassRow& row, UChar32 c) {
  // The c >= 0 check keeps negative values away from the narrow test; for example, 0x41 is judged
  // by crt::isalpha, while 0xE9 falls through to u_isalpha.
  if (row.narrow && c >= 0 && c < 0x80) return row.narrow(c) != 0;
  return row.icu(c) != 0;
}

TEST_F(UniWclass, EveryUnitOfTheBmp) {
  for (const ClassRow& row : kClasses)
    for (int u = 0; u <= 0xFFFF; ++u)
      ASSERT_EQ(row.ours(static_cast<crt::wint_t>(u)) != 0, expected(row, u)) << row.name << " " << std::hex << u;
}

TEST_F(UniWclass, EveryCodePointInThe32BitForms) {
  for (const ClassRow& row : kClasses) {
    // ASSERT ends the row at its first mismatch, which keeps a bad table from reporting over a
    // million failures.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) ASSERT_EQ(row.ours32(c) != 0, expected(row, c)) << row.name << std::hex << c;
    // Values outside 0..0x10FFFF, on either side, belong to no class.
    EXPECT_EQ(row.ours32(-1), 0) << row.name;
    EXPECT_EQ(row.ours32(0x110000), 0) << row.name;
  }
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Below 0x80 the runtime's mapping is expected, elsewhere ICU's simple one-to-one mapping.
    ASSERT_EQ(uni_towupper32(c), c < 0x80 ? crt::toupper(c) : u_toupper(c)) << std::hex << c;
    ASSERT_EQ(uni_towlower32(c), c < 0x80 ? crt::tolower(c) : u_tolower(c)) << std::hex << c;
  }
  // An out-of-range value such as -1 comes back unchanged.
  EXPECT_EQ(uni_towupper32(-1), -1);
}

TEST_F(UniWclass, CaseMappingOfUnits) {
  for (int u = 0; u <= 0xFFFF; ++u) {
    auto unit = static_cast<crt::wint_t>(u);
    UChar32 upper = u < 0x80 ? crt::toupper(u) : u_toupper(u);
    UChar32 lower = u < 0x80 ? crt::tolower(u) : u_tolower(u);
    // Where ICU's simple mapping leaves the Basic Multilingual Plane, the unit cannot hold the
    // result, so the unit is expected back unchanged.
    ASSERT_EQ(uni_towupper(unit), upper <= 0xFFFF ? upper : u) << std::hex << u;
    ASSERT_EQ(uni_towlower(unit), lower <= 0xFFFF ? lower : u) << std::hex << u;
  }
  EXPECT_EQ(uni_towupper(u'a'), u'A');
  EXPECT_EQ(uni_towupper(0xE9), 0xC9);
  EXPECT_EQ(uni_towlower(0x130), u'i');  // simple mapping: İ to i
  EXPECT_EQ(uni_towupper(0xDF), 0xDF);   // ß has no one-unit upper case
  EXPECT_EQ(uni_towupper(crt::CRT_WEOF), crt::CRT_WEOF);
}

TEST_F(UniWclass, Iswascii) {
  // Besides 0x00 to 0x7F, the fullwidth forms 0xFF01 to 0xFF5E also count; 0xFF00 and 0xFF5F
  // bracket that range, and WEOF counts as neither.
  const struct {
    crt::wint_t unit;
    int expected;
  } cases[] = {{0x00, 1}, {u'A', 1}, {0x7F, 1}, {0x80, 0}, {0xE9, 0},      {0xFF00, 0},
               {0xFF01, 1}, {0xFF21, 1}, {0xFF5E, 1}, {0xFF5F, 0}, {crt::CRT_WEOF, 0}};
  for (const auto& c : cases) EXPECT_EQ(uni_iswascii(c.unit), c.expected) << std::hex << c.unit;
}

TEST_F(UniWclass, TablesFollowTheNames) {
  for (int i = 0; i < UNI_WCTYPE_KEY_COUNT; ++i) {
    EXPECT_STREQ(uni_wclass_names[i], kClasses[i].name);
    EXPECT_EQ(uni_wclass_functions[i], kClasses[i].ours) << kClasses[i].name;
    EXPECT_EQ(reinterpret_cast<void*>(uni_wclass_functions32[i]), reinterpret_cast<void*>(kClasses[i].ours32));
  }
  // Slots 12 and 13, after the twelve classes, hold the upper-case and lower-case mappings; the
  // 32-bit pair, mapping 0x10428 and 0x10400 into each other, shows that these slots reach beyond
  // 0xFFFF.
  EXPECT_EQ(uni_wclass_functions[12](u'a'), u'A');
  EXPECT_EQ(uni_wclass_functions[13](u'A'), u'a');
  EXPECT_EQ(uni_wclass_functions32[12](0x10428), 0x10400);
  EXPECT_EQ(uni_wclass_functions32[13](0x10400), 0x10428);
}

TEST_F(UniWclass, IswctypeByTheRuntimesKeys) {
  for (const ClassRow& row : kClasses) {
    crt::wctype_t key = crt::wctype(row.name);
    // The sample units mix ASCII with no-break space, Latin-1, an Arabic-Indic digit, fullwidth
    // forms and the ideographic space, so that every key is exercised beyond ASCII.
    for (int u : {0x09, 0x20, 0x30, 0x39, 0x61, 0x46, 0x67, 0x5A, 0x21, 0x7F, 0xA0, 0xE9, 0x660, 0xFF10, 0xFF21, 0x3000})
      EXPECT_EQ(uni_iswctype(static_cast<crt::wint_t>(u), key), row.ours(static_cast<crt::wint_t>(u)))
          << row.name << " " << std::hex << u;
  }
  // The hexadecimal-digit key answers the hexadecimal test, the digit key the decimal one.
  EXPECT_NE(uni_iswctype(u'a', crt::wctype("xdigit")), 0);
  EXPECT_EQ(uni_iswctype(u'a', crt::wctype("digit")), 0);
  EXPECT_NE(uni_iswctype(u'7', crt::wctype("digit")), 0);
  // Key 0 and the unknown key 0x7777 both answer "not in the class" rather than falling through to
  // some other class.
  EXPECT_EQ(uni_iswctype(u'a', 0), 0);
  EXPECT_EQ(uni_iswctype(u'a', 0x7777), 0);

  EXPECT_EQ(uni_towctrans(u'a', crt::wctrans("toupper")), u'A');
  EXPECT_EQ(uni_towctrans(0xC9, crt::wctrans("tolower")), 0xE9);
  // With key 0 or the unknown key 3, the unit comes back unmapped.
  EXPECT_EQ(uni_towctrans(u'a', 0), u'a');
  EXPECT_EQ(uni_towctrans(u'a', 3), u'a');
}

}  // namespace
