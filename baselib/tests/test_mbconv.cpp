// The internal encoding's conversions between UTF-8 and UTF-16, against ICU's u_strFromUTF8 and
// u_strToUTF8: valid text, Markus Kuhn's decoder stress cases, surrogates, raw-byte runs, every
// output size around the end of the text, the chunk chain, and the converter selection.
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/utf_reference.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/utf8chars.h"

namespace {

using std::string;
using std::u16string;
using namespace utf_reference;

// Mixed valid text: ASCII, Latin, Greek, CJK, Hangul, emoji, and long texts over several chunks
// with multi-element characters across every chunk boundary.
std::vector<string> valid_texts() {
  // Short texts cover one- to four-byte characters. The long texts below place characters across
  // chunk boundaries.
  std::vector<string> texts = {
      "a",
      "plain ASCII text",
      "gr\xC3\xBC\xC3\x9F" "e, na\xC3\xAFve caf\xC3\xA9",
      "\xCE\xB1\xCE\xB2\xCE\xB3 \xE4\xB8\xAD\xE6\x96\x87 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 emoji \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
      "\xEF\xBF\xBD\xEF\xBB\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
  };
  // Pieces of one, two, three and four bytes.
  const char* pieces[] = {"x", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (const char* piece : pieces) {
    // Leads of 507 to 512 and 1533 to 1536 put the first piece at every alignment around the
    // offsets 512 and 1536. These are the ends of the first and second chunks (512 + 1024, as in
    // ChunkChainTest).
    for (size_t lead : {507, 508, 509, 510, 511, 512, 1533, 1534, 1535, 1536}) {
      string text(lead, 'a');
      // 700 pieces give up to 2800 more bytes, so each long text spans several chunks.
      for (int i = 0; i < 700; ++i) text += piece;
      texts.push_back(text);
    }
  }
  return texts;
}

// --- Valid text ---------------------------------------------------------------------------------

TEST(Utf8Conversion, ValidTextAgreesWithIcuInEveryShape) {
  for (const string& text : valid_texts()) {
    u16string wide;
    // ICU gives the reference UTF-16. The round trip back to the same bytes confirms the text
    // itself is valid.
    ASSERT_TRUE(icu_from_utf8(text, &wide));
    string narrow;
    ASSERT_TRUE(icu_to_utf8(wide, &narrow));
    ASSERT_EQ(narrow, text);
    SCOPED_TRACE(text.substr(0, 40));

    int produced = -1;
    // A null output with size 0 only measures: the status is BTK_OK and produced holds the length
    // in UTF-16 units.
    EXPECT_EQ(btk_mbstowcs_n(nullptr, 0, &produced, text.c_str(), -1), BTK_OK);
    EXPECT_EQ(produced, static_cast<int>(wide.size()));
    // Exactly the measured size plus one for the terminator. The 0xEEEE fill shows a missing
    // terminator as a mismatch.
    std::vector<char16_t> out(wide.size() + 1, 0xEEEE);
    EXPECT_EQ(btk_mbstowcs_n(out.data(), static_cast<int>(out.size()), &produced, text.c_str(), -1), BTK_OK);
    EXPECT_EQ(u16string(out.data()), wide);

    EXPECT_EQ(btk_wcstombs_n(nullptr, 0, &produced, wide.c_str(), -1), BTK_OK);
    EXPECT_EQ(produced, static_cast<int>(text.size()));
    std::vector<char> back(text.size() + 1, '\x7F');
    // 0x7FFFFFFF as src_len reads to the terminator, like -1.
    EXPECT_EQ(btk_wcstombs_n(back.data(), static_cast<int>(back.size()), &produced, wide.c_str(), 0x7FFFFFFF),
              BTK_OK);
    EXPECT_EQ(string(back.data()), text);

    // The runtime shape with a null output returns the length needed, without the terminator.
    EXPECT_EQ(btk_mbstowcs(nullptr, text.c_str(), 0), static_cast<int>(wide.size()));
    EXPECT_EQ(btk_wcstombs(nullptr, wide.c_str(), 0), static_cast<int>(text.size()));
    EXPECT_EQ(btk_mbstowcs(out.data(), text.c_str(), out.size()), static_cast<int>(wide.size()));
    EXPECT_EQ(u16string(out.data()), wide);

    // errno is preset to a nonzero value so that the check below proves the allocating call sets
    // it to 0 on success.
    errno = EINVAL;
    char16_t* new_wide = btk_mbs_to_new_wcs(text.c_str());
    EXPECT_EQ(errno, 0);
    ASSERT_NE(new_wide, nullptr);
    EXPECT_EQ(u16string(new_wide), wide);
    memmgr_freemem(new_wide);
    char* new_narrow = btk_wcs_to_new_mbs(wide.c_str());
    EXPECT_EQ(errno, 0);
    ASSERT_NE(new_narrow, nullptr);
    EXPECT_EQ(string(new_narrow), text);
    memmgr_freemem(new_narrow);

    char* result = nullptr;
    // The explicit length is the whole text, so the result matches the NUL-terminated conversion.
    EXPECT_EQ(btk_wcs_to_new_mbs_n(&result, &produced, wide.c_str(), static_cast<int>(wide.size())), BTK_OK);
    EXPECT_EQ(produced, static_cast<int>(text.size()));
    EXPECT_EQ(string(result), text);
    memmgr_freemem(result);
  }
}

// --- Invalid text -------------------------------------------------------------------------------

// Markus Kuhn's UTF-8 decoder capability and stress test, sections 2 to 5, each case framed by
// ASCII so that the text before the bad sequence is seen to be kept.
std::vector<string> kuhn_cases() {
  std::vector<string> cases = {
      // 2: boundary conditions
      bytes({0xC2, 0x80}), bytes({0xE0, 0xA0, 0x80}), bytes({0xF0, 0x90, 0x80, 0x80}),
      bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), bytes({0x7F}),
      bytes({0xDF, 0xBF}), bytes({0xEF, 0xBF, 0xBF}), bytes({0xF7, 0xBF, 0xBF, 0xBF}),
      bytes({0xED, 0x9F, 0xBF}), bytes({0xEE, 0x80, 0x80}), bytes({0xEF, 0xBF, 0xBD}),
      bytes({0xF4, 0x8F, 0xBF, 0xBF}), bytes({0xF4, 0x90, 0x80, 0x80}),
      // 3: malformed sequences
      bytes({0x80}), bytes({0xBF}), bytes({0x80, 0xBF}), bytes({0x80, 0xBF, 0x80, 0xBF, 0x80}),
      bytes({0xC0, 0x20}), bytes({0xDF, 0x20}), bytes({0xE0, 0x20}), bytes({0xEF, 0x20}), bytes({0xF0, 0x20}),
      bytes({0xF7, 0x20}), bytes({0xF8, 0x20}), bytes({0xFC, 0x20}), bytes({0xC0}), bytes({0xE0, 0x80}),
      bytes({0xF0, 0x80, 0x80}), bytes({0xDF}), bytes({0xEF, 0xBF}), bytes({0xF7, 0xBF, 0xBF}),
      bytes({0xE0, 0xA0}), bytes({0xF0, 0x90, 0x80}), bytes({0xFE}), bytes({0xFF}), bytes({0xFE, 0xFE, 0xFF, 0xFF}),
      // 4: over-long forms
      bytes({0xC0, 0xAF}), bytes({0xE0, 0x80, 0xAF}), bytes({0xF0, 0x80, 0x80, 0xAF}),
      bytes({0xC1, 0xBF}), bytes({0xE0, 0x9F, 0xBF}), bytes({0xF0, 0x8F, 0xBF, 0xBF}),
      bytes({0xC0, 0x80}), bytes({0xE0, 0x80, 0x80}), bytes({0xF0, 0x80, 0x80, 0x80}),
      // 5: surrogates
      bytes({0xED, 0xA0, 0x80}), bytes({0xED, 0xAD, 0xBF}), bytes({0xED, 0xAE, 0x80}), bytes({0xED, 0xBF, 0xBF}),
      bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}), bytes({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}),
  };
  // Valid text on both sides of every case shows what is kept before the bad sequence and that
  // nothing after it is converted.
  for (string& c : cases) c = "ok \xC3\xA9 " + c + " tail \xE4\xB8\xAD";
  return cases;
}

