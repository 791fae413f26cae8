// Reading, writing and positioning through the stream methods of the standard file system, on
// both kinds of handle. The line read is held against glibc's fgets on the same files.
// First: glibc's st_atime macros, which Linux headers bring, would rename its records' fields.
#include "compat/crt/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compat/fs/fs_seams.h"
#include "pfa/stdfs/streams/streams_internal.h"
#include "pfa/tests/test_fsstreams_world.h"

namespace {

using fsstreams_test::Opened;
using fsstreams_test::World;

class FsStreamsIo : public World {};

// ---- block reads ---------------------------------------------------------------------------------

TEST_F(FsStreamsIo, BlockReadsOnBothHandles) {
  put("block.bin", "0123456789");
  // both opens the same file twice, as a stream handle with the mode and as a descriptor handle
  // with the flags, so each check below runs on both kinds.
  auto [s, d] = both("block.bin", "rb", crt::_O_RDONLY);
  for (Opened* f : {s.get(), d.get()}) {
    SCOPED_TRACE(f->kind());
    char buffer[16] = {};
    int count = -1;
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 4), 0);
    EXPECT_EQ(std::string(buffer, count), "0123");
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 16), 0);  // fewer than asked
    EXPECT_EQ(std::string(buffer, count), "456789");
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 16), 5);  // the end
    EXPECT_EQ(count, 0);
    // Bad arguments answer 9: a null buffer, a null count or a negative size.
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, nullptr, &count, 4), 9);
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, nullptr, 4), 9);
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, -1), 9);
  }
  char buffer[4];
  int count = 0;
  EXPECT_EQ(pfafs_read_file(s->p, nullptr, buffer, &count, 4), 9);
}

// On a handle opened only for writing, a failed read answers 1 with count 0, distinct from the
// end's 5, for both the block read and the line read.
TEST_F(FsStreamsIo, AReadErrorIsNotTheEnd) {
  put("w.bin", "data");
  auto [s, d] = both("w.bin", "ab", crt::_O_WRONLY);
  char buffer[8];
  for (Opened* f : {s.get(), d.get()}) {
    int count = -1;
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 8), 1);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(pfafs_fgets(f->p, &f->stream, buffer, &count, 8), 1);
    EXPECT_EQ(count, 0);
  }
}

// ---- line reads against glibc --------------------------------------------------------------------

struct Line {
  // 0 for a line, 5 at the end, as the block read answers.
  int status;
  std::string text;   // the count's bytes
  long position;      // where the file stands afterwards
  bool terminated;    // a NUL right after the count's bytes
};

// glibc's fgets over the file, line by line, as far as `limit` calls.
std::vector<Line> glibc_lines(const std::string& path, int size, int limit) {
  std::vector<Line> lines;
  FILE* f = ::fopen(path.c_str(), "rb");
  std::vector<char> buffer(size + 1);
  for (int i = 0; i < limit; ++i) {
    // The line's length comes from the position change, not strlen, so NUL bytes inside a line
    // count; e.g. "x\0y\nz\0" with size 8 moves from 0 to 4, giving the four bytes "x\0y\n".
    const long before = ::ftell(f);
    if (::fgets(buffer.data(), size, f) == nullptr) {
      // fgets returns null at the end with nothing read; the Line then takes status 5 and the loop
      // stops.
      lines.push_back({5, "", ::ftell(f), true});
      break;
    }
    const long after = ::ftell(f);
    const int n = static_cast<int>(after - before);
    lines.push_back({0, std::string(buffer.data(), n), after, buffer[n] == '\0'});
  }
  ::fclose(f);
  return lines;
}

std::vector<Line> our_lines(Opened& f, int size, int limit) {
  std::vector<Line> lines;
  // Filled with 'Z' so that terminated is true only if pfafs_fgets wrote the NUL itself.
  std::vector<char> buffer(size + 1, 'Z');
  for (int i = 0; i < limit; ++i) {
    int count = -1;
    const int status = pfafs_fgets(f.p, &f.stream, buffer.data(), &count, size);
    int position = -1;
    EXPECT_EQ(pfafs_get_file_position(f.p, &f.stream, &position), 0);
    lines.push_back({status, std::string(buffer.data(), count), position, buffer[count] == '\0'});
    // Stops at the first non-zero status, as glibc_lines stops at its first null, so both lists
    // can be compared entry by entry.
    if (status != 0) break;
  }
  return lines;
}

