// The transcoding layer's settling of encodings, its writing, marks, states and positions, on
// the fake location type over real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "baselib/tests/uconv_reference.h"
#include "baselib/unicode/uni_tables.h"
#include "pfa/streams/transcode_internal.h"
#include "pfa/tests/transcode_world.h"

using namespace transcode_world;

namespace {

const std::string kMark16 = "\xFF\xFE";
const std::string kMark8 = "\xEF\xBB\xBF";

using Transcode = TranscodeTest;

// ---- settling ----------------------------------------------------------------------------------

TEST_F(Transcode, NormalizesTheLayersEncodings) {
  const int a = uni_language_encoding_a(0), b = uni_language_encoding_b(0);
  EXPECT_EQ(pfa_normalize_encoding(0), a);
  EXPECT_EQ(pfa_normalize_encoding(PFA_ENC_NATIVE), b);
  EXPECT_EQ(pfa_normalize_encoding(PFA_ENC_INTERNAL), 1);
  EXPECT_EQ(pfa_normalize_encoding(47), 47);
  EXPECT_EQ(pfa_normalize_encoding(3), 3);
  std::string reports = ReportsOf([] { EXPECT_EQ(pfa_normalize_encoding(PFA_ENC_UNKNOWN), 1); });
  EXPECT_NE(reports.find("pfa_normalize_encoding:  ENC_T_UNKNOWN not allowed"), std::string::npos) << reports;
  unicode_off();
  EXPECT_EQ(pfa_normalize_encoding(PFA_ENC_INTERNAL), b);
  EXPECT_EQ(pfa_internal_encoding(), b);
}

TEST_F(Transcode, NewFilesAreUtf8WithUnicodeOrTheSwitch) {
  EXPECT_EQ(pfa_write_unicode(), 1);
  unicode_off();
  EXPECT_EQ(pfa_write_unicode(), uni_language_encoding_b(0));
  ScopedSwitch on("PFA_WRITE_UNICODE");
  EXPECT_EQ(pfa_write_unicode(), 1);
}

// What settling makes of a request and the first bytes of a file (reading) or of a new file
// (writing): the encoding, the mark, and whether converters are opened.
TEST_F(Transcode, SettlesTheEncoding) {
  const int native = uni_language_encoding_b(0);
  struct Case {
    int requested;
    int sniff;
    std::string bytes;  // "-" for none given
    int binary;
    int prepared, encoding, mark, converters;
  } cases[] = {
      {PFA_ENC_RAW, 1, "-", 0, 1, PFA_ENC_RAW, 0, 0},
      {PFA_ENC_UNKNOWN, 1, "-", 1, 1, PFA_ENC_RAW, 0, 0},           // binary: raw
      {PFA_ENC_UNKNOWN, 1, "-", 0, 0, 0, 0, 0},                     // needs the bytes
      {PFA_ENC_UNKNOWN, 1, kMark8 + "A", 0, 1, 1, 3, 0},            // UTF-8 as the caller's
      {PFA_ENC_UNKNOWN, 1, kMark16 + "A\0", 0, 1, 2, 2, 1},
      {PFA_ENC_UNKNOWN, 1, std::string("\xFF\xFE\0\0", 4), 0, 1, 4, 4, 1},
      {PFA_ENC_UNKNOWN, 1, std::string("\0\0\xFE\xFF", 4), 0, 1, 5, 4, 1},
      {PFA_ENC_UNKNOWN, 1, "\xFE\xFF\0A", 0, 1, 3, 2, 1},
      {PFA_ENC_UNKNOWN, 1, "text", 0, 1, PFA_ENC_NATIVE, 0, native != 1},
      {2, 1, kMark16 + "A\0", 0, 1, 2, 2, 1},
      {2, 1, std::string("\xFF\xFE\0\0", 4), 0, 1, 2, 2, 1},        // UTF-16LE's own mark before U+0000
      {3, 1, kMark8 + "A", 0, 1, 3, 0, 1},                         // another form's mark stays
      {37, 1, kMark8 + "A", 0, 1, 37, 0, 1},                       // no sniffing for other requests
      {37, 1, "-", 0, 1, 37, 0, 1},
      {PFA_ENC_INTERNAL, 1, "-", 0, 1, PFA_ENC_INTERNAL, 0, 0},
      {PFA_ENC_UNKNOWN, 0, "-", 0, 0, 0, 0, 0},                     // UTF-8: needs the mark buffer
      {PFA_ENC_UNKNOWN, 0, "", 0, 1, 1, 3, 0},
      {4, 0, "", 0, 1, 4, 4, 1},
      {11, 0, "-", 0, 1, 11, 0, 1},
  };
  for (const Case& c : cases) {
    pfa_stream s{};
    s.binary = c.binary;
    unsigned char bytes[8] = {};
    std::copy(c.bytes.begin(), c.bytes.end(), bytes);
    int mark = -1;
    EXPECT_EQ(pfa_prepare_encoding(&mark, &s, c.requested, c.sniff, c.bytes == "-" ? nullptr : bytes), 0);
    const std::string what = "request " + std::to_string(c.requested) + " sniff " + std::to_string(c.sniff) +
                             " bytes " + std::to_string(c.bytes.size());
    EXPECT_EQ(s.prepared, c.prepared) << what;
    if (c.prepared) {
      EXPECT_EQ(s.encoding, c.encoding) << what;
    }
    EXPECT_EQ(mark, c.mark) << what;
    EXPECT_EQ(s.bom_length, c.mark) << what;
    EXPECT_EQ(s.file_conv != nullptr, c.converters != 0) << what;
    EXPECT_EQ(s.caller_conv != nullptr, c.converters != 0) << what;
    if (!c.sniff) {
      const std::string written(reinterpret_cast<char*>(bytes), static_cast<size_t>(c.mark));
      EXPECT_EQ(written, c.encoding == 1 ? kMark8 : std::string("\xFF\xFE\0\0", 4).substr(0, written.size())) << what;
    }
    // Reading settles with its pivot.
    EXPECT_EQ(s.pivot != nullptr, c.converters && c.sniff) << what;
    // A settled stream is left alone.
    EXPECT_EQ(pfa_prepare_encoding(&mark, &s, 47, 1, bytes), 0);
    EXPECT_EQ(s.encoding, c.prepared ? c.encoding : 47);
    btk_uconv_release(&s.file_conv);
    btk_uconv_release(&s.caller_conv);
    pfa_stream_free_pivot(&s);
  }
}

TEST_F(Transcode, ReportsAMarkOfAnotherFormOnlyAtTheStart) {
  pfa_stream s{};
  unsigned char bytes[4] = {0xEF, 0xBB, 0xBF, 'A'};
  std::string reports = ReportsOf([&] { pfa_prepare_encoding(nullptr, &s, 3, 1, bytes); });
  EXPECT_NE(reports.find("pfa_prepare_encoding:  file encoding seems to be UTF8, but app requested UTF-16BE"),
            std::string::npos)
      << reports;
  btk_uconv_release(&s.file_conv);
  btk_uconv_release(&s.caller_conv);
  pfa_stream_free_pivot(&s);
  // In the middle of a file the same bytes are text: nothing is skipped or reported.
  pfa_stream t{};
  int mark = -1;
  reports = ReportsOf([&] { pfa_prepare_encoding_n(&mark, &t, PFA_ENC_UNKNOWN, 1, bytes, 4, false); });
  EXPECT_EQ(reports, "");
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(t.encoding, PFA_ENC_NATIVE);
  btk_uconv_release(&t.file_conv);
  btk_uconv_release(&t.caller_conv);
  pfa_stream_free_pivot(&t);
}

TEST_F(Transcode, AlwaysTranscodeConvertsEvenTheCallersEncoding) {
  ScopedSwitch always("PFA_ALWAYS_TRANSCODE");
  pfa_stream s{};
  EXPECT_EQ(pfa_prepare_encoding(nullptr, &s, PFA_ENC_INTERNAL, 1, nullptr), 0);
  EXPECT_NE(s.file_conv, nullptr);
  EXPECT_NE(s.caller_conv, nullptr);
  btk_uconv_release(&s.file_conv);
  btk_uconv_release(&s.caller_conv);
  pfa_stream_free_pivot(&s);
}

// An encoding whose converter cannot be opened: reads and writes fail instead of passing the
// bytes through or delivering nothing.
TEST_F(Transcode, MissingConvertersFailReadsAndWrites) {
  put_file(path("f"), "text\n");
  Stream in(path("f"), "rb+", 99);
  std::string piece = "x";
  EXPECT_EQ(read(in.p(), 16, '\0', &piece), 1);
  EXPECT_EQ(piece, "");
  EXPECT_EQ(pfa_needs_transcoding(in.p()), 1);
  EXPECT_EQ(in.s()->file_conv, nullptr);
  EXPECT_EQ(in.s()->caller_conv, nullptr);
  EXPECT_EQ(pfa_write_file(in.p(), 2, "ab"), 1);
  Stream out(path("g"), "wb", 99);
  EXPECT_EQ(pfa_write_file(out.p(), 2, "ab"), 1);
  out.close();
  EXPECT_EQ(file_bytes(path("g")), "");
}

// ---- writing -----------------------------------------------------------------------------------

TEST_F(Transcode, WriteChecksItsArguments) {
  ScopedPfa loose;
  EXPECT_EQ(pfa_write_file(nullptr, 1, "a"), PFA_INVALID);
  EXPECT_EQ(pfa_write_file(loose, 1, "a"), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_write_file(loose, 0, "a"), 0);
  EXPECT_EQ(pfa_printf(nullptr, "x"), PFA_INVALID);
  EXPECT_EQ(pfa_printf(loose, "x"), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_fputs("x", loose), PFA_NOT_OPEN);
  Stream out(path("f"), "wb", 2);
  EXPECT_EQ(pfa_write_file(out.p(), 0, "a"), 0);
  EXPECT_TRUE(calls().empty()) << "a write of nothing touches nothing";
  EXPECT_EQ(out.s()->prepared, 0);
  EXPECT_EQ(pfa_write_file(out.p(), -1, "a"), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_fputs(nullptr, out.p()), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_printf(out.p(), nullptr), PFA_FAILURE);
  out.p()->obj_type = PFA_OBJ_DIRECTORY;
  EXPECT_EQ(pfa_write_file(out.p(), 1, "a"), PFA_INVALID);
  EXPECT_EQ(pfa_printf(out.p(), "x"), PFA_INVALID);
  out.p()->obj_type = PFA_OBJ_FILE;
}

TEST_F(Transcode, NewFilesGetTheMarkOfTheirUnicodeForm) {
  struct Case {
    int encoding;
    bool unicode;
    bool write_unicode;
    std::string file;
  } cases[] = {
      {PFA_ENC_UNKNOWN, true, false, kMark8 + "h\xC3\xA9"},
      {PFA_ENC_UNKNOWN, false, false, "h\xE9"},
      {PFA_ENC_UNKNOWN, false, true, kMark8 + "h\xC3\xA9"},
      {2, true, false, kMark16 + utf16le(u"h\u00E9")},
      {3, true, false, "\xFE\xFF" + std::string("\0h\0\xE9", 4)},
      {11, true, false, "h\xE9"},
      {PFA_ENC_RAW, true, false, "h\xC3\xA9"},
  };
  for (const Case& c : cases) {
    uni_unicode_disabled = c.unicode ? 0 : 1;
    pfa_transcode_switches_reset();
    if (c.write_unicode) crt::_putenv("PFA_WRITE_UNICODE=1");
    const std::string text = c.unicode ? "h\xC3\xA9" : "h\xE9";
    {
      Stream out(path("new"), "wb", c.encoding);
      EXPECT_EQ(pfa_write_file(out.p(), static_cast<int>(text.size()), text.data()), 0);
    }
    crt::_putenv("PFA_WRITE_UNICODE=");
    EXPECT_EQ(file_bytes(path("new")), c.file) << "encoding " << c.encoding << " unicode " << c.unicode;
  }
}

// The mark goes only at the start of a new file: not over existing text, not after a seek away
// from the start, not into a stream that cannot be positioned.
TEST_F(Transcode, NoMarkMidFileOrOverText) {
  // "r+" at the start of a file that has its mark: the write goes after the mark.
  put_file(path("r"), kMark16 + utf16le(u"abc"));
  {
    Stream rw(path("r"), "rb+", 2);
    EXPECT_EQ(pfa_write_file(rw.p(), 1, "X"), 0);
    EXPECT_EQ(rw.s()->bom_length, 2);
  }
  EXPECT_EQ(file_bytes(path("r")), kMark16 + utf16le(u"Xbc"));
  // "r+" at the start of a file without one: no mark, the text is overwritten in place.
  put_file(path("n"), utf16le(u"abc"));
  {
    Stream rw(path("n"), "rb+", 2);
    EXPECT_EQ(pfa_write_file(rw.p(), 1, "X"), 0);
    EXPECT_EQ(rw.s()->bom_length, 0);
  }
  EXPECT_EQ(file_bytes(path("n")), utf16le(u"Xbc"));
  // Appending to a file with content.
  put_file(path("a"), utf16le(u"abc"));
  {
    Stream ap(path("a"), "ab", 2);
    EXPECT_EQ(pfa_write_file(ap.p(), 1, "d"), 0);
  }
  EXPECT_EQ(file_bytes(path("a")), utf16le(u"abcd"));
  // A new file positioned past its start before the first write.
  {
    Stream out(path("s"), "wb", 1);
    EXPECT_EQ(pfa_set_file_position(2, out.p()), 0);
    EXPECT_EQ(pfa_write_file(out.p(), 1, "x"), 0);
  }
  EXPECT_EQ(file_bytes(path("s")), std::string("\0\0x", 3));
  // A stream without positioning, as the standard streams are.
  {
    Stream out(path("p"), "w", 1, Backend::Pipe);
    EXPECT_EQ(pfa_write_file(out.p(), 2, "ok"), 0);
  }
  EXPECT_EQ(file_bytes(path("p")), "ok");
}

// Standard error never starts with a mark, even when it is a new, empty file.
TEST_F(Transcode, NoMarkOnStandardError) {
  const std::string target = path("err");
  put_file(target, "");
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = ::open(target.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 2), 2);
  ::close(fd);
  int status = -1;
  intptr_t mark = -1;
  {
    Stream err("stdio://err", "w", PFA_ENC_UNKNOWN, Backend::Stdio);
    status = pfa_fputs("message\n", err.p());
    mark = err.s()->bom_length;
    std::fflush(err.fp());
  }
  dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(file_bytes(target), "message\n");
}

