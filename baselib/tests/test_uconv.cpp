// The streaming converter: escapes, euro bytes and raw-byte runs in both directions, text cut
// into pieces anywhere (and outputs of every size) reading as the whole text does, every
// encoding row against ICU's own converters, byte-order marks against Python's codecs, the
// converter cache and the C interface.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/tests/child.h"
#include "baselib/tests/python3.h"
#include "baselib/tests/uconv_reference.h"
#include "baselib/unicode/uni_init.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"

namespace {

using std::string;
using std::u16string;

constexpr int ISO_8859_1 = 11;
constexpr int ISO_8859_5 = 15;
constexpr int CP874 = 30;
constexpr int CP1252 = 37;
constexpr int SJIS = 47;
constexpr int KOI8R = 55;

class Uconv : public testing::Test {
 protected:
  void SetUp() override { btk_unicode_init_cell(); }
};

struct Handle {
  btkUConverter* cnv = nullptr;
  Handle(int id, bool escape) { EXPECT_EQ(btk_uconv_open(&cnv, id, escape), BTK_OK) << id; }
  ~Handle() { btk_uconv_release(&cnv); }
};

// Reads `bytes` cut at `cut` (none when cut is npos), writing into outputs of `out_size` units;
// the last piece flushes. The statuses other than 0 and 68 go to *error.
u16string read_pieces(btkUConverter* cnv, const string& bytes, size_t cut, size_t out_size, int* error,
                      std::vector<int32_t>* offsets = nullptr) {
  u16string text;
  std::vector<size_t> ends;
  if (cut != string::npos) ends.push_back(cut);
  ends.push_back(bytes.size());
  size_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const char* p = bytes.data() + start;
    const char* end = bytes.data() + ends[i];
    bool flush = i + 1 == ends.size();
    for (int rounds = 0;; ++rounds) {
      std::vector<char16_t> out(out_size);
      std::vector<int32_t> offs(out_size);
      char16_t* o = out.data();
      int r = btk_uconv_to_unicode(cnv, &o, out.data() + out_size, &p, end, offsets ? offs.data() : nullptr, flush);
      text.append(out.data(), o);
      if (offsets) offsets->insert(offsets->end(), offs.begin(), offs.begin() + (o - out.data()));
      if (r != BTK_OK && r != BTK_E_BUFFER_OVERFLOW) *error = r;
      if (r != BTK_E_BUFFER_OVERFLOW && p == end) break;
      if (rounds > 100000) {
        ADD_FAILURE() << "no progress";
        return text;
      }
    }
    start = ends[i];
  }
  return text;
}

u16string read_all(int id, const string& bytes) {
  Handle h(id, false);
  int error = 0;
  u16string text = read_pieces(h.cnv, bytes, string::npos, bytes.size() * 2 + 64, &error);
  EXPECT_EQ(error, 0);
  return text;
}

string write_pieces(btkUConverter* cnv, const u16string& text, size_t cut, size_t out_size, int* error) {
  string bytes;
  std::vector<size_t> ends;
  if (cut != string::npos) ends.push_back(cut);
  ends.push_back(text.size());
  size_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const char16_t* p = text.data() + start;
    const char16_t* end = text.data() + ends[i];
    bool flush = i + 1 == ends.size();
    for (int rounds = 0;; ++rounds) {
      std::vector<char> out(out_size);
      char* o = out.data();
      int r = btk_uconv_from_unicode(cnv, &o, out.data() + out_size, &p, end, flush);
      bytes.append(out.data(), o);
      if (r != BTK_OK && r != BTK_E_BUFFER_OVERFLOW) *error = r;
      if (r != BTK_E_BUFFER_OVERFLOW && p == end) break;
      if (rounds > 100000) {
        ADD_FAILURE() << "no progress";
        return bytes;
      }
    }
    start = ends[i];
  }
  return bytes;
}

string write_all(int id, bool escape, const u16string& text) {
  Handle h(id, escape);
  int error = 0;
  string bytes = write_pieces(h.cnv, text, string::npos, text.size() * 12 + 64, &error);
  EXPECT_EQ(error, 0);
  return bytes;
}

TEST_F(Uconv, EscapesAreWrittenAndReadBack) {
  EXPECT_EQ(write_all(ISO_8859_1, true, u"a\u4E2Db"), "a=%%%IGC%=b");
  EXPECT_EQ(read_all(ISO_8859_1, "=%%%IGC%="), u"\u4E2D");
  // Without the escape flag the character becomes 0x1A.
  EXPECT_EQ(write_all(ISO_8859_1, false, u"a\u4E2Db"), "a\x1A" "b");
  // A character outside the BMP is escaped as its two surrogates.
  string escaped = write_all(ISO_8859_1, true, u"x\U0001F600y");
  EXPECT_EQ(escaped.size(), 2u + 4 + 6 + 2);
  EXPECT_EQ(read_all(ISO_8859_1, escaped), u"x\U0001F600y");
  // Every BMP unit that Latin-1 lacks comes back from its escape, through a multibyte page too.
  for (char16_t u : {u'\u0100', u'\u07FF', u'\u3042', u'\uABCD', u'\uFFFD', u'\uFFFF'}) {
    u16string one(1, u);
    EXPECT_EQ(read_all(ISO_8859_1, write_all(ISO_8859_1, true, one)), one) << int(u);
  }
  EXPECT_EQ(read_all(SJIS, write_all(SJIS, true, u"\u00E9\u65E5")), u"\u00E9\u65E5");
}

TEST_F(Uconv, LoneSurrogatesWrittenWithEscapesAreEscaped) {
  string low = write_all(ISO_8859_1, true, u16string(1, char16_t(0xDC00)) + u"z");
  EXPECT_EQ(low, "=%%%r--%=z");
  EXPECT_EQ(read_all(ISO_8859_1, low), u16string(1, char16_t(0xDC00)) + u"z");
  // A high surrogate without its low one reads back as U+FFFD.
  string high = write_all(ISO_8859_1, true, u16string(1, char16_t(0xD800)) + u"z");
  EXPECT_EQ(high, "=%%%q--%=z");
  EXPECT_EQ(read_all(ISO_8859_1, high), u"\uFFFDz");
  string last = write_all(ISO_8859_1, true, u16string(1, char16_t(0xD800)));
  EXPECT_EQ(last, "=%%%q--%=");
}

