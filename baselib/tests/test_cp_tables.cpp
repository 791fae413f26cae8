// The code-page tables and the conversions over them, for the code pages 1252, 1251, 932, 936,
// 949 and 950: every byte sequence and every unit against ICU's windows-NNNN converters, sample
// texts against Python's cp codecs, and the euro and 0xA4 rules. The
// tables of each page are built in-process for the runtime locale of that page, then the
// process's own are put back.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/tests/child.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/python3.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/unicode_seams.h"
#include "compat/crt/codepage.h"
#include "compat/crt/codepage_icu.h"
#include "compat/crt/locale.h"

namespace {

using std::string;
using std::u16string;

class CodePageTables : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {uni_cp_by_bytes, uni_cp_by_unit, uni_cp_count, uni_cp_multibyte, uni_cp_euro_byte, uni_cp_a4_unit};
    saved_utf8_ = uni_codeset_is_utf8;
    saved_locale_ = crt::setlocale(crt::CRT_LC_ALL, nullptr);
    uni_cp_by_bytes = uni_cp_by_unit = nullptr;
    uni_cp_count = 0;
    uni_codeset_is_utf8 = 0;
  }
  void TearDown() override {
    cp_discard_tables();
    uni_cp_by_bytes = saved_.by_bytes;
    uni_cp_by_unit = saved_.by_unit;
    uni_cp_count = saved_.count;
    uni_cp_multibyte = saved_.multibyte;
    uni_cp_euro_byte = saved_.euro;
    uni_cp_a4_unit = saved_.a4;
    uni_codeset_is_utf8 = saved_utf8_;
    crt::setlocale(crt::CRT_LC_ALL, saved_locale_.c_str());
    if (icu_) ucnv_close(icu_);
  }

  // Sets the runtime's locale to the code page and builds its tables from ICU's converter
  // `name` (windows-NNNN unless given). The converter stays open in icu_ for the references.
  void build(int codepage, bool with_euro, const char* name = nullptr) {
    cp_discard_tables();
    string locale = "." + std::to_string(codepage);
    ASSERT_NE(crt::setlocale(crt::CRT_LC_ALL, locale.c_str()), nullptr) << locale;
    string converter = name ? name : "windows-" + std::to_string(codepage);
    UErrorCode err = U_ZERO_ERROR;
    if (icu_) ucnv_close(icu_);
    icu_ = ucnv_open(converter.c_str(), &err);
    ASSERT_TRUE(U_SUCCESS(err)) << converter;
    euro_ = cp_build_tables_with(icu_, with_euro);
    ucnv_setToUCallBack(icu_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(icu_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }

  // ICU's round trip: bytes -> one unit -> the same bytes.
  bool icu_round_trip(const string& bytes, char16_t* unit) {
    UChar units[4];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(icu_, units, 4, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err) || n != 1) return false;
    char back[8];
    err = U_ZERO_ERROR;
    int32_t m = ucnv_fromUChars(icu_, back, sizeof back, units, 1, &err);
    if (U_FAILURE(err) || string(back, static_cast<size_t>(m)) != bytes) return false;
    *unit = units[0];
    return true;
  }

  struct Saved {
    CodePageRow* by_bytes;
    CodePageRow* by_unit;
    int count;
    unsigned char multibyte, euro;
    uint16_t a4;
  } saved_{};
  unsigned char saved_utf8_ = 0;
  string saved_locale_;
  UConverter* icu_ = nullptr;
  unsigned char euro_ = 0;
};

u16string to_wide(const string& text, int* status) {
  char16_t out[64];
  int produced = 0;
  *status = cp_mbstowcs_n(out, 64, &produced, text.c_str(), -1);
  return u16string(out);
}

string to_narrow(const u16string& text, int* status) {
  char out[64];
  int produced = 0;
  *status = cp_wcstombs_n(out, 64, &produced, text.c_str(), -1);
  return string(out);
}

// --- Against ICU: every sequence of one or two bytes, every unit --------------------------------