// A character split between writes is written whole; what a converter still holds when the
// stream is closed or positioned is written out, not dropped.
TEST_F(Transcode, SplitCharactersAndHeldTextSurviveWrites) {
  {
    Stream out(path("split"), "wb", 2);
    EXPECT_EQ(pfa_write_file(out.p(), 1, "a"), 0);
    // Only the first byte of a character: nothing to write yet, the byte is kept.
    EXPECT_EQ(pfa_write_file(out.p(), 1, "\xE4"), 0);
    EXPECT_EQ(pfa_write_file(out.p(), 1, "\xB8"), 0);
    EXPECT_EQ(pfa_write_file(out.p(), 2, "\xAD" "b"), 0);
  }
  EXPECT_EQ(file_bytes(path("split")), kMark16 + utf16le(u"a\u4E2Db"));
  {
    // An unfinished raw-byte run at the close of an ISO-8859-1 file.
    Stream out(path("run"), "wb", 11);
    EXPECT_EQ(pfa_write_file(out.p(), 4, "x\x01" "ab"), 0);
  }
  EXPECT_EQ(file_bytes(path("run")), "x\x01" "ab");
  {
    // A partial character when the stream is positioned: written as the bytes it had.
    Stream out(path("seek"), "wb", 2);
    EXPECT_EQ(pfa_write_file(out.p(), 2, "a\xC3"), 0);
    EXPECT_EQ(pfa_set_file_position(2, out.p()), 0);
    EXPECT_EQ(pfa_write_file(out.p(), 1, "z"), 0);
  }
  EXPECT_EQ(file_bytes(path("seek")), kMark16 + utf16le(u"z\u00C3"));
}

