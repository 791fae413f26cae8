// Stream records and stream objects over real files in a temporary folder: the object's
// statuses, the forwarders (64-bit positions included), attach and detach, the standard
// streams and btk_fflush (standard output in forked children), the Unicode fopen family, and
// the default process stream.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// gtest brings <sys/stat.h>, whose macros would rename the runtime's _stat32 fields.
#undef st_atime
#undef st_mtime
#undef st_ctime

#include "baselib/srcrtl/btkprocess.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/tests/child.h"

namespace {

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and end in
    // exactly those six characters; a null result stops the test before dir_ is set.
    char name[] = "/tmp/morvik-streams-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  // The whole folder is removed at once, so tests need not delete the files they make; the single
  // quotes keep the folder name one shell word.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }
  // A file holding `content`, opened with `mode`.
  crt::FILE* file_with(const std::string& leaf, const std::string& content, const char* mode) {
    // The content is written in binary and the file closed before the second open, so it is on
    // disk whatever mode follows; e.g. file_with("r", "hello", "rb") gives a read stream at offset
    // 0 over five bytes.
    crt::FILE* f = crt::fopen(path(leaf).c_str(), "wb");
    crt::fwrite(content.data(), 1, content.size(), f);
    crt::fclose(f);
    return crt::fopen(path(leaf).c_str(), mode);
  }
  std::string content(const std::string& leaf) const {
    std::string text;
    // A missing file yields an empty string, not a failure, which lets tests check that nothing
    // was created or written.
    if (crt::FILE* f = crt::fopen(path(leaf).c_str(), "rb")) {
      char buffer[256];
      // Reads 256-byte blocks until fread returns 0, so a file of any length comes back whole.
      for (size_t n; (n = crt::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      crt::fclose(f);
    }
    return text;
  }
  // Closes a stream, releasing its object first so that its descriptor's record is clean.
  static void close(crt::FILE* f) {
    btk_detach_file(f);
    crt::fclose(f);
  }

  // Absolute path of this test's temporary folder, set in SetUp.
  std::string dir_;
};

// --- The stream object ----------------------------------------------------------------------------

TEST_F(Streams, ReadReportsTheEndWhenItReachesIt) {
  // Each case gives the bytes asked of the five-byte "hello", the status Read must return and the
  // count it must store: asking 3 gives 0, asking exactly 5 already reports the end (226), asking
  // 8 still gets 5 bytes with 226, and asking 0 gives 0 and 0.
  struct Case {
    size_t asked;
    int status;
    size_t count;
  } cases[] = {{3, 0, 3}, {5, 226, 5}, {8, 226, 5}, {0, 0, 0}};
  for (const Case& c : cases) {
    crt::FILE* f = file_with("r", "hello", "rb");
    // A fresh stream and object per case, so no position or status carries over from the previous
    // case.
    btkFILEImpl o(f);
    char buffer[8];
    // 99 is a sentinel: the expected counts show Read always stores a count, 0 included.
    size_t count = 99;
    EXPECT_EQ(o.Read(buffer, c.asked, &count), c.status) << c.asked;
    EXPECT_EQ(count, c.count) << c.asked;
    EXPECT_EQ(std::string(buffer, count), std::string("hello").substr(0, c.count));
    crt::fclose(f);
  }
}

// A pipe's end is known only when its writer closes: a full read must not wait for that.
TEST_F(Streams, AFullReadOfAPipeDoesNotWaitForTheWriter) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  crt::FILE* f = crt::_fdopen(ends[0], "rb");
  ASSERT_NE(f, nullptr);
  btkFILEImpl o(f);
  // The writer end stays open during the first read, so reading exactly the 3 bytes written can
  // only succeed if Read stops once it has what was asked.
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  char buffer[8];
  size_t count = 99;
  EXPECT_EQ(o.Read(buffer, 3, &count), 0);  // the writer is still open
  EXPECT_EQ(std::string(buffer, count), "abc");
  ::close(ends[1]);
  // Once the writer is closed the pipe is at its end, so a one-byte read gets nothing and the end
  // status.
  EXPECT_EQ(o.Read(buffer, 1, &count), 226);
  EXPECT_EQ(count, 0u);
  crt::fclose(f);
}

TEST_F(Streams, GetOperations) {
  crt::FILE* f = file_with("g", "ab\ncd", "rb");
  btkFILEImpl o(f);
  char buffer[8];
  // Starting at -5 shows every call sets the count; the last step expects -1 when there is no room
  // at all.
  int count = -5;
  // n is the buffer size including the terminator, status and count the expected results, text the
  // expected buffer or null when it is not checked.
  struct Step {
    int n;
    int delimiter;
    int status;
    int count;
    const char* text;
  } steps[] = {
      {1, '\n', 0, 0, ""},       // only the terminator
      {8, '\n', 0, 3, "ab\n"},   // the delimiter is stored
      {2, '\n', 0, 1, "c"},      // n - 1 bytes
      {8, '\n', 0, 1, "d"},      // the end
      {8, '\n', 226, 0, ""},     // at the end, nothing read
      {0, '\n', 1, -1, nullptr}  // no room at all
  };
  // The steps share one object and so one position over "ab\ncd": n=1 stores only the terminator,
  // n=8 reads "ab\n", n=2 reads "c", n=8 reads "d", the next read finds the end, and n=0 fails
  // with 1.
  for (const Step& s : steps) {
    EXPECT_EQ(o.GetString(buffer, s.n, s.delimiter, &count), s.status) << s.n;
    EXPECT_EQ(count, s.count) << s.n;
    if (s.text) {
      EXPECT_STREQ(buffer, s.text);
    }
  }
  unsigned char byte = 7;
  // At the end GetChar returns the end status and leaves the byte at 7.
  EXPECT_EQ(o.GetChar(&byte), 226);
  EXPECT_EQ(byte, 7);
  crt::fclose(f);

  // On a write-only stream both the byte and the 16-bit read return 1, the status these tests
  // expect for a stream in error.
  crt::FILE* w = file_with("w", "", "wb");  // reading a write-only stream: in error
  btkFILEImpl ow(w);
  EXPECT_EQ(ow.GetChar(&byte), 1);
  char16_t unit;
  EXPECT_EQ(ow.GetWChar(&unit), 1);
  crt::fclose(w);
}

TEST_F(Streams, WideGetAndPut) {
  // "w+b" lets the same stream write, seek back to 0 and read what it wrote.
  crt::FILE* f = crt::fopen(path("wide").c_str(), "w+b");
  btkFILEImpl o(f);
  int count = -1;
  // Three calls: the whole string (3 units), a stop after the delimiter '\n' (2 units of "1\n23"),
  // and a limit of 2 units of "456".
  EXPECT_EQ(o.PutWString(u"x\u00e9z", BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(o.PutWString(u"1\n23", BTK_STREAM_NO_LIMIT, u'\n', &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(o.PutWString(u"456", 2, BTK_STREAM_NO_LIMIT, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(o.PutWChar(u'!'), 0);
  EXPECT_EQ(o.Flush(), 0);
  // The 16 bytes are eight 16-bit units, low byte first: x, 0xE9, z, 1, newline, 4, 5, !; the
  // explicit length keeps the embedded zero bytes.
  EXPECT_EQ(content("wide"), std::string("x\0\xe9\0z\0" "1\0\n\0" "4\0" "5\0" "!\0", 16));
  int result = -1;
  EXPECT_EQ(o.Seek(0, SEEK_SET, &result), 0);
  EXPECT_EQ(result, 0);
  char16_t buffer[16];
  // Reading stops after the delimiter and stores it: the five units "xéz1\n".
  EXPECT_EQ(o.GetWString(buffer, 16, u'\n', &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::u16string(buffer), u"x\u00e9z1\n");
  char16_t unit = 0;
  EXPECT_EQ(o.GetWChar(&unit), 0);
  EXPECT_EQ(unit, u'4');
  // With no delimiter the read runs to the end of data and returns the two units left; the next
  // call finds nothing and returns 226.
  EXPECT_EQ(o.GetWString(buffer, 16, BTK_STREAM_NO_LIMIT, &count), 0);
  EXPECT_EQ(std::u16string(buffer), u"5!");
  EXPECT_EQ(o.GetWString(buffer, 16, BTK_STREAM_NO_LIMIT, &count), 226);
  crt::fclose(f);
}

TEST_F(Streams, PutOperations) {
  // The cases share one write stream, so the file ends up with each case's output in order.
  crt::FILE* f = crt::fopen(path("p").c_str(), "wb");
  btkFILEImpl o(f);
  int count = -1;
  struct Case {
    const char* text;
    int n;
    int delimiter;
    int count;
  } cases[] = {
      {"abc", BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, 3},
      {"de,fg", BTK_STREAM_NO_LIMIT, ',', 3},  // stops after the delimiter
      {"hijk", 2, BTK_STREAM_NO_LIMIT, 2},       // the limit
      {"", BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(o.PutString(c.text, c.n, c.delimiter, &count), 0) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  size_t written = 0;
  EXPECT_EQ(o.Write("XY", 2, &written), 0);
  EXPECT_EQ(written, 2u);
  // Control(5) returns 0 and adds no bytes to the file.
  EXPECT_EQ(o.PutChar('!'), 0);
  EXPECT_EQ(o.Control(5), 0);
  EXPECT_EQ(o.Flush(), 0);
  // Traced: "abc" + "de," + "hi" + "" + "XY" + "!" gives "abcde,hiXY!".
  EXPECT_EQ(content("p"), "abcde,hiXY!");
  crt::fclose(f);

  // On a read-only stream each put returns 1 and PutString reports 0 units written.
  crt::FILE* r = file_with("ro", "x", "rb");  // writing a read-only stream: in error
  btkFILEImpl orr(r);
  EXPECT_EQ(orr.PutChar('a'), 1);
  EXPECT_EQ(orr.PutString("ab", BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(orr.Write("ab", 2, &written), 1);
  crt::fclose(r);
}

TEST_F(Streams, SeekTellAndDetachKeepTheWholePosition) {
  crt::FILE* f = file_with("s", "0123456789", "rb");
  btkFILEImpl o(f);
  // 5 GiB plus 3, beyond any 32-bit offset; seeking past the end of a ten-byte read stream still
  // succeeds.
  const int64_t far = (int64_t{5} << 30) + 3;  // past 4 GiB
  int result = -1;
  int64_t position = 0;
  EXPECT_EQ(o.Seek(far, SEEK_SET, &result), 0);
  // Tell must give back the full 64-bit value, not a truncated one.
  EXPECT_EQ(o.Tell(&position), 0);
  EXPECT_EQ(position, far);
  // A null result pointer is accepted; seeking back to 4 makes the next byte '4'.
  EXPECT_EQ(o.Seek(4, SEEK_SET, nullptr), 0);
  unsigned char byte;
  EXPECT_EQ(o.GetChar(&byte), 0);
  EXPECT_EQ(byte, '4');
  // An unknown origin fails with 1 and leaves result at its earlier -1.
  EXPECT_EQ(o.Seek(-1, 99, &result), 1);  // bad origin
  EXPECT_EQ(result, -1);
  // DetachFile returns the stream and clears the object's file; SetFile puts it back before the
  // stream is closed.
  EXPECT_EQ(o.DetachFile(), f);
  EXPECT_EQ(o.file, nullptr);
  o.SetFile(f);
  EXPECT_EQ(o.file, f);
  crt::fclose(f);
}

// --- Forwarders ---------------------------------------------------------------------------------

TEST_F(Streams, ForwardersServeTheStreamThroughTheRecordsObject) {
  crt::FILE* f = crt::fopen(path("fw").c_str(), "w+b");
  // A copy of the runtime table's stream record with an object of its own, so the forwarders run
  // without touching the record of any real descriptor.
  btkFileOps record = btk_rtl_table.stream_file_ops;
  record.object = new btkFILEImpl(f);
  btkFileOps* r = &record;
  // Each operation takes the stream and the record; fputs returns the count written, 13 for "line
  // one\nrest".
  EXPECT_EQ(r->fputs("line one\nrest", f, r), 13);
  EXPECT_EQ(r->fputc('!', f, r), '!');
  EXPECT_EQ(r->fputwc(u'W', f, r), u'W');
  EXPECT_EQ(r->fputws(u"ab", f, r), 2);
  EXPECT_EQ(r->fflush(f, r), 0);
  EXPECT_EQ(r->ftell(f, r), 20);  // 14 bytes, then two units
  // rewind returns nothing, so errno is the sign: set to 5 beforehand, it must be 0 afterwards.
  errno = 5;
  r->rewind(f, r);
  EXPECT_EQ(errno, 0);
  char line[32];
  EXPECT_EQ(r->fgets(line, sizeof line, f, r), line);
  EXPECT_STREQ(line, "line one\n");
  EXPECT_EQ(r->fgetc(f, r), 'r');
  // Offset 14 lies just past the 13 bytes of fputs and the '!', where the unit W begins.
  EXPECT_EQ(r->fseek(f, 14, SEEK_SET, r), 0);
  EXPECT_EQ(r->fgetwc(f, r), u'W');
  char16_t wide[8];
  EXPECT_EQ(r->fgetws(wide, 8, f, r), wide);
  EXPECT_EQ(std::u16string(wide), u"ab");
  errno = 0;
  // At the end fgetc gives -1 with EFAULT, fgets gives null and fgetwc the runtime's wide end
  // value.
  EXPECT_EQ(r->fgetc(f, r), -1);  // the end
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(r->fgets(line, sizeof line, f, r), nullptr);
  EXPECT_EQ(r->fgetwc(f, r), crt::CRT_WEOF);

  // fpos_t carries the full 64-bit position, 6 GiB plus 7, through fsetpos and back out of
  // fgetpos.
  const crt::fpos_t far = (int64_t{6} << 30) + 7;
  EXPECT_EQ(r->fsetpos(f, &far, r), 0);
  crt::fpos_t got = 0;
  EXPECT_EQ(r->fgetpos(f, &got, r), 0);
  EXPECT_EQ(got, far);
  // errno is cleared first, so EINVAL can only come from this ftell.
  errno = 0;
  EXPECT_EQ(r->ftell(f, r), -1);  // does not fit 32 bits
  EXPECT_EQ(errno, EINVAL);
  // The runtime's cells of the record.
  EXPECT_EQ(r->fread, btk_rt_fread);
  EXPECT_EQ(r->ungetc, btk_rt_ungetc);
  // The object put in the copy belongs to the test, which deletes it before closing the stream.
  delete record.object;
  crt::fclose(f);
}

TEST_F(Streams, ForwardersWithoutAnObjectFail) {
  crt::FILE* f = file_with("no", "x", "rb");
  // The copied record keeps the table's null object, so every forwarder has nothing to serve.
  btkFileOps record = btk_rtl_table.stream_file_ops;
  btkFileOps* r = &record;
  char buffer[4];
  char16_t wide[4];
  crt::fpos_t position = 0;
  struct Call {
    const char* name;
    std::function<bool()> failed;
  } calls[] = {
      {"fflush", [&] { return r->fflush(f, r) == -1; }},
      {"fseek", [&] { return r->fseek(f, 0, SEEK_SET, r) == -1; }},
      {"ftell", [&] { return r->ftell(f, r) == -1; }},
      {"fgetpos", [&] { return r->fgetpos(f, &position, r) == -1; }},
      {"fsetpos", [&] { return r->fsetpos(f, &position, r) == -1; }},
      {"fgets", [&] { return r->fgets(buffer, 4, f, r) == nullptr; }},
      {"fgetws", [&] { return r->fgetws(wide, 4, f, r) == nullptr; }},
      {"fputs", [&] { return r->fputs("a", f, r) == -1; }},
      {"fputws", [&] { return r->fputws(u"a", f, r) == -1; }},
      {"fgetc", [&] { return r->fgetc(f, r) == -1; }},
      {"fgetwc", [&] { return r->fgetwc(f, r) == crt::CRT_WEOF; }},
      {"fputc", [&] { return r->fputc('a', f, r) == -1; }},
      {"fputwc", [&] { return r->fputwc(u'a', f, r) == crt::CRT_WEOF; }},
  };
  // errno is cleared before each call so EFAULT is known to come from it; each forwarder must
  // return its own failure value (-1, null or the wide end) and set EFAULT.
  for (const Call& c : calls) {
    errno = 0;
    EXPECT_TRUE(c.failed()) << c.name;
    EXPECT_EQ(errno, EFAULT) << c.name;
  }
  crt::fclose(f);
}

// --- Attach, detach and the records --------------------------------------------------------------

TEST_F(Streams, AttachAndDetach) {
  // Null in gives null out for both calls.
  EXPECT_EQ(btk_attach_file(nullptr), nullptr);
  EXPECT_EQ(btk_detach_file(nullptr), nullptr);
  crt::FILE* f = crt::fopen(path("a").c_str(), "wb");
  // A newly opened stream has a record of its own, distinct from the default record, and no object
  // yet.
  btkFileOps* record = btk_file_ops_of(f);
  ASSERT_NE(record, &btk_rtl_table.default_file_ops);
  EXPECT_EQ(record->object, nullptr);
  EXPECT_EQ(btk_attach_file(f), f);
  ASSERT_NE(record->object, nullptr);
  EXPECT_EQ(record->object->file, f);
  // Attaching changes only the object: every byte of the record before the object field matches
  // the default record.
  EXPECT_EQ(std::memcmp(record, &btk_rtl_table.default_file_ops, offsetof(btkFileOps, object)), 0);
  EXPECT_EQ(btk_attach_file(f), f);  // the first object is destroyed, not leaked
  ASSERT_NE(record->object, nullptr);
  EXPECT_EQ(record->object->file, f);
  // Detaching clears the object but leaves the stream open and usable through the runtime's fputs.
  EXPECT_EQ(btk_detach_file(f), f);
  EXPECT_EQ(record->object, nullptr);
  EXPECT_EQ(crt::fputs("still open", f), 0);
  crt::fclose(f);
  EXPECT_EQ(content("a"), "still open");
}

TEST_F(Streams, DescriptorsOutsideTheRecordsShareTheDefaultRecord) {
  // Runs in a child, since it raises the open-file limit and opens descriptor 3000; the child
  // prints "skip" when the limit cannot be raised.
  ChildResult r = run_in_child([this] {
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      printf("skip");
      return;
    }
    crt::FILE* f = crt::fopen(path("far").c_str(), "wb");
    // Descriptor 3000 is outside the per-descriptor records, so the stream falls back to the
    // shared default record.
    int fd = dup2(crt::_fileno(f), 3000);
    crt::FILE* far = crt::_fdopen(fd, "wb");
    btk_attach_file(far);
    // Expected "1 1 0": the default record serves the stream, attaching left it without an object,
    // and flushing still succeeds.
    printf("%d %d ", btk_file_ops_of(far) == &btk_rtl_table.default_file_ops,
           btk_rtl_table.default_file_ops.object == nullptr);
    printf("%d", btk_fflush(far));
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // A child that could not raise the limit passes without further checks.
  if (r.out != "skip") {
    EXPECT_EQ(r.out, "1 1 0");
  }
}

// --- Standard streams and btk_fflush --------------------------------------------------------------

TEST_F(Streams, StandardStreamsAndTheirSetters) {
  // Before any setter runs, the getters return the process's standard streams.
  EXPECT_EQ(btk_stdout(), stdout);
  EXPECT_EQ(btk_stderr(), stderr);
  EXPECT_EQ(btk_stdin_impl(), stdin);
  crt::FILE* f = crt::fopen(path("std").c_str(), "wb");
  struct Pair {
    int (*set)(crt::FILE*);
    crt::FILE* (*get)();
  } pairs[] = {{btk_set_stdin_impl, btk_stdin_impl},
               {btk_set_stdout_impl, btk_stdout_impl},
               {btk_set_stderr_impl, btk_stderr_impl}};
  for (const Pair& p : pairs) {
    crt::FILE* before = p.get();
    // Setting null is refused with 0 and changes nothing; setting a stream returns 1 and the
    // getter then returns it.
    EXPECT_EQ(p.set(nullptr), 0);
    EXPECT_EQ(p.get(), before);
    EXPECT_EQ(p.set(f), 1);
    EXPECT_EQ(p.get(), f);
    EXPECT_EQ(btk_file_ops_of(f)->object, nullptr);  // a replaced stream gets no object
    // Each standard stream is restored before the next pair and before the file is closed.
    EXPECT_EQ(p.set(before), 1);
  }
  crt::fclose(f);
}

// Counts calls to the replacement below; it only rises inside forked children, so each child
// starts from 0.
int flushes = 0;
// Counts the call, then forwards to the runtime's own flush so the bytes still reach the
// descriptor.
int counting_fflush(crt::FILE* f, btkFileOps* record) {
  ++flushes;
  return btk_rt_fflush(f, record);
}

TEST_F(Streams, FlushingStandardOutputInAChild) {
  // With a flush, btk_fflush passes once through the replaced cell and all 13 bytes of "buffered
  // text" are on descriptor 1 before the report; without one, nothing has been written yet.
  struct Case {
    bool flush;
    const char* err;  // the result, the record's flushes, the bytes on descriptor 1 by then
  } cases[] = {{true, "0 1 13"}, {false, "0 0 0"}};
  for (const Case& c : cases) {
    ChildResult r = run_in_child([&] {
      // Replacing the fflush cell of descriptor 1's record shows whether btk_fflush goes through
      // that record.
      btk_file_ops_of_descriptor(1)->fflush = counting_fflush;
      crt::fputs("buffered text", btk_stdout());
      int result = c.flush ? btk_fflush(btk_stdout()) : 0;
      // What reached the descriptor before the end: some runtimes (ThreadSanitizer's) flush
      // the streams in _exit.
      long written = static_cast<long>(lseek(STDOUT_FILENO, 0, SEEK_CUR));
      fprintf(stderr, "%d %d %ld", result, flushes, written);
      // _exit skips the atexit handlers, so the case without a flush sees only what was written
      // explicitly.
      _exit(0);
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.err, c.err);  // through the record of descriptor 1
    // Standard output is compared only in the flushing case, since otherwise whether the text
    // appears depends on _exit.
    if (c.flush) {
      EXPECT_EQ(r.out, "buffered text");
    }
  }
}

TEST_F(Streams, FlushingNullFlushesEveryStream) {
  crt::FILE* a = crt::fopen(path("a").c_str(), "wb");
  crt::FILE* b = crt::fopen(path("b").c_str(), "wb");
  crt::fputs("first", a);
  crt::fputs("second", b);
  // Both files are still empty because the text sits in the streams' buffers; btk_fflush(nullptr)
  // must write both.
  EXPECT_EQ(content("a") + content("b"), "");
  EXPECT_EQ(btk_fflush(nullptr), 0);
  EXPECT_EQ(content("a"), "first");
  EXPECT_EQ(content("b"), "second");
  crt::fclose(a);
  crt::fclose(b);
}

// --- The Unicode fopen family -------------------------------------------------------------------

std::u16string wide(const std::string& s) {
  std::u16string w;
  for (char c : s) w += static_cast<char16_t>(static_cast<unsigned char>(c));  // ASCII paths
  return w;
}

TEST_F(Streams, TheUnicodeFopenFamilyOpensAndAttaches) {
  const std::string name = path("\xC3\xBCn\xC3\xAF.txt");  // "ünï.txt"
  std::string long_name = dir_;
  // 300 "/." steps resolve to dir_ itself but add 600 characters to the name.
  for (int i = 0; i < 300; ++i) long_name += "/.";
  long_name += "/long.txt";  // more than 512 UTF-16 units: converted through a block
  const std::u16string wname = wide(path("w.txt"));
  struct Case {
    const char* what;
    std::function<crt::FILE*()> open;
    std::string file;     // written through the stream, then read back
  } cases[] = {
      {"fopen", [&] { return btk_fopen_unicode(name.c_str(), "wb"); }, name},
      {"fopen long", [&] { return btk_fopen_unicode(long_name.c_str(), "wb"); }, path("long.txt")},
      {"fsopen", [&] { return btk_fsopen_unicode(name.c_str(), "wb", crt::_SH_DENYNO); }, name},
      {"wfopen", [&] { return btk_wfopen_unicode(wname.c_str(), u"wb"); }, path("w.txt")},
      {"wfsopen", [&] { return btk_wfsopen_unicode(wname.c_str(), u"wb", crt::_SH_DENYNO); }, path("w.txt")},
      {"fdopen", [&] { return btk_fdopen_unicode(crt::_open(name.c_str(), crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC, crt::_S_IWRITE | crt::_S_IREAD), "wb"); }, name},
      {"wfdopen", [&] { return btk_wfdopen_unicode(crt::_open(name.c_str(), crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC, crt::_S_IWRITE | crt::_S_IREAD), u"wb"); }, name},
      {"tmpfile", [&] { return btk_tmpfile_unicode(); }, ""},
  };
  // For each opener the stream must come with an object tied to it, its record's operations must
  // stay the runtime's, and text written through the object must be what a plain fopen reads back.
  for (const Case& c : cases) {
    crt::FILE* f = c.open();
    ASSERT_NE(f, nullptr) << c.what;
    btkFileOps* record = btk_file_ops_of(f);
    ASSERT_NE(record->object, nullptr) << c.what;
    EXPECT_EQ(record->object->file, f) << c.what;
    EXPECT_EQ(record->fwrite, btk_rt_fwrite) << c.what;  // the operations stay the runtime's
    int count = 0;
    EXPECT_EQ(record->object->PutString(c.what, BTK_STREAM_NO_LIMIT, BTK_STREAM_NO_LIMIT, &count), 0);
    // The file is read only after close, whose fclose writes out the buffered text.
    close(f);
    // tmpfile has no name to read back, so only its open and object are checked.
    if (!c.file.empty()) {
      std::string got;
      if (FILE* g = ::fopen(c.file.c_str(), "rb")) {
        char buffer[64];
        got.assign(buffer, ::fread(buffer, 1, sizeof buffer, g));
        ::fclose(g);
      }
      EXPECT_EQ(got, c.what);
    }
  }
}

TEST_F(Streams, NamesThatDoNotConvertTouchNothing) {
  struct Case {
    const char* what;
    std::function<crt::FILE*()> open;
  } cases[] = {
      {"fopen name", [&] { return btk_fopen_unicode(path("bad\xFF").c_str(), "wb"); }},
      {"fopen mode", [&] { return btk_fopen_unicode(path("good").c_str(), "w\xC0"); }},
      {"fsopen", [&] { return btk_fsopen_unicode(path("bad\xED\xA0\x80").c_str(), "wb", crt::_SH_DENYNO); }},
      {"popen", [&] { return btk_popen_unicode("echo \xFF", "r"); }},
      {"freopen", [&] { return btk_freopen_unicode(path("bad\xFF").c_str(), "wb", stdin); }},
  };
  // Each case passes a name, mode or command with byte sequences that are not valid UTF-8; every
  // call must return null without opening, running or creating anything.
  for (const Case& c : cases) {
    EXPECT_EQ(c.open(), nullptr) << c.what;
    EXPECT_EQ(content("good"), "") << c.what;
  }
  // The folder must still be empty after all cases, so no case created a file under any name.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ + "')\"").c_str()), 0) << "a file was made";
}

TEST_F(Streams, ReopeningReplacesTheObject) {
  struct Case {
    const char* what;
    std::function<crt::FILE*(crt::FILE*)> reopen;
  } cases[] = {
      {"freopen", [&](crt::FILE* f) { return btk_freopen_unicode(path("second").c_str(), "wb", f); }},
      {"wfreopen", [&](crt::FILE* f) { return btk_wfreopen_unicode(wide(path("second")).c_str(), u"wb", f); }},
  };
  // Each reopen must return the same FILE pointer with a new object tied to it; the text then
  // lands in "second" while "first" stays empty.
  for (const Case& c : cases) {
    crt::FILE* f = btk_fopen_unicode(path("first").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(btk_file_ops_of(f)->object, nullptr);
    crt::FILE* g = c.reopen(f);
    ASSERT_EQ(g, f) << c.what;
    btkFileOps* record = btk_file_ops_of(g);
    ASSERT_NE(record->object, nullptr) << c.what;
    EXPECT_EQ(record->object->file, g) << c.what;
    EXPECT_EQ(crt::fputs(c.what, g), 0);
    close(g);
    EXPECT_EQ(content("second"), c.what);
    EXPECT_EQ(content("first"), "");
  }
}

TEST_F(Streams, PipesOpenWithAnObject) {
  struct Case {
    const char* what;
    std::function<crt::FILE*()> open;
  } cases[] = {
      {"popen", [] { return btk_popen_unicode("echo h\xC3\xAF", "r"); }},
      {"wpopen", [] { return btk_wpopen_unicode(u"echo h\u00ef", u"r"); }},
  };
  for (const Case& c : cases) {
    crt::FILE* f = c.open();
    ASSERT_NE(f, nullptr) << c.what;
    // The attached object reads the command's output; the narrow command's UTF-8 and the wide
    // command's UTF-16 must both give the same UTF-8 line.
    btkFILEImpl* o = btk_file_ops_of(f)->object;
    ASSERT_NE(o, nullptr) << c.what;
    char line[16];
    int count = 0;
    EXPECT_EQ(o->GetString(line, sizeof line, '\n', &count), 0);
    EXPECT_STREQ(line, "h\xC3\xAF\n") << c.what;
    // The object is detached before _pclose, which must return the command's exit status 0.
    btk_detach_file(f);
    EXPECT_EQ(crt::_pclose(f), 0);
  }
}

// The narrow fill's fopen (the runtime's, which attaches nothing) is checked with the table's
// narrow column in a fresh process (test_rtl_table.cpp).
TEST_F(Streams, FopenOfTheModeAttachesAnObjectOnlyWithUnicode) {
  crt::FILE* f = btk_fopen(path("n").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // btk_fopen attaches an object exactly when Unicode is enabled.
  EXPECT_EQ(btk_file_ops_of(f)->object != nullptr, btk_unicode_enabled() != 0);
  close(f);
}

// --- The default process stream ---------------------------------------------------------------

TEST(ProcessStream, OperationsAnswerMinusOne) {
  // Both references name the same StdStream; its Read and Write, and those of default-constructed
  // streams, all return -1.
  btkProcess::IStream& in = btkProcess::StdStream;
  btkProcess::OStream& out = btkProcess::StdStream;
  EXPECT_EQ(in.Read(), -1);
  EXPECT_EQ(out.Write(), -1);
  btkProcess::IStream plain_in;
  btkProcess::OStream plain_out;
  EXPECT_EQ(plain_in.Read(), -1);
  EXPECT_EQ(plain_out.Write(), -1);
}

}  // namespace