// size is the fgets limit, so a call takes at most size - 1 bytes; e.g. "ab\ncd" with size 3 gives
// "ab", "\n", "cd", then the end, and the 3000-byte line with size 1025 gives 1024, 1024, then 952
// bytes plus the newline.
TEST_F(FsStreamsIo, LineReadsAgreeWithGlibcFgets) {
  const std::string long_line = std::string(3000, 'L') + "\nend";
  const struct {
    std::string content;
    int size;
  } cases[] = {
      {"ab\ncd", 10},      {"ab\ncd", 4},          {"ab\ncd", 3},         {"ab\ncd", 2},
      {"\n\n\nx", 2},      {"\n\n\nx", 5},         {"no newline", 4},     {"no newline", 64},
      {"", 8},             {"line\n", 6},          {"line\n", 5},         {std::string("x\0y\nz\0", 6), 8},
      {std::string("\0\0\n", 3), 2},               {"a\r\nb\r\n", 4},     {long_line, 1025},
      {long_line, 4096},
  };
  // Enough calls for every case here; "no newline" with size 4 needs four lines and then the end.
  constexpr int LIMIT = 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "content of " << c.content.size() << " bytes, size " << c.size);
    put("lines.txt", c.content);
    const std::vector<Line> expected = glibc_lines(at("lines.txt"), c.size, LIMIT);
    auto [s, d] = both("lines.txt", "rb", crt::_O_RDONLY);
    for (Opened* f : {s.get(), d.get()}) {
      SCOPED_TRACE(f->kind());
      const std::vector<Line> got = our_lines(*f, c.size, LIMIT);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].status, expected[i].status);
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].position, expected[i].position);
        // Only our side is checked, since glibc's fgets always terminates what it stores.
        EXPECT_TRUE(got[i].terminated);
      }
    }
  }
}

// After a line read by descriptor, the descriptor stands just past the newline, 3 for "ab\ncd", so
// a later read by descriptor goes on with "cd".
TEST_F(FsStreamsIo, ADescriptorLineLeavesTheDescriptorAfterTheNewline) {
  put("abcd.txt", "ab\ncd");
  auto d = open("abcd.txt", crt::_O_RDONLY);
  ASSERT_EQ(d->status, 0);
  char buffer[16];
  int count = 0;
  ASSERT_EQ(pfafs_fgets(d->p, &d->stream, buffer, &count, 16), 0);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(buffer, "ab\n");
  EXPECT_EQ(crt::_tell(d->handle()->fd), 3);
  // A size of 0 is refused with 9.
  EXPECT_EQ(pfafs_fgets(d->p, &d->stream, buffer, &count, 0), 9);
}

// A pipe cannot seek, so the descriptor cannot be set back after the line; the line still comes
// back with status 0, and the failed lseek is only reported as an info message.
TEST_F(FsStreamsIo, ALineFromAPipeThatCannotSeekBackIsReported) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "one\ntwo\n", 8), 8);
  // Closing the write end lets reads see the end after the eight bytes instead of waiting for
  // more.
  close(ends[1]);
  // A handle with a descriptor and no FILE pointer, the shape the descriptor opener makes; no pfa
  // record is passed.
  pfafs_handle handle{ends[0], nullptr};
  pfa_stream stream{};
  stream.handle = &handle;
  char buffer[32];
  int count = 0;
  int status = -1;
  const std::string reports = ReportsOf([&] { status = pfafs_fgets(nullptr, &stream, buffer, &count, 32); });
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(buffer, "one\n");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(reports, "pfafs_fgets:  lseek failed (INFO MESSAGE)\n");
  close(ends[0]);
}