TEST(Utf8Conversion, DecoderStressCasesKeepTheTextBeforeTheFirstInvalidCharacter) {
  for (const string& text : kuhn_cases()) {
    u16string prefix;
    // prefix is ICU's conversion up to the first invalid character; valid is true only if the
    // whole text converts.
    bool valid = icu_valid_prefix<string, u16string>(text, icu_from_utf8, &prefix);
    SCOPED_TRACE(testing::PrintToString(text));
    int expected_status = valid ? BTK_OK : BTK_E_INVALID_CHARACTER;

    int produced = -1;
    // Measuring stops at the invalid character too: produced counts only the valid prefix.
    EXPECT_EQ(btk_mbstowcs_n(nullptr, 0, &produced, text.c_str(), -1), expected_status);
    EXPECT_EQ(produced, static_cast<int>(prefix.size()));
    char16_t out[64];
    std::fill(std::begin(out), std::end(out), 0xEEEE);
    EXPECT_EQ(btk_mbstowcs_n(out, 64, &produced, text.c_str(), -1), expected_status);
    EXPECT_EQ(u16string(out), prefix);
    EXPECT_EQ(produced, static_cast<int>(prefix.size()));

    // errno is cleared so that EILSEQ is seen to come from this call.
    errno = 0;
    std::fill(std::begin(out), std::end(out), 0xEEEE);
    // The runtime shape returns -1 with EILSEQ for an invalid character, but still writes and
    // terminates the prefix.
    EXPECT_EQ(btk_mbstowcs(out, text.c_str(), 64), valid ? static_cast<int>(prefix.size()) : -1);
    EXPECT_EQ(u16string(out), prefix);
    if (!valid) {
      EXPECT_EQ(errno, EILSEQ);
    }

    // The allocating shape returns the prefix rather than null. errno is 0 for a valid text even
    // though the call above may have left EILSEQ.
    char16_t* made = btk_mbs_to_new_wcs(text.c_str());
    EXPECT_EQ(errno, valid ? 0 : EILSEQ);
    EXPECT_EQ(u16string(made), prefix);
    memmgr_freemem(made);
  }
}

