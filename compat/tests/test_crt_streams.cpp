// The runtime's streams and temporary names against real files: a temporary directory mapped
// to drive T: (the current drive, at T:\), so that every name goes through the path model.
#include "compat/crt/streams.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compat/crt/environ.h"
#include "compat/crt/tempnames.h"
#include "compat/fs/fs_seams.h"
#include "compat/paths/path_model.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;



using compat_test::read_file;
using compat_test::write_file;

// T: is a fresh temporary directory and the current directory is T:\. TMP, TEMP and COMSPEC
// are cleared for the test and put back afterwards.
class CrtStreams : public compat_test::temp_drive_test {
 protected:
  CrtStreams() : temp_drive_test("morvik-streams") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    // The temporary-name tests set TMP and TEMP themselves, so the values of the surrounding
    // environment must not decide the outcome.
    for (const char* name : {"TMP", "TEMP", "COMSPEC"}) saved_env_.keep(name, true);
  }
  void TearDown() override {
    saved_env_.restore();
    temp_drive_test::TearDown();
  }

  compat_test::saved_environment saved_env_;
};

// ---- Mode strings ----

struct ModeCase {
  // The mode string under test.
  const char* mode;
  // Whether fopen should accept the mode.
  bool valid;
  // The stream encoding that an accepted mode should give.
  compat_stream_ccs ccs;
};

// From the rows, the grammar is this. Leading spaces are allowed. One of r, w or a comes first,
// followed by at most one of each group: '+', b or t, c or n, S or R, T, N. An x needs w. A ccs
// name comes after a comma and must be spelled exactly in uppercase: UTF-8, UTF-16LE or UNICODE,
// which also gives UTF16LE. Spaces around the comma and the '=' are allowed.
const ModeCase MODE_CASES[] = {
    {"r", true, compat_stream_ccs::NONE},
    {"rb", true, compat_stream_ccs::NONE},
    {"rt", true, compat_stream_ccs::NONE},
    {"r+", true, compat_stream_ccs::NONE},
    {"rb+", true, compat_stream_ccs::NONE},
    {"r+b", true, compat_stream_ccs::NONE},
    {"w", true, compat_stream_ccs::NONE},
    {"wb", true, compat_stream_ccs::NONE},
    {"w+t", true, compat_stream_ccs::NONE},
    {"a", true, compat_stream_ccs::NONE},
    {"ab+", true, compat_stream_ccs::NONE},
    {"rbc", true, compat_stream_ccs::NONE},
    {"rbn", true, compat_stream_ccs::NONE},
    {"rS", true, compat_stream_ccs::NONE},
    {"rR", true, compat_stream_ccs::NONE},
    {"wT", true, compat_stream_ccs::NONE},
    {"rN", true, compat_stream_ccs::NONE},
    {"wx", true, compat_stream_ccs::NONE},
    {" r b", true, compat_stream_ccs::NONE},
    {"r,ccs=UTF-8", true, compat_stream_ccs::UTF8},
    {"w, ccs=UTF-16LE", true, compat_stream_ccs::UTF16LE},
    {"a+ , ccs = UNICODE ", true, compat_stream_ccs::UTF16LE},
    {"rb,ccs=UTF-8", true, compat_stream_ccs::UTF8},
    {"", false, compat_stream_ccs::NONE},
    {"R", false, compat_stream_ccs::NONE},
    {"b", false, compat_stream_ccs::NONE},
    {"rw", false, compat_stream_ccs::NONE},
    {"r++", false, compat_stream_ccs::NONE},
    {"rbt", false, compat_stream_ccs::NONE},
    {"rbb", false, compat_stream_ccs::NONE},
    {"rcn", false, compat_stream_ccs::NONE},
    {"rSR", false, compat_stream_ccs::NONE},
    {"rTT", false, compat_stream_ccs::NONE},
    {"rNN", false, compat_stream_ccs::NONE},
    {"rx", false, compat_stream_ccs::NONE},
    {"wxx", false, compat_stream_ccs::NONE},
    {"rq", false, compat_stream_ccs::NONE},
    {"ccs=UTF-8", false, compat_stream_ccs::NONE},
    {"r,ccs=utf-8", false, compat_stream_ccs::NONE},
    {"r,ccs=UTF-7", false, compat_stream_ccs::NONE},
    {"r,ccs=", false, compat_stream_ccs::NONE},
    {"r,ccs=UTF-8x", false, compat_stream_ccs::NONE},
    {"r,xcs=UTF-8", false, compat_stream_ccs::NONE},
    {"r,", false, compat_stream_ccs::NONE},
};