// ---- characters ----------------------------------------------------------------------------------

TEST_F(FsStreamsIo, CharactersOnStreamHandlesOnly) {
  put("chars.txt", "ab");
  auto [s, d] = both("chars.txt", "rb", crt::_O_RDONLY);
  EXPECT_EQ(pfafs_fgetc(s->p, &s->stream), 'a');
  EXPECT_EQ(pfafs_ungetc(s->p, &s->stream, 'z'), 'z');
  EXPECT_EQ(pfafs_fgetc(s->p, &s->stream), 'z');
  EXPECT_EQ(pfafs_fgetc(s->p, &s->stream), 'b');
  EXPECT_EQ(pfafs_fgetc(s->p, &s->stream), -1);
  // A descriptor handle has no character reads: both calls answer -1, the same value as the end.
  EXPECT_EQ(pfafs_fgetc(d->p, &d->stream), -1);
  EXPECT_EQ(pfafs_ungetc(d->p, &d->stream, 'x'), -1);
  EXPECT_EQ(pfafs_fgetc(s->p, nullptr), -1);
  // A directory pfa reads nothing, whatever its record holds.
  const int kept = s->p->obj_type;
  s->p->obj_type = PFA_OBJ_DIRECTORY;
  EXPECT_EQ(pfafs_ungetc(s->p, &s->stream, 'q'), -1);
  EXPECT_EQ(pfafs_fgetc(s->p, &s->stream), -1);
  s->p->obj_type = kept;
  // A byte above 127 comes back as 0-255.
  put("high.bin", "\xE9");
  auto h = fopen("high.bin", "rb");
  ASSERT_EQ(h->status, 0);
  // 0xE9 comes back positive, so it cannot be mistaken for the -1 of the end.
  EXPECT_EQ(pfafs_fgetc(h->p, &h->stream), 0xE9);
}

TEST_F(FsStreamsIo, SetbufMakesTheStreamUnbuffered) {
  auto s = fopen("unbuffered.txt", "wb");
  ASSERT_EQ(s->status, 0);
  // A null buffer makes the stream unbuffered; a descriptor handle has no stdio buffer to drop and
  // answers 9.
  EXPECT_EQ(pfafs_setbuf(s->p, &s->stream, nullptr), 0);
  EXPECT_EQ(pfafs_write_file(s->p, &s->stream, const_cast<char*>("now"), 3, 0), 0);
  EXPECT_EQ(content("unbuffered.txt"), "now");  // no flush needed
  auto d = open("unbuffered.txt", crt::_O_RDONLY);
  EXPECT_EQ(pfafs_setbuf(d->p, &d->stream, nullptr), 9);
}

// ---- writing -------------------------------------------------------------------------------------