// An output of the measured size gives the answer measuring gave: the invalid character, not
// a full output.
TEST(Utf8Conversion, AnOutputOfTheMeasuredSizeMeetsTheInvalidCharacter) {
  int produced = -1;
  // The measurement is 2 units with status invalid. An output of 3 (the 2 units plus the
  // terminator) must give that same status, not an overflow.
  EXPECT_EQ(btk_mbstowcs_n(nullptr, 0, &produced, "ab\xFF", -1), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(produced, 2);
  char16_t wide[3];
  EXPECT_EQ(btk_mbstowcs_n(wide, 3, &produced, "ab\xFF", -1), BTK_E_INVALID_CHARACTER);
  // In contrast, valid text that needs one more element than the output has gives an overflow.
  EXPECT_EQ(btk_mbstowcs_n(wide, 3, &produced, "abc", -1), BTK_E_BUFFER_OVERFLOW);
  EXPECT_EQ(btk_mbstowcs(wide, "ab\xFF", 2), -1);
  char narrow[3];
  // A lone low surrogate after "ab": the two bytes are written and terminated, then the invalid
  // status is returned.
  EXPECT_EQ(btk_wcstombs_n(narrow, 3, &produced, u"ab\xDC00", -1), BTK_E_INVALID_CHARACTER);
  EXPECT_STREQ(narrow, "ab");
  EXPECT_EQ(btk_wcstombs(narrow, u"ab\xDC00", 2), -1);
}

TEST(Utf8Conversion, SurrogatesPairedAndAlone) {
  // Paired, lone high in the middle, lone low, high at the end, a doubled high before a pair, low
  // before high, the highest pair, and a pair followed by a lone low.
  const u16string cases[] = {
      u"ab\xD83D\xDE00" "cd",  u"ab\xD83D" "cd",   u"ab\xDE00" "cd", u"ab\xD83D",
      u"ab\xD83D\xD83D\xDE00", u"ab\xDE00\xD83D", u"\xDBFF\xDFFF", u"\xD800\xDC00\xDC00",
  };
  for (const u16string& text : cases) {
    string prefix;
    bool valid = icu_valid_prefix<u16string, string>(text, icu_to_utf8, &prefix);
    SCOPED_TRACE(testing::PrintToString(text));
    int expected_status = valid ? BTK_OK : BTK_E_INVALID_CHARACTER;
    int produced = -1;
    // Measuring reports the byte length of the valid prefix, as ICU converts it.
    EXPECT_EQ(btk_wcstombs_n(nullptr, 0, &produced, text.c_str(), -1), expected_status);
    EXPECT_EQ(produced, static_cast<int>(prefix.size()));
    char out[32];
    std::memset(out, 0x7F, sizeof out);
    EXPECT_EQ(btk_wcstombs_n(out, sizeof out, &produced, text.c_str(), -1), expected_status);
    EXPECT_EQ(string(out), prefix);
    errno = 0;
    EXPECT_EQ(btk_wcstombs(out, text.c_str(), sizeof out), valid ? static_cast<int>(prefix.size()) : -1);
    EXPECT_EQ(string(out), prefix);
    // errno was cleared before the runtime call and is checked after the allocating one, which
    // sets it to 0 or EILSEQ itself.
    char* made = btk_wcs_to_new_mbs(text.c_str());
    EXPECT_EQ(errno, valid ? 0 : EILSEQ);
    EXPECT_EQ(string(made), prefix);
    memmgr_freemem(made);
  }
  // Back to UTF-16, a four-byte character is a surrogate pair.
  char16_t pair[3];
  // The four-byte character becomes two units; 3 leaves room for the terminator.
  EXPECT_EQ(btk_mbstowcs(pair, "\xF0\x9F\x98\x80", 3), 2);
  EXPECT_EQ(u16string(pair), u"\xD83D\xDE00");
}

TEST(Utf8Conversion, NewMbsOfALoneLowSurrogateKeepsTheTextBefore) {
  errno = 0;
  // The allocating shape returns "xy" rather than null, with EILSEQ.
  char* made = btk_wcs_to_new_mbs(u"xy\xDC00z");
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_STREQ(made, "xy");
  memmgr_freemem(made);
}

// --- Every output size --------------------------------------------------------------------------

TEST(Utf8Conversion, EveryOutputSizeFromOneToPastTheEnd) {
  // One text mixes one- to four-byte characters, one is two surrogate pairs only, one is plain
  // ASCII.
  const string texts[] = {"ab\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "abc"};
  for (const string& text : texts) {
    u16string wide;
    ASSERT_TRUE(icu_from_utf8(text, &wide));
    // Offsets where characters start, so that last_boundary_within finds the longest
    // whole-character prefix within a given size.
    auto wide_bounds = boundaries(wide);
    auto narrow_bounds = boundaries(text);
    // Sizes from 1 to two past the end cover too small, exact and larger outputs.
    for (size_t size = 1; size <= wide.size() + 2; ++size) {
      SCOPED_TRACE(testing::Message() << text << " units " << size);
      // One element past the output is watched: nothing may land there.
      std::vector<char16_t> out(size + 1, 0xEEEE);
      int produced = -1;
      // The _n shape keeps one element for the terminator, so at most size - 1 units are written,
      // cut to whole characters. For example, the first text has units at boundaries
      // 0,1,2,3,4,6,7. Size 6 gives a bound of 5, and fit is 4 because the pair at 4 to 5 is not
      // split.
      size_t fit = last_boundary_within(wide_bounds, size - 1);
      EXPECT_EQ(btk_mbstowcs_n(out.data(), static_cast<int>(size), &produced, text.c_str(), -1),
                fit == wide.size() ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
      EXPECT_EQ(produced, static_cast<int>(fit));
      EXPECT_EQ(u16string(out.data()), wide.substr(0, fit));
      EXPECT_EQ(out[size], 0xEEEE);

      std::fill(out.begin(), out.end(), 0xEEEE);
      // The runtime shape may use all size elements. A terminator follows only when room remains
      // (whole < size), which is what the check after this one expects.
      size_t whole = last_boundary_within(wide_bounds, size);
      EXPECT_EQ(btk_mbstowcs(out.data(), text.c_str(), size), static_cast<int>(whole));
      EXPECT_EQ(u16string(out.data(), whole), wide.substr(0, whole));
      EXPECT_EQ(out[whole], whole < size ? 0 : 0xEEEE);
      EXPECT_EQ(out[size], 0xEEEE);
    }
    for (size_t size = 1; size <= text.size() + 2; ++size) {
      SCOPED_TRACE(testing::Message() << text << " bytes " << size);
      std::vector<char> out(size + 1, '\x7F');
      int produced = -1;
      // For example, in bytes the first text has boundaries 0,1,2,4,7,11,12. Size 7 gives a bound
      // of 6, so fit is 4 and the three-byte character is not cut.
      size_t fit = last_boundary_within(narrow_bounds, size - 1);
      EXPECT_EQ(btk_wcstombs_n(out.data(), static_cast<int>(size), &produced, wide.c_str(), -1),
                fit == text.size() ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
      EXPECT_EQ(produced, static_cast<int>(fit));
      EXPECT_EQ(string(out.data()), text.substr(0, fit));
      EXPECT_EQ(out[size], '\x7F');

      std::fill(out.begin(), out.end(), '\x7F');
      size_t whole = last_boundary_within(narrow_bounds, size);
      EXPECT_EQ(btk_wcstombs(out.data(), wide.c_str(), size), static_cast<int>(whole));
      EXPECT_EQ(string(out.data(), whole), text.substr(0, whole));
      EXPECT_EQ(out[whole], whole < size ? 0 : '\x7F');
      EXPECT_EQ(out[size], '\x7F');
    }
  }
}

// Long texts of runs of one script each (where the converters take many characters at a time)
// at random output sizes: the text cut at the last character that fits, as ICU converts it,
// and nothing written past the output. An invalid sequence put at a character boundary keeps
// the text before it.
TEST(Utf8Conversion, RandomScriptRunsAtRandomOutputSizes) {
  // Scripts grouped by encoded length: one, two, three and four bytes, so runs stay in one length
  // for many characters.
  const std::vector<std::vector<string>> scripts = {
      {"a", " ", "z", "0", "\n"},
      {"\xC3\xA9", "\xCE\xB1", "\xD0\xBF", " ", "\xDF\xBF", "\xC2\x80"},
      {"\xE4\xB8\xAD", "\xE3\x81\xAE", "\xEF\xBF\xBD", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", " "},
      {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80"}};
  // Stray, truncated and overlong byte sequences, and an encoded surrogate. Each is invalid
  // wherever it is placed at a character boundary.
  const string bad_bytes[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\xE4\xB8", "\x80", "\xF0\x9F\x98", "\xC0\xAF"};
  const u16string bad_units[] = {u"\xD800", u"\xDC00", u"\xDBFF"};
  // A fixed seed, so a failure reproduces with the same texts and sizes.
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    string text;
    // One to six runs of one to forty characters each.
    for (int run = static_cast<int>(rng() % 6); run >= 0; --run) {
      const auto& script = scripts[rng() % scripts.size()];
      for (int k = static_cast<int>(rng() % 40); k >= 0; --k) text += script[rng() % script.size()];
    }
    u16string wide;
    ASSERT_TRUE(icu_from_utf8(text, &wide));
    const auto wide_bounds = boundaries(wide);
    const auto narrow_bounds = boundaries(text);
    int produced = -1;
    for (int trial = 0; trial < 4; ++trial) {
      // Output sizes from 1 to two past the text's length.
      const size_t units = 1 + rng() % (wide.size() + 2);
      std::vector<char16_t> out(units + 1, 0xEEEE);
      size_t fit = last_boundary_within(wide_bounds, units - 1);
      ASSERT_EQ(btk_mbstowcs_n(out.data(), static_cast<int>(units), &produced, text.c_str(), -1),
                fit == wide.size() ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
      ASSERT_EQ(u16string(out.data()), wide.substr(0, fit)) << text;
      ASSERT_EQ(out[units], 0xEEEE);
      const size_t bytes = 1 + rng() % (text.size() + 2);
      std::vector<char> back(bytes + 1, '\x7F');
      fit = last_boundary_within(narrow_bounds, bytes - 1);
      ASSERT_EQ(btk_wcstombs_n(back.data(), static_cast<int>(bytes), &produced, wide.c_str(), -1),
                fit == text.size() ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
      ASSERT_EQ(string(back.data()), text.substr(0, fit));
      ASSERT_EQ(back[bytes], '\x7F');
    }
    // The bad bytes go in at a character boundary, so everything before them is valid text with a
    // known conversion.
    const size_t at = narrow_bounds[rng() % narrow_bounds.size()];
    const string broken = text.substr(0, at) + bad_bytes[rng() % std::size(bad_bytes)] + text.substr(at);
    u16string before;
    ASSERT_TRUE(icu_from_utf8(text.substr(0, at), &before));
    std::vector<char16_t> out(broken.size() + 1, 0xEEEE);
    ASSERT_EQ(btk_mbstowcs_n(out.data(), static_cast<int>(out.size()), &produced, broken.c_str(), -1),
              BTK_E_INVALID_CHARACTER);
    ASSERT_EQ(u16string(out.data()), before);
    // A boundary in units never lies inside a pair, so the inserted lone surrogate is the only
    // error.
    const size_t unit_at = wide_bounds[rng() % wide_bounds.size()];
    const u16string broken_wide =
        wide.substr(0, unit_at) + bad_units[rng() % std::size(bad_units)] + wide.substr(unit_at);
    string narrow_before;
    ASSERT_TRUE(icu_to_utf8(wide.substr(0, unit_at), &narrow_before));
    // Three bytes per unit cover the largest UTF-8 output of any unit, plus one for the
    // terminator.
    std::vector<char> back(3 * broken_wide.size() + 1, '\x7F');
    ASSERT_EQ(btk_wcstombs_n(back.data(), static_cast<int>(back.size()), &produced, broken_wide.c_str(), -1),
              BTK_E_INVALID_CHARACTER);
    ASSERT_EQ(string(back.data()), narrow_before);
  }
}

// --- Raw-byte runs ------------------------------------------------------------------------------

TEST(RawByteRuns, PassThroughBothWays) {
  // Bytes between SOH (0x01) and STX (0x02) map one-to-one to the units of the same value. For
  // example, 0x9F becomes U+009F rather than being decoded as UTF-8.
  const char text[] = "ab\x01\x41\x9F\x02" "c";
  const u16string wide = u"ab\x0001\x0041\x009F\x0002" "c";
  char16_t out[16];
  int produced = -1;
  EXPECT_EQ(btk_mbstowcs_n(out, 16, &produced, text, -1), BTK_OK);
  EXPECT_EQ(u16string(out), wide);
  EXPECT_EQ(btk_mbstowcs_n(nullptr, 0, &produced, text, -1), BTK_OK);
  // 7 units for 7 bytes: the run adds nothing.
  EXPECT_EQ(produced, 7);
  char back[16];
  EXPECT_EQ(btk_wcstombs_n(back, 16, &produced, wide.c_str(), -1), BTK_OK);
  EXPECT_STREQ(back, text);
  // Back in bytes, U+009F inside the run is one byte. Outside a run it would take two.
  EXPECT_EQ(btk_wcstombs(nullptr, wide.c_str(), 0), 7);  // 0x9F in a run is one byte

  // A run between ordinary UTF-8 characters: both directions reproduce the bytes exactly.
  char16_t* made = btk_mbs_to_new_wcs("\xC3\xA9\x01\x80\x81\x02\xE4\xB8\xAD");
  EXPECT_EQ(u16string(made), u"\x00E9\x0001\x0080\x0081\x0002\x4E2D");
  char* again = btk_wcs_to_new_mbs(made);
  EXPECT_STREQ(again, "\xC3\xA9\x01\x80\x81\x02\xE4\xB8\xAD");
  memmgr_freemem(made);
  memmgr_freemem(again);
}

// SOH, `n` times `body`, STX.
template <typename Text>
Text framed(size_t n, typename Text::value_type body) {
  // n + 2 elements, then the first and last are overwritten, leaving n copies of body between SOH
  // and STX.
  Text text(n + 2, body);
  text.front() = 0x01;
  text.back() = 0x02;
  return text;
}

// Each case has its status and the units expected before any error. After an invalid character
// only the prefix is written.
TEST(RawByteRuns, WhatIsNotARunIsOrdinaryText) {
  struct Case {
    string text;
    int status;
    u16string wide;
  } cases[] = {
      // 17 elements: a run; 18: a SOH like any other character.
      {framed<string>(17, 'A'), BTK_OK, framed<u16string>(17, u'A')},
      {framed<string>(18, 'A'), BTK_OK, framed<u16string>(18, u'A')},
      {framed<string>(17, '\x90'), BTK_OK, framed<u16string>(17, u'\x0090')},
      {framed<string>(18, '\x90'), BTK_E_INVALID_CHARACTER, u"\x0001"},
      {"x\x01\x90", BTK_E_INVALID_CHARACTER, u"x\x0001"},  // no STX before the end
      {"x\x01\x1F\x02", BTK_OK, u"x\x0001\x001F\x0002"},  // 0x1F is out of range, but ASCII
      {"x\x01\xA0\x02", BTK_E_INVALID_CHARACTER, u"x\x0001"},
      {"\x01\x02", BTK_OK, u"\x0001\x0002"},
  };
  // The run's length limit and the bytes it admits are seen only through these cases: 0x90 passes
  // inside a run, while 0xA0 does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    char16_t out[64];
    int produced = -1;
    EXPECT_EQ(btk_mbstowcs_n(out, 64, &produced, c.text.c_str(), -1), c.status);
    EXPECT_EQ(u16string(out), c.wide);
  }
  // A run is only a run within src_len.
  char16_t out[8];
  int produced = -1;
  // src_len 2 ends before the STX, so there is no run and 0x90 is invalid; src_len 3 includes the
  // STX.
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, "\x01\x90\x02", 2), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(u16string(out), u"\x0001");
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, "\x01\x90\x02zz", 3), BTK_OK);
  EXPECT_EQ(u16string(out), u"\x0001\x0090\x0002");
}

TEST(RawByteRuns, ARunCutByTheOutputIsClosedOrDropped) {
  // "ab" then a run of 7 elements: SOH, 5 bytes, STX.
  const char text[] = "ab\x01\x41\x42\x43\x44\x45\x02" "c";
  const u16string full = u"ab\x0001" "ABCDE" u"\x0002" "c";
  for (int size = 1; size <= 12; ++size) {
    SCOPED_TRACE(size);
    std::vector<char16_t> out(static_cast<size_t>(size) + 1, 0xEEEE);
    int produced = -1;
    int status = btk_mbstowcs_n(out.data(), size, &produced, text, -1);
    // "ab" needs 3 elements, the run 8 more, "c" one more; a cut run keeps its first
    // room - 2 elements, the last of them replaced by STX, when room (from the run's start to
    // the end of the output) is at least 4.
    u16string expected;
    // Traced sizes. 11 holds all 10 units plus the terminator. 10 holds the whole run but not "c".
    // From 6 to 9 the run is cut and closed: size 8 gives "ab", SOH, "ABC", STX. Below 6 the run
    // is dropped and "ab" is kept.
    if (size >= 10) {
      expected = full.substr(0, size >= 11 ? 10 : 9);
    } else if (size >= 6) {
      expected = full.substr(0, static_cast<size_t>(size) - 1);
      expected.back() = u'\x0002';
    } else {
      expected = full.substr(0, static_cast<size_t>(std::min(size - 1, 2)));
    }
    EXPECT_EQ(u16string(out.data()), expected);
    EXPECT_EQ(produced, static_cast<int>(expected.size()));
    EXPECT_EQ(status, size >= 11 ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
    EXPECT_EQ(out[static_cast<size_t>(size)], 0xEEEE);

    // The same run back to bytes.
    std::vector<char> narrow(static_cast<size_t>(size) + 1, '\x7F');
    // Every unit of full is one byte in the run form, so the narrow result equals expected byte
    // for byte.
    status = btk_wcstombs_n(narrow.data(), size, &produced, full.c_str(), -1);
    string expected_narrow;
    for (char16_t u : expected) expected_narrow.push_back(static_cast<char>(u));
    EXPECT_EQ(string(narrow.data()), expected_narrow);
    EXPECT_EQ(status, size >= 11 ? BTK_OK : BTK_E_BUFFER_OVERFLOW);
  }
  // The runtime shape: the whole output may be used; a cut run is closed the same way, the
  // output stays terminated, and the answer is the output's size: the sign of a cut text.
  char16_t out[8];
  // Size 8: the 7 units "ab", SOH, "ABC", STX plus the terminator. The return is 8, the output's
  // size, which marks the text as cut.
  EXPECT_EQ(btk_mbstowcs(out, "ab\x01\x41\x42\x43\x44\x45\x02", 8), 8);
  EXPECT_EQ(u16string(out), u"ab\x0001" "ABC" u"\x0002");
  // Size 5 leaves no room to close the run, so only "ab" remains, yet the return is still 5.
  EXPECT_EQ(btk_mbstowcs(out, "ab\x01\x41\x42\x43\x44\x45\x02", 5), 5);
  EXPECT_EQ(u16string(out), u"ab");
  char narrow[8];
  EXPECT_EQ(btk_wcstombs(narrow, u"x\x0001" "ABCDEFGH" u"\x0002" "y", 5), 5);
  EXPECT_EQ(string(narrow), "x\x01" "A\x02");
  EXPECT_EQ(btk_wcstombs(narrow, u"x\x0001" "ABCDEFGH" u"\x0002" "y", 3), 3);
  EXPECT_EQ(string(narrow), "x");
}

TEST(RawByteRuns, FoundWhereverTheTextLiesAndOnlyBeforeItsEnd) {
  // The same text at every alignment, with its length limit before, inside and after the run.
  const u16string text = u"0123456789abcdefghij\x0001\x0090\x0002" "klmnopqrstuvwxyz";
  for (size_t offset = 0; offset < 12; ++offset) {
    // The buffer after the terminator is filled with SOH, so any read past the end or past the
    // limit would look like the start of a run.
    std::vector<char16_t> buffer(offset + text.size() + 1 + 16, u'\x0001');  // SOHs past the end
    // Offsets 0 to 11 move the text to every alignment the converters may meet.
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<ptrdiff_t>(offset));
    buffer[offset + text.size()] = 0;
    const char16_t* src = buffer.data() + offset;
    for (int limit : {-1, 5, 20, 21, 22, 23, 30, 0x7FFFFFFF}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " limit " << limit);
      // The effective source length is the limit, or the whole text when the limit is -1 or past
      // its end.
      size_t n = limit < 0 || static_cast<size_t>(limit) > text.size() ? text.size() : static_cast<size_t>(limit);
      // The SOH sits at index 20 and the STX at 22. Limits 21 and 22 include the SOH but not its
      // STX, so 0x90 is then an ordinary character of two UTF-8 bytes.
      bool cut_run = n > 20 && n < 23;  // SOH without its STX: ordinary, then 0x90 is converted as a character
      string expected;
      for (size_t i = 0; i < n; ++i) {
        if (text[i] == 0x90 && cut_run) {
          expected += "\xC2\x90";
        } else {
          expected.push_back(static_cast<char>(text[i]));
        }
      }
      char out[64];
      int produced = -1;
      EXPECT_EQ(btk_wcstombs_n(out, 64, &produced, src, limit), BTK_OK);
      EXPECT_EQ(string(out), expected);
    }
  }
}

// --- The length-limited shape's edges -----------------------------------------------------------

TEST(LengthLimitedShape, Edges) {
  char16_t out[8] = {0x7777};
  int produced = -1;
  // Output size 2 holds one character and the terminator; produced counts only the character.
  EXPECT_EQ(btk_mbstowcs_n(out, 2, &produced, "ab", -1), BTK_E_BUFFER_OVERFLOW);
  EXPECT_EQ(u16string(out), u"a");
  EXPECT_EQ(produced, 1);

  char narrow[8];
  // An output with size 0, or a negative size other than -1, is a bad argument.
  EXPECT_EQ(btk_wcstombs_n(narrow, 0, &produced, u"ab", -1), BTK_E_BAD_ARGUMENT);
  EXPECT_EQ(btk_mbstowcs_n(out, -5, &produced, "ab", -1), BTK_E_BAD_ARGUMENT);
  produced = -1;
  // A null source converts as an empty text: 0 measured, and an empty string written when there is
  // room.
  EXPECT_EQ(btk_wcstombs_n(nullptr, 0, &produced, nullptr, -1), BTK_OK);
  EXPECT_EQ(produced, 0);
  narrow[0] = 'q';
  EXPECT_EQ(btk_wcstombs_n(narrow, 8, &produced, nullptr, -1), BTK_OK);
  EXPECT_EQ(narrow[0], 0);
  out[0] = u'q';
  // src_len 0 also gives an empty, terminated output.
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, "abc", 0), BTK_OK);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(produced, 0);

  // The source ends at src_len or at its terminator, whichever comes first.
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, "abc", 2), BTK_OK);
  EXPECT_EQ(u16string(out), u"ab");
  char short_text[] = {'x', 'y', 0};  // nothing may be read past the terminator
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, short_text, 0x7FFFFFFF), BTK_OK);
  EXPECT_EQ(u16string(out), u"xy");
  const char16_t short_wide[] = {u'x', u'y', 0};
  EXPECT_EQ(btk_wcstombs_n(narrow, 8, &produced, short_wide, 1000), BTK_OK);
  EXPECT_STREQ(narrow, "xy");
  // A character cut by src_len is invalid, the text before it kept.
  EXPECT_EQ(btk_mbstowcs_n(out, 8, &produced, "a\xE4\xB8\xAD", 3), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(u16string(out), u"a");
  // A pair cut by src_len is a lone high unit: invalid, "a" kept, produced 1.
  EXPECT_EQ(btk_wcstombs_n(narrow, 8, &produced, u"a\xD83D\xDE00", 2), BTK_E_INVALID_CHARACTER);
  EXPECT_STREQ(narrow, "a");
  EXPECT_EQ(produced, 1);

  // -1 and 0x7FFFFFFF are output sizes the caller trusts.
  char16_t big[32];
  EXPECT_EQ(btk_mbstowcs_n(big, -1, &produced, "trusted \xE4\xB8\xAD", -1), BTK_OK);
  EXPECT_EQ(u16string(big), u"trusted \x4E2D");
  char big_narrow[32];
  EXPECT_EQ(btk_wcstombs_n(big_narrow, 0x7FFFFFFF, &produced, u"trusted \x4E2D", -1), BTK_OK);
  EXPECT_STREQ(big_narrow, "trusted \xE4\xB8\xAD");
  // 8 ASCII bytes plus a three-byte character makes 11.
  EXPECT_EQ(produced, 11);

  // A surrogate pair is never split at the end of the output.
  EXPECT_EQ(btk_mbstowcs_n(out, 3, &produced, "a\xF0\x9F\x98\x80", -1), BTK_E_BUFFER_OVERFLOW);
  EXPECT_EQ(u16string(out), u"a");
}