TEST_F(Transcode, UnconvertibleCharactersAreEscapedAndReadBack) {
  // U+4E2D in ISO-8859-1: "=%%%", alphabet positions 19, 17, 13, "%=".
  const std::string text = "a\xE4\xB8\xAD" "b";
  {
    Stream out(path("esc"), "wb", 11);
    EXPECT_EQ(pfa_write_file(out.p(), static_cast<int>(text.size()), text.data()), 0);
  }
  EXPECT_EQ(file_bytes(path("esc")), "a=%%%IGC%=b");
  Stream in(path("esc"), "rb", 11);
  EXPECT_EQ(in.read_all(3, '\0'), text);
}

// Text whose conversion fills the write's output buffer many times over (escapes of characters
// beyond the BMP, double-byte characters, widened invalid bytes, ASCII between them), written in
// one piece and in pieces: always ICU's conversion of the whole text. Under PFA_ALWAYS_TRANSCODE
// a UTF-8 file is converted too.
TEST_F(Transcode, TextThatFillsTheOutputIsWrittenWhole) {
  const std::string parts[] = {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xED\x95\x9C", "Z", "\x05", "\xC3\xA9", "\xA2"};
  for (unsigned seed = 0; seed < 16; ++seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < 1500; ++i) text += parts[random() % std::size(parts)];
    for (int id : {11, 45, 47, 48, UNI_ENC_UTF8}) {
      std::optional<ScopedSwitch> always;
      if (id == UNI_ENC_UTF8) always.emplace("PFA_ALWAYS_TRANSCODE");
      const std::string expected = (id == UNI_ENC_UTF8 ? kMark8 : "") + uconv_reference::icu_from_utf8(id, text);
      for (size_t piece : {text.size(), size_t{132}, size_t{5}}) {
        {
          Stream out(path("full"), "wb", id);
          for (size_t at = 0; at < text.size(); at += piece) {
            const std::string part = text.substr(at, piece);
            ASSERT_EQ(pfa_write_file(out.p(), static_cast<int>(part.size()), part.data()), 0);
          }
        }
        EXPECT_TRUE(SameText(expected, file_bytes(path("full"))))
            << "text " << seed << ", encoding " << id << ", pieces of " << piece;
      }
    }
  }
}