TEST_F(Uconv, EscapeReaderCases) {
  struct Case {
    const char* bytes;
    u16string text;
  } cases[] = {
      {"=%%%!", u"=%%%!"},
      {"=%%%%=", u"=%%%%="},
      {"=%%%IGC%", u"=%%%IGC%"},
      {"=%%%IGC%x", u"=%%%IGC%x"},
      {"=%%%IgC%=", u"=%%%IgC%="},  // 'g' has value 42: only the first of a triple may
      {"==%%%IGC%=", u"=\u4E2D"},
      {"=%%%IGC=%%%IGC%=", u"=%%%IGC\u4E2D"},
      // High then low gives the pair; high then a non-surrogate gives U+FFFD for the latter.
      {"=%%%q--r--%=", u"\U00010000"},
      {"=%%%q--0--%=", u"\uFFFD\uFFFD"},
      {"=%%%q--q--r--%=", u"\uFFFD\U00010000"},
      // A high surrogate held at the end of an escape does not join the next escape.
      {"=%%%q--%==%%%r--%=", u"\uFFFD\xDC00"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(ISO_8859_1, c.bytes), c.text) << c.bytes;
  // 24 triples are read, 25 are not an escape.
  string ok = "=%%%", too_long = "=%%%";
  for (int i = 0; i < 24; ++i) ok += "-1-";
  too_long = ok + "-1-%=";
  ok += "%=";
  EXPECT_EQ(read_all(ISO_8859_1, ok), u16string(24, u'@'));
  u16string expected;
  for (char ch : too_long) expected += char16_t(ch);
  EXPECT_EQ(read_all(ISO_8859_1, too_long), expected);
}

TEST_F(Uconv, EuroBytes) {
  EXPECT_EQ(read_all(ISO_8859_1, "\x41\xA4\x80"), u"A\u20AC\u20AC");
  EXPECT_EQ(read_all(CP1252, "\x80\xA4"), u"\u20AC\u20AC");
  EXPECT_EQ(read_all(17, "\x80\xA4"), u"\u20AC\u20AC");  // ISO-8859-7: its C1 byte and its own euro
  // 0xA4 is the euro only where it is the currency sign.
  EXPECT_EQ(read_all(CP874, "\xA4"), u"\u0E04");
  EXPECT_EQ(read_all(ISO_8859_5, "\xA4"), u"\u0404");
  EXPECT_EQ(read_all(KOI8R, "\xA4\x80"), u"\u2553\u2500");
  EXPECT_EQ(read_all(UNI_ENC_UTF8, "\xC2\xA4"), u"\u00A4");
  // Writing the euro to an encoding that lacks it gives the row's euro byte.
  EXPECT_EQ(write_all(ISO_8859_1, true, u"\u20AC"), "\x80");
  EXPECT_EQ(write_all(ISO_8859_1, false, u"\u20AC"), "\x80");
}

TEST_F(Uconv, RawByteRunsPassThrough) {
  const string run = "\x01\x81\x9F ab\x02";
  u16string units = u"\x01\x81\x9F ab\x02";
  EXPECT_EQ(read_all(ISO_8859_1, "x" + run + "y"), u"x" + units + u"y");
  EXPECT_EQ(read_all(SJIS, run), units);
  EXPECT_EQ(write_all(ISO_8859_1, false, units), run);
  EXPECT_EQ(write_all(UNI_ENC_UTF8, false, u"\u00E9" + units), "\xC3\xA9" + run);
  // A SOH that opens no run is an ordinary character.
  EXPECT_EQ(read_all(ISO_8859_1, "\x01\x10\x02"), u"\x01\x10\x02");
  EXPECT_EQ(read_all(ISO_8859_1, "\x01" "abc"), u"\x01" "abc");
  EXPECT_EQ(write_all(ISO_8859_1, false, u"\x01\x10\x02"), "\x01\x10\x02");
}

TEST_F(Uconv, EscapeCutByAPieceIsHeld) {
  Handle h(ISO_8859_1, false);
  char16_t out[16];
  char16_t* o = out;
  const char* first = "ab=%%";
  const char* p = first;
  EXPECT_EQ(btk_uconv_to_unicode(h.cnv, &o, out + 16, &p, first + 5, nullptr, 0), BTK_OK);
  EXPECT_EQ(u16string(out, o), u"ab");
  EXPECT_EQ(btk_uconv_pending_bytes(h.cnv), 3);
  const char* second = "%IGC%=";
  p = second;
  EXPECT_EQ(btk_uconv_to_unicode(h.cnv, &o, out + 16, &p, second + 6, nullptr, 1), BTK_OK);
  EXPECT_EQ(u16string(out, o), u"ab\u4E2D");
  EXPECT_EQ(btk_uconv_pending_bytes(h.cnv), 0);
}

// What a writer holds between pieces: the units of an undecided raw-byte run (held by the
// converter itself) or a high surrogate whose partner has not come (held by ICU). The next piece
// takes them, and a flush leaves nothing held.
TEST_F(Uconv, PendingUnitsCountWhatTheWriterHolds) {
  struct Case {
    int id;
    u16string first, second;
    int held;
    string bytes;
  } cases[] = {
      {ISO_8859_1, u"ab\x01\x81", u"\x9F\x02z", 2, "ab\x01\x81\x9F\x02z"},
      {ISO_8859_1, u"ab", u"c", 0, "abc"},
      {SJIS, u"a\xD83D", u"\xDE00" "b", 1, "a\x1A" "b"},
      {KOI8R, u"\x0416\xD800", u"", 1, "\xF6\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Handle h(c.id, false);
    char out[64];
    char* o = out;
    const char16_t* p = c.first.data();
    ASSERT_EQ(btk_uconv_from_unicode(h.cnv, &o, out + sizeof out, &p, p + c.first.size(), 0), BTK_OK);
    EXPECT_EQ(p, c.first.data() + c.first.size());
    EXPECT_EQ(btk_uconv_pending_units(h.cnv), c.held);
    EXPECT_EQ(btk_uconv_pending_bytes(h.cnv), 0);
    p = c.second.data();
    ASSERT_EQ(btk_uconv_from_unicode(h.cnv, &o, out + sizeof out, &p, p + c.second.size(), 1), BTK_OK);
    EXPECT_EQ(string(out, o), c.bytes);
    EXPECT_EQ(btk_uconv_pending_units(h.cnv), 0);
  }
  // A reset drops what was held; a null converter holds nothing.
  Handle h(ISO_8859_1, false);
  char out[8];
  char* o = out;
  const u16string run = u"\x01\x81";
  const char16_t* p = run.data();
  ASSERT_EQ(btk_uconv_from_unicode(h.cnv, &o, out + sizeof out, &p, p + run.size(), 0), BTK_OK);
  EXPECT_EQ(btk_uconv_pending_units(h.cnv), 2);
  EXPECT_EQ(btk_uconv_reset(h.cnv), BTK_OK);
  EXPECT_EQ(btk_uconv_pending_units(h.cnv), 0);
  EXPECT_EQ(btk_uconv_pending_units(nullptr), 0);
}

// Each input read whole, and cut at every position with every output size, gives one text.
TEST_F(Uconv, PiecesAndOutputSizesNeverChangeTheText) {
  struct Case {
    int id;
    string bytes;
  } cases[] = {
      {ISO_8859_1, "a\xA4=%%%IGC%=b\x01\x81 c\x02\x80=%%%!=x"},
      {ISO_8859_1, "=%%%q--r--%=\x01\x01\x81\x02=%%%IGC=%%%IGC%="},
      {ISO_8859_1, "\x01\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x02"},
      {SJIS, "\x93\xFA\x96\x7B=%%%IGC%=\x82\xA0\x01\x81\x02\x82\x3D\x83"},
      {SJIS, "\x88\x9F\x01\x90\x02\x88"},
      {CP1252, "\x80\xA4\x81\x9D=%%%A\xFFx%=\x01\x02"},
      {UNI_ENC_UTF8, "\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\x28\xED\xA0\x80="},
      {2, string("a\0\x3D\xD8\x00\xDE\x00\xD8", 8)},
  };
  for (const Case& c : cases) {
    Handle whole_h(c.id, false);
    int error = 0;
    std::vector<int32_t> whole_offsets;
    u16string whole = read_pieces(whole_h.cnv, c.bytes, string::npos, 256, &error, &whole_offsets);
    EXPECT_EQ(error, 0);
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      for (size_t size = 1; size <= whole.size() + 1; ++size) {
        Handle h(c.id, false);
        int e = 0;
        std::vector<int32_t> offsets;
        u16string pieces = read_pieces(h.cnv, c.bytes, cut, size, &e, &offsets);
        ASSERT_EQ(pieces, whole) << "id " << c.id << " cut " << cut << " size " << size;
        ASSERT_EQ(offsets.size(), pieces.size());
        // One call for the whole input: the offsets are the whole reading's.
        if (cut == 0 && size > whole.size()) {
          EXPECT_EQ(offsets, whole_offsets);
        }
      }
    }
  }
}

TEST_F(Uconv, WritingInPiecesNeverChangesTheBytes) {
  u16string texts[] = {
      u"a\u4E2D\x01\x81 \x02\u20AC\U0001F600\x01z" + u16string(1, char16_t(0xD800)) + u"q",
      u"\x01\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x02\x01",
  };
  for (int id : {ISO_8859_1, SJIS, UNI_ENC_UTF8}) {
    for (const u16string& text : texts) {
      Handle whole_h(id, true);
      int error = 0;
      string whole = write_pieces(whole_h.cnv, text, string::npos, 512, &error);
      EXPECT_EQ(error, 0);
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (size_t size = 1; size <= whole.size() + 1; size += (size < 16 ? 1 : 7)) {
          Handle h(id, true);
          int e = 0;
          ASSERT_EQ(write_pieces(h.cnv, text, cut, size, &e), whole) << id << " cut " << cut << " size " << size;
        }
      }
    }
  }
}