TEST_F(CodePageTables, EveryCharacterAgreesWithIcusWindowsConverters) {
  for (int codepage : {1252, 1251, 932, 936, 949, 950}) {
    SCOPED_TRACE(codepage);
    build(codepage, true);
    ASSERT_GT(uni_cp_count, 0);
    EXPECT_EQ(uni_cp_multibyte, codepage < 1000 ? 1 : 0);
    int checked = 0, mismatches = 0;
    auto check_bytes = [&](const string& bytes) {
      if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) == euro_) return;
      char16_t expected;
      bool mapped = icu_round_trip(bytes, &expected);
      int status;
      u16string got = to_wide(bytes, &status);
      bool ok = mapped ? status == BTK_OK && got == u16string(1, expected) : status == BTK_E_INVALID_CHARACTER;
      if (!ok && ++mismatches < 5) ADD_FAILURE() << "bytes " << testing::PrintToString(bytes);
      ++checked;
    };
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      string single(1, static_cast<char>(lead));
      char16_t unit;
      UChar scratch[4];
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUChars(icu_, scratch, 4, single.data(), 1, &err);
      bool lead_byte = uni_cp_multibyte && err == U_TRUNCATED_CHAR_FOUND;
      if (!lead_byte || icu_round_trip(single, &unit)) {
        check_bytes(single);
        continue;
      }
      for (int trail = 0x40; trail <= 0xFE; ++trail) check_bytes(single + static_cast<char>(trail));
    }
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      if (u == 0x20AC) continue;  // the euro rule below
      char expected[8];
      UChar unit = static_cast<UChar>(u);
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = ucnv_fromUChars(icu_, expected, sizeof expected, &unit, 1, &err);
      char16_t back;
      bool mapped = U_SUCCESS(err) && icu_round_trip(string(expected, static_cast<size_t>(n)), &back) && back == u;
      if (mapped && n == 1 && static_cast<unsigned char>(expected[0]) == euro_) mapped = false;
      int status;
      string got = to_narrow(u16string(1, static_cast<char16_t>(u)), &status);
      bool ok = mapped ? status == BTK_OK && got == string(expected, static_cast<size_t>(n))
                       : status == BTK_E_INVALID_CHARACTER;
      if (!ok && ++mismatches < 5) ADD_FAILURE() << "unit " << std::hex << static_cast<unsigned>(u);
      ++checked;
    }
    EXPECT_EQ(mismatches, 0) << "of " << checked;
  }
}