TEST(RuntimeShape, Edges) {
  char16_t out[4] = {u'q', u'q', u'q', u'q'};
  // A null source writes the terminator and returns 0, like an empty one.
  EXPECT_EQ(btk_mbstowcs(out, nullptr, 4), 0);
  EXPECT_EQ(out[0], 0);
  out[0] = u'q';
  EXPECT_EQ(btk_mbstowcs(out, "", 4), 0);
  EXPECT_EQ(out[0], 0);
  out[0] = u'q';
  // Size 0 writes nothing, not even the terminator.
  EXPECT_EQ(btk_mbstowcs(out, "abc", 0), 0);
  EXPECT_EQ(out[0], u'q');
  // The output fills exactly: its size, no terminator.
  EXPECT_EQ(btk_mbstowcs(out, "abc", 3), 3);
  EXPECT_EQ(out[3], u'q');
  // An invalid character: -1, what precedes it written and terminated.
  errno = 0;
  EXPECT_EQ(btk_mbstowcs(out, "a\xFF", 4), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(u16string(out), u"a");
  char narrow[4];
  EXPECT_EQ(btk_wcstombs(narrow, u"a\xD800", 4), -1);
  EXPECT_STREQ(narrow, "a");
  // The runtime-shaped names below behave alike: 2 bytes for one two-byte character, and a count
  // of 1 unit when measuring with a null output.
  EXPECT_EQ(utf16_to_utf8_str(narrow, u"\x00E9", 4), 2);
  EXPECT_STREQ(narrow, "\xC3\xA9");
  EXPECT_EQ(utf8_to_utf16_str(nullptr, "\xC3\xA9", 0), 1);
}

// --- The allocating shape -----------------------------------------------------------------------

TEST(AllocatingShape, NullEmptyAndMeasuring) {
  // errno is preset so that success is seen to clear it. A null source gives null, while an empty
  // one gives an allocated empty string.
  errno = EINVAL;
  EXPECT_EQ(btk_mbs_to_new_wcs(nullptr), nullptr);
  char16_t* empty = btk_mbs_to_new_wcs("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(errno, 0);
  memmgr_freemem(empty);

  // result is seeded with a nonzero pointer to prove a null source sets it to null.
  char16_t* result = reinterpret_cast<char16_t*>(1);
  int produced = -1;
  EXPECT_EQ(btk_mbs_to_new_wcs_n(&result, &produced, nullptr, -1), BTK_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(btk_mbs_to_new_wcs_n(&result, &produced, "abc", 0), BTK_OK);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result[0], 0);
  memmgr_freemem(result);
  // A null result pointer only measures: 2 units for the characters before the invalid byte.
  EXPECT_EQ(btk_mbs_to_new_wcs_n(nullptr, &produced, "a\xC3\xA9\xFF", -1), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(produced, 2);
  // The allocation holds the valid prefix, and the invalid status is still returned.
  EXPECT_EQ(btk_mbs_to_new_wcs_n(&result, &produced, "a\xC3\xA9\xFFz", -1), BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(u16string(result), u"a\x00E9");
  EXPECT_EQ(produced, 2);
  memmgr_freemem(result);
  // src_len 3 converts "abc" only.
  EXPECT_EQ(btk_mbs_to_new_wcs_n(&result, &produced, "abcdef", 3), BTK_OK);
  EXPECT_EQ(u16string(result), u"abc");
  memmgr_freemem(result);

  char* narrow = btk_new_empty_mbs();
  EXPECT_STREQ(narrow, "");
  memmgr_freemem(narrow);
  char16_t* wide = btk_new_empty_wcs();
  EXPECT_EQ(wide[0], 0);
  memmgr_freemem(wide);
}

// Refuses, for one call, every allocation of the library's hook above `largest` bytes.
size_t largest_allowed = 0;
// Passes allowed sizes to btk_getmem, whose blocks the tests free with memmgr_freemem, and refuses
// larger ones with null.
void* refusing_malloc(size_t n) { return n <= largest_allowed ? btk_getmem(n) : nullptr; }

template <typename Call>
auto with_largest_allocation(size_t largest, Call call) {
  // The hook is a global, so it is saved before the swap and restored once the call returns.
  btkMallocHook saved = btk_malloc_hook;
  largest_allowed = largest;
  btk_malloc_hook = refusing_malloc;
  auto result = call();
  btk_malloc_hook = saved;
  return result;
}

TEST(ConversionOutOfMemory, GivesANewEmptyStringOrNull) {
  // 3000 units: the inline chunk, one of 1024 units (2048 bytes), one of 2048 (4096 bytes).
  const string text(3000, 'a');
  char16_t* result = reinterpret_cast<char16_t*>(1);
  int produced = -1;
  // The second chunk is refused: a new empty string.
  EXPECT_EQ(with_largest_allocation(2048, [&] { return btk_mbs_to_new_wcs_n(&result, &produced, text.c_str(), -1); }),
            BTK_E_OUT_OF_MEMORY);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(produced, 0);
  memmgr_freemem(result);
  // Nothing at all: null.
  EXPECT_EQ(with_largest_allocation(0, [&] { return btk_mbs_to_new_wcs_n(&result, &produced, text.c_str(), -1); }),
            BTK_E_OUT_OF_MEMORY);
  EXPECT_EQ(result, nullptr);
  // The chunks but not the result block: the empty string, errno ENOMEM.
  errno = 0;
  // 4096 allows every chunk but not the 3001-unit result block (6002 bytes). The runtime form
  // returns the empty string and sets errno to ENOMEM.
  char16_t* wide = with_largest_allocation(4096, [&] { return btk_mbs_to_new_wcs(text.c_str()); });
  EXPECT_EQ(errno, ENOMEM);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 0);
  memmgr_freemem(wide);
  errno = 0;
  // With nothing allowed, the allocating form returns null and sets ENOMEM.
  EXPECT_EQ(with_largest_allocation(0, [] { return btk_wcs_to_new_mbs(u"x"); }), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(ChunkChainTest, NeverWritesPastItsLastEntry) {
  // Three entries: 512 + 1024 + 2048 elements.
  for (size_t length : {3584, 3585, 5000}) {
    ChunkChain<char16_t> chain(3);
    string text(length, 'b');
    const char* src = text.c_str();
    int r = utf8_to_utf16_chain(&src, text.c_str() + text.size(), &chain);
    EXPECT_EQ(r, length <= 3584 ? 1 : UTF_STEP_NO_MEMORY) << length;
    EXPECT_EQ(chain.length(), std::min<size_t>(length, 3584));
  }
  // A character split over two chunks comes back whole.
  ChunkChain<char> chain(2);
  // In a two-entry byte chain, 511 'a' put the three-byte character on bytes 511 to 513, across
  // the first chunk's end at 512. The four-byte character follows.
  const u16string text = u16string(511, u'a') + u"\x4E2D\xD83D\xDE00";
  const char16_t* src = text.c_str();
  EXPECT_GE(utf16_to_utf8_chain(&src, text.c_str() + text.size(), &chain), 0);
  std::vector<char> copy(chain.length() + 1, 0);
  chain.CopyTo(copy.data());
  EXPECT_EQ(string(copy.data()), string(511, 'a') + "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

// --- Single characters and the codec ------------------------------------------------------------

TEST(SingleCharacters, DecodersAndCells) {
  char16_t unit = 0;
  // A null or empty source gives 0.
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, nullptr, 4), 0);
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, "", 4), 0);
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, "A", 4), 1);
  EXPECT_EQ(unit, u'A');
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, "\xE4\xB8\xAD", 3), 3);
  EXPECT_EQ(unit, 0x4E2D);
  errno = 0;
  // The four-byte character needs two units, but the output holds one, so the result is -1 with
  // E2BIG.
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, "\xF0\x9F\x98\x80", 4), -1);
  EXPECT_EQ(errno, E2BIG);
  // A null output with size 0 measures: the full 4 bytes are consumed.
  EXPECT_EQ(utf8_mbtowc16(nullptr, 0, "\xF0\x9F\x98\x80", 4), 4);
  EXPECT_EQ(utf8_mbtowc16(&unit, 1, "\xE4\xB8", 2), -1);
  EXPECT_EQ(errno, EILSEQ);
  int32_t code = 0;
  EXPECT_EQ(utf8_mbtoc32(&code, "\xF0\x9F\x98\x80", 4), 4);
  EXPECT_EQ(code, 0x1F600);
  EXPECT_EQ(utf8_mbtoc32_nul(&code, "\xC3\xA9"), 2);
  EXPECT_EQ(code, 0xE9);
  // The _nul form stops at the terminator, so the lone lead byte is incomplete.
  EXPECT_EQ(utf8_mbtoc32_nul(&code, "\xC3"), -1);  // the terminator ends the character

  char out[4];
  EXPECT_EQ(utf8_mbtowc(&unit, "\xC3\xA9", 2), 2);
  EXPECT_EQ(utf8_wctomb(out, 0x20AC), 3);
  EXPECT_EQ(string(out, 3), "\xE2\x82\xAC");
  // A surrogate value cannot be encoded alone.
  EXPECT_EQ(utf8_wctomb(out, 0xD800), -1);
  EXPECT_EQ(utf8_wctomb(nullptr, u'a'), 0);
}