TEST_F(FsStreamsIo, WritingOnBothHandles) {
  auto s = fopen("s.txt", "wb");
  auto d = open("d.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_EQ(s->status, 0);
  ASSERT_EQ(d->status, 0);
  for (Opened* f : {s.get(), d.get()}) {
    EXPECT_EQ(pfafs_write_file(f->p, &f->stream, const_cast<char*>("abc"), 3, 1), 0);
    EXPECT_EQ(pfafs_write_file(f->p, &f->stream, const_cast<char*>("x"), 0, 0), 0);  // nothing
    // A null buffer or a negative count answers 9.
    EXPECT_EQ(pfafs_write_file(f->p, &f->stream, nullptr, 3, 0), 9);
    EXPECT_EQ(pfafs_write_file(f->p, &f->stream, const_cast<char*>("x"), -1, 0), 9);
    EXPECT_EQ(pfafs_flush_file(f->p, &f->stream), 0);
  }
  EXPECT_EQ(content("s.txt"), "abc");
  EXPECT_EQ(content("d.txt"), "abc");
  EXPECT_EQ(pfafs_flush_file(s->p, nullptr), 9);
}

// A flush hands what was written to the system and syncs nothing, on either handle: the bytes
// are in the file, and a disk that would refuse a sync is never asked.
TEST_F(FsStreamsIo, AFlushSyncsNothing) {
  auto s = fopen("s.txt", "wb");
  auto d = open("d.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_EQ(s->status, 0);
  ASSERT_EQ(d->status, 0);
  // Static because the fsync replacement is a captureless lambda, which converts to a plain
  // function pointer and so cannot capture a local.
  static int synced;
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  // Each fsync counts itself and fails with EIO, so a flush that synced would both fail and leave
  // synced above 0.
  t.fsync = [](int) {
    ++synced;
    errno = EIO;
    return -1;
  };
  // Puts t in place of the kernel calls for the rest of this test.
  compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
  synced = 0;
  for (Opened* f : {s.get(), d.get()}) {
    EXPECT_EQ(pfafs_write_file(f->p, &f->stream, const_cast<char*>("abc"), 3, 0), 0);
    EXPECT_EQ(pfafs_flush_file(f->p, &f->stream), 0);
  }
  EXPECT_EQ(synced, 0);
  EXPECT_EQ(content("s.txt"), "abc");
  EXPECT_EQ(content("d.txt"), "abc");
}

TEST_F(FsStreamsIo, AFullDeviceFailsWritesAndFlushes) {
  // On the full device a stream's fputs only fills the buffer and succeeds, so the failure shows
  // at the flush; once unbuffered, the block write fails at once with 1 and fputs answers 13.
  Opened s("C:\\dev\\full");
  ASSERT_EQ(pfafs_fopen(s.p, &s.stream, s.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(pfafs_fputs(s.p, &s.stream, const_cast<char*>("buffered")), 0);
  EXPECT_EQ(pfafs_flush_file(s.p, &s.stream), 1);
  ASSERT_EQ(pfafs_setbuf(s.p, &s.stream, nullptr), 0);
  EXPECT_EQ(pfafs_write_file(s.p, &s.stream, const_cast<char*>("x"), 1, 0), 1);
  EXPECT_EQ(pfafs_fputs(s.p, &s.stream, const_cast<char*>("x")), 13);

  Opened d("C:\\dev\\full");
  ASSERT_EQ(pfafs_open(d.p, &d.stream, d.path, crt::_O_WRONLY, 0, 0), 0);
  // A descriptor write reaches the device directly and fails with 1.
  EXPECT_EQ(pfafs_write_file(d.p, &d.stream, const_cast<char*>("x"), 1, 0), 1);
  EXPECT_EQ(pfafs_flush_file(d.p, &d.stream), 0);  // a device has nothing to put on a disk
}

// On a descriptor, text goes through the transcoding layer's write, which comes back to the
// type's block write: here through a row that holds it alone, for a pfa open raw.
TEST_F(FsStreamsIo, FputsOnADescriptorGoesThroughTheTranscodingWrite) {
  auto d = open("fputs.txt", crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_EQ(d->status, 0);
  pfaloc_reset_registry();
  pfa_loc_register_setup(PfaStdFilesystem, 1);
  pfa_loc_register_method(PfaStdFilesystem, PfaWriteFile, &pfafs_write_file);
  pfa_loc_register_setup(0, 0);
  // Marked open with this stream and raw encoding so the transcoding write accepts the pfa; both
  // changes are undone before the closed case below.
  d->p->flags |= PFA_F_OPEN;
  d->p->stream = &d->stream;
  d->p->encoding = PFA_ENC_RAW;
  EXPECT_EQ(pfafs_fputs(d->p, &d->stream, const_cast<char*>("text\n")), 0);
  EXPECT_EQ(pfafs_fputs(d->p, &d->stream, const_cast<char*>("")), 0);
  EXPECT_EQ(pfafs_fputs(d->p, &d->stream, nullptr), 9);
  d->p->flags &= ~PFA_F_OPEN;
  d->p->stream = nullptr;
  EXPECT_EQ(content("fputs.txt"), "text\n");
  // Closed, the pfa refuses the write.
  EXPECT_EQ(pfafs_fputs(d->p, &d->stream, const_cast<char*>("late")), 10);

  // Registers the location types again, replacing the one-method registry set up above.
  fsstreams_test::register_location_types();
  auto s = fopen("fputs2.txt", "wb");
  ASSERT_EQ(s->status, 0);
  // On a stream handle fputs writes directly, and the flush puts the bytes in the file.
  EXPECT_EQ(pfafs_fputs(s->p, &s->stream, const_cast<char*>("direct")), 0);
  EXPECT_EQ(pfafs_flush_file(s->p, &s->stream), 0);
  EXPECT_EQ(content("fputs2.txt"), "direct");
}

// ---- the cookie copy -----------------------------------------------------------------------------

TEST_F(FsStreamsIo, CopyThroughACookie) {
  // The copy takes source bytes up to the cookie "%%" and consumes it: 0 with at_end 0 when the
  // cookie was found, 2 with at_end 1 when the source ran out and all of it was copied; a lone "%"
  // is data, and so is a NUL byte.
  const struct {
    std::string source;
    int expected;
    std::string copied;
    int at_end;
    std::string left;  // what the source still holds
  } cases[] = {
      {"ab%%cd", 0, "ab", 0, "cd"},
      {"%%", 0, "", 0, ""},
      {"abc", 2, "abc", 1, ""},
      {"", 2, "", 1, ""},
      {"a", 2, "a", 1, ""},
      {"a%b%", 2, "a%b%", 1, ""},
      {std::string("ab\0cd", 5), 0, "ab", 0, "cd"},
      {std::string("\0ab", 3), 2, std::string("\0ab", 3), 1, ""},
      {"x%%y%%z", 0, "x", 0, "y%%z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    put("src.txt", c.source);
    auto src = fopen("src.txt", "rb");
    auto dst = fopen("dst.txt", "wb");
    ASSERT_EQ(src->status, 0);
    ASSERT_EQ(dst->status, 0);
    int at_end = -1;
    EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &src->stream, dst->p, &dst->stream, const_cast<char*>("%%"), &at_end),
              c.expected);
    EXPECT_EQ(at_end, c.at_end);
    EXPECT_EQ(pfafs_flush_file(dst->p, &dst->stream), 0);
    EXPECT_EQ(content("dst.txt"), c.copied);
    char rest[16] = {};
    int count = 0;
    // Reads what is left, 16 bytes being enough for these sources, to show where the copy left the
    // source: just past the first cookie, e.g. "y%%z" for "x%%y%%z".
    pfafs_read_file(src->p, &src->stream, rest, &count, sizeof rest);
    EXPECT_EQ(std::string(rest, count), c.left);
  }
}

TEST_F(FsStreamsIo, CopyThroughACookieRefusals) {
  put("src.txt", "abc");
  auto src = fopen("src.txt", "rb");
  auto dst = fopen("dst.txt", "wb");
  auto desc = open("src.txt", crt::_O_RDONLY);
  int at_end = -1;
  char* cookie = const_cast<char*>("%%");
  // Null streams, a descriptor source, a null cookie or a null at_end each answer 9.
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, nullptr, dst->p, &dst->stream, cookie, &at_end), 9);
  // at_end is cleared to 0 even though the call was refused.
  EXPECT_EQ(at_end, 0);
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &src->stream, dst->p, nullptr, cookie, &at_end), 9);
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &desc->stream, dst->p, &dst->stream, cookie, &at_end), 9);
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &src->stream, dst->p, &dst->stream, nullptr, &at_end), 9);
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &src->stream, dst->p, &dst->stream, cookie, nullptr), 9);
  // A target that cannot take the bytes.
  Opened full("C:\\dev\\full");
  ASSERT_EQ(pfafs_fopen(full.p, &full.stream, full.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  ASSERT_EQ(pfafs_setbuf(full.p, &full.stream, nullptr), 0);
  // Unbuffered, the full target fails the first write, and the copy answers 1.
  EXPECT_EQ(pfafs_copy_thru_cookie(src->p, &src->stream, full.p, &full.stream, cookie, &at_end), 1);
  // A source that cannot be read.
  auto unreadable = fopen("dst.txt", "ab");
  // dst.txt is opened for appending only, so reading it fails and the copy answers 1.
  EXPECT_EQ(pfafs_copy_thru_cookie(unreadable->p, &unreadable->stream, dst->p, &dst->stream, cookie, &at_end), 1);
}

// ---- positions -----------------------------------------------------------------------------------

TEST_F(FsStreamsIo, PositionsOnBothHandles) {
  put("pos.bin", "0123456789");
  auto [s, d] = both("pos.bin", "rb", crt::_O_RDONLY);
  for (Opened* f : {s.get(), d.get()}) {
    SCOPED_TRACE(f->kind());
    int position = -1;
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 0);
    EXPECT_EQ(position, 0);
    position = 6;
    EXPECT_EQ(pfafs_set_file_position(f->p, &f->stream, &position), 0);
    char buffer[4];
    int count = 0;
    EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 2), 0);
    EXPECT_EQ(std::string(buffer, count), "67");
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 0);
    EXPECT_EQ(position, 8);
    // Unwinding moves to the end, 10 for this file, and rewinding back to 0.
    EXPECT_EQ(pfafs_unwind_file(f->p, &f->stream), 0);
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 0);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(pfafs_rewind_file(f->p, &f->stream), 0);
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 0);
    EXPECT_EQ(position, 0);
    position = -1;
    // A negative position fails with 1; a null position pointer answers 9.
    EXPECT_EQ(pfafs_set_file_position(f->p, &f->stream, &position), 1);
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, nullptr), 9);
    EXPECT_EQ(pfafs_set_file_position(f->p, &f->stream, nullptr), 9);
  }
  int position = 5;
  EXPECT_EQ(pfafs_get_file_position(s->p, nullptr, &position), 9);
  EXPECT_EQ(position, 0);  // cleared first
  EXPECT_EQ(pfafs_rewind_file(s->p, nullptr), 9);
  EXPECT_EQ(pfafs_unwind_file(s->p, nullptr), 9);
}

