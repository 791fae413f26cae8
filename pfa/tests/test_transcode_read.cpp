// The read path of the transcoding layer: statuses, the probe of an unsettled stream, the read
// methods each mode uses, lines of converted and raw files, whole characters in the lines of the
// multibyte languages, invalid UTF-8 against Python, and Unicode off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "pfa/tests/transcode_oracle.h"
#include "pfa/tests/transcode_world.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_seams.h"

using namespace transcode_world;

namespace {

bool called(const std::string& prefix) {
  for (const std::string& c : calls())
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string call_list() {
  std::string all;
  for (const std::string& c : calls()) all += c + "; ";
  return all;
}

using TranscodeRead = TranscodeTest;

TEST_F(TranscodeRead, Statuses) {
  ScopedPfa loose;
  char buffer[8];
  int count = -1;
  EXPECT_EQ(pfa_read_file(&count, nullptr, 8, buffer, '\0'), PFA_INVALID);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pfa_read_file(&count, loose, 0, buffer, '\0'), 0);
  EXPECT_EQ(pfa_read_file(&count, loose, 8, buffer, '\0'), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_read_and_convert(loose, 8, &count, buffer, 0), PFA_NOT_OPEN);
  put_file(path("f"), "ab");
  Stream in(path("f"), "rb", 11);
  EXPECT_EQ(pfa_read_file(&count, in.p(), -1, buffer, '\0'), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_read_file(nullptr, in.p(), 8, buffer, '\0'), 0);
  EXPECT_EQ(pfa_read_file(&count, in.p(), 8, buffer, '\0'), PFA_END_OF_LIST);
  EXPECT_EQ(count, 0);
  in.p()->obj_type = PFA_OBJ_DIRECTORY;
  EXPECT_EQ(pfa_read_file(&count, in.p(), 8, buffer, '\0'), PFA_INVALID);
  in.p()->obj_type = PFA_OBJ_FILE;
}

TEST_F(TranscodeRead, Utf8WithItsMarkPassesWithoutTheMark) {
  put_file(path("f"), "\xEF\xBB\xBFh\xC3\xA9llo\n");
  Stream in(path("f"), "rb", PFA_ENC_UNKNOWN);
  std::string piece;
  EXPECT_EQ(read(in.p(), 64, '\0', &piece), 0);
  EXPECT_EQ(piece, "h\xC3\xA9llo\n");
  EXPECT_EQ(in.s()->file_conv, nullptr);
  EXPECT_EQ(in.s()->bom_length, 3);
}

TEST_F(TranscodeRead, WithoutAMarkTheNativeEncodingIsConverted) {
  put_file(path("f"), "caf\xE9\n");
  Stream in(path("f"), "rb", PFA_ENC_UNKNOWN);
  std::string piece;
  EXPECT_EQ(read(in.p(), 64, '\n', &piece), 0);
  EXPECT_EQ(in.s()->encoding, PFA_ENC_NATIVE);
  if (uni_language_encoding_b(0) == 11) {
    EXPECT_EQ(piece, "caf\xC3\xA9\n");
  }
  EXPECT_NE(in.s()->file_conv, nullptr);
}

// Lines of a UTF-16 file are read in blocks (a line read would stop inside a unit); those of a
// byte-oriented file line by line, after the 4 bytes of the probe.
TEST_F(TranscodeRead, LineReadsUseTheMethodOfTheEncoding) {
  put_file(path("u"), "\xFF\xFE" + utf16le(u"one\ntwo\n"));
  {
    Stream in(path("u"), "rb", PFA_ENC_UNKNOWN);
    std::string piece;
    EXPECT_EQ(read(in.p(), 64, '\n', &piece), 0);
    EXPECT_EQ(piece, "one\n");
    EXPECT_EQ(read(in.p(), 64, '\n', &piece), 0);
    EXPECT_EQ(piece, "two\n");
    EXPECT_FALSE(called("fgets")) << call_list();
    EXPECT_EQ(in.s()->read_method, PfaReadFile);
  }
  calls().clear();
  put_file(path("b"), "one\ntwo\n");
  Stream in(path("b"), "rb", 11);
  std::string piece;
  EXPECT_EQ(read(in.p(), 64, '\n', &piece), 0);
  EXPECT_EQ(piece, "one\n");
  EXPECT_EQ(call_list(), "tell; seek 0; fgets 63; ");
  EXPECT_EQ(in.s()->read_method, PfaFgets);
}

TEST_F(TranscodeRead, ALineOfTwoBytesHoldsOneByteAndTheNul) {
  put_file(path("f"), "\xFF\xFE" + utf16le(u"\u00E9x\n"));
  Stream in(path("f"), "rb", 2);
  std::string piece, all;
  for (int i = 0; i < 10 && read(in.p(), 2, '\n', &piece) == 0; ++i) {
    EXPECT_EQ(piece.size(), 1u);
    all += piece;
  }
  EXPECT_EQ(all, "\xC3\xA9x\n");
}

// A converted line ends after a U+0000 too.
TEST_F(TranscodeRead, ANulEndsAConvertedLine) {
  put_file(path("f"), utf16le(std::u16string(u"a\0b\n", 4)));
  Stream in(path("f"), "rb", 2);
  std::string piece;
  EXPECT_EQ(read(in.p(), 16, '\n', &piece), 0);
  EXPECT_EQ(piece, std::string("a\0", 2));
  EXPECT_EQ(read(in.p(), 16, '\n', &piece), 0);
  EXPECT_EQ(piece, "b\n");
}

// The probe reads 4 bytes even for a smaller request and puts back what it cannot deliver.
TEST_F(TranscodeRead, TheProbeOfASmallReadGivesBackWhatItCannotDeliver) {
  unicode_off();  // the native encoding is the caller's: the stream settles raw
  put_file(path("f"), "abcdef");
  Stream in(path("f"), "rb", PFA_ENC_UNKNOWN);
  std::string piece;
  EXPECT_EQ(read(in.p(), 3, '\0', &piece), 0);
  EXPECT_EQ(piece, "abc");
  EXPECT_EQ(call_list(), "tell; read 4; seek 3; ");
  EXPECT_EQ(read(in.p(), 3, '\0', &piece), 0);
  EXPECT_EQ(piece, "def");
}

// Without positioning (standard input) the bytes the probe took stay with the stream and come
// first in the next reads.
TEST_F(TranscodeRead, TheProbeOfAPipeKeepsItsBytes) {
  unicode_off();
  put_file(path("f"), "a\nbcdefg\nh");
  for (char mode : {'\n', '\0'}) {
    Stream in(path("f"), "r", PFA_ENC_UNKNOWN, Backend::Pipe);
    std::string piece, all;
    EXPECT_EQ(read(in.p(), 2, mode, &piece), 0);
    EXPECT_EQ(piece, mode == '\n' ? "a" : "a\n");
    all += piece;
    int32_t at = 0;
    EXPECT_EQ(pfa_get_file_position(in.p(), &at), PFA_NO_METHOD);
    all += in.read_all(3, mode);
    EXPECT_EQ(all, "a\nbcdefg\nh");
  }
  // A mark on standard input is skipped as on a file.
  put_file(path("m"), "\xEF\xBB\xBFx\ny\n");
  unicode_off();
  uni_unicode_disabled = 0;
  pfa_transcode_switches_reset();
  Stream in(path("m"), "r", PFA_ENC_UNKNOWN, Backend::Pipe);
  EXPECT_EQ(in.read_all(2, '\n'), "x\ny\n");
}

// Raw lines of the multibyte languages end on whole characters: a character the buffer cuts is
// given back to the file; one that does not fit at all gives 11 and an empty line.
TEST_F(TranscodeRead, RawLinesOfMultibyteLanguagesKeepWholeCharacters) {
  const int language = lang_get_language();
  lang_set_language(JAPANESE);
  put_file(path("f"), "ab\xE6\x97\xA5\xE6\x9C\xAC\n\xE6\x97\xA5\xE6\x9C\xAC\nab\xE6");
  {
    Stream in(path("f"), "rb", PFA_ENC_INTERNAL);
    std::string piece;
    const char* expected[] = {"ab", "\xE6\x97\xA5", "\xE6\x9C\xAC\n"};
    for (const char* e : expected) {
      EXPECT_EQ(read(in.p(), 5, '\n', &piece), 0);
      EXPECT_EQ(piece, e);
    }
    // The next line's first character does not fit two bytes: nothing is taken.
    EXPECT_EQ(read(in.p(), 3, '\n', &piece), PFA_INVALID);
    EXPECT_EQ(piece, "");
    EXPECT_EQ(read(in.p(), 16, '\n', &piece), 0);
    EXPECT_EQ(piece, "\xE6\x97\xA5\xE6\x9C\xAC\n");
    // The end of the file cuts a character: it is delivered as it is.
    EXPECT_EQ(read(in.p(), 16, '\n', &piece), 0);
    EXPECT_EQ(piece, "ab\xE6");
  }
  // Other languages take the line as the buffer cuts it.
  lang_set_language(ENGLISH);
  Stream in(path("f"), "rb", PFA_ENC_INTERNAL);
  std::string piece;
  EXPECT_EQ(read(in.p(), 5, '\n', &piece), 0);
  EXPECT_EQ(piece, "ab\xE6\x97");
  lang_set_language(language);
}

// Invalid UTF-8 (the kinds of Markus Kuhn's stress test) read through the converters: every
// byte of an invalid sequence becomes the character of the same value, as Python's
// "surrogateescape" decoding gives it with U+DC80..U+DCFF mapped to U+0080..U+00FF.
TEST_F(TranscodeRead, InvalidUtf8ReadsAsPythonsEscapedBytes) {
  std::string stress = "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5 valid\n";
  const char* const lines[] = {
      "\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // boundaries
      "\x80 \xBF \x80\xBF \x80\xBF\x80 \x80\xBF\x80\xBF",                                    // continuations
      "\xC0 \xC1 \xC2 \xDF \xE0 \xEF \xF0 \xF4 \xF5 \xF7 \xF8 \xFB \xFC \xFD",               // lonely starts
      "\xC3 \xE3\x81 \xF0\x9F\x98 \xE3\x81\xF0\x9F\x98\xC3",                                 // last byte missing
      "\xFE \xFF \xFE\xFE\xFF\xFF",                                                          // impossible bytes
      "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF \xC1\xBF \xE0\x9F\xBF \xF0\x8F\xBF\xBF",      // overlong
      "\xED\xA0\x80 \xED\xBF\xBF \xED\xA0\x80\xED\xB0\x80",                                  // surrogates
      "\xEF\xBF\xBE \xF4\x90\x80\x80 \xF7\xBF\xBF\xBF",                                      // past U+10FFFF
  };
  for (const char* line : lines) stress += std::string(line) + "\n";
  stress += "\xF0\x9F\x98";  // cut at the end of the file
  const std::string expected = transcode_oracle::python_widened_utf8(stress);
  ASSERT_NE(expected, "\x01no python") << "python3 does not run";
  put_file(path("kuhn"), stress);
  ScopedSwitch always("PFA_ALWAYS_TRANSCODE");
  for (int size : {1, 2, 3, 5, 8, 64, 4096}) {
    for (char mode : {'\0', '\n'}) {
      if (mode == '\n' && size < 2) continue;
      Stream in(path("kuhn"), "rb", 1);
      EXPECT_TRUE(SameText(expected, in.read_all(size, mode))) << "size " << size << " mode " << int(mode);
      EXPECT_NE(in.s()->file_conv, nullptr);
    }
  }
}

// With Unicode off the caller speaks the native encoding: what it cannot hold arrives in the
// escape form, which writing turns back into the character.
TEST_F(TranscodeRead, UnicodeOffEscapesWhatTheNativeEncodingLacks) {
  if (uni_language_encoding_b(0) != 11) GTEST_SKIP() << "the escape below is ISO-8859-1's";
  unicode_off();
  const std::string file = "\xFF\xFE" + utf16le(u"x\u00E9\u4E2D\n");
  put_file(path("u"), file);
  std::string native;
  {
    Stream in(path("u"), "rb", PFA_ENC_UNKNOWN);
    native = in.read_all(4, '\n');
  }
  EXPECT_EQ(native, "x\xE9=%%%IGC%=\n");
  {
    Stream out(path("back"), "wb", 2);
    EXPECT_EQ(pfa_write_file(out.p(), static_cast<int>(native.size()), native.data()), 0);
  }
  EXPECT_EQ(file_bytes(path("back")), file);
}

}  // namespace