// For a recorded single-byte page the build takes the round trips from the record; for any
// other it converts all characters of a single-byte page in one ICU call; the general way
// converts them one by one. All give the same tables for every single-byte Windows page ICU
// has, with the runtime in that page where it takes it.
TEST_F(CodePageTables, TheRecordAndOneConversionBuildThePerCodePointTables) {
  struct Built {
    std::vector<string> by_bytes, by_unit;
    int multibyte, euro, a4;
    bool operator==(const Built&) const = default;
  };
  auto take = [](unsigned char euro) {
    Built b{{}, {}, uni_cp_multibyte, euro, uni_cp_a4_unit};
    for (int i = 0; i < uni_cp_count; ++i) {
      b.by_bytes.emplace_back(reinterpret_cast<const char*>(&uni_cp_by_bytes[i]), sizeof(CodePageRow));
      b.by_unit.emplace_back(reinterpret_cast<const char*>(&uni_cp_by_unit[i]), sizeof(CodePageRow));
    }
    cp_discard_tables();
    return b;
  };
  int single_byte_pages = 0, recorded_pages = 0;
  for (uint32_t page : crt::codepage::icu_windows_pages()) {
    SCOPED_TRACE(page);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(("windows-" + std::to_string(page)).c_str(), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    const bool recorded = crt::codepage::recorded_page(page) != nullptr;
    EXPECT_EQ(cp_tables_page_is_recorded(cnv), recorded);
    if (ucnv_getMaxCharSize(cnv) == 1) {
      ++single_byte_pages;
      recorded_pages += recorded;
      crt::setlocale(crt::CRT_LC_ALL, ("." + std::to_string(page)).c_str());
      for (bool with_euro : {true, false}) {
        SCOPED_TRACE(with_euro ? "with euro" : "without euro");
        const Built built = take(cp_build_tables_with(cnv, with_euro));
        const Built at_once = take(cp_build_tables_from_icu(cnv, with_euro));
        const Built one_by_one = take(cp_build_tables_per_code_point(cnv, with_euro));
        EXPECT_GE(built.by_bytes.size(), 128u);
        EXPECT_TRUE(built == at_once);
        EXPECT_TRUE(at_once == one_by_one);
      }
    }
    ucnv_close(cnv);
  }
  EXPECT_GE(single_byte_pages, 10);
  EXPECT_GE(recorded_pages, 10);
}

// A recorded page is known by ICU's name of the converter, whatever alias opened it; pages the
// record does not hold are asked of ICU.
TEST_F(CodePageTables, ConvertersNotRecordedAreAskedOfIcu) {
  const struct {
    const char* name;
    bool recorded;
  } cases[] = {
      {"windows-1252", true}, {"cp1252", true}, {"windows-1251", true}, {"KOI8-R", true},
      {"US-ASCII", false},    {"ISO-8859-1", false}, {"windows-932", false}, {"UTF-8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(c.name, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    EXPECT_EQ(cp_tables_page_is_recorded(cnv), c.recorded);
    ucnv_close(cnv);
  }
}

// --- Against Python's codecs --------------------------------------------------------------------

// Python's encoding of UTF-8 `text` in `codec`, or "" when python3 cannot run.
string python_encode(const string& text, const string& codec) {
  return from_hex(python3_output(
      "import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode(\"utf-8\").encode(sys.argv[2]).hex())",
      to_hex(text) + " " + codec));
}

// Both tables in the order the lookups search them and holding the same characters, for
// single-byte pages (placed by byte) and double-byte ones (sorted).
TEST_F(CodePageTables, TablesAreSortedCopiesOfTheSameRows) {
  auto bytes_key = [](const CodePageRow& r) {
    string key;
    for (unsigned char b : r.bytes) key += static_cast<char>(b ^ 0x80);
    return key;
  };
  for (int codepage : {1252, 1251, 1253, 874, 932, 949}) {
    SCOPED_TRACE(codepage);
    build(codepage, true);
    ASSERT_GT(uni_cp_count, 0);
    std::multiset<string> by_bytes, by_unit;
    for (int i = 0; i < uni_cp_count; ++i) {
      if (i > 0) {
        EXPECT_LE(bytes_key(uni_cp_by_bytes[i - 1]), bytes_key(uni_cp_by_bytes[i])) << i;
        EXPECT_LE(uni_cp_by_unit[i - 1].unit, uni_cp_by_unit[i].unit) << i;
      }
      by_bytes.insert(bytes_key(uni_cp_by_bytes[i]));
      by_unit.insert(bytes_key(uni_cp_by_unit[i]));
    }
    EXPECT_EQ(by_bytes, by_unit);
  }
}

TEST_F(CodePageTables, SampleTextsAgreeWithPythonsCodecs) {
  struct Sample {
    int codepage;
    const char* codec;
    const char* text;  // UTF-8
  } samples[] = {
      {1252, "cp1252", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D \xC5\x93\xC5\xB8"},
      {1251, "cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC \xD0\x82 \xD1\x91"},
      {932, "cp932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 \xEF\xBD\xB6\xEF\xBE\x80"},
      {936, "gbk", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xEF\xBC\x8C\xE7\xAE\x80\xE4\xBD\x93\xE5\xAD\x97"},
      {949, "cp949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8"},
      {950, "cp950", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xEF\xBC\x8C\xE7\xB9\x81\xE9\xAB\x94\xE5\xAD\x97"},
  };
  ASSERT_EQ(python_encode("a", "cp1252"), "a") << "python3 does not run";
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.codec);
    build(s.codepage, true);
    string expected = python_encode(s.text, s.codec);
    ASSERT_FALSE(expected.empty());
    u16string wide;
    char16_t* made = btk_mbs_to_new_wcs(s.text);
    wide = made;
    memmgr_freemem(made);
    int status;
    EXPECT_EQ(to_narrow(wide, &status), expected);
    EXPECT_EQ(status, BTK_OK);
    EXPECT_EQ(to_wide(expected, &status), wide);
    EXPECT_EQ(status, BTK_OK);
  }
}

// --- The euro and 0xA4 rules --------------------------------------------------------------------

TEST_F(CodePageTables, Cp1252EuroAndA4) {
  build(1252, true);
  EXPECT_EQ(euro_, 0x80);
  int status;
  EXPECT_EQ(to_wide("\x80\xA4", &status), u"\x20AC\x00A4");
  EXPECT_EQ(to_narrow(u"\x20AC", &status), "\x80");
  EXPECT_EQ(uni_cp_a4_unit, 0x00A4);
}

TEST_F(CodePageTables, Cp1251EuroIsItsOwnByteAndLeaves0x80ALetter) {
  build(1251, true);
  EXPECT_EQ(euro_, 0x88);
  int status;
  EXPECT_EQ(to_wide("\x80\x88", &status), u"\x0402\x20AC");
  EXPECT_EQ(to_narrow(u"\x20AC\x0402", &status), "\x88\x80");
}

TEST_F(CodePageTables, WithoutAEuroOfItsOwnAPageKeepsItsLetterAt0x80) {
  // KOI8-R has no euro: its 0x80 is a box-drawing character and stays one.
  build(20866, true);
  EXPECT_EQ(euro_, 0);
  int status;
  EXPECT_EQ(to_wide("\x80", &status), u"\x2500");
  to_narrow(u"\x20AC", &status);
  EXPECT_EQ(status, BTK_E_INVALID_CHARACTER);
  // A page without a euro row and nothing at 0x80 gets the euro there.
  build(1252, true, "US-ASCII");
  EXPECT_EQ(euro_, 0x80);
  EXPECT_EQ(to_wide("\x80", &status), u"\x20AC");
}

TEST_F(CodePageTables, A4WithoutARoundTripRowReadsAsTheRuntimesUnit) {
  build(1252, false, "US-ASCII");  // a single-byte converter with nothing above 0x7F
  int status;
  EXPECT_EQ(to_wide("a\xA4", &status), u"a\x00A4");
  EXPECT_EQ(status, BTK_OK);
  EXPECT_EQ(to_wide("a\xE9", &status), u"a");
  EXPECT_EQ(status, BTK_E_INVALID_CHARACTER);
}

// --- Failures and the shapes --------------------------------------------------------------------

TEST_F(CodePageTables, ALeadByteAtTheEndIsInvalidNotShort) {
  build(932, true);
  int status;
  EXPECT_EQ(to_wide("a\x82", &status), u"a");
  EXPECT_EQ(status, BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(to_wide("a\x82\xA0", &status), u"a\x3042");
  char16_t exact[2];
  int produced;
  EXPECT_EQ(cp_mbstowcs_n(exact, 2, &produced, "a\x82", -1), BTK_E_INVALID_CHARACTER);  // full, then invalid
  char16_t out[4];
  EXPECT_EQ(cp_mbstowcs_n(out, 4, &produced, "a\x82\xA0", 2), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(u16string(out), u"a");
  char16_t unit;
  EXPECT_EQ(cp_lookup_bytes(&unit, reinterpret_cast<const unsigned char*>("\x82"), 1, uni_cp_by_bytes, uni_cp_count),
            UTF_STEP_INVALID);
}

TEST_F(CodePageTables, AUnitWithoutARowKeepsTheTextBefore) {
  build(1252, true);
  char out[8];
  int produced;
  EXPECT_EQ(cp_wcstombs_n(out, 8, &produced, u"ab\x4E2D" "c", -1), BTK_E_INVALID_CHARACTER);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(produced, 2);
  errno = 0;
  EXPECT_EQ(cp_wcstombs(out, u"ab\x4E2D", 8), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_STREQ(out, "ab");
  unsigned char bytes[4] = {};
  build(932, true);
  EXPECT_EQ(cp_lookup_unit(bytes, 0x3042, 1, uni_cp_by_unit, uni_cp_count), UTF_STEP_SHORT);
  EXPECT_EQ(bytes[0], 0x82);
  EXPECT_EQ(cp_lookup_unit(bytes, 0x3042, 2, uni_cp_by_unit, uni_cp_count), 2);
}

TEST_F(CodePageTables, ShapesRunsAndLongText) {
  build(936, true);
  // Raw-byte runs pass through; every shape agrees.
  const char text[] = "\xD6\xD0\x01\x90\x02z";
  char16_t out[16];
  EXPECT_EQ(cp_mbstowcs(out, text, 16), 5);
  EXPECT_EQ(u16string(out), u"\x4E2D\x0001\x0090\x0002z");
  EXPECT_EQ(cp_mbstowcs(nullptr, text, 0), 5);
  char back[16];
  EXPECT_EQ(cp_wcstombs(back, out, 16), 6);
  EXPECT_STREQ(back, text);
  // Output sizes: a character is never cut.
  int produced;
  EXPECT_EQ(cp_wcstombs_n(back, 2, &produced, u"\x4E2D", -1), BTK_E_BUFFER_OVERFLOW);
  EXPECT_STREQ(back, "");
  EXPECT_EQ(cp_wcstombs_n(nullptr, 0, &produced, u"a\x4E2D", -1), BTK_OK);
  EXPECT_EQ(produced, 3);
  // A long text through the chunk chain, characters across chunk boundaries.
  string narrow = "a";
  u16string wide = u"a";
  for (int i = 0; i < 3000; ++i) narrow += "\xD6\xD0", wide += u"\x4E2D";
  char16_t* made = nullptr;
  EXPECT_EQ(cp_mbs_to_new_wcs_n(&made, &produced, narrow.c_str(), -1), BTK_OK);
  EXPECT_EQ(u16string(made), wide);
  memmgr_freemem(made);
  char* made_narrow = nullptr;
  EXPECT_EQ(cp_wcs_to_new_mbs_n(&made_narrow, &produced, wide.c_str(), -1), BTK_OK);
  EXPECT_EQ(string(made_narrow), narrow);
  EXPECT_EQ(produced, static_cast<int>(narrow.size()));
  memmgr_freemem(made_narrow);
}

TEST_F(CodePageTables, WithoutTablesOnlyAsciiAndRunsConvert) {
  int status;
  EXPECT_EQ(to_wide("ab\x01\x90\x02", &status), u"ab\x0001\x0090\x0002");
  EXPECT_EQ(status, BTK_OK);
  EXPECT_EQ(to_wide("ab\xE9", &status), u"ab");
  EXPECT_EQ(status, BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(to_narrow(u"ab\x00E9", &status), "ab");
  EXPECT_EQ(status, BTK_E_INVALID_CHARACTER);
}

TEST_F(CodePageTables, AUtf8CodePageHandsOverToTheUtf8Forms) {
  uni_codeset_is_utf8 = 1;
  char16_t out[8];
  EXPECT_EQ(btk_mbstowcs_by_codeset(out, "\xC3\xA9", 8), 1);
  EXPECT_EQ(u16string(out), u"\x00E9");
  char narrow[8];
  EXPECT_EQ(btk_wcstombs_by_codeset(narrow, u"\x00E9", 8), 2);
  int produced;
  EXPECT_EQ(cp_mbstowcs_n(out, 8, &produced, "\xC3\xA9", -1), BTK_OK);
  EXPECT_EQ(u16string(out), u"\x00E9");
  char16_t* made = nullptr;
  EXPECT_EQ(cp_mbs_to_new_wcs_n(&made, &produced, "\xE2\x82\xAC", -1), BTK_OK);
  EXPECT_EQ(u16string(made), u"\x20AC");
  memmgr_freemem(made);
  uni_codeset_is_utf8 = 0;
  EXPECT_EQ(btk_mbstowcs_by_codeset(out, "\xC3\xA9", 8), -1);  // no tables here: invalid
}

// Start-up's build: from encoding 0 and the current language's encoding A, settling the euro
// byte of both rows and parking the converter in row 0's slot. In a child: it changes the
// process's encoding table.
// The start-up's build from encoding 0, printed as: the euro byte of rows 0 and 36, the status
// of a conversion, whether a converter went back to row 0's slot, and the units converted.
std::string start_up_build(const char* encoding_zero) {
  ChildResult r = run_in_child([encoding_zero] {
    crt::setlocale(crt::CRT_LC_ALL, "Russian_Russia.1251");
    if (uni_encoding_table[0].cached_converter) ucnv_close(uni_encoding_table[0].cached_converter);
    uni_encoding_table[0].cached_converter = nullptr;
    uni_encoding_table[0].name = encoding_zero;
    uni_current_language_record.encoding_a = 36;
    uni_codeset_is_utf8 = 0;
    uni_cp_by_bytes = uni_cp_by_unit = nullptr;  // the process's own tables stay where they are
    uni_cp_count = 0;
    cp_build_tables();
    char16_t out[4];
    int produced;
    int status = cp_mbstowcs_n(out, 4, &produced, "\x88\x80", -1);
    std::printf("%d %d %d %d %04x %04x\n", uni_encoding_table[0].euro_byte, uni_encoding_table[36].euro_byte, status,
                uni_encoding_table[0].cached_converter != nullptr, out[0], out[1]);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  return r.out;
}

TEST(CodePageBuild, StartUpBuildsFromEncodingZero) {
  // A recorded single-byte page is built from its record: no converter is opened, none parked.
  EXPECT_EQ(start_up_build("windows-1251"), "136 136 0 0 20ac 0402\n");
  // The same page under another of its names is asked of its converter, which goes back to the
  // slot; the tables are the same.
  EXPECT_EQ(start_up_build("CP1251"), "136 136 0 1 20ac 0402\n");

  // With a UTF-8 code page nothing is built.
  ChildResult r = run_in_child([] {
    uni_codeset_is_utf8 = 1;
    uni_cp_by_bytes = uni_cp_by_unit = nullptr;
    uni_cp_count = 0;
    cp_build_tables();
    std::printf("%d %d %d\n", uni_cp_by_bytes == nullptr, uni_cp_count, uni_cp_multibyte);
  });
  EXPECT_EQ(r.out, "1 0 1\n");
}

}  // namespace