// `text` written by ICU's converter `name` alone, each lone surrogate replaced by `sub`.
string icu_write(const char* name, const string& sub, const u16string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  ucnv_setSubstChars(cnv, sub.data(), static_cast<int8_t>(sub.size()), &err);
  string bytes(text.size() * 4 + 4, '\0');
  const int32_t n = ucnv_fromUChars(cnv, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &err);
  ucnv_close(cnv);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

// UTF-8 and UTF-16LE written in two pieces into outputs of any size (odd ones too), from random
// text of ASCII, characters of two, three and four bytes and lone surrogates (long enough for
// many characters at a time): ICU's own conversion of the whole text, each lone surrogate
// replaced by the encoding's substitute.
TEST_F(Uconv, WritingUtf8AndUtf16LeInPiecesIsIcusConversion) {
  const u16string pieces[] = {u"a", u"word ", u"\u00E9", u"\u03BB\u03CC", u"\u4E2D\u6587", u"\U0001F600",
                              u"\uFFFD", u"\uFFFF", u"\u07FF\u0800", u16string(1, char16_t(0xD800)),
                              u16string(1, char16_t(0xDC00))};
  struct Encoding {
    int id;
    const char* name;
    string sub;
  };
  const Encoding encodings[] = {{UNI_ENC_UTF8, "UTF-8", "\x1A"}, {UNI_ENC_UTF16LE, "UTF-16LE", "\xFD\xFF"}};
  std::mt19937 rng(29);
  for (const Encoding& encoding : encodings) {
    for (int round = 0; round < 3000; ++round) {
      u16string text;
      for (unsigned k = rng() % 40; k > 0; --k) text += pieces[rng() % 9 == 0 ? 9 + rng() % 2 : rng() % 9];
      const string expected = icu_write(encoding.name, encoding.sub, text);
      const size_t cut = rng() % (text.size() + 1);
      const size_t size = rng() % 3 == 0 ? expected.size() + 1 : 1 + rng() % 40;
      Handle h(encoding.id, false);
      int e = 0;
      ASSERT_EQ(write_pieces(h.cnv, text, cut, size, &e), expected)
          << encoding.name << " round " << round << " cut " << cut << " size " << size;
      EXPECT_EQ(e, 0);
    }
  }
}

TEST_F(Uconv, OffsetsCountFromTheCallsInput) {
  Handle h(ISO_8859_1, false);
  string bytes = "a\x80=%%%IGC%=\x01x\x02" "b";
  int error = 0;
  std::vector<int32_t> offsets;
  u16string text = read_pieces(h.cnv, bytes, string::npos, 64, &error, &offsets);
  EXPECT_EQ(text, u"a\u20AC\u4E2D\x01x\x02" "b");
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 2, 11, 11, 11, 14}));
  // Bytes that read as no character are widened one unit each, each at its own byte; into an
  // output of one unit too.
  for (size_t room : {size_t{1}, size_t{64}}) {
    Handle utf8(UNI_ENC_UTF8, false);
    offsets.clear();
    EXPECT_EQ(read_pieces(utf8.cnv, "a\xE4\xB8" "b\xF0\x9F\x98", string::npos, room, &error, &offsets),
              u"a\u00E4\u00B8b\u00F0\u009F\u0098");
    if (room > 1) {
      EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    }
  }
}