TEST(Utf8Codec, RulesAndRoom) {
  char16_t units[2];
  // The highest code point needs a pair, so room 1 is short. One past it is invalid.
  EXPECT_EQ(utf8_to_utf16_char(units, 1, "\xF4\x8F\xBF\xBF", 4), UTF_STEP_SHORT);
  EXPECT_EQ(utf8_to_utf16_char(units, 2, "\xF4\x90\x80\x80", 4), UTF_STEP_INVALID);
  EXPECT_EQ(utf8_to_utf16_char(units, 2, "\xC3", 1), UTF_STEP_INVALID);
  // The _nz form rejects a zero byte inside a sequence.
  EXPECT_EQ(utf8_to_utf16_char_nz(units, 2, "\xE4\x00\xAD", 3), UTF_STEP_INVALID);
  int32_t code;
  EXPECT_EQ(utf8_to_utf32_char(&code, "\xF0\x90\x80\x80", 4), 4);
  EXPECT_EQ(code, 0x10000);
  EXPECT_EQ(utf8_to_utf32_char_nz(&code, "\xED\xA0\x80", 3), UTF_STEP_INVALID);
  char out[4];
  // U+07FF is the last two-byte value. U+0800 needs three, so room 2 is short.
  EXPECT_EQ(utf16_to_utf8_char(out, 4, u"\x07FF", 1), 2);
  EXPECT_EQ(utf16_to_utf8_char(out, 2, u"\x0800", 1), UTF_STEP_SHORT);
  EXPECT_EQ(utf16_to_utf8_char(out, 3, u"\xD83D\xDE00", 2), UTF_STEP_SHORT);
  // A pair given length 1 leaves the high unit alone, which is invalid. Low before high is invalid
  // too.
  EXPECT_EQ(utf16_to_utf8_char(out, 4, u"\xD83D\xDE00", 1), UTF_STEP_INVALID);
  EXPECT_EQ(utf16_to_utf8_char_alt(out, 4, u"\xDE00\xD83D", 2), UTF_STEP_INVALID);
  // Only 0 to 0x10FFFF, minus the surrogate range, encode. 0xFFFF needs 3 bytes, so room 2 is
  // short.
  EXPECT_EQ(codepoint_to_utf8(out, 0x10FFFF, 4), 4);
  EXPECT_EQ(codepoint_to_utf8(out, 0x110000, 4), UTF_STEP_INVALID);
  EXPECT_EQ(codepoint_to_utf8(out, 0xDFFF, 4), UTF_STEP_INVALID);
  EXPECT_EQ(codepoint_to_utf8(out, -1, 4), UTF_STEP_INVALID);
  EXPECT_EQ(codepoint_to_utf8(out, 0xFFFF, 2), UTF_STEP_SHORT);
  // Positive step counts map to BTK_OK, the short step to overflow, and the invalid step to an
  // invalid character.
  EXPECT_EQ(mbconv_status(3), BTK_OK);
  EXPECT_EQ(mbconv_status(UTF_STEP_SHORT), BTK_E_BUFFER_OVERFLOW);
  EXPECT_EQ(mbconv_status(UTF_STEP_INVALID), BTK_E_INVALID_CHARACTER);
}

