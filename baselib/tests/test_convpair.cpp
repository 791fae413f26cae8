// Encoding-to-encoding conversion of narrow strings: the substitution modes, raw-byte runs,
// outputs of every size (never written past, always terminated, cut at whole characters),
// measuring, and mode 63 against Python's encode(..., errors='replace').
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "baselib/base/btkstatus.h"
#include "baselib/tests/python3.h"
#include "baselib/unicode/convpair.h"
#include "baselib/unicode/uni_tables.h"

namespace {

using std::string;

// Encoding ids passed as target_id and source_id; the Python test pairs CP1252 and SJIS with
// Python's cp1252 and shift_jis codecs.
constexpr int ISO_8859_1 = 11;
constexpr int CP1252 = 37;
constexpr int SJIS = 47;

class ConvPair : public testing::Test {
 protected:
  // Runs before every test, ahead of any conversion call in it.
  void SetUp() override { btk_unicode_init_cell(); }
};

// status is the call's return value and lost is what the call left in the error flag. text holds
// the produced bytes, or when measuring, one '.' per counted byte so only its size matters.
struct Result {
  int status;
  string text;
  int lost;
};

// UTF-8 `src` to `target` in `mode`, into an output of exactly `size` bytes (0: measure).
Result utf8_to(int target, const string& src, int mode, int size = 256) {
  int lost = -1;
  btkUtf8ConvPair pair;
  // The conversion writes through this pointer; the tests expect 1 after an unmappable character
  // and 0 when everything mapped.
  pair.ctx.error_flag = &lost;
  pair.ctx.encoding_id = target;
  pair.mode = mode;
  pair.target_id = target;
  lost = 0;
  int produced = -1;
  // Size 0 means measure: a null output with size 0, so only produced and the status carry
  // information.
  if (size == 0) {
    int status = btk_utf8_to_encoding(nullptr, 0, &produced, src.c_str(), -1, &pair);
    return {status, string(static_cast<size_t>(produced), '.'), lost};
  }
  auto out = std::make_unique<char[]>(static_cast<size_t>(size));
  int status = btk_utf8_to_encoding(out.get(), size, &produced, src.c_str(), -1, &pair);
  // The byte right after the produced ones must be the terminator, so produced never counts it and
  // every output, even a cut one, ends in a terminated string.
  EXPECT_EQ(out[static_cast<size_t>(produced)], 0);
  return {status, string(out.get(), static_cast<size_t>(produced)), lost};
}

// Does the same as utf8_to through the general pair with an explicit source_id; tests pass
// UNI_ENC_UTF8 as the source so both entry points must agree byte for byte.
Result encoding_to(int target, int source, const string& src, int mode, int size = 256) {
  int lost = 0;
  btkConvPair pair;
  pair.ctx.error_flag = &lost;
  pair.ctx.encoding_id = target;
  pair.mode = mode;
  pair.target_id = target;
  pair.source_id = source;
  int produced = -1;
  if (size == 0) {
    int status = btk_encoding_to_encoding(nullptr, 0, &produced, src.c_str(), -1, &pair);
    return {status, string(static_cast<size_t>(produced), '.'), lost};
  }
  auto out = std::make_unique<char[]>(static_cast<size_t>(size));
  int status = btk_encoding_to_encoding(out.get(), size, &produced, src.c_str(), -1, &pair);
  EXPECT_EQ(out[static_cast<size_t>(produced)], 0);
  return {status, string(out.get(), static_cast<size_t>(produced)), lost};
}

// Modes are passed as plain ints; the expected bytes show how each one treats U+4E2D, which CP1252
// cannot hold. Mode 63 writes '?' (code 63), 0x17F writes the single byte 0x7F, and mode 0 stops
// with BTK_E_INVALID_CHARACTER but keeps the "a" already written.
TEST_F(ConvPair, SubstitutionModes) {
  const string text = "a\xE4\xB8\xAD" "b";  // a, U+4E2D, b
  struct Case {
    int mode;
    int status;
    string bytes;
  } cases[] = {
      {63, BTK_OK, "a?b"},
      {-2, BTK_OK, "a\x01o\x02" "b"},
      {-1, BTK_OK, "a=%%%IGC%=b"},
      {0, BTK_E_INVALID_CHARACTER, "a"},
      {0x17F, BTK_OK, "a\x7F" "b"},
  };
  // Each mode goes through both entry points, and lost must be 1 every time, including mode 0
  // where the call fails.
  for (const Case& c : cases) {
    Result r = utf8_to(CP1252, text, c.mode);
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_EQ(r.text, c.bytes) << c.mode;
    EXPECT_EQ(r.lost, 1) << c.mode;
    Result e = encoding_to(CP1252, UNI_ENC_UTF8, text, c.mode);
    EXPECT_EQ(e.status, c.status) << c.mode;
    EXPECT_EQ(e.text, c.bytes) << c.mode;
    EXPECT_EQ(e.lost, 1) << c.mode;
  }
  // Nothing lost: the flag stays 0.
  Result r = utf8_to(CP1252, "Gr\xC3\xBC\xC3\x9F", 0);
  EXPECT_EQ(r.status, BTK_OK);
  EXPECT_EQ(r.text, "Gr\xFC\xDF");
  EXPECT_EQ(r.lost, 0);
}

// Even with ISO_8859_1 as the target, U+20AC comes out as 0x80 and is not counted as lost.
TEST_F(ConvPair, EuroByteOfTheContextsRow) {
  Result r = utf8_to(ISO_8859_1, "\xE2\x82\xAC", 0);
  EXPECT_EQ(r.status, BTK_OK);
  EXPECT_EQ(r.text, "\x80");
  EXPECT_EQ(r.lost, 0);
}

TEST_F(ConvPair, RunsAreCopiedAndInvalidTextStops) {
  // The run between 0x01 and 0x02 is copied as it stands, although 0x81 0x9F is not valid UTF-8.
  Result r = utf8_to(CP1252, "\xC3\xA9\x01\x81\x9F\x02x", 63);
  EXPECT_EQ(r.status, BTK_OK);
  EXPECT_EQ(r.text, "\xE9\x01\x81\x9F\x02x");
  // Malformed UTF-8 ("\xC3(") stops the conversion even in mode 63; substitution only covers
  // unmappable characters, and the text before the bad sequence is kept.
  Result bad = utf8_to(CP1252, "ab\xC3\xA9\xC3(z", 63);
  EXPECT_EQ(bad.status, BTK_E_INVALID_CHARACTER);
  EXPECT_EQ(bad.text, "ab\xE9");
  // Runs pass through unchanged in the other direction too, from SJIS to UTF-8.
  Result sjis = encoding_to(UNI_ENC_UTF8, SJIS, "\x93\xFA\x96\x7B" "a\x01\x81\x02", 0);
  EXPECT_EQ(sjis.status, BTK_OK);
  EXPECT_EQ(sjis.text, "\xE6\x97\xA5\xE6\x9C\xAC" "a\x01\x81\x02");
}

TEST_F(ConvPair, SmallOutputsKeepRoomForTheTerminator) {
  // Three bytes of room hold "ab" plus the terminator, so "abc" overflows.
  Result r = utf8_to(CP1252, "abc", 63, 3);
  EXPECT_EQ(r.status, BTK_E_BUFFER_OVERFLOW);
  EXPECT_EQ(r.text, "ab");
  char out[4];
  int produced = -1;
  EXPECT_EQ(btk_narrow_copy(out, 3, &produced, "abc", -1), BTK_E_BUFFER_OVERFLOW);
  EXPECT_STREQ(out, "ab");
  // A real output with size 0 has no room for the terminator and is rejected; only a null output
  // may have size 0.
  EXPECT_EQ(btk_narrow_copy(out, 0, &produced, "abc", -1), BTK_E_BAD_ARGUMENT);
  // A length of 4 limits the source, so only "abcd" is measured.
  EXPECT_EQ(btk_narrow_copy(nullptr, 0, &produced, "abcdef", 4), BTK_OK);
  EXPECT_EQ(produced, 4);
  EXPECT_EQ(btk_narrow_copy(out, 4, &produced, "", -1), BTK_OK);
  EXPECT_EQ(produced, 0);
  // Every output size: a terminated prefix of the whole text, cut at a whole character, the
  // measured length when everything fit.
  const string texts[] = {"x\xE6\x97\xA5y\xE6\x9C\xAC\x01\x81\x82\x83\x84\x02z\xC3\xA9\xE4\xB8\xAD", "\x01 \x02\xC3\xA9"};
  for (const string& text : texts) {
    for (int mode : {63, -1, -2}) {
      Result whole = utf8_to(SJIS, text, mode, 512);
      ASSERT_EQ(whole.status, BTK_OK);
      EXPECT_EQ(utf8_to(SJIS, text, mode, 0).text.size(), whole.text.size());
      // Sizes run up to one past the whole length, the first size where the text and its
      // terminator both fit. For example, a 3-byte result overflows at sizes 1 to 3 and succeeds
      // at 4.
      for (int size = 1; size <= static_cast<int>(whole.text.size()) + 1; ++size) {
        Result part = utf8_to(SJIS, text, mode, size);
        // The terminator always takes one byte, so a part is at most size - 1 bytes.
        ASSERT_LT(static_cast<int>(part.text.size()), size);
        if (static_cast<int>(whole.text.size()) < size) {
          EXPECT_EQ(part.status, BTK_OK);
          EXPECT_EQ(part.text, whole.text);
        } else {
          EXPECT_EQ(part.status, BTK_E_BUFFER_OVERFLOW) << size;
        }
        Result via = encoding_to(SJIS, UNI_ENC_UTF8, text, mode, size);
        EXPECT_EQ(via.text, part.text) << size;
        EXPECT_EQ(via.status, part.status) << size;
      }
    }
  }
}

// A full output keeps every whole character that fits before the terminator.
TEST_F(ConvPair, AFullOutputKeepsEveryWholeCharacter) {
  struct Case {
    int target;
    string src;  // UTF-8
    int mode, size;
    string text;
  };
  const string e3 = "\xC3\xA9\xC3\xA9\xC3\xA9";                           // e acute three times
  const string nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";         // three kanji
  // Each SJIS kanji is 2 bytes: size 5 holds two kanji plus the terminator, while sizes 4 and 3
  // hold only one. In mode -2 the 3-byte substitute fits at size 4 but not at size 3. In mode -1,
  // 0xE9 plus the 9-byte substitute would need 11 bytes, so only 0xE9 fits in 10.
  const Case cases[] = {
      {CP1252, e3, 63, 3, "\xE9\xE9"},
      {CP1252, e3, 63, 2, "\xE9"},
      {SJIS, nihongo, 63, 5, "\x93\xFA\x96\x7B"},
      {SJIS, nihongo, 63, 4, "\x93\xFA"},
      {SJIS, nihongo, 63, 3, "\x93\xFA"},
      {SJIS, "a" + nihongo, 63, 4, "a\x93\xFA"},
      {CP1252, "\xE4\xB8\xAD\xC3\xA9", -2, 4, "\x01o\x02"},
      {CP1252, "\xE4\xB8\xAD\xC3\xA9", -2, 3, ""},
      {CP1252, "\xC3\xA9\xE4\xB8\xAD", -1, 10, "\xE9"},
  };
  for (const Case& c : cases) {
    Result r = utf8_to(c.target, c.src, c.mode, c.size);
    EXPECT_EQ(r.status, BTK_E_BUFFER_OVERFLOW) << c.size;
    EXPECT_EQ(r.text, c.text) << c.size;
    Result via = encoding_to(c.target, UNI_ENC_UTF8, c.src, c.mode, c.size);
    EXPECT_EQ(via.text, c.text) << c.size;
  }
}

TEST_F(ConvPair, MbsConvertToTheRuntimeCodePage) {
  int lost = -1, produced = -1;
  char out[64];
  EXPECT_EQ(btk_mbs_convert(out, sizeof out, &produced, "plain", -1, 63, &lost), BTK_OK);
  EXPECT_STREQ(out, "plain");
  EXPECT_EQ(lost, 0);
  // The remaining checks need a non-UTF-8 runtime code page with Unicode enabled; otherwise only
  // the ASCII case is checked.
  if (!btk_unicode_enabled() || uni_codeset_is_utf8) return;
  EXPECT_EQ(btk_mbs_convert(out, sizeof out, &produced, "a\xE4\xB8\xAD", -1, 63, &lost), BTK_OK);
  EXPECT_STREQ(out, "a?");
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(btk_mbs_convert(out, sizeof out, &produced, "a\xE4\xB8\xAD", -1, -2, &lost), BTK_OK);
  EXPECT_STREQ(out, "a\x01o\x02");
}

// Python's encoding of UTF-8 `text` in `codec` with errors="replace"; "" without python3.
string python_replace(const string& text, const string& codec) {
  return from_hex(python3_output(
      "import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode(\"utf-8\")"
      ".encode(sys.argv[2], errors=\"replace\").hex())",
      to_hex(text) + " " + codec));
}

TEST_F(ConvPair, ReplacementModeAgreesWithPython) {
  // Makes sure python3 runs at all, so a later empty result points to the codec rather than the
  // interpreter.
  ASSERT_EQ(python_replace("a", "cp1252"), "a") << "python3 does not run";
  struct Sample {
    int id;
    const char* codec;
    const char* text;
  } samples[] = {
      {CP1252, "cp1252", "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xC5\x93 \xD0\x96"},
      {36, "cp1251", "\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA9 \xE4\xB8\xAD"},
      {SJIS, "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xF0\x9F\x98\x80 \xE3\x81\x82"},
      {12, "iso8859_2", "\xC5\x82\xC3\xB3" "d\xC5\xBA \xE4\xB8\xAD \xC3\xA6"},
      {55, "koi8_r", "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD"},
  };
  for (const Sample& s : samples) {
    string expected = python_replace(s.text, s.codec);
    // An empty result means Python could not encode with this codec, which is a failure here.
    ASSERT_FALSE(expected.empty()) << s.codec;
    Result r = utf8_to(s.id, s.text, 63, 512);
    EXPECT_EQ(r.status, BTK_OK) << s.codec;
    EXPECT_EQ(r.text, expected) << s.codec;
  }
  // The runtime code page through btk_mbs_convert, when Python knows it.
  const char* name = uni_encoding_table[0].name;
  if (!btk_unicode_enabled() || uni_codeset_is_utf8 || name == nullptr) return;
  // Python names Windows pages "cpNNNN", so a "windows-1251" entry becomes "cp1251"; any other
  // name is passed unchanged.
  string codec = std::strncmp(name, "windows-", 8) == 0 ? string("cp") + (name + 8) : string(name);
  const char* text = "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80y";
  string expected = python_replace(text, codec);
  // Skipped when Python does not know the runtime page's name.
  if (expected.empty()) return;
  char out[64];
  int produced = 0, lost = 0;
  EXPECT_EQ(btk_mbs_convert(out, sizeof out, &produced, text, -1, 63, &lost), BTK_OK);
  EXPECT_EQ(string(out, static_cast<size_t>(produced)), expected) << name;
}

TEST_F(ConvPair, BadIdsAreBadArguments) {
  // Each of these ids is rejected before any conversion, and the output is still left as an empty
  // terminated string.
  for (int id : {-3, 56, 9999}) {
    btkConvPair pair;
    pair.target_id = id;
    pair.source_id = UNI_ENC_UTF8;
    char out[8];
    int produced = -1;
    EXPECT_EQ(btk_encoding_to_encoding(out, 8, &produced, "abc", -1, &pair), BTK_E_BAD_ARGUMENT) << id;
    EXPECT_STREQ(out, "");
  }
}

}  // namespace