// Shift-JIS and CP874 files hold the controls 0x1A, 0x1C and 0x7F as the bytes of the same
// value, as those code pages have them, whether written or read, alone or after other text.
TEST_F(Transcode, ControlsAreWrittenAndReadAsThemselves) {
  const std::string controls = "\x1A\x1C\x7F";
  const struct {
    int id;
    std::string utf8, bytes;
  } files[] = {{47, controls + "\xE6\x97\xA5" + controls, controls + "\x93\xFA" + controls},
               {30, controls + "\xE0\xB8\x81" + controls, controls + "\xA1" + controls}};
  for (const auto& f : files) {
    {
      Stream out(path("controls"), "wb", f.id);
      ASSERT_EQ(pfa_write_file(out.p(), static_cast<int>(f.utf8.size()), f.utf8.data()), 0);
    }
    EXPECT_TRUE(SameText(f.bytes, file_bytes(path("controls")))) << f.id;
    Stream in(path("controls"), "rb", f.id);
    EXPECT_TRUE(SameText(f.utf8, in.read_all(5, '\0'))) << f.id;
  }
}

// ---- states and positions ----------------------------------------------------------------------

TEST_F(Transcode, PositionCallsCheckTheirArguments) {
  ScopedPfa loose;
  int32_t at = 0;
  EXPECT_EQ(pfa_get_file_position(nullptr, &at), PFA_INVALID);
  EXPECT_EQ(pfa_get_file_position(loose, &at), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_set_file_position(0, loose), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_rewind(loose), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_reset_conversion(nullptr, 0), PFA_INVALID);
  EXPECT_EQ(pfa_set_raw_encoding(nullptr), PFA_INVALID);
  EXPECT_EQ(pfa_set_stream_state(PFA_STREAM_READING, nullptr), 0);
  EXPECT_EQ(pfa_set_stream_state(PFA_STREAM_READING, loose), 0);
  put_file(path("f"), "0123456789");
  Stream in(path("f"), "rb", 11);
  EXPECT_EQ(pfa_get_file_position(in.p(), nullptr), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_set_file_position(-1, in.p()), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_set_stream_state(PFA_STREAM_IDLE, in.p()), 0);
  EXPECT_EQ(pfa_set_stream_state(PFA_STREAM_IDLE, in.p()), 1);
  Stream pipe(path("f"), "r", 11, Backend::Pipe);
  EXPECT_EQ(pfa_get_file_position(pipe.p(), &at), PFA_NO_METHOD);
}