// Every round-trip character of every encoding row: ICU's bytes for it read back as it, and
// the character written gives ICU's bytes. Characters whose bytes this converter reads itself
// (euro bytes, SOH, '=') are left out; so are the few ASCII controls that ICU's IBM tables
// move around.
TEST_F(Uconv, EveryRowAgreesWithIcu) {
  for (int id = 0; id < UNI_ENCODING_COUNT; ++id) {
    const char* name = uni_encoding_table[id].name;
    if (name == nullptr) continue;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(name, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << name;
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(icu, set, UCNV_ROUNDTRIP_SET, &err);
    u16string text;
    string bytes;
    const uint8_t euro = uni_encoding_table[id].euro_byte;
    int32_t count = uset_size(set);
    for (int32_t i = 0; i < count; i += (count > 3000 ? 7 : 1)) {
      UChar32 c = uset_charAt(set, i);
      if (c == 1 || c == '=' || c == 0) continue;
      char16_t units[2];
      int n = c > 0xFFFF ? 2 : 1;
      if (n == 2) {
        units[0] = char16_t(0xD7C0 + (c >> 10));
        units[1] = char16_t(0xDC00 | (c & 0x3FF));
      } else {
        units[0] = char16_t(c);
      }
      char b[16];
      UErrorCode e = U_ZERO_ERROR;
      int len = ucnv_fromUChars(icu, b, sizeof b, reinterpret_cast<UChar*>(units), n, &e);
      if (U_FAILURE(e) || len <= 0) continue;
      bool special = false;
      for (int k = 0; k < len; ++k) {
        uint8_t v = uint8_t(b[k]);
        special |= (euro != 0 && v == euro) || v == 0xA4 || v == 0x01 || v == '=';
      }
      if (special && (id == 0 || id > 5)) continue;
      // ASCII is written as it stands, as the Windows code pages have it; a few of ICU's IBM
      // tables move three controls (0x1A, 0x1C, 0x7F) around.
      if (c < 0x80 && (len != 1 || uint8_t(b[0]) != c)) continue;
      text.append(units, n);
      bytes.append(b, len);
    }
    uset_close(set);
    ucnv_close(icu);
    EXPECT_EQ(read_all(id, bytes), text) << name;
    EXPECT_EQ(write_all(id, false, text), bytes) << name;
  }
}

// Every character (those beyond the BMP sampled), written to every encoding of the table
// (escaping what it lacks, as the file layer writes) and read back, is itself; the ASCII
// controls that a few of ICU's tables move are read and written as the bytes of the same value.
// Two rules of their own: a character written as a euro byte (U+0080 where 0x80 is the euro
// byte, U+00A4 where 0xA4 is the currency sign) reads back as U+20AC; and ICU writes a private-use
// character it has no round trip for as another character's bytes.
TEST_F(Uconv, EveryCharacterWrittenReadsBack) {
  u16string text;
  std::vector<char32_t> chars;
  for (char32_t c = 0; c < 0x110000; c += c < 0x10000 ? 1 : 7) {
    if (c >= 0xD800 && c < 0xE000) continue;
    chars.push_back(c);
    if (c < 0x10000) {
      text += char16_t(c);
    } else {
      text += char16_t(0xD7C0 + (c >> 10));
      text += char16_t(0xDC00 | (c & 0x3FF));
    }
    // A SOH starts a raw-byte run, '=' an escape: each stands alone.
    if (c == 0x01 || c == '=') text += u' ';
  }
  for (int id = 0; id < UNI_ENCODING_COUNT; ++id) {
    const char* name = uni_encoding_table[id].name;
    if (name == nullptr) continue;
    Handle writer(id, true), reader(id, true);
    int error = 0;
    const string bytes = write_pieces(writer.cnv, text, string::npos, text.size() * 16, &error);
    ASSERT_EQ(error, 0) << name;
    const u16string back = read_pieces(reader.cnv, bytes, string::npos, text.size() + 16, &error);
    ASSERT_EQ(error, 0) << name;
    ASSERT_EQ(back.size(), text.size()) << name;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(name, &err);
    USet* round_trip = uset_openEmpty();
    ucnv_getUnicodeSet(icu, round_trip, UCNV_ROUNDTRIP_SET, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << name;
    const uint8_t euro = uni_encoding_table[id].euro_byte;
    int wrong = 0;
    for (size_t i = 0, k = 0; i < text.size() && wrong < 10; ++k) {
      const char32_t c = chars[k];
      const size_t n = c >= 0x10000 ? 2 : c == 0x01 || c == '=' ? 2 : 1;
      const u16string got = back.substr(i, n), want = text.substr(i, n);
      i += n;
      if (got == want) continue;
      const bool euro_rule = (id == 0 || id > 5) && got[0] == 0x20AC && ((euro != 0 && c == euro) || c == 0xA4);
      const bool private_fallback = u_charType(static_cast<UChar32>(c)) == U_PRIVATE_USE_CHAR &&
                                    !uset_contains(round_trip, static_cast<UChar32>(c));
      if (euro_rule || private_fallback) continue;
      ++wrong;
      ADD_FAILURE() << name << ": U+" << std::hex << int(c) << " reads back as U+" << int(got[0]);
    }
    uset_close(round_trip);
    ucnv_close(icu);
  }
}

// The controls ICU's Shift-JIS and CP874 tables move, after other characters and after what
// the converter holds (a lead byte, a high surrogate), cut anywhere and into outputs of any size.
TEST_F(Uconv, MovedControlsAreTheirOwnBytes) {
  struct Case {
    int id;
    u16string text;
    string bytes;
    bool written = true;  // the text written gives the bytes
  };
  const Case cases[] = {
      {SJIS, u"\u65E5\x1A\x1C\x7F" "a\x1C", "\x93\xFA\x1A\x1C\x7F" "a\x1C"},
      {SJIS, u"\x81\x1A\u65E5", "\x81\x1A\x93\xFA", false},  // a lead byte the control ends, widened
      {SJIS, u16string(1, char16_t(0xD800)) + u"\x7F", "=%%%q--%=\x7F"},
      {CP874, u"\u0E01\x1A\x1C\x7F\u0E01", "\xA1\x1A\x1C\x7F\xA1"},
  };
  for (const Case& c : cases) {
    for (size_t out_size : {size_t{1}, size_t{2}, size_t{64}}) {
      for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
        Handle h(c.id, true);
        int error = 0;
        const u16string read = read_pieces(h.cnv, c.bytes, cut, out_size, &error);
        // A lone high surrogate reads back as U+FFFD.
        u16string expected = c.text;
        if (expected[0] == 0xD800) expected[0] = 0xFFFD;
        EXPECT_EQ(read, expected) << c.id << " cut " << cut << " out " << out_size;
        EXPECT_EQ(error, 0);
      }
      for (size_t cut = 0; c.written && cut <= c.text.size(); ++cut) {
        Handle h(c.id, true);
        int error = 0;
        EXPECT_EQ(write_pieces(h.cnv, c.text, cut, out_size, &error), c.bytes)
            << c.id << " cut " << cut << " out " << out_size;
        EXPECT_EQ(error, 0);
      }
    }
  }
}

TEST_F(Uconv, ByteOrderMarksAgreeWithPython) {
  string marks = python3_output(
      "import codecs,sys; sys.stdout.write(\" \".join(m.hex() for m in (codecs.BOM_UTF8, codecs.BOM_UTF16_LE, "
      "codecs.BOM_UTF16_BE, codecs.BOM_UTF32_LE, codecs.BOM_UTF32_BE)))");
  ASSERT_FALSE(marks.empty()) << "python3 does not run";
  std::vector<string> boms;
  for (size_t start = 0; start < marks.size();) {
    size_t space = marks.find(' ', start);
    if (space == string::npos) space = marks.size();
    boms.push_back(from_hex(marks.substr(start, space - start)));
    start = space + 1;
  }
  ASSERT_EQ(boms.size(), 5u);
  for (unsigned kind = 1; kind <= 5; ++kind) {
    const string& bom = boms[kind - 1];
    unsigned char buf[8] = {};
    EXPECT_EQ(btk_write_bom(buf, 8, kind), bom.size());
    EXPECT_EQ(string(reinterpret_cast<char*>(buf), bom.size()), bom);
    EXPECT_EQ(btk_write_bom(buf, static_cast<unsigned>(bom.size() - 1), kind), 0u);
    string with_text = bom + "A\x01";
    int found = 0;
    EXPECT_EQ(btk_detect_bom(&found, reinterpret_cast<const unsigned char*>(with_text.data()),
                             static_cast<unsigned>(with_text.size())),
              bom.size());
    EXPECT_EQ(found, static_cast<int>(kind));
  }
}

TEST_F(Uconv, ByteOrderMarkCases) {
  int kind = -9;
  const unsigned char le[] = {0xFF, 0xFE, 0x41, 0x00}, le32[] = {0xFF, 0xFE, 0, 0}, one[] = {0xEF};
  EXPECT_EQ(btk_detect_bom(&kind, le, 4), 2u);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(btk_detect_bom(&kind, le32, 4), 4u);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(btk_detect_bom(&kind, le32, 3), 2u);
  EXPECT_EQ(kind, 2);
  kind = -9;
  EXPECT_EQ(btk_detect_bom(&kind, one, 1), 0u);
  EXPECT_EQ(btk_detect_bom(&kind, reinterpret_cast<const unsigned char*>("\xEF\xBB"), 2), 0u);
  EXPECT_EQ(kind, -9);
  unsigned char buf[3];
  EXPECT_EQ(btk_write_bom(buf, 3, 4), 0u);
  EXPECT_EQ(btk_write_bom(buf, 3, 6), 0u);
  EXPECT_EQ(btk_write_bom(nullptr, 3, 1), 0u);
}

TEST_F(Uconv, EncodingNamesAndIds) {
  if (btk_unicode_enabled()) {
    EXPECT_STREQ(btk_encoding_name(-2), "UTF8");
  }
  if (uni_current_language() == 1) {
    EXPECT_STREQ(btk_encoding_name(-1), "ISO-8859-1");
  }
  EXPECT_STREQ(btk_encoding_name(47), "SJIS");
  EXPECT_EQ(btk_encoding_name(6), nullptr);
  for (int id : {-3, -4, 56, 1000, -1000}) {
    btkUConverter* cnv = reinterpret_cast<btkUConverter*>(1);
    EXPECT_EQ(btk_uconv_open(&cnv, id, 0), BTK_E_BAD_ARGUMENT) << id;
    EXPECT_EQ(cnv, nullptr);
    EXPECT_EQ(btk_encoding_name(id), nullptr);
    UConverter* icu = nullptr;
    UErrorCode err = U_ZERO_ERROR;
    EXPECT_FALSE(btk_uconv_cache_take(&icu, id, &err));
    EXPECT_EQ(uconv_status_from_icu(err), BTK_E_BAD_ARGUMENT);
  }
  EXPECT_EQ(btk_uconv_open(nullptr, 1, 0), BTK_E_BAD_ARGUMENT);
  EXPECT_EQ(btk_uconv_to_unicode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), BTK_E_BAD_ARGUMENT);
  EXPECT_EQ(btk_uconv_pending_bytes(nullptr), 0);
  EXPECT_EQ(btk_uconv_reset(nullptr), BTK_OK);
  btk_uconv_release(nullptr);
}