TEST_F(CrtStreams, ModeStringsFollowTheMicrosoftGrammar) {
  for (const ModeCase& c : MODE_CASES) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    // "x" needs a name that does not exist; every other mode gets an existing file.
    std::string leaf = "m.txt";
    // The file is removed first, so "wx" finds no file. Every other mode gets "abc" back, so the
    // read modes have something to open.
    fs::remove(at(leaf));
    if (std::string(c.mode).find('x') == std::string::npos) write_file(at(leaf), "abc");
    errno = 0;
    crt::FILE* f = crt::fopen("T:\\m.txt", c.mode);
    if (!c.valid) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    // strerror(errno) in the message names the reason when a valid mode fails.
    ASSERT_NE(f, nullptr) << strerror(errno);
    EXPECT_EQ(compat_stream_encoding(f), c.ccs);
    EXPECT_EQ(crt::fclose(f), 0);
  }
  errno = 0;
  // A null mode is refused like an invalid one.
  EXPECT_EQ(crt::fopen("T:\\m.txt", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// What each mode does to a file holding "abc" when "XY" is written at the opening position.
TEST_F(CrtStreams, ModesDecideTruncationAndAppending) {
  // A read-only stream takes no bytes, so fwrite returns 0. "r+" overwrites the first two bytes.
  // "w" truncates. "a" appends after the existing content.
  struct Case {
    const char* mode;
    size_t written;
    const char* after;
  } const cases[] = {
      {"r", 0, "abc"},  {"rb", 0, "abc"}, {"r+", 2, "XYc"},  {"r+b", 2, "XYc"},
      {"w", 2, "XY"},   {"w+", 2, "XY"},  {"a", 2, "abcXY"}, {"a+b", 2, "abcXY"},
      {"rt", 0, "abc"}, {"wt", 2, "XY"},  // text mode is binary: no CR-LF on write
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    write_file(at("f.txt"), "abc");
    crt::FILE* f = crt::fopen("T:\\f.txt", c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fwrite("XY", 1, 2, f), c.written);
    crt::fclose(f);
    EXPECT_EQ(read_file(at("f.txt")), c.after);
  }
  // Text mode reads and writes bytes as they are.
  const std::string dos_text = {'a', '\r', '\n', 'b', '\x1A', 'c'};
  write_file(at("t.txt"), dos_text);
  crt::FILE* f = crt::fopen("T:\\t.txt", "rt");
  ASSERT_NE(f, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(crt::fread(buffer, 1, sizeof buffer, f), 6u);
  EXPECT_EQ(std::string(buffer, 6), dos_text);
  crt::fclose(f);
}

TEST_F(CrtStreams, ExclusiveDeleteAndNoInheritModes) {
  write_file(at("old.txt"), "x");
  errno = 0;
  // "wx" refuses a file that exists with EEXIST and creates a new one.
  EXPECT_EQ(crt::fopen("T:\\old.txt", "wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  crt::FILE* f = crt::fopen("T:\\new.txt", "wx");
  ASSERT_NE(f, nullptr);
  crt::fclose(f);
  EXPECT_TRUE(fs::exists(at("new.txt")));

  // "D": the name goes at once; the stream still works.
  f = crt::fopen("T:\\gone.txt", "w+D");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(fs::exists(at("gone.txt")));
  EXPECT_EQ(crt::fputs("kept", f), 0);
  crt::rewind(f);
  char buffer[8];
  EXPECT_STREQ(crt::fgets(buffer, sizeof buffer, f), "kept");
  crt::fclose(f);

  // "N": the descriptor is not inherited by children.
  for (const char* mode : {"r", "rN"}) {
    f = crt::fopen("T:\\old.txt", mode);
    ASSERT_NE(f, nullptr);
    // FD_CLOEXEC is set only for "rN". mode[1] == 'N' picks the expectation for each of the two
    // modes.
    EXPECT_EQ((fcntl(crt::_fileno(f), F_GETFD) & FD_CLOEXEC) != 0, mode[1] == 'N') << mode;
    crt::fclose(f);
  }
}

TEST_F(CrtStreams, ReadOnlyFilesRefuseWritingEvenForRoot) {
  write_file(at("ro.txt"), "keep");
  // The expectations hold even when the test runs as root, whom the kernel would let write. So the
  // refusal comes from the mode bits the runtime reads, not from the kernel's permission check
  // alone.
  ASSERT_EQ(chmod(at("ro.txt").c_str(), 0444), 0);
  for (const char* mode : {"w", "wb", "a", "r+", "w+", "a+", "r+b"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(crt::fopen("T:\\ro.txt", mode), nullptr);
    EXPECT_EQ(errno, EACCES);
  }
  // The failed opens did not truncate the file.
  EXPECT_EQ(read_file(at("ro.txt")), "keep");
  crt::FILE* f = crt::fopen("T:\\ro.txt", "r");
  ASSERT_NE(f, nullptr);
  crt::fclose(f);

  fs::create_directory(at("dir"));
  errno = 0;
  // A directory cannot be opened as a stream, even for reading; the error is EACCES.
  EXPECT_EQ(crt::fopen("T:\\dir", "r"), nullptr);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(CrtStreams, NamesGoThroughThePathModel) {
  fs::create_directory(at("sub"));
  write_file(at("sub/here.txt"), "here");
  struct Case {
    const char* name;
    const char* mode;
    int error;  // 0: opens
  } const cases[] = {
      {"T:\\sub\\here.txt", "r", 0},
      {"t:/sub/here.txt", "r", 0},
      {"sub\\here.txt", "r", 0},  // relative to T:\, not to the Linux working directory
      {"\\sub\\.\\x\\..\\here.txt", "r", 0},
      {"T:\\sub\\here.txt.", "r", 0},  // trailing dots go
      {"\\\\.\\NUL", "w", 0},
      {"", "r", EINVAL},
      {"T:\\sub\\a<b", "w", EINVAL},
      {"T:\\sub\\a|b", "w", EINVAL},
      {"T:\\sub\\nul.txt", "w", EINVAL},
      {"T:\\sub\\missing.txt", "r", ENOENT},
      {"T:\\nodir\\x.txt", "w", ENOENT},
      {"Q:\\x.txt", "w", ENOENT},  // a drive with no mapping
      {"\\\\.\\nosuchdevice", "r", ENOENT},
      {"T:\\sub\\here.txt\\x", "r", ENOENT},  // a file used as a directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    crt::FILE* f = crt::fopen(c.name, c.mode);
    if (c.error == 0) {
      ASSERT_NE(f, nullptr) << strerror(errno);
      crt::fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
    }
  }
  // A created relative name lands under the model's current directory.
  DWORD error;
  // After the model's current directory changes, a relative name created by fopen is placed under
  // root_/sub.
  ASSERT_TRUE(compat_path_set_current("T:\\sub", error));
  crt::FILE* f = crt::fopen("made.txt", "w");
  ASSERT_NE(f, nullptr);
  crt::fclose(f);
  EXPECT_TRUE(fs::exists(at("sub/made.txt")));
  errno = 0;
  // A null name is refused like a null mode.
  EXPECT_EQ(crt::fopen(nullptr, "r"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(CrtStreams, WideNamesAndModes) {
  // The UTF-16 name is converted to UTF-8 for the Linux file, and "ccs=UNICODE" gives UTF16LE.
  crt::FILE* f = crt::_wfopen(u"T:\\\u00fcber \u65e5.txt", u"wb, ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(compat_stream_encoding(f), compat_stream_ccs::UTF16LE);
  crt::fclose(f);
  EXPECT_TRUE(fs::exists(at("\u00fcber \u65e5.txt")));  // stored as UTF-8

  // An unpaired surrogate cannot be converted, whether it is in the name or in the mode, so both
  // are refused with EINVAL. So are null arguments and the invalid mode "rw".
  const char16_t lone_surrogate[] = {u'T', u':', u'\\', 0xD800, u'x', 0};
  const char16_t bad_mode[] = {u'r', 0xDC00, 0};
  struct Case {
    const char16_t* name;
    const char16_t* mode;
  } const bad[] = {{lone_surrogate, u"w"},
                   {u"T:\\x", bad_mode},
                   {nullptr, u"r"},
                   {u"T:\\x", nullptr},
                   {u"T:\\x", u"rw"}};
  for (const auto& c : bad) {
    errno = 0;
    EXPECT_EQ(crt::_wfopen(c.name, c.mode), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

// The valid flags are 0x10 through 0x40 and 0x80. Zero, combinations such as 0x50 or 0x11, and -1
// are refused with EINVAL.
TEST_F(CrtStreams, ShareFlagsAreCheckedNotEnforced) {
  write_file(at("s.txt"), "s");
  struct Case {
    int flag;
    bool valid;
  } const cases[] = {{0x10, true}, {0x20, true},  {0x30, true},  {0x40, true}, {0x80, true},
                     {0, false},   {0x50, false}, {0x11, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    errno = 0;
    crt::FILE* a = crt::_fsopen("T:\\s.txt", "r", c.flag);
    crt::FILE* b = crt::_wfsopen(u"T:\\s.txt", u"r", c.flag);
    // The narrow and the wide form must agree on every flag.
    EXPECT_EQ(a != nullptr, c.valid);
    EXPECT_EQ(b != nullptr, c.valid);
    if (!c.valid) {
      EXPECT_EQ(errno, EINVAL);
    }
    if (a) crt::fclose(a);
    if (b) crt::fclose(b);
  }
  // Deny read/write still lets a second opener in.
  crt::FILE* first = crt::_fsopen("T:\\s.txt", "r+", 0x10);
  crt::FILE* second = crt::_fsopen("T:\\s.txt", "r+", 0x10);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  crt::fclose(first);
  crt::fclose(second);
}

TEST_F(CrtStreams, FreopenMovesTheStreamToAnotherFile) {
  crt::FILE* f = crt::fopen("T:\\one.txt", "w");
  ASSERT_NE(f, nullptr);
  crt::fputs("one", f);
  // The stream pointer stays the same while its file and encoding follow the new name and mode.
  EXPECT_EQ(crt::freopen("T:\\two.txt", "w, ccs=UTF-8", f), f);
  EXPECT_EQ(compat_stream_encoding(f), compat_stream_ccs::UTF8);
  crt::fputs("two", f);
  // The "a" mode carries no ccs, so the encoding goes back to NONE. "+" lands after the "one" that
  // was written before the first freopen.
  EXPECT_EQ(crt::_wfreopen(u"T:\\one.txt", u"a", f), f);
  EXPECT_EQ(compat_stream_encoding(f), compat_stream_ccs::NONE);
  crt::fputs("+", f);
  crt::fclose(f);
  EXPECT_EQ(read_file(at("one.txt")), "one+");
  EXPECT_EQ(read_file(at("two.txt")), "two");

  errno = 0;
  // A null stream is refused before anything is closed.
  EXPECT_EQ(crt::freopen("T:\\one.txt", "r", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // A failure after the arguments are checked leaves the old stream closed, as the Microsoft
  // runtime does; fclose then only releases the object.
  for (const char* mode : {"rw", "r"}) {
    // "rw" fails with EINVAL and a missing file fails with ENOENT. Both cases pass the
    // null-argument check, so the old descriptor is already closed, which fcntl shows by returning
    // -1.
    f = crt::fopen("T:\\one.txt", "r");
    ASSERT_NE(f, nullptr);
    int fd = crt::_fileno(f);
    errno = 0;
    EXPECT_EQ(crt::freopen(mode[1] ? "T:\\one.txt" : "T:\\missing.txt", mode, f), nullptr);
    EXPECT_EQ(errno, mode[1] ? EINVAL : ENOENT);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    crt::fclose(f);
  }
}

// freopen of a standard stream opens the file through the system-call table and puts it under
// the stream's own descriptor: with every open and write of the table failing it neither
// opens nor empties the file; otherwise the stream, on its own descriptor number, writes the
// new file, also after a failed freopen left it closed. Standard output is moved in a child.
TEST_F(CrtStreams, FreopenOfAStandardStreamGoesThroughTheTable) {
  using reopener = crt::FILE* (*)(const char* name, crt::FILE* stream);
  const struct {
    const char* how;
    reopener reopen;
  } ways[] = {
      {"freopen", [](const char* name, crt::FILE* f) { return crt::freopen(name, "w", f); }},
      {"_wfreopen", [](const char* name, crt::FILE* f) {
         // The names here are ASCII, so widening each byte to one unit gives the same name.
         const std::u16string wide(name, name + std::strlen(name));
         return crt::_wfreopen(wide.c_str(), u"w", f);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    write_file(at("user.txt"), "kept");
    // Buffered output is flushed before fork, so neither process writes it a second time.
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each failed check sets its own bit, and the exit code carries them to the parent.
      // Assertions made in the child could not report to the test.
      int code = 0;
      {
        // The fault object lives for this block only: every open and write of the table fails with
        // EACCES inside it. The second freopen below runs without it.
        compat_fs_fault refused({compat_fs_entry::open, compat_fs_entry::write}, 1, EACCES, true);
        if (way.reopen("T:\\user.txt", stdout) != nullptr) code |= 1;
      }
      if (read_file(at("user.txt")) != "kept") code |= 2;
      // Left closed by the failure, it takes the file now, through the table, on descriptor 1.
      compat_fs_fault counted({compat_fs_entry::open, compat_fs_entry::dup3}, 0, 0);
      if (way.reopen("T:\\user.txt", stdout) != stdout) code |= 4;
      // Exactly two calls counted, the open and the dup3. The stream stays on descriptor 1.
      if (counted.calls() != 2 || ::fileno(stdout) != STDOUT_FILENO) code |= 8;
      if (std::fputs("moved", stdout) == EOF || std::fflush(stdout) != 0) code |= 16;
      if (read_file(at("user.txt")) != "moved") code |= 32;
      _exit(code);
    }
    // A zero exit code means every bit stayed clear. The parent then sees "moved" in the file.
    EXPECT_EQ(compat_test::exit_code_of(child), 0);
    EXPECT_EQ(read_file(at("user.txt")), "moved");
  }
}

// A stream on a regular file, there or made by the open, is buffered whole without asking
// the descriptor whether it is a terminal: the open's own look at the name told.
TEST_F(CrtStreams, AStreamOnARegularFileAsksNothingMoreOfIt) {
  write_file(at("there.txt"), "x");
  for (const char* name : {"T:\\there.txt", "T:\\new.txt"}) {
    SCOPED_TRACE(name);
    // Counts the calls to stat-like entries without failing them. A count of zero shows that the
    // open needed no further look at the descriptor.
    compat_fs_fault counted({compat_fs_entry::fstat, compat_fs_entry::statx, compat_fs_entry::lstat}, 0, 0);
    crt::FILE* f = crt::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(counted.calls(), 0);
    crt::fclose(f);
  }
}

TEST_F(CrtStreams, FdopenWrapsADescriptor) {
  write_file(at("d.txt"), "data");
  int fd = open(at("d.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  errno = 0;
  // "rz" is not a valid mode, and the descriptor stays open for the next call.
  EXPECT_EQ(crt::_fdopen(fd, "rz"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  crt::FILE* f = crt::_wfdopen(fd, u"rb, ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(compat_stream_encoding(f), compat_stream_ccs::UTF8);
  // The stream wraps the given descriptor and does not duplicate it; fclose then closes it.
  EXPECT_EQ(crt::_fileno(f), fd);
  EXPECT_EQ(crt::fgetc(f), 'd');
  crt::fclose(f);
  // -1 is never a descriptor, fd has been closed by fclose, and 100000 is out of range. Each gives
  // EBADF.
  for (int bad : {-1, fd, 100000}) {  // fd is closed now
    errno = 0;
    EXPECT_EQ(crt::_fdopen(bad, "r"), nullptr);
    EXPECT_EQ(errno, EBADF);
  }
}

// ---- Positions ----

// Reads of a buffer or more go past the stream's buffer; positions, pushed-back bytes, the end
// and reads after writes stay what a stream reading a byte at a time would give.
TEST_F(CrtStreams, LargeReadsKeepPositionsAndPushedBackBytes) {
  std::string data;
  // The bytes repeat with period 23, so a read from a wrong offset shows up as different bytes.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>('a' + i % 23);
  write_file(at("big.bin"), data);
  crt::FILE* f = crt::fopen("T:\\big.bin", "r+b");
  ASSERT_NE(f, nullptr);
  std::string got(60000, '\0');
  ASSERT_EQ(crt::fread(got.data(), 1, 20000, f), 20000u);
  EXPECT_EQ(got.substr(0, 20000), data.substr(0, 20000));
  EXPECT_EQ(crt::ftell(f), 20000);
  EXPECT_EQ(crt::fgetc(f), data[20000]);
  // After fgetc the position is 20001. The push-back brings it to 20000, and the 30000-byte read
  // starts with '#' and ends at 50000.
  EXPECT_EQ(crt::ungetc('#', f), '#');
  ASSERT_EQ(crt::fread(got.data(), 1, 30000, f), 30000u);
  EXPECT_EQ(got[0], '#');
  EXPECT_EQ(got.substr(1, 29999), data.substr(20001, 29999));
  EXPECT_EQ(crt::ftell(f), 50000);
  // Back 10000 to 40000. The read of 20000 bytes ends at 60000.
  ASSERT_EQ(crt::fseek(f, -10000, SEEK_CUR), 0);
  ASSERT_EQ(crt::fread(got.data(), 1, 20000, f), 20000u);
  EXPECT_EQ(got.substr(0, 20000), data.substr(40000, 20000));
  // The write follows a read with no seek between. It lands at 60000, and the next read starts at
  // 60003, leaving 100000 - 60003 = 39997 bytes.
  ASSERT_EQ(crt::fputs("XYZ", f), 0);  // at 60000
  ASSERT_EQ(crt::fread(got.data(), 1, 60000, f), 39997u);
  EXPECT_EQ(got.substr(0, 39997), data.substr(60003));
  EXPECT_TRUE(std::feof(f));
  EXPECT_FALSE(std::ferror(f));
  EXPECT_EQ(crt::ftell(f), 100000);
  crt::rewind(f);
  // 30000 items of 2 bytes each make 60000 bytes. The count returned is in items.
  ASSERT_EQ(crt::fread(got.data(), 2, 30000, f), 30000u);
  EXPECT_EQ(got, data.substr(0, 60000));
  EXPECT_EQ(crt::fclose(f), 0);
  // The model copy gets the same "XYZ" at 60000 as the file.
  data.replace(60000, 3, "XYZ");
  EXPECT_EQ(read_file(at("big.bin")), data);
}

TEST_F(CrtStreams, PositionsPastFourGigabytesKeepAllSixtyFourBits) {
  static_assert(sizeof(crt::fpos_t) == 8);
  // 5 GiB is 5368709120, beyond 32 bits. The file stays sparse.
  constexpr int64_t FIVE_GIB = int64_t{5} << 30;
  crt::FILE* f = crt::fopen("T:\\sparse.bin", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(crt::_fseeki64(f, FIVE_GIB, SEEK_SET), 0);
  ASSERT_EQ(crt::fputc('Z', f), 'Z');
  crt::fpos_t pos = 0;
  ASSERT_EQ(crt::fgetpos(f, &pos), 0);
  EXPECT_EQ(pos, FIVE_GIB + 1);
  EXPECT_EQ(crt::_ftelli64(f), FIVE_GIB + 1);
  errno = 0;
  // The position does not fit the 32-bit result of ftell, so ftell fails with EINVAL while
  // _ftelli64 gives the full value.
  EXPECT_EQ(crt::ftell(f), -1);
  EXPECT_EQ(errno, EINVAL);

  // A position whose low 32 bits are small must not be taken for a small one.
  crt::fpos_t low = (int64_t{4} << 30) + 3;
  ASSERT_EQ(crt::fsetpos(f, &low), 0);
  // The low 32 bits of this position are 3. Both places read as zero, so only _ftelli64 tells a
  // truncated position from the right one.
  EXPECT_EQ(crt::_ftelli64(f), low);
  EXPECT_EQ(crt::fgetc(f), 0);  // a hole reads as zeros
  crt::fpos_t at_z = FIVE_GIB;
  ASSERT_EQ(crt::fsetpos(f, &at_z), 0);
  EXPECT_EQ(crt::fgetc(f), 'Z');
  EXPECT_EQ(crt::fgetc(f), EOF);
  // One byte back from the end of a file of 5 GiB + 1 bytes is 5 GiB.
  ASSERT_EQ(crt::fseek(f, -1, SEEK_END), 0);
  EXPECT_EQ(crt::_ftelli64(f), FIVE_GIB);
  crt::fclose(f);
  EXPECT_EQ(fs::file_size(at("sparse.bin")), static_cast<uintmax_t>(FIVE_GIB + 1));
}

TEST_F(CrtStreams, FtellStopsAtTwoGigabytes) {
  crt::FILE* f = crt::fopen("T:\\p.bin", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(crt::fseek(f, INT32_MAX, SEEK_SET), 0);
  // INT32_MAX, 2147483647, is the largest position ftell reports.
  EXPECT_EQ(crt::ftell(f), INT32_MAX);
  ASSERT_EQ(crt::fseek(f, 1, SEEK_CUR), 0);
  errno = 0;
  // One more, 2147483648, makes ftell fail with EINVAL, while _ftelli64 still reports it.
  EXPECT_EQ(crt::ftell(f), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(crt::_ftelli64(f), int64_t{INT32_MAX} + 1);
  crt::rewind(f);
  EXPECT_EQ(crt::ftell(f), 0);

  struct Case {
    int32_t offset;
    int origin;
  } const bad[] = {{0, 3}, {0, -1}, {-1, SEEK_SET}};
  for (const auto& c : bad) {
    errno = 0;
    EXPECT_EQ(crt::fseek(f, c.offset, c.origin), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  crt::fclose(f);
}

// ---- Byte functions: the same results as glibc's on the same bytes ----

TEST_F(CrtStreams, ByteFunctionsMatchGlibc) {
  write_file(at("lines.txt"), "ab\ncdef\n\nlast");
  crt::FILE* ours = crt::fopen("T:\\lines.txt", "rb");
  ::FILE* ref = ::fopen(at("lines.txt").c_str(), "rb");
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(ref, nullptr);
  // Traced against glibc: size 1 gives "" and reads nothing. Then 2 gives "a", 3 gives "b\n", 4
  // gives "cde". The sizes of 10 give "f\n", "\n" and "last", then null twice at the end.
  for (int size : {1, 2, 3, 4, 10, 10, 10, 10, 10}) {
    SCOPED_TRACE(size);
    char a[16], b[16];
    char* ra = crt::fgets(a, size, ours);
    char* rb = ::fgets(b, size, ref);
    ASSERT_EQ(ra == nullptr, rb == nullptr);
    if (ra) {
      EXPECT_STREQ(a, b);
    }
  }
  crt::rewind(ours);
  ::rewind(ref);
  EXPECT_EQ(crt::fgetc(ours), ::fgetc(ref));
  // The pushed 'Q' is read next. The position goes from 1 to 0 and back to 1, the same as glibc's.
  EXPECT_EQ(crt::ungetc('Q', ours), ::ungetc('Q', ref));
  EXPECT_EQ(crt::fgetc(ours), ::fgetc(ref));
  EXPECT_EQ(crt::ftell(ours), ::ftell(ref));
  // EOF cannot be pushed back; the call returns EOF and changes nothing.
  EXPECT_EQ(crt::ungetc(EOF, ours), EOF);
  char a[32], b[32];
  // Both streams return the 12 bytes that remain after the first byte of the 13-byte file.
  EXPECT_EQ(crt::fread(a, 1, sizeof a, ours), ::fread(b, 1, sizeof b, ref));
  EXPECT_EQ(crt::fgetc(ours), EOF);
  crt::fclose(ours);
  ::fclose(ref);

  crt::FILE* out = crt::fopen("T:\\out.txt", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(crt::fputs("xy", out),
            0);  // the Microsoft runtime's 0, where glibc says "non-negative"
  EXPECT_EQ(crt::fputc('z', out), 'z');
  // Two items of 2 bytes each: "1234" is written and the count returned is 2.
  EXPECT_EQ(crt::fwrite("12345", 2, 2, out), 2u);
  EXPECT_EQ(crt::fflush(out), 0);
  EXPECT_EQ(read_file(at("out.txt")), "xyz1234");
  crt::fclose(out);
}

TEST_F(CrtStreams, NullArgumentsGiveEinval) {
  char buffer[4];
  char16_t wide[4];
  crt::fpos_t pos = 0;
  crt::FILE* f = crt::fopen("T:\\n.txt", "w+");
  ASSERT_NE(f, nullptr);
  // errno is cleared after each check, so every call below must set EINVAL itself to pass.
  auto check = [](const char* call, bool failed) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(failed);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
  };
  errno = 0;
  check("fclose", crt::fclose(nullptr) == EOF);
  check("_fileno", crt::_fileno(nullptr) == -1);
  check("fread", crt::fread(buffer, 1, 1, nullptr) == 0);
  check("fread buffer", crt::fread(nullptr, 1, 1, f) == 0);
  check("fwrite", crt::fwrite(buffer, 1, 1, nullptr) == 0);
  check("fseek", crt::fseek(nullptr, 0, SEEK_SET) == -1);
  check("ftell", crt::ftell(nullptr) == -1);
  check("_fseeki64", crt::_fseeki64(nullptr, 0, SEEK_SET) == -1);
  check("_ftelli64", crt::_ftelli64(nullptr) == -1);
  check("fgetpos", crt::fgetpos(nullptr, &pos) == -1);
  check("fgetpos pos", crt::fgetpos(f, nullptr) == -1);
  check("fsetpos", crt::fsetpos(nullptr, &pos) == -1);
  check("fsetpos pos", crt::fsetpos(f, nullptr) == -1);
  check("fgets", crt::fgets(buffer, 4, nullptr) == nullptr);
  check("fgets buffer", crt::fgets(nullptr, 4, f) == nullptr);
  // A negative size is refused with EINVAL.
  check("fgets size", crt::fgets(buffer, -1, f) == nullptr);
  check("fputs", crt::fputs("x", nullptr) == EOF);
  check("fputs text", crt::fputs(nullptr, f) == EOF);
  check("fgetc", crt::fgetc(nullptr) == EOF);
  check("fputc", crt::fputc('x', nullptr) == EOF);
  check("ungetc", crt::ungetc('x', nullptr) == EOF);
  check("fgetwc", crt::fgetwc(nullptr) == crt::CRT_WEOF);
  check("fputwc", crt::fputwc(u'x', nullptr) == crt::CRT_WEOF);
  check("fgetws", crt::fgetws(wide, 4, nullptr) == nullptr);
  check("fgetws size", crt::fgetws(wide, -2, f) == nullptr);
  check("fputws", crt::fputws(u"x", nullptr) == crt::CRT_WEOF);
  check("fputws text", crt::fputws(nullptr, f) == crt::CRT_WEOF);
  check("ungetwc", crt::ungetwc(u'x', nullptr) == crt::CRT_WEOF);
  check("_pclose", crt::_pclose(nullptr) == -1);
  // rewind returns nothing, so only errno shows that it refused.
  crt::rewind(nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A size of 0 leaves no room even for the terminator; the result is null, and errno is not
  // checked here.
  EXPECT_EQ(crt::fgets(buffer, 0, f), nullptr);
  EXPECT_EQ(crt::fgetws(wide, 0, f), nullptr);
  crt::fclose(f);
}

// ---- 16-bit wide stream functions ----

// 'A', a surrogate pair (U+1F600), '\n', U+FFFF, then one odd byte.
const unsigned char WIDE_BYTES[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE,
                                    0x0A, 0x00, 0xFF, 0xFF, 0x42};

// Each unit is two bytes, low byte first. The last single byte makes no unit, so it ends the
// stream with WEOF, and WEOF repeats with the end flag set.
TEST_F(CrtStreams, FgetwcReadsUtf16LeUnits) {
  write_file(at("w.bin"),
             std::string(reinterpret_cast<const char*>(WIDE_BYTES), sizeof WIDE_BYTES));
  crt::FILE* f = crt::fopen("T:\\w.bin", "rb");
  ASSERT_NE(f, nullptr);
  const crt::wint_t expected[] = {0x0041, 0xD83D,        0xDE00,       0x000A,
                                  0xFFFF, crt::CRT_WEOF, crt::CRT_WEOF};
  for (crt::wint_t unit : expected) EXPECT_EQ(crt::fgetwc(f), unit);
  EXPECT_NE(feof(f), 0);
  crt::fclose(f);
}

TEST_F(CrtStreams, FgetwsStopsAfterTheNewlineOrTheSize) {
  write_file(at("w.bin"),
             std::string(reinterpret_cast<const char*>(WIDE_BYTES), sizeof WIDE_BYTES));
  crt::FILE* f = crt::fopen("T:\\w.bin", "rb");
  ASSERT_NE(f, nullptr);
  char16_t buffer[8];
  // Size 3 holds two units and the terminator. So the surrogate pair is split after its first
  // half: fgetws counts units, not characters.
  ASSERT_EQ(crt::fgetws(buffer, 3, f), buffer);  // two units and the terminator
  EXPECT_EQ(std::u16string(buffer), std::u16string({u'A', 0xD83D}));
  // Size 1 reads nothing and stores only the terminator.
  ASSERT_EQ(crt::fgetws(buffer, 1, f), buffer);  // room for the terminator only
  EXPECT_EQ(buffer[0], 0);
  ASSERT_EQ(crt::fgetws(buffer, 8, f), buffer);
  EXPECT_EQ(std::u16string(buffer), std::u16string({0xDE00, u'\n'}));
  // U+FFFF is a unit like any other here; the odd byte ends the text.
  ASSERT_EQ(crt::fgetws(buffer, 8, f), buffer);
  EXPECT_EQ(std::u16string(buffer), std::u16string({0xFFFF}));
  buffer[0] = u'?';
  // With only the odd byte left, fgetws returns null and leaves the buffer as it was.
  EXPECT_EQ(crt::fgetws(buffer, 8, f), nullptr);
  EXPECT_EQ(buffer[0], u'?');
  crt::fclose(f);
}

TEST_F(CrtStreams, FputwcAndFputwsWriteUtf16LeBytes) {
  crt::FILE* f = crt::fopen("T:\\out.bin", "wt");  // text mode changes nothing
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(crt::fputwc(u'A', f), u'A');
  EXPECT_EQ(crt::fputws(u"\U0001F600\n", f), 0);
  EXPECT_EQ(crt::fputwc(0x20AC, f), 0x20AC);
  EXPECT_EQ(crt::fputws(u"", f), 0);
  crt::fclose(f);
  // U+1F600 goes out as the surrogate pair in little-endian order, '\n' as 0A 00 with no CR, and
  // U+20AC as AC 20. The empty string writes nothing.
  const unsigned char expected[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x0A, 0x00, 0xAC, 0x20};
  EXPECT_EQ(read_file(at("out.bin")),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));

  f = crt::fopen("T:\\out.bin", "rb");  // a read-only stream cannot take a unit
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(crt::fputwc(u'x', f), crt::CRT_WEOF);
  // fputws returns int, so WEOF is compared after the same cast.
  EXPECT_EQ(crt::fputws(u"x", f), static_cast<int>(crt::CRT_WEOF));
  crt::fclose(f);
}

TEST_F(CrtStreams, UngetwcPushesBackAUnit) {
  write_file(at("u.bin"), std::string("a\0b\0", 4));
  crt::FILE* f = crt::fopen("T:\\u.bin", "rb");
  ASSERT_NE(f, nullptr);
  // WEOF cannot be pushed back, and nothing changes.
  EXPECT_EQ(crt::ungetwc(crt::CRT_WEOF, f), crt::CRT_WEOF);
  EXPECT_EQ(crt::fgetwc(f), u'a');
  EXPECT_EQ(crt::ungetwc(u'a', f), u'a');  // the unit just read
  // Pushing back the unit just read moves the position back by its two bytes, to 0.
  EXPECT_EQ(crt::_ftelli64(f), 0);
  EXPECT_EQ(crt::fgetwc(f), u'a');
  // A unit that was never in the file is still handed back by the next fgetwc, before the 'b' that
  // follows.
  EXPECT_EQ(crt::ungetwc(0x4E2D, f), 0x4E2D);  // a unit that was never there
  EXPECT_EQ(crt::fgetwc(f), 0x4E2D);
  EXPECT_EQ(crt::fgetwc(f), u'b');
  EXPECT_EQ(crt::fgetwc(f), crt::CRT_WEOF);
  // At the end, a pushed-back unit is read again and the end comes after it.
  EXPECT_EQ(crt::ungetwc(u'z', f), u'z');
  EXPECT_EQ(crt::fgetwc(f), u'z');
  EXPECT_EQ(crt::fgetwc(f), crt::CRT_WEOF);
  crt::fclose(f);
}

// ---- Pipes and temporary streams ----

TEST_F(CrtStreams, PopenReadsAndWritesThroughTheInterpreter) {
  // The command runs through the interpreter, in the model's current directory T:\, which maps to
  // root_. _pclose returns the command's exit code, 3.
  crt::FILE* p = crt::_popen("echo hello; pwd; exit 3", "r");
  ASSERT_NE(p, nullptr);
  char line[PATH_MAX];
  ASSERT_NE(crt::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "hello\n");
  ASSERT_NE(crt::fgets(line, sizeof line, p), nullptr);
  EXPECT_EQ(std::string(line), root_ + "\n");  // the model's current directory
  EXPECT_EQ(crt::_pclose(p), 3);

  p = crt::_wpopen(u"cat > piped.txt", u"wb");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(crt::fputs("through the pipe", p), 0);
  EXPECT_EQ(crt::_pclose(p), 0);
  EXPECT_EQ(read_file(at("piped.txt")), "through the pipe");

  p = crt::_popen("kill -TERM $$", "r");
  ASSERT_NE(p, nullptr);
  // A command ended by SIGTERM gives 128 + 15 = 143.
  EXPECT_EQ(crt::_pclose(p), 128 + SIGTERM);
}

// Exactly one of r or w is allowed, optionally followed by b or t, and spaces may surround them.
// Anything else is refused with EINVAL.
TEST_F(CrtStreams, PopenModesAndMisuse) {
  struct Case {
    const char* mode;
    bool valid;
  } const cases[] = {{"r", true},   {"w", true},    {"rt", true},  {"wb", true},
                     {" r ", true}, {"", false},    {"rw", false}, {"r+", false},
                     {"a", false},  {"rbt", false}, {"x", false},  {"R", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    errno = 0;
    crt::FILE* p = crt::_popen("true", c.mode);
    EXPECT_EQ(p != nullptr, c.valid);
    if (p)
      EXPECT_EQ(crt::_pclose(p), 0);
    else
      EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_EQ(crt::_popen(nullptr, "r"), nullptr);
  EXPECT_EQ(errno, EINVAL);

  crt::FILE* plain = crt::fopen("T:\\plain.txt", "w");
  ASSERT_NE(plain, nullptr);
  errno = 0;
  // _pclose refuses a stream that no _popen made, and the stream still needs its own fclose.
  EXPECT_EQ(crt::_pclose(plain), -1);
  EXPECT_EQ(errno, EINVAL);
  crt::fclose(plain);
}

TEST_F(CrtStreams, PopenUsesComspecWhenItNamesAProgram) {
  write_file(at("shell"), "#!/bin/sh\necho \"comspec $1\"\nexec /bin/sh \"$@\"\n");
  ASSERT_EQ(chmod(at("shell").c_str(), 0755), 0);
  ASSERT_EQ(crt::_putenv("COMSPEC=T:\\shell"), 0);
  crt::FILE* p = crt::_popen("echo ran", "r");
  ASSERT_NE(p, nullptr);
  char line[64];
  ASSERT_NE(crt::fgets(line, sizeof line, p), nullptr);
  // The script's first line shows that COMSPEC was run with "-c" as its first argument. It then
  // runs the command through /bin/sh.
  EXPECT_STREQ(line, "comspec -c\n");
  ASSERT_NE(crt::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "ran\n");
  EXPECT_EQ(crt::_pclose(p), 0);
}

TEST_F(CrtStreams, TmpfileLeavesNoName) {
  fs::create_directory(at("tmp"));
  ASSERT_EQ(crt::_putenv("TMP=T:\\tmp"), 0);
  crt::FILE* f = crt::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(crt::fputs("scratch", f), 0);
  crt::rewind(f);
  char buffer[16];
  EXPECT_STREQ(crt::fgets(buffer, sizeof buffer, f), "scratch");
  // The directory stays empty while the stream is usable, so the file has no name in it.
  EXPECT_TRUE(fs::is_empty(at("tmp")));
  // The file lives in the temporary directory's file system.
  struct stat file_st, dir_st;
  ASSERT_EQ(fstat(crt::_fileno(f), &file_st), 0);
  ASSERT_EQ(stat(at("tmp").c_str(), &dir_st), 0);
  // The same st_dev shows that the unnamed file is on the file system of TMP's directory.
  EXPECT_EQ(file_st.st_dev, dir_st.st_dev);
  crt::fclose(f);
}

// ---- Temporary names ----

std::string base32(unsigned long v) {
  // The least significant digit comes first and each next one is inserted in front, using
  // lowercase digits 0-9 and a-v. For example, 1000 = 31 × 32 + 8 gives "v8".
  std::string s;
  do {
    s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuv"[v % 32]);
    v /= 32;
  } while (v);
  return s;
}

TEST_F(CrtStreams, TmpnamProposesFreshNamesInTheTempDirectory) {
  fs::create_directory(at("tmp"));
  ASSERT_EQ(crt::_putenv("TMP=T:\\tmp"), 0);
  // A name is the TMP directory, 's', the pid in base 32, '.', and a counter in base 32.
  const std::string stem = "T:\\tmp\\s" + base32(static_cast<unsigned long>(getpid())) + ".";
  char* first = crt::tmpnam(nullptr);
  ASSERT_NE(first, nullptr);
  const std::string name = first;
  ASSERT_EQ(name.compare(0, stem.size(), stem), 0) << name;
  const std::string counter = name.substr(stem.size());
  ASSERT_FALSE(counter.empty());
  // stoul with base 32 accepts the lowercase digits that base32 produces.
  const unsigned long n = std::stoul(counter, nullptr, 32);
  // The next two numbers are taken by files already there: the one after them comes out.
  write_file(at("tmp/s" + base32(getpid()) + "." + base32(n + 1)), "");
  write_file(at("tmp/s" + base32(getpid()) + "." + base32(n + 2)), "");
  char buffer[crt::CRT_L_TMPNAM];
  ASSERT_EQ(crt::tmpnam(buffer), buffer);
  // The two counters after n are taken by existing files, so the name given comes from n + 3.
  EXPECT_EQ(std::string(buffer), stem + base32(n + 3));
  // The null-buffer form reuses one buffer.
  EXPECT_EQ(crt::tmpnam(nullptr), first);
  EXPECT_EQ(std::string(first), stem + base32(n + 4));
  // tmpnam neither created nor removed anything in the directory.
  EXPECT_TRUE(fs::is_directory(at("tmp")));
}

TEST_F(CrtStreams, TempDirectoryOrder) {
  for (const char* dir : {"tmp", "temp", "linux"}) fs::create_directory(at(dir));
  // TMPDIR is outside the fixture's saved environment, so it is saved and put back here. An empty
  // saved value is put back as unset.
  const std::string saved_tmpdir = ::getenv("TMPDIR") ? ::getenv("TMPDIR") : "";
  setenv("TMPDIR", at("linux").c_str(), 1);
  struct Case {
    const char* tmp;
    const char* temp;
    const char* windows_dir;
  } const cases[] = {
      {"T:\\tmp", "T:\\temp", "T:\\tmp"},
      {"T:\\missing", "T:\\temp", "T:\\temp"},  // TMP must be an existing directory
      {"", "T:\\temp", "T:\\temp"},
      {"", "", "T:\\linux"},  // TMPDIR, given back in Windows form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows_dir);
    // An empty value removes the variable, which moves the choice on to the next place in the
    // order.
    crt::_putenv((std::string("TMP=") + c.tmp).c_str());
    crt::_putenv((std::string("TEMP=") + c.temp).c_str());
    std::string linux_dir, windows_dir;
    ASSERT_TRUE(compat_temp_directory(linux_dir, windows_dir));
    EXPECT_EQ(windows_dir, c.windows_dir);
    char* name = crt::tmpnam(nullptr);
    ASSERT_NE(name, nullptr);
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(std::string(name).rfind(std::string(c.windows_dir) + "\\s", 0), 0u) << name;
  }
  if (saved_tmpdir.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

// The order is an existing TMP first, then the given directory, then the temporary directory, here
// TEMP. A relative dir is made absolute against T:\. The rest of each name is the prefix and
// decimal digits.
TEST_F(CrtStreams, TempnamPrefersTmpThenDirThenTheTempDirectory) {
  for (const char* dir : {"tmp", "given", "fallback"}) fs::create_directory(at(dir));
  ASSERT_EQ(crt::_putenv("TEMP=T:\\fallback"), 0);
  struct Case {
    const char* tmp;
    const char* dir;
    const char* prefix;
    const char* expected_dir_and_prefix;
  } const cases[] = {
      {"T:\\tmp", "T:\\given", "pre", "T:\\tmp\\pre"},
      {"", "T:\\given", "pre", "T:\\given\\pre"},
      {"", "given", "", "T:\\given\\"},  // relative, and made absolute
      {"", "T:\\nope", "x", "T:\\fallback\\x"},
      {"T:\\nope", nullptr, nullptr, "T:\\fallback\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_dir_and_prefix);
    crt::_putenv((std::string("TMP=") + c.tmp).c_str());
    char* name = crt::_tempnam(c.dir, c.prefix);
    ASSERT_NE(name, nullptr);
    const std::string s = name;
    const std::string head = c.expected_dir_and_prefix;
    ASSERT_EQ(s.compare(0, head.size(), head), 0) << s;
    const std::string digits = s.substr(head.size());
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << s;
    // Each _tempnam result is freed with free after use.
    free(name);
  }
  // A name that exists is passed over.
  crt::_putenv("TMP=");
  char* a = crt::_tempnam("T:\\given", "k");
  ASSERT_NE(a, nullptr);
  // The digits after "T:\given\k" give the counter n.
  const unsigned long n = std::stoul(std::string(a).substr(strlen("T:\\given\\k")));
  write_file(at("given/k" + std::to_string(n + 1)), "");
  char* b = crt::_tempnam("T:\\given", "k");
  ASSERT_NE(b, nullptr);
  // Name n + 1 exists, so the next call skips it and gives n + 2.
  EXPECT_EQ(std::string(b), "T:\\given\\k" + std::to_string(n + 2));
  free(a);
  free(b);
}

TEST_F(CrtStreams, MktempFillsTheXsWithALetterAndTheProcessId) {
  // The low five decimal digits of the pid, zero-padded: pid 1234567 gives "34567" and pid 42
  // gives "00042".
  std::string pid_digits;
  for (unsigned id = static_cast<unsigned>(getpid()), i = 0; i < 5; ++i, id /= 10)
    pid_digits.insert(pid_digits.begin(), static_cast<char>('0' + id % 10));

  struct Case {
    const char* input;
    const char* expected;  // null: EINVAL
  } const cases[] = {
      {"T:\\fXXXXXX", "T:\\fa"},
      {"XXXXXX", "a"},
      {"T:\\XXXXXXX", "T:\\Xa"},
      {"fXXXXX", nullptr},
      {"fXXXXXXy", nullptr},
      {"fxxxxxx", nullptr},
      {"", nullptr},
      {"XXXXX", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string buffer = c.input;
    errno = 0;
    char* result = crt::_mktemp(buffer.data());
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(errno, EINVAL);
      // A refused template is left unchanged.
      EXPECT_EQ(buffer, c.input);
    } else {
      EXPECT_EQ(result, buffer.data());
      EXPECT_EQ(buffer, std::string(c.expected) + pid_digits);
    }
  }
  errno = 0;
  EXPECT_EQ(crt::_mktemp(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // Taken names move the letter on; relative templates are checked in the current directory.
  write_file(at("ma" + pid_digits), "");
  write_file(at("mb" + pid_digits), "");
  std::string relative = "mXXXXXX";
  ASSERT_NE(crt::_mktemp(relative.data()), nullptr);
  // ma and mb exist in the current directory T:\, so the letter moves on to c.
  EXPECT_EQ(relative, "mc" + pid_digits);
  // Every letter from a to z is taken for prefix z, so _mktemp fails with EEXIST.
  for (char c = 'a'; c <= 'z'; ++c) write_file(at(std::string("z") + c + pid_digits), "");
  std::string full = "T:\\zXXXXXX";
  errno = 0;
  EXPECT_EQ(crt::_mktemp(full.data()), nullptr);
  EXPECT_EQ(errno, EEXIST);
}

}  // namespace