TEST_F(Transcode, PositionAfterAFirstReadOfAConvertedFile) {
  put_file(path("f"), "0123456789abcdefghij");
  Stream in(path("f"), "rb", 11);
  std::string piece;
  ASSERT_EQ(read(in.p(), 10, '\0', &piece), 0);
  EXPECT_EQ(piece, "0123456789");
  int32_t at = -1;
  EXPECT_EQ(pfa_get_file_position(in.p(), &at), 0);
  EXPECT_EQ(at, 10);
}

// Every position the layer reports, before the first read and after each read, is that of the
// next character not yet begun: a seek there reads the rest of the text from that character on.
// Files with a mark, with ill-formed UTF-32 and UTF-16 units, with invalid UTF-8 (read byte by
// byte), with characters and invalid sequences cut by the read chunk, with escapes; read in
// blocks and lines of many sizes. A UTF-8 file with its mark passes through unconverted.
TEST_F(Transcode, EveryReportedPositionSeeksBackToTheNextCharacter) {
  const auto utf32le = [](std::initializer_list<uint32_t> units) {
    std::string bytes;
    for (uint32_t u : units)
      for (int k = 0; k < 4; ++k) bytes += static_cast<char>(u >> (8 * k));
    return bytes;
  };
  const auto repeat = [](const std::string& piece, size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
  };
  struct File {
    int encoding;
    std::string bytes;
    bool always = false;  // PFA_ALWAYS_TRANSCODE: UTF-8 read through the converters
  };
  const File files[] = {
      {4, std::string("\xFF\xFE\0\0", 4) + repeat(utf32le({'a', 0x110000, 'b', 0x1F600, 0xD800, 0xE9, '\n', 0x4E2D}), 3000)},
      {PFA_ENC_UNKNOWN, kMark16 + repeat(utf16le(u"x\U0001F600y") + std::string("\x00\xD8", 2) + utf16le(u"z\n\u00E9"), 3000)},
      {UNI_ENC_UTF8, repeat("a\xE4\xB8" "b\xF0\x9F\x98\n\xC3\xA9\x80\xE4\xB8\xAD\xF0\x9F\x98\x80" "c\xC3", 3000), true},
      {47, repeat("\x93\xFA" "a\x81" "\n\x88\xA0\x82\xA0" "b\xFF", 3000)},
      {11, repeat("=%%%IGC%=a\x80=%%%q--rP7%=\n=%%%" "b", 3000)},
      {PFA_ENC_UNKNOWN, kMark8 + repeat("a\xC3\xA9\n\xE4\xB8\xAD", 3000)},  // passed through
  };
  for (const File& f : files) {
    std::optional<ScopedSwitch> always;
    if (f.always) always.emplace("PFA_ALWAYS_TRANSCODE");
    put_file(path("pos"), f.bytes);
    std::string text;
    {
      Stream whole(path("pos"), "rb", f.encoding);
      text = whole.read_all(65536, '\0');
    }
    // The caller's text is UTF-8: a character begins at every byte that is no continuation byte.
    const auto next_character = [&text](size_t at) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      return at;
    };
    for (int size : {1, 2, 3, 5, 8, 64, 1500}) {
      for (char mode : {'\0', '\n'}) {
        if (mode == '\n' && size < 2) continue;
        Stream in(path("pos"), "rb", f.encoding);
        std::vector<std::pair<int32_t, size_t>> seen;  // position, bytes delivered before it
        int32_t at = -1;
        ASSERT_EQ(pfa_get_file_position(in.p(), &at), 0);
        seen.emplace_back(at, 0);
        std::string got;
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        for (int count = 0; pfa_read_file(&count, in.p(), size, buffer.data(), mode) == 0;) {
          got.append(buffer.data(), static_cast<size_t>(count));
          ASSERT_EQ(pfa_get_file_position(in.p(), &at), 0);
          seen.emplace_back(at, got.size());
        }
        ASSERT_TRUE(SameText(text, got)) << f.encoding << " size " << size << " mode " << int(mode);
        // The first positions, the last ones and some between.
        for (size_t k = 0; k < seen.size(); k += k < 40 || k + 40 > seen.size() ? 1 : seen.size() / 16) {
          const auto& [position, delivered] = seen[k];
          ASSERT_EQ(pfa_set_file_position(position, in.p()), 0);
          // Bytes passed through are the file's own: the position is just after those delivered.
          const size_t from = pfa_needs_transcoding(in.p()) != 0 ? next_character(delivered) : delivered;
          EXPECT_TRUE(SameText(text.substr(from), in.read_all(64, '\0')))
              << "encoding " << f.encoding << ", reads of " << size << " mode " << int(mode) << ": position "
              << position << " after " << delivered << " bytes";
        }
      }
    }
  }
}