TEST_F(Uconv, StatusesOfIcuCodes) {
  struct Case {
    int icu, status;
  } cases[] = {{-128, 0}, {0, 0},   {1, 35},   {2, 260},  {3, 38},   {4, 260},  {6, 432}, {7, 112},
               {8, 66},   {9, 432}, {10, 368}, {11, 368}, {12, 368}, {13, 38},  {14, 260}, {15, 68},
               {16, 34},  {18, 368}, {19, 368}, {20, 68}, {30, 193}, {5, 1},   {17, 1},  {31, 1}};
  for (const Case& c : cases) EXPECT_EQ(uconv_status_from_icu(static_cast<UErrorCode>(c.icu)), c.status) << c.icu;
}

// Two converters of one id: the second opens its own ICU converter; after both are released
// one is parked, and the parked one carries no callback context of a converter that is gone.
TEST_F(Uconv, CacheParksOneConverterPerId) {
  constexpr int id = 13;  // ISO-8859-3: no other test of this process parks one
  UConverter* before = uni_encoding_table[id].cached_converter;
  {
    Handle a(id, true), b(id, false);
    EXPECT_EQ(uni_encoding_table[id].cached_converter, nullptr);
  }
  UConverter* parked = uni_encoding_table[id].cached_converter;
  ASSERT_NE(parked, nullptr);
  (void)before;
  UConverterFromUCallback from_cb = nullptr;
  const void* from_ctx = reinterpret_cast<const void*>(1);
  ucnv_getFromUCallBack(parked, &from_cb, &from_ctx);
  EXPECT_EQ(from_ctx, nullptr);
  UConverterToUCallback to_cb = nullptr;
  const void* to_ctx = reinterpret_cast<const void*>(1);
  ucnv_getToUCallBack(parked, &to_cb, &to_ctx);
  EXPECT_EQ(to_ctx, nullptr);
  Handle c(id, false);
  EXPECT_EQ(uni_encoding_table[id].cached_converter, nullptr);
}

