// The UTF-8 <-> UTF-16 conversions where they take many characters at a time (runs of one
// character shape, a window of sixteen bytes or eight units at a time), against ICU: characters
// across every window boundary, every mix of ASCII and two-byte characters over a window, an
// invalid sequence at every position of such texts, outputs that end at every element, and
// sources and outputs that end against an inaccessible page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/guarded.h"
#include "baselib/tests/utf_reference.h"
#include "baselib/unicode/mbconv.h"

namespace {

using std::string;
using std::u16string;
using namespace utf_reference;

// The conversions of one direction, so that one check serves both.
struct FromUtf8 {
  using Text = string;
  using Out = u16string;
  static constexpr char16_t kUntouched = 0xEEEE;
  static bool icu(const Text& in, Out* out) { return icu_from_utf8(in, out); }
  static int limited(char16_t* out, int size, int* produced, const char* src, int len) {
    return btk_mbstowcs_n(out, size, produced, src, len);
  }
  static int runtime(char16_t* out, const char* src, size_t size) { return btk_mbstowcs(out, src, size); }
  static char16_t* allocating(const char* src) { return btk_mbs_to_new_wcs(src); }
};

struct FromUtf16 {
  using Text = u16string;
  using Out = string;
  static constexpr char kUntouched = '\x7F';
  static bool icu(const Text& in, Out* out) { return icu_to_utf8(in, out); }
  static int limited(char* out, int size, int* produced, const char16_t* src, int len) {
    return btk_wcstombs_n(out, size, produced, src, len);
  }
  static int runtime(char* out, const char16_t* src, size_t size) { return btk_wcstombs(out, src, size); }
  static char* allocating(const char16_t* src) { return btk_wcs_to_new_mbs(src); }
};

enum Sizes { EVERY_SIZE, SIZES_AT_THE_END };

// Converts `text` (without NUL or SOH) in the length-limited, runtime and allocating shapes and
// holds each answer to ICU's: the text before the first invalid character (all of it when the
// text is valid), cut at the last whole character that fits the output. The sources end
// against an inaccessible page, and so does each output: nothing past either is touched.
// EVERY_SIZE tries outputs of every size up to past the end, SIZES_AT_THE_END those around it.
template <typename D>
void check(const typename D::Text& text, Sizes sizes) {
  using Out = typename D::Out;
  using Unit = typename Out::value_type;
  using Source = typename D::Text::value_type;
  const size_t valid = icu_valid_length(text);
  const bool whole = valid == text.size();
  Out expected;
  ASSERT_TRUE(D::icu(text.substr(0, valid), &expected));
  const auto bounds = boundaries(expected);
  const int status = whole ? BTK_OK : BTK_E_INVALID_CHARACTER;
  const int length = static_cast<int>(text.size());

  const GuardedArray<Source> terminated(text.c_str(), text.size() + 1);
  const GuardedArray<Source> unterminated(text.data(), text.size());
  const size_t largest = expected.size() + 2;
  const std::vector<Unit> untouched(largest, D::kUntouched);
  const GuardedArray<Unit> room(untouched.data(), largest);
  ASSERT_TRUE(terminated.ok() && unterminated.ok() && room.ok());

  int produced = -1;
  EXPECT_EQ(D::limited(nullptr, 0, &produced, unterminated.data(), length), status);
  EXPECT_EQ(produced, static_cast<int>(expected.size()));

  std::vector<size_t> tried;
  if (sizes == EVERY_SIZE) {
    for (size_t size = 1; size <= largest; ++size) tried.push_back(size);
  } else {
    for (size_t size : {size_t{1}, expected.size() - 1, expected.size(), expected.size() + 1, largest})
      if (size >= 1 && size <= largest) tried.push_back(size);
  }
  for (size_t size : tried) {
    SCOPED_TRACE(testing::Message() << "output of " << size);
    Unit* out = room.data() + (largest - size);
    std::fill(out, out + size, D::kUntouched);
    const size_t fit = last_boundary_within(bounds, size - 1);
    EXPECT_EQ(D::limited(out, static_cast<int>(size), &produced, unterminated.data(), length),
              fit == expected.size() ? status : BTK_E_BUFFER_OVERFLOW);
    EXPECT_EQ(produced, static_cast<int>(fit));
    EXPECT_EQ(Out(out, fit), expected.substr(0, fit));
    EXPECT_EQ(out[fit], 0);

    // The runtime shape may fill the output; it meets the invalid character when what precedes
    // it fits.
    std::fill(out, out + size, D::kUntouched);
    const size_t all = last_boundary_within(bounds, size);
    errno = 0;
    const int answer = D::runtime(out, terminated.data(), size);
    if (!whole && all == expected.size()) {
      EXPECT_EQ(answer, -1);
      EXPECT_EQ(errno, EILSEQ);
    } else {
      EXPECT_EQ(answer, static_cast<int>(all));
    }
    EXPECT_EQ(Out(out, all), expected.substr(0, all));
    if (all < size) {
      EXPECT_EQ(out[all], 0);
    }
  }

  errno = 0;
  Unit* made = D::allocating(terminated.data());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Out(made), expected);
  EXPECT_EQ(errno, whole ? 0 : EILSEQ);
  memmgr_freemem(made);
}