TEST_F(Transcode, RewindGoesBackToJustAfterTheMark) {
  put_file(path("f"), kMark16 + utf16le(u"line one\nline two\n"));
  Stream in(path("f"), "rb", PFA_ENC_UNKNOWN);
  std::string line;
  ASSERT_EQ(read(in.p(), 64, '\n', &line), 0);
  EXPECT_EQ(line, "line one\n");
  int32_t at = -1;
  EXPECT_EQ(pfa_get_file_position(in.p(), &at), 0);
  EXPECT_EQ(at, 2 + 18);
  ASSERT_EQ(pfa_rewind(in.p()), 0);
  EXPECT_EQ(pfa_get_file_position(in.p(), &at), 0);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(in.s()->pivot_file_pos, 2);
  EXPECT_EQ(in.read_all(5, '\0'), "line one\nline two\n");
}

// A position that does not fit 31 bits is a failure, never a wrapped number.
TEST_F(Transcode, PositionsPast2GiBFail) {
  put_file(path("f"), "abcdef");
  Stream in(path("f"), "rb", 11);
  std::string piece;
  ASSERT_EQ(read(in.p(), 2, '\0', &piece), 0);
  in.s()->pivot_file_pos = INT_MAX;
  int32_t at = 5;
  EXPECT_EQ(pfa_get_file_position(in.p(), &at), 0);
  EXPECT_EQ(at, INT_MAX);
  in.s()->pivot_file_pos = static_cast<intptr_t>(INT_MAX) + 1;
  at = 5;
  EXPECT_EQ(pfa_get_file_position(in.p(), &at), PFA_FAILURE);
  EXPECT_EQ(at, 5);
  // A raw file read past 2 GiB (a sparse one): the runtime cannot tell the position.
  ASSERT_EQ(truncate(path("f").c_str(), (1LL << 31) + 10), 0);
  Stream big(path("f"), "rb", PFA_ENC_RAW);
  ASSERT_EQ(crt::_fseeki64(big.fp(), (1LL << 31) + 2, SEEK_SET), 0);
  at = 5;
  EXPECT_EQ(pfa_get_file_position(big.p(), &at), PFA_FAILURE);
  EXPECT_EQ(at, 5);
}