// A pipe has no positions at all: the answer of a type without the method, not a failure.
TEST_F(FsStreamsIo, APipeHasNoPositions) {
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  // Opened non-blocking first so that a reader exists and the writing opens of the fifo do not
  // wait for one.
  const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto [s, d] = both("fifo", "wb", crt::_O_WRONLY);
  for (Opened* f : {s.get(), d.get()}) {
    SCOPED_TRACE(f->kind());
    int position = 5;
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), -1);
  }
  ::close(reader);
}

TEST_F(FsStreamsIo, PositionsBeyondTwoGigabytesAreFailures) {
  put("big.bin", "");
  ASSERT_EQ(::truncate(at("big.bin").c_str(), 3LL << 30), 0);  // sparse
  auto [s, d] = both("big.bin", "rb", crt::_O_RDONLY);
  // 3 << 30 is 3 GiB; both handles then stand at 5 << 29, 2684354560, above the largest int,
  // 2147483647, so the int position cannot hold it: status 1 and position 0.
  ASSERT_EQ(crt::_fseeki64(s->fp(), 5LL << 29, SEEK_SET), 0);
  ASSERT_EQ(crt::_lseeki64(d->handle()->fd, 5LL << 29, SEEK_SET), 5LL << 29);
  for (Opened* f : {s.get(), d.get()}) {
    SCOPED_TRACE(f->kind());
    int position = 7;
    EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 1);
    EXPECT_EQ(position, 0);
  }
  // Unwinding to the 3 GiB end fails the same way.
  EXPECT_EQ(pfafs_unwind_file(d->p, &d->stream), 1);
  int position = 0x7FFFFFFF;
  // 0x7FFFFFFF, the largest int, can still be set, being within the 3 GiB file.
  EXPECT_EQ(pfafs_set_file_position(d->p, &d->stream, &position), 0);
}