void check_utf8(const string& text, Sizes sizes) {
  SCOPED_TRACE(testing::PrintToString(text));
  check<FromUtf8>(text, sizes);
}

void check_utf16(const u16string& text, Sizes sizes) {
  SCOPED_TRACE(testing::PrintToString(text));
  check<FromUtf16>(text, sizes);
}

u16string wide(const string& text) {
  u16string out;
  EXPECT_TRUE(icu_from_utf8(text, &out));
  return out;
}

// Characters of each shape, the ends of their ranges among them.
const std::vector<string> kTwoByte = {"\xC3\xA9", "\xCE\xB1", "\xC2\x80", "\xDF\xBF", "\xD0\xBF"};
const std::vector<string> kThreeByte = {"\xE4\xB8\xAD", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                        "\xEE\x80\x80", "\xEF\xBF\xBF", "\xE3\x81\xAE"};
const std::vector<string> kFourByte = {"\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF3\xA0\x80\x81"};
const std::vector<string> kLatin = {"\xC3\xA9", "a", "b", "\xC3\xBC", " ", "c"};

// An ASCII lead of `lead` bytes, then characters of `shape` in turn for about three windows,
// then `tail`: every lead from 0 to 17 puts the characters across the window boundaries at
// every offset.
string straddling(size_t lead, const std::vector<string>& shape, const string& tail) {
  string text(lead, 'a');
  for (size_t i = 0; text.size() < lead + 48; ++i) text += shape[i % shape.size()];
  return text + tail;
}

const std::vector<const std::vector<string>*> kShapes = {&kTwoByte, &kThreeByte, &kFourByte, &kLatin};
const string kTails[] = {"", "z", " tail of ASCII text", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};

TEST(UtfRuns, CharactersAcrossEveryWindowBoundary) {
  for (const auto* shape : kShapes)
    for (size_t lead = 0; lead <= 17; ++lead)
      for (const string& tail : kTails) {
        const string text = straddling(lead, *shape, tail);
        check_utf8(text, EVERY_SIZE);
        check_utf16(wide(text), EVERY_SIZE);
      }
}

// Texts long enough for the allocating shape's chunks (the first holds 512 elements), in which
// runs meet the end of a chunk at every offset.
TEST(UtfRuns, LongRunsAcrossTheChunksOfTheAllocatingShape) {
  for (const auto* shape : kShapes)
    for (size_t lead = 490; lead <= 530; ++lead) {
      string text = straddling(lead, *shape, "");
      while (text.size() < 4000) text += straddling(lead % 17, *shape, " ");
      check_utf8(text, SIZES_AT_THE_END);
      check_utf16(wide(text), SIZES_AT_THE_END);
    }
}