// At exit the parked converters and the case map go before ICU ends; a converter given back
// after that is closed at once, without the lock that is gone.
TEST_F(Uconv, ConvertersOutliveTheCleanUp) {
  ChildResult r = run_in_child([] {
    btkUConverter* late = nullptr;
    if (btk_uconv_open(&late, SJIS, 1) != BTK_OK) _exit(2);
    { Handle parked(ISO_8859_1, false); }
    if (uni_encoding_table[ISO_8859_1].cached_converter == nullptr) _exit(3);
    btk_unicode_cleanup();
    for (const EncodingEntry& row : uni_encoding_table)
      if (row.cached_converter != nullptr) _exit(4);
    if (uni_current_language_record.case_map != nullptr || uni_cache_lock != nullptr) _exit(5);
    btk_uconv_release(&late);
    if (uni_encoding_table[SJIS].cached_converter != nullptr) _exit(6);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

TEST_F(Uconv, ConvertThroughThePivot) {
  Handle target(CP1252, false), source(UNI_ENC_UTF8, false);
  string text = "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xE4\xB8\xAD";
  char out[64];
  char* o = out;
  const char* s = text.c_str();
  EXPECT_EQ(btk_uconv_convert(target.cnv, &o, out + sizeof out, source.cnv, &s, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 1, 1, 1),
            BTK_OK);
  EXPECT_EQ(string(out, o), "Gr\xFC\xDF\x80 \x1A");
  EXPECT_EQ(*o, 0);
  // A raw-byte run in the text: the converters' own scans do the work.
  o = out;
  string with_run = "\xC3\xBC\x01\x81\x9F\x02=%%%IGC%=";
  s = with_run.c_str();
  EXPECT_EQ(btk_uconv_convert(target.cnv, &o, out + sizeof out, source.cnv, &s, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 1, 1, 1),
            BTK_OK);
  EXPECT_EQ(string(out, o), "\xFC\x01\x81\x9F\x02=%%%IGC%=");
  // No room for the terminator.
  o = out;
  s = "abc";
  EXPECT_EQ(btk_uconv_convert(target.cnv, &o, out + 3, source.cnv, &s, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                              1, 1),
            BTK_E_BUFFER_OVERFLOW);
  // A small pivot of the caller's and a small output, step by step.
  Handle t2(SJIS, true), s2(UNI_ENC_UTF8, false);
  string long_text;
  for (int i = 0; i < 50; ++i) long_text += "\xE6\x97\xA5" "a\xC3\xA9";
  char16_t pivot[7];
  char16_t* pr = pivot;
  char16_t* pw = pivot;
  string result;
  s = long_text.data();
  bool reset = true;
  for (int round = 0; round < 10000; ++round) {
    o = out;
    int r = btk_uconv_convert(t2.cnv, &o, out + 5, s2.cnv, &s, long_text.data() + long_text.size(), pivot, &pr, &pw,
                              pivot + 7, reset, 1, 0);
    reset = false;
    result.append(out, o);
    if (r != BTK_E_BUFFER_OVERFLOW) {
      EXPECT_EQ(r, BTK_OK);
      break;
    }
  }
  string expected;
  for (int i = 0; i < 50; ++i) expected += "\x93\xFA" "a=%%%-68%=";
  EXPECT_EQ(result, expected);
}

// Whole text through uconv_convert without a pivot of the caller's, into outputs of
// `piece` bytes, flushing and terminating; the statuses other than 0 and 68 go to *error.
string convert_in_pieces(int target_id, bool escape, int source_id, const string& text, size_t piece, int* error) {
  Handle target(target_id, escape), source(source_id, false);
  std::vector<char> out(piece);
  string result;
  const char* s = text.data();
  bool reset = true;
  for (int round = 0; round < 100000; ++round) {
    char* o = out.data();
    int r = btk_uconv_convert(target.cnv, &o, out.data() + piece, source.cnv, &s, text.data() + text.size(), nullptr,
                              nullptr, nullptr, nullptr, reset, 1, 1);
    reset = false;
    result.append(out.data(), o);
    if (r == BTK_OK) {
      result.push_back('|');  // the terminator
      return result;
    }
    if (r != BTK_E_BUFFER_OVERFLOW) {
      *error = r;
      return result;
    }
  }
  ADD_FAILURE() << "no progress";
  return result;
}

TEST_F(Uconv, ConvertWithoutAPivotKeepsWhatTheFullOutputLeft) {
  string mixed;
  for (int i = 0; i < 300; ++i) mixed += "\xE6\x97\xA5" "a\xC3\xA9\xF0\x9F\x98\x80 \x01\x81\x9F\x02=%%%IGC%=";
  string plain(3000, 'x');
  for (size_t i = 0; i < plain.size(); i += 7) plain.replace(i, 2, "\xC3\xA9");
  struct Pair {
    int target, source;
    bool escape;
    const string* text;
  };
  const Pair pairs[] = {{CP1252, UNI_ENC_UTF8, false, &plain}, {CP1252, UNI_ENC_UTF8, true, &mixed},
                        {SJIS, UNI_ENC_UTF8, true, &mixed},     {UNI_ENC_UTF8, CP1252, false, &plain}};
  for (const Pair& p : pairs) {
    int error = 0;
    const string whole = convert_in_pieces(p.target, p.escape, p.source, *p.text, p.text->size() * 12 + 64, &error);
    ASSERT_EQ(error, 0);
    ASSERT_GT(whole.size(), p.text->size() / 2);
    for (size_t piece : {1, 2, 3, 4096}) {
      EXPECT_EQ(convert_in_pieces(p.target, p.escape, p.source, *p.text, piece, &error), whole)
          << p.target << " from " << p.source << " in pieces of " << piece;
      EXPECT_EQ(error, 0);
    }
  }
}

// Two byte strings compared by their first difference, shown in hex around it.
testing::AssertionResult SameBytes(const string& expected, const string& got) {
  if (expected == got) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  auto hex = [at](const string& s) {
    string out;
    for (size_t i = at > 8 ? at - 8 : 0; i < s.size() && i < at + 16; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(s[i]));
      out += i == at ? '|' : ' ';
      out += b;
    }
    return out;
  };
  return testing::AssertionFailure() << "lengths " << expected.size() << " and " << got.size()
                                     << ", first difference at " << at << "\n  expected" << hex(expected)
                                     << "\n  got     " << hex(got);
}

// The writes of the file layer: the text in pieces, each through a pivot of the caller's that
// starts empty, in passes into a full output until the piece is taken and a pass answers 0,
// then a flushing pass. A full output may leave the last character decoded half in the pivot
// and half in the source's ICU converter, and bytes in the target's: nothing is written ahead
// of them, and a surrogate pair is never split. Whole or in pieces, the text is ICU's
// conversion of it.
TEST_F(Uconv, ConvertWithAPivotOfTheCallersKeepsWhatTheFullOutputLeft) {
  string text;
  const string parts[] = {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xED\x95\x9C", "Z", "\x05", "\xC3\xA9", "\xE2\x82\xAC"};
  std::mt19937 rng(17);
  for (int i = 0; i < 3000; ++i) text += parts[rng() % std::size(parts)];
  for (int target_id : {ISO_8859_1, SJIS, 45 /* GB2312 */, 48 /* EUC-KR */, UNI_ENC_UTF8}) {
    const string expected = uconv_reference::icu_from_utf8(target_id, text);
    ASSERT_FALSE(expected.empty());
    for (size_t piece : {text.size(), size_t{132}, size_t{1000}}) {
      for (size_t pivot_units : {size_t{1025}, size_t{7}}) {
        for (size_t room : {size_t{1025}, size_t{33}}) {
          Handle target(target_id, true), source(UNI_ENC_UTF8, false);
          std::vector<char16_t> pivot(pivot_units);
          std::vector<char> out(room);
          string result;
          const char* s = text.data();
          size_t at = 0;
          for (bool last = false; !last;) {
            last = at == text.size();  // then one flushing pass of nothing
            at = std::min(text.size(), at + (last ? 0 : piece));
            const char* end = text.data() + at;
            char16_t* pr = pivot.data();
            char16_t* pw = pivot.data();
            for (int rounds = 0;; ++rounds) {
              char* o = out.data();
              const int r = btk_uconv_convert(target.cnv, &o, out.data() + room, source.cnv, &s, end, pivot.data(),
                                              &pr, &pw, pivot.data() + pivot_units, 0, last, 0);
              result.append(out.data(), o);
              ASSERT_TRUE(r == BTK_OK || r == BTK_E_BUFFER_OVERFLOW) << r;
              if (r == BTK_OK && s == end) break;
              ASSERT_LT(rounds, 100000) << "no progress";
            }
          }
          ASSERT_TRUE(SameBytes(expected, result)) << "to " << target_id << ", pieces of " << piece << ", pivot of " << pivot_units
                                      << ", outputs of " << room;
        }
      }
    }
  }
}

// UTF-8 read in two pieces into outputs of any size, and through the pivot into UTF-16LE (odd
// output sizes too, pivots of the caller's or none), from random text with invalid and cut
// sequences: the units of ICU's reading of the whole text (asked for offsets, ICU alone reads),
// as little-endian bytes for UTF-16LE.
TEST_F(Uconv, Utf8ReadAndConvertedToUtf16LeInPiecesIsIcusReading) {
  const string valid[] = {"a", "word ", "\xC3\xA9", "\xCE\xBB\xCF\x8C", "\xE4\xB8\xAD\xE6\x96\x87",
                          "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xDF\xBF\xE0\xA0\x80"};
  const string invalid[] = {"\xC3", "\x80", "\xED\xA0\x80", "\xF0\x9F", "\xC0\xAF", "\xFF", "\xF4\x90\x80\x80"};
  std::mt19937 rng(31);
  for (int round = 0; round < 3000; ++round) {
    string text;
    for (unsigned k = rng() % 40; k > 0; --k)
      text += rng() % 10 == 0 ? invalid[rng() % std::size(invalid)] : valid[rng() % std::size(valid)];
    Handle icu(UNI_ENC_UTF8, false);
    int error = 0;
    std::vector<int32_t> offsets;
    const u16string units = read_pieces(icu.cnv, text, string::npos, text.size() + 8, &error, &offsets);
    ASSERT_EQ(error, 0);
    string expected;
    for (char16_t unit : units) {
      expected += static_cast<char>(unit & 0xFF);
      expected += static_cast<char>(unit >> 8);
    }
    const size_t cut = rng() % (text.size() + 1);
    const size_t size = rng() % 3 == 0 ? expected.size() + 2 : 1 + rng() % 41;
    {
      Handle reader(UNI_ENC_UTF8, false);
      ASSERT_EQ(read_pieces(reader.cnv, text, cut, size, &error), units) << "round " << round << " cut " << cut;
      ASSERT_EQ(error, 0);
    }
    std::vector<char16_t> pivot(2 + rng() % 40);
    const bool own_pivot = rng() % 2 == 0;
    char16_t* pr = pivot.data();
    char16_t* pw = pivot.data();
    Handle target(UNI_ENC_UTF16LE, false), source(UNI_ENC_UTF8, false);
    string result;
    bool reset = true;
    for (int piece = 0; piece < 2; ++piece) {
      const char* s = text.data() + (piece == 0 ? 0 : cut);
      const char* end = text.data() + (piece == 0 ? cut : text.size());
      for (int rounds = 0;; ++rounds) {
        std::vector<char> out(size);
        char* o = out.data();
        const int r = btk_uconv_convert(target.cnv, &o, out.data() + size, source.cnv, &s, end,
                                        own_pivot ? pivot.data() : nullptr, own_pivot ? &pr : nullptr,
                                        own_pivot ? &pw : nullptr, own_pivot ? pivot.data() + pivot.size() : nullptr,
                                        reset, piece == 1, 0);
        reset = false;
        result.append(out.data(), o);
        if (r != BTK_E_BUFFER_OVERFLOW) {
          ASSERT_EQ(r, BTK_OK);
          break;
        }
        ASSERT_LT(rounds, 100000) << "no progress";
      }
    }
    ASSERT_EQ(result, expected) << "round " << round << " cut " << cut << " size " << size;
  }
}

// Under Simplified Chinese the runtime code page is GBK, whose euro byte 0x80 is also a trail
// byte: a character ICU held over the scan's own check of that byte keeps its lead's offset.
TEST(UconvProbe, SimplifiedChinese) {
  if (!::getenv("MORVIK_UCONV_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  btk_unicode_init_cell();
  ASSERT_EQ(uni_encoding_table[0].euro_byte, 0x80);
  Handle h(0, false);
  const string text = "a\x81\x80" "b\x80\x81\x80";
  for (size_t out_size : {64, 1}) {
    std::vector<int32_t> offsets;
    int error = 0;
    EXPECT_EQ(read_pieces(h.cnv, text, string::npos, out_size, &error, &offsets), u"a\u4E90b\u20AC\u4E90");
    EXPECT_EQ(error, 0);
    if (out_size > 1) {
      EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 3, 4, 5}));
    }
  }
}

TEST(UconvFresh, HeldLeadBytesKeepTheirOffsets) {
  ChildResult r = run_fresh("UconvProbe.SimplifiedChinese", {{"MORVIK_UCONV_PROBE", "1"},
                                                              {"LANG", "chs"},
                                                              {"ZEM_LANG", nullptr},
                                                              {"LC_ALL", nullptr},
                                                              {"BTK_UNICODE_DISABLED", nullptr}});
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

TEST_F(Uconv, CloneConvertsTheSame) {
  Handle h(ISO_8859_1, true);
  btkUConverter* copy = static_cast<btkUConverter*>(h.cnv->Clone());
  ASSERT_NE(copy, nullptr);
  char out[32];
  char* o = out;
  const char16_t text[] = u"\u4E2D";
  const char16_t* p = text;
  EXPECT_EQ(copy->FromUnicode(&o, out + 32, &p, text + 1, true), BTK_OK);
  EXPECT_EQ(string(out, o), "=%%%IGC%=");
  copy->Release();
}

}  // namespace