// The seeks a stream position makes, and where they lead.
TEST_F(FsStreamsIo, FarStreamPositionsSeekRelativelyFirstWhenThatIsShorter) {
  put("far.bin", "");
  ASSERT_EQ(::truncate(at("far.bin").c_str(), 6000000), 0);
  auto s = fopen("far.bin", "rb");
  ASSERT_EQ(s->status, 0);
  const struct {
    int32_t from;
    int32_t target;
    std::vector<std::pair<int32_t, int>> seeks;
  } cases[] = {
      {5100000, 5101000, {{1000, SEEK_CUR}, {5101000, SEEK_SET}}},
      {5101000, 5000001, {{-100999, SEEK_CUR}, {5000001, SEEK_SET}}},
      {0, 100, {{100, SEEK_SET}}},
      {5101000, 5101000, {}},
      {0, 5000001, {{5000001, SEEK_SET}}},  // from the start the absolute seek is no longer
      {200, 100, {{100, SEEK_SET}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.target);
    // The plan for a far move by a small step seeks relatively first and then absolutely, e.g.
    // 5100000 to 5101000 is +1000 from the current place then 5101000 from the start; from 0, or
    // to a near target, one absolute seek; no move, no seek.
    const pfafs_seek_plan plan = pfafs_plan_seek(c.from, c.target);
    std::vector<std::pair<int32_t, int>> seeks;
    for (int i = 0; i < plan.count; ++i) seeks.emplace_back(plan.seeks[i].offset, plan.seeks[i].origin);
    EXPECT_EQ(seeks, c.seeks);
    // Each case really moves the stream: it starts at from and must end at target.
    ASSERT_EQ(crt::fseek(s->fp(), c.from, SEEK_SET), 0);
    int target = c.target;
    EXPECT_EQ(pfafs_set_file_position(s->p, &s->stream, &target), 0);
    EXPECT_EQ(crt::ftell(s->fp()), c.target);
  }
  // A failing seek fails the call, for a position the stream's buffer does not hold.
  compat_fs_fault failing({compat_fs_entry::lseek}, 1, EIO, true);
  int target = 5200000;
  // Both targets then fail with 1, and so does the unwind to the end.
  EXPECT_EQ(pfafs_set_file_position(s->p, &s->stream, &target), 1);
  target = 3000000;
  EXPECT_EQ(pfafs_set_file_position(s->p, &s->stream, &target), 1);
  EXPECT_EQ(pfafs_unwind_file(s->p, &s->stream), 1);
}

// pfafs_fseek reads size bytes at offset into the buffer: a read cut short by the end answers 1
// with what was there ("89" for 8+4), an offset at or past the end 5, a negative offset 1, and a
// size of 0 answers 0 with nothing read.
TEST_F(FsStreamsIo, ReadAtAnOffset) {
  put("at.bin", "0123456789");
  auto s = fopen("at.bin", "rb");
  ASSERT_EQ(s->status, 0);
  const struct {
    int offset;
    int size;
    int expected;
    std::string bytes;
  } cases[] = {
      {3, 4, 0, "3456"}, {0, 10, 0, "0123456789"}, {8, 4, 1, "89"}, {10, 1, 5, ""}, {20, 2, 5, ""},
      {4, 0, 0, ""},     {-1, 2, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.size);
    // Zeroed so std::string(buffer) stops after the bytes read, none of which is a NUL.
    char buffer[16] = {};
    EXPECT_EQ(pfafs_fseek(s->p, &s->stream, buffer, 0, c.offset, c.size), c.expected);
    EXPECT_EQ(std::string(buffer), c.bytes);
  }
  char buffer[4];
  EXPECT_EQ(pfafs_fseek(s->p, nullptr, buffer, 0, 0, 1), 9);
  EXPECT_EQ(pfafs_fseek(s->p, &s->stream, nullptr, 0, 0, 1), 9);
  auto d = open("at.bin", crt::_O_RDONLY);
  int status = -1;
  // A descriptor handle has no FILE pointer: the read is reported and answers 1.
  EXPECT_EQ(ReportsOf([&] { status = pfafs_fseek(d->p, &d->stream, buffer, 0, 0, 1); }), "pfafs_fseek:  NULL fp\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