// Every sequence of twelve characters, each ASCII or two bytes, before ASCII: a window holds
// every arrangement of lead and continuation bytes, a two-byte character across its end among
// them.
TEST(UtfRuns, EveryMixOfAsciiAndTwoByteCharacters) {
  for (unsigned mix = 0; mix < (1u << 12); ++mix) {
    for (const char* before : {"", "x"}) {
      string text = before;
      for (int i = 0; i < 12; ++i) text += (mix >> i & 1) ? "\xC3\xA9" : "e";
      text += "-after-the-mix-";
      check_utf8(text, SIZES_AT_THE_END);
      check_utf16(wide(text), SIZES_AT_THE_END);
    }
  }
}

// The same over three shapes in UTF-16: eight units of ASCII, two-byte and three-byte
// characters in every arrangement, surrogate pairs after them.
TEST(UtfRuns, EveryMixOfOneTwoAndThreeByteUnits) {
  const char16_t units[] = {u'e', 0xE9, 0x4E2D};
  for (unsigned mix = 0; mix < 6561; ++mix) {
    u16string text;
    for (unsigned m = mix, i = 0; i < 8; ++i, m /= 3) text += units[m % 3];
    text += u"\xD83D\xDE00\xD83D\xDE01 then ASCII";
    check_utf16(text, SIZES_AT_THE_END);
  }
}

// Sequences that are no character, and characters cut short.
const string kBadUtf8[] = {
    // continuation bytes alone, bytes that lead nothing
    "\x80", "\xBF", "\xFE", "\xFF", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
    // over-long forms, surrogates, past U+10FFFF
    "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
    "\xF4\x90\x80\x80",
    // characters cut short
    "\xC3", "\xE4\xB8", "\xF0\x9F\x98"};

// An invalid sequence put at every character boundary of texts of each shape: right after an
// ASCII run, inside a run, where a window ends.
TEST(UtfRuns, AnInvalidSequenceAtEveryPosition) {
  for (const auto* shape : kShapes)
    for (size_t lead : {0, 7, 15})
      for (const string& tail : {string("z"), string("\xE4\xB8\xAD tail")}) {
        const string text = straddling(lead, *shape, tail);
        for (size_t at : boundaries(text))
          for (const string& bad : kBadUtf8) {
            const string broken = text.substr(0, at) + bad + text.substr(at);
            check_utf8(broken, at % 5 == 0 ? EVERY_SIZE : SIZES_AT_THE_END);
          }
      }
}

// Each byte of such texts replaced, by a byte of each kind: most replacements leave a lead byte
// without its continuation or a continuation byte without its lead.
TEST(UtfRuns, EveryByteReplaced) {
  for (const auto* shape : kShapes)
    for (size_t lead : {1, 14}) {
      const string text = straddling(lead, *shape, "zz");
      for (size_t at = 0; at < text.size(); ++at)
        for (int replacement : {0x41, 0x80, 0xBF, 0xC1, 0xC3, 0xE0, 0xED, 0xF0, 0xF4, 0xFF}) {
          string changed = text;
          changed[at] = static_cast<char>(replacement);
          check_utf8(changed, SIZES_AT_THE_END);
        }
    }
}

// Lone surrogates at every position of UTF-16 texts of each shape.
TEST(UtfRuns, ALoneSurrogateAtEveryPosition) {
  const u16string bad[] = {u"\xD800", u"\xDC00", u"\xDBFF", u"\xDFFF", u"\xD83D\xD83D"};
  for (const auto* shape : kShapes)
    for (size_t lead : {0, 3, 7}) {
      const u16string text = wide(straddling(lead, *shape, "z"));
      for (size_t at : boundaries(text))
        for (const u16string& surrogate : bad) {
          check_utf16(text.substr(0, at) + surrogate + text.substr(at), at % 5 == 0 ? EVERY_SIZE : SIZES_AT_THE_END);
          if (at == text.size()) continue;
          // A high surrogate whose low one is replaced.
          u16string changed = text;
          changed[at] = surrogate[0];
          check_utf16(changed, SIZES_AT_THE_END);
        }
    }
}

}  // namespace