// --- The selection ------------------------------------------------------------------------------

class Selection : public testing::Test {
 protected:
  // Saves the two global flags each test changes.
  void SetUp() override {
    disabled_ = uni_unicode_disabled;
    utf8_ = uni_codeset_is_utf8;
  }
  void TearDown() override {
    uni_unicode_disabled = disabled_;
    uni_codeset_is_utf8 = utf8_;
    // Restores the flags and selects again, so later tests convert through the default choice.
    select_again();
  }
  static void select_again() {
    // btk_select_converters_entry is reset to the selecting function because after one call it
    // points to btk_select_converters_done. Without the reset, a second call would not choose
    // again.
    btk_select_converters_entry = btk_select_converters;
    EXPECT_EQ(btk_select_converters_entry(), BTK_OK);
    EXPECT_EQ(btk_select_converters_entry, btk_select_converters_done);
  }
  unsigned char disabled_ = 0, utf8_ = 0;
};

TEST_F(Selection, UnicodeOffOnACodePageChoosesTheCodePageForms) {
  uni_unicode_disabled = 1;
  uni_codeset_is_utf8 = 0;
  select_again();
  // Unicode disabled on a non-UTF-8 code set: all four entry points take the code-page forms.
  EXPECT_EQ(btk_conv_wcstombs_n, cp_wcstombs_n);
  EXPECT_EQ(btk_conv_wcs_to_new_mbs_n, cp_wcs_to_new_mbs_n);
  EXPECT_EQ(btk_conv_mbstowcs_n, cp_mbstowcs_n);
  EXPECT_EQ(btk_conv_mbs_to_new_wcs_n, cp_mbs_to_new_wcs_n);
  uni_codeset_is_utf8 = 1;
  select_again();
  // A UTF-8 code set keeps the UTF-8 forms even with Unicode disabled.
  EXPECT_EQ(btk_conv_mbstowcs_n, btk_mbstowcs_n);
  uni_unicode_disabled = 0;
  uni_codeset_is_utf8 = 0;
  select_again();
  // With Unicode enabled, the UTF-8 forms are chosen whatever the code set flag says.
  EXPECT_EQ(btk_conv_wcstombs_n, btk_wcstombs_n);
  EXPECT_EQ(btk_conv_wcs_to_new_mbs_n, btk_wcs_to_new_mbs_n);
  EXPECT_EQ(btk_conv_mbs_to_new_wcs_n, btk_mbs_to_new_wcs_n);
  char16_t out[4];
  int produced;
  // The selected pointer converts UTF-8 after the choice.
  EXPECT_EQ(btk_conv_mbstowcs_n(out, 4, &produced, "\xC3\xA9", -1), BTK_OK);
  EXPECT_EQ(u16string(out), u"\x00E9");
}

}  // namespace