TEST_F(Transcode, StatesMoveThePivotAndTheFile) {
  put_file(path("f"), "abcdefghij");
  Stream rw(path("f"), "rb+", 11);
  std::string piece;
  ASSERT_EQ(read(rw.p(), 3, '\0', &piece), 0);
  EXPECT_EQ(rw.s()->state, PFA_STREAM_READING);
  EXPECT_NE(rw.s()->pivot, nullptr);
  // Writing releases the pivot and writes at the logical position, not after the read-ahead.
  EXPECT_EQ(pfa_write_file(rw.p(), 2, "XY"), 0);
  EXPECT_EQ(rw.s()->state, PFA_STREAM_WRITING);
  EXPECT_EQ(rw.s()->pivot, nullptr);
  EXPECT_EQ(rw.s()->pivot_file_pos, 0);
  ASSERT_EQ(read(rw.p(), 3, '\0', &piece), 0);
  EXPECT_EQ(piece, "fgh");
  EXPECT_EQ(rw.s()->state, PFA_STREAM_READING);
  EXPECT_EQ(pfa_reset_conversion(rw.p(), 4), 0);
  EXPECT_EQ(rw.s()->state, PFA_STREAM_IDLE);
  EXPECT_EQ(rw.s()->pivot_file_pos, 4);
  rw.close();
  EXPECT_EQ(file_bytes(path("f")), "abcXYfghij");
}

// A transcoded stream made raw goes on from the logical position with the file's own bytes.
TEST_F(Transcode, RawEncodingAfterConversion) {
  put_file(path("f"), "\xE9t\xE9 et hiver");
  Stream in(path("f"), "rb", 11);
  std::string piece;
  ASSERT_EQ(read(in.p(), 4, '\0', &piece), 0);
  EXPECT_EQ(piece, "\xC3\xA9t\xC3");
  EXPECT_EQ(pfa_set_raw_encoding(in.p()), 0);
  EXPECT_EQ(in.p()->encoding, PFA_ENC_RAW);
  EXPECT_EQ(in.s()->file_conv, nullptr);
  EXPECT_EQ(pfa_needs_transcoding(in.p()), 0);
  EXPECT_EQ(in.read_all(8, '\0'), " et hiver");
}

}  // namespace
