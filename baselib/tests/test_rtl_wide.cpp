// The dispatch table's UTF-16 wrappers: real files and directories with UTF-8 names whose Linux
// names are the same bytes, names that do not convert never reaching the file system, names
// past the stack buffer, the current directory's size and error rules, strftime's cut, the
// runtime's argument checks of _execv and _spawnv, and the cells that keep narrow functions.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

// <sys/stat.h>'s macros would rename the runtime's _stat fields.
#undef st_atime
#undef st_mtime
#undef st_ctime

#include "baselib/srcrtl/btkrtlwide.h"
#include "baselib/srcrtl/btkstreams.h"
#include "baselib/srcrtl/btkwidename.h"
#include "baselib/tests/child.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/utf8chars.h"
#include "compat/crt/files.h"
#include "compat/crt/locale.h"
#include "compat/crt/process.h"
#include "compat/crt/strftime.h"

namespace {

// Fixture: each test gets its own fresh directory under /tmp, made in SetUp with mkdtemp and
// removed with everything in it by TearDown.
class WideCells : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char name[] = "/tmp/morvik-wide-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  // The chmod -R u+w runs before rm -rf, so a file a test left read-only (for instance after a
  // failed check between its two chmod calls) can still be removed.
  void TearDown() override { std::system(("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf; }
  // The Linux names in the directory (or a subdirectory), as bytes.
  std::set<std::string> linux_names(const std::string& sub = "") const {
    std::set<std::string> names;
    // An empty sub means the fixture directory itself. If opendir fails, the set comes back empty,
    // so a missing directory looks like an empty one.
    if (DIR* d = opendir((sub.empty() ? dir_ : path(sub)).c_str())) {
      // readdir returns the raw bytes of each name, so comparing them with the UTF-8 constants
      // checks that the cells wrote the bytes unchanged; "." and ".." are left out.
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }

  std::string dir_;
};

const std::string kFolder = "Ordner-\xC3\xBC";                            // Ordner-ü
// The literal is split after "\x9F" because a \x escape takes every following hex digit, and the
// 'e' would otherwise join the escape.
const std::string kFile = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80.txt";  // Grüße 😀.txt
const std::string kRenamed = "\xE6\x97\xA5\xE6\x9C\xAC.dat";             // 日本.dat

TEST_F(WideCells, FileFunctionsWithUtf8NamesMakeTheSameLinuxNames) {
  ASSERT_EQ(btk_mkdir_unicode(path(kFolder).c_str()), 0);
  std::string file = path(kFolder + "/" + kFile);
  // The three bytes written here are what every stat layout and every find record below must
  // report as the size.
  int fd = btk_open_unicode(file.c_str(), crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crt::_write(fd, "abc", 3), 3);
  crt::_close(fd);
  EXPECT_EQ(linux_names(), std::set<std::string>{kFolder});
  EXPECT_EQ(linux_names(kFolder), std::set<std::string>{kFile});

  fd = btk_creat_unicode(path(kFile).c_str(), crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  fd = btk_sopen_unicode(path(kFile).c_str(), crt::_O_RDONLY, crt::_SH_DENYNO);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  EXPECT_EQ(linux_names(), (std::set<std::string>{kFolder, kFile}));
  const std::string streamed = "\xC3\x9Cn\xC3\xAF.log";  // Ünï.log, through the fopen cell's form
  crt::FILE* stream = btk_fopen_unicode(path(streamed).c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  btk_detach_file(stream);
  crt::fclose(stream);
  EXPECT_EQ(linux_names(), (std::set<std::string>{kFolder, kFile, streamed}));
  EXPECT_EQ(btk_unlink_unicode(path(streamed).c_str()), 0);

  // Mode 0 asks only whether the file exists and mode 2 asks for write permission. errno is
  // cleared first so that an EACCES left from earlier cannot satisfy the check.
  EXPECT_EQ(btk_access_unicode(file.c_str(), 0), 0);
  EXPECT_EQ(btk_chmod_unicode(file.c_str(), crt::_S_IREAD), 0);
  errno = 0;
  EXPECT_EQ(btk_access_unicode(file.c_str(), 2), -1);
  EXPECT_EQ(errno, EACCES);
  // Write permission is restored so the rest of the test and the cleanup act on an ordinary file.
  EXPECT_EQ(btk_chmod_unicode(file.c_str(), crt::_S_IREAD | crt::_S_IWRITE), 0);

  struct crt::_stat32 s32;
  struct crt::_stat64 s64;
  struct crt::_stat32i64 s32i64;
  ASSERT_EQ(btk_stat32_unicode(file.c_str(), &s32), 0);
  ASSERT_EQ(btk_stat64_unicode(file.c_str(), &s64), 0);
  ASSERT_EQ(btk_stat32i64_unicode(file.c_str(), &s32i64), 0);
  EXPECT_EQ(s32.st_size, 3);
  EXPECT_EQ(s64.st_size, 3);
  EXPECT_EQ(s32i64.st_size, 3);
  EXPECT_EQ(s32.st_mode & crt::_S_IFREG, crt::_S_IFREG);

  // Each utime variant sets both times, and the file is read back through stat64 each time, so
  // both variants are checked through the same reader.
  crt::__utimbuf32 t32 = {1000000000, 1000000000};
  ASSERT_EQ(btk_utime32_unicode(file.c_str(), &t32), 0);
  ASSERT_EQ(btk_stat64_unicode(file.c_str(), &s64), 0);
  EXPECT_EQ(s64.st_mtime, 1000000000);
  crt::__utimbuf64 t64 = {1200000000, 1200000000};
  ASSERT_EQ(btk_utime64_unicode(file.c_str(), &t64), 0);
  ASSERT_EQ(btk_stat64_unicode(file.c_str(), &s64), 0);
  EXPECT_EQ(s64.st_mtime, 1200000000);

  ASSERT_EQ(btk_rename_unicode(file.c_str(), path(kFolder + "/" + kRenamed).c_str()), 0);
  EXPECT_EQ(linux_names(kFolder), std::set<std::string>{kRenamed});

  // Only the renamed file matches "*.dat". Each of the three findfirst variants opens its own
  // search, and each must be closed.
  std::string pattern = path(kFolder + "/*.dat");
  crt::_finddata32_t f32;
  crt::__finddata64_t f64;
  crt::_finddata32i64_t f32i64;
  intptr_t handles[] = {btk_findfirst32_unicode(pattern.c_str(), &f32),
                        btk_findfirst64_unicode(pattern.c_str(), &f64),
                        btk_findfirst32i64_unicode(pattern.c_str(), &f32i64)};
  for (intptr_t h : handles) {
    EXPECT_NE(h, -1);
    crt::_findclose(h);
  }
  EXPECT_EQ(std::string(f32.name), kRenamed);
  EXPECT_EQ(std::string(f64.name), kRenamed);
  EXPECT_EQ(std::string(f32i64.name), kRenamed);
  EXPECT_EQ(f32.size, 3u);
  EXPECT_EQ(f64.time_write, 1200000000);
  EXPECT_EQ(f32i64.attrib & crt::_A_ARCH, crt::_A_ARCH);
  errno = 0;
  // A pattern that matches nothing returns -1 and sets ENOENT rather than giving an empty record.
  EXPECT_EQ(btk_findfirst32_unicode(path("*.none").c_str(), &f32), -1);
  EXPECT_EQ(errno, ENOENT);

  // The file inside the folder is removed before rmdir, which needs an empty directory.
  EXPECT_EQ(btk_remove_unicode(path(kFolder + "/" + kRenamed).c_str()), 0);
  EXPECT_EQ(btk_unlink_unicode(path(kFile).c_str()), 0);
  EXPECT_EQ(btk_rmdir_unicode(path(kFolder).c_str()), 0);
  EXPECT_TRUE(linux_names().empty());
}

// The search as the system makes it, its first name then spoilt by a lone surrogate.
intptr_t spoilt_handle = -1;
// Passed as the search function to btk_find_first_narrowed. The real handle is kept in
// spoilt_handle so the test can probe the search after the narrowed call has failed.
intptr_t find_spoilt(const char16_t* pattern, crt::_wfinddata64_t* found) {
  spoilt_handle = crt::_wfindfirst64(pattern, found);
  found->name[0] = 0xD800;
  return spoilt_handle;
}

TEST_F(WideCells, AFoundNameThatDoesNotConvertClosesTheSearch) {
  ASSERT_EQ(btk_mkdir_unicode(path(kFolder).c_str()), 0);
  crt::__finddata64_t found;
  // The 0x5A fill makes any byte written by the failing call visible.
  std::memset(&found, 0x5A, sizeof found);
  EXPECT_EQ(btk_find_first_narrowed<16>(path("*").c_str(), &found, find_spoilt), -1);
  ASSERT_NE(spoilt_handle, -1);
  EXPECT_EQ(found.name[0], 0x5A);  // the caller's record stays as it was
  crt::_wfinddata64_t next;
  errno = 0;
  // A -1 with EINVAL from _wfindnext64 shows the narrowed call already closed the handle. The
  // streamed message is printed only if the search still answers.
  EXPECT_EQ(crt::_wfindnext64(spoilt_handle, &next), -1) << "the search is still open";
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(WideCells, TheCurrentDirectoryComesBackInUtf8) {
  ASSERT_EQ(btk_mkdir_unicode(path(kFolder).c_str()), 0);
  // chdir changes the whole process, so the starting directory is saved and restored before the
  // test ends.
  char saved[1024];
  ASSERT_NE(crt::_getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(btk_chdir_unicode(path(kFolder).c_str()), 0);
  char expected[1024];
  ASSERT_NE(crt::_getcwd(expected, sizeof expected), nullptr);  // the narrow runtime: UTF-8 too
  const std::string want = expected;
  EXPECT_NE(want.find(kFolder), std::string::npos);

  char buffer[1024];
  EXPECT_EQ(btk_getcwd_unicode(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::string(buffer), want);
  EXPECT_EQ(btk_getdcwd_unicode(0, buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::string(buffer), want);

  // With a null buffer the cell allocates the result itself; it is released with free.
  char* made = btk_getcwd_unicode(nullptr, 1024);  // a block of the text's length plus one
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::string(made), want);
  free(made);

  errno = 0;
  EXPECT_EQ(btk_getcwd_unicode(nullptr, 0), nullptr);  // nothing converts into zero bytes
  EXPECT_EQ(errno, EILSEQ);
  char small[4] = "xyz";
  errno = 0;
  EXPECT_EQ(btk_getcwd_unicode(small, sizeof small), nullptr);
  EXPECT_EQ(errno, ERANGE);
  // exact is the path's byte length without the terminator. For a 40-byte path, a size of 40 fails
  // with ERANGE and a size of 41 succeeds.
  int exact = static_cast<int>(want.size());
  errno = 0;
  EXPECT_EQ(btk_getcwd_unicode(buffer, exact), nullptr);  // no room for the terminator
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(btk_getcwd_unicode(buffer, exact + 1), buffer);
  errno = 0;
  EXPECT_EQ(btk_getdcwd_unicode(27, buffer, sizeof buffer), nullptr);  // no such drive
  // On failure the cell still writes an empty string into the caller's buffer.
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(errno, EACCES);

  ASSERT_EQ(crt::_chdir(saved), 0);
  EXPECT_EQ(btk_rmdir_unicode(path(kFolder).c_str()), 0);
}

// Every cell below gets a name with an invalid UTF-8 byte and must return -1 without changing
// errno or creating anything.
TEST_F(WideCells, ANameThatDoesNotConvertNeverReachesTheFileSystem) {
  const std::string bad = path("bad\xFF" "name");
  const std::string good = path("good");
  // "good" is made through the narrow runtime so both directions of rename have an existing file
  // on one side.
  crt::_close(crt::_creat(good.c_str(), crt::_S_IREAD | crt::_S_IWRITE));
  struct crt::_stat32 s32;
  crt::__finddata64_t found;
  const char* b = bad.c_str();
  // The result type is long long so that int and intptr_t results can be compared with -1 in one
  // table.
  struct Call {
    const char* what;
    std::function<long long()> call;
  } calls[] = {
      {"access", [&] { return btk_access_unicode(b, 0); }},
      {"chmod", [&] { return btk_chmod_unicode(b, 0); }},
      {"mkdir", [&] { return btk_mkdir_unicode(b); }},
      {"rmdir", [&] { return btk_rmdir_unicode(b); }},
      {"chdir", [&] { return btk_chdir_unicode(b); }},
      {"creat", [&] { return btk_creat_unicode(b, crt::_S_IWRITE); }},
      {"open", [&] { return btk_open_unicode(b, crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IWRITE); }},
      {"sopen", [&] { return btk_sopen_unicode(b, crt::_O_CREAT | crt::_O_WRONLY, crt::_SH_DENYNO, crt::_S_IWRITE); }},
      {"remove", [&] { return btk_remove_unicode(b); }},
      {"unlink", [&] { return btk_unlink_unicode(b); }},
      {"rename to", [&] { return btk_rename_unicode(good.c_str(), b); }},
      {"rename from", [&] { return btk_rename_unicode(b, good.c_str()); }},
      {"stat32", [&] { return btk_stat32_unicode(b, &s32); }},
      {"utime32", [&] { return btk_utime32_unicode(b, nullptr); }},
      {"utime64", [&] { return btk_utime64_unicode(b, nullptr); }},
      {"findfirst64", [&] { return btk_findfirst64_unicode(b, &found); }},
  };
  for (const Call& c : calls) {
    // The 12345 sentinel surviving the call shows that the call failed before any system call that
    // would set errno.
    errno = 12345;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, 12345) << c.what;  // left as it was
  }
  // Only "good" is left, so no cell created a file or completed the rename.
  EXPECT_EQ(linux_names(), std::set<std::string>{"good"});
}

TEST_F(WideCells, NamesPastTheStackBufferGiveTheSameResults) {
  // 511 units fit the stack buffer with the terminator; 512 and more go through a block. The
  // wide runtime is asked directly with the same name for the expected answer.
  for (size_t units : {259u, 511u, 512u, 513u, 2000u}) {
    // The whole name is exactly units bytes long. With the 23-byte directory from mkdtemp and
    // units 259, that is 23 + 1 + 235 'n's.
    std::string name = path(std::string(units - dir_.size() - 1, 'n'));
    ASSERT_EQ(name.size(), units);
    // The name is plain ASCII, so widening each byte gives its UTF-16 form directly.
    std::u16string wide(name.begin(), name.end());
    errno = 0;
    // errno is saved right after each cell call, because the reference call that follows
    // overwrites it.
    int got = btk_access_unicode(name.c_str(), 0);
    int got_errno = errno;
    errno = 0;
    EXPECT_EQ(got, crt::_waccess(wide.c_str(), 0)) << units;
    EXPECT_EQ(got_errno, errno) << units;
    errno = 0;
    // None of these names exist, so both sides fail. The check is that they fail with the same
    // result and the same errno.
    got = btk_rename_unicode(name.c_str(), (name + "x").c_str());
    got_errno = errno;
    std::u16string wide_x = wide + u"x";
    errno = 0;
    EXPECT_EQ(got, crt::_wrename(wide.c_str(), wide_x.c_str())) << units;
    EXPECT_EQ(got_errno, errno) << units;
  }
  // A deep directory name of more than 512 units that exists.
  std::string deep = dir_;
  // Each step adds a slash and 16 bytes, and each level is made with plain mkdir so the path
  // really exists when the narrow runtime's _access is asked.
  while (deep.size() < 700) {
    deep += "/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  EXPECT_EQ(btk_access_unicode(deep.c_str(), 0), crt::_access(deep.c_str(), 0));
}

TEST_F(WideCells, StatLeavesTheCallersRecordAloneOnFailure) {
  struct crt::_stat32 record;
  // Filling with 0xAB and copying the record lets memcmp prove that not one byte changed on
  // failure.
  std::memset(&record, 0xAB, sizeof record);
  struct crt::_stat32 before = record;
  EXPECT_EQ(btk_stat32_unicode(path("missing").c_str(), &record), -1);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// --- strftime ------------------------------------------------------------------------------------

TEST(WideStrftime, OutputIsCutAtSizeMinusOneBytes) {
  // tm_year counts from 1900 and tm_mon from 0, so these fields give the date 1995-03-04.
  struct ::tm t = {};
  t.tm_year = 95;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_wday = 6;
  t.tm_yday = 62;
  char out[64];
  struct Case {
    const char* format;
    size_t size;
    size_t result;
    const char* text;
  } cases[] = {
      {"%Y-%m-%d", 64, 10, "1995-03-04"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, 9, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"},  // 12 bytes
      {"%B %d", 64, 8, "March 04"},
      {"%d.%m", 3, 0, ""},     // wcsftime refuses an output longer than its size
      {"abc", 1, 0, ""},
      {"%Q", 64, 0, ""},       // not a specifier of the runtime
      {"bad\xFF", 64, 0, ""},  // does not convert
  };
  // out is filled with 'z' first, so std::string(out) only matches if the cell wrote its own
  // terminator. This holds even for the cases that return 0 and expect "".
  for (const Case& c : cases) {
    std::memset(out, 'z', sizeof out);
    size_t n = btk_strftime_unicode(out, c.size, c.format, &t);
    EXPECT_EQ(n, c.result) << c.format;
    EXPECT_EQ(std::string(out), c.text) << c.format;
  }
  // A null output buffer gives 0 rather than a crash.
  EXPECT_EQ(btk_strftime_unicode(nullptr, 10, "%Y", &t), 0u);
  out[0] = 'q';
  EXPECT_EQ(btk_strftime_unicode(out, 0, "%Y", &t), 0u);
  EXPECT_EQ(out[0], 'q');  // size 0: nothing written
}

TEST(WideStrftime, LocaleTextsAreUtf8WhereTheRuntimeWritesItsCodePage) {
  // setlocale changes the runtime's process-wide state, which is why it is done inside
  // run_in_child and the results come back through printed output.
  ChildResult r = run_in_child([] {
    crt::setlocale(crt::CRT_LC_TIME, "german");
    struct ::tm t = {};
    t.tm_year = 95;
    t.tm_mon = 2;
    t.tm_mday = 4;
    char unicode[64], runtime[64];
    btk_strftime_unicode(unicode, sizeof unicode, "%B", &t);
    crt::strftime(runtime, sizeof runtime, "%B", &t);
    printf("%s|%s", unicode, runtime);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // The text before '|' is the cell's output and the text after it is the runtime's; the two
  // differ only in how one character is encoded.
  EXPECT_EQ(r.out, "M\xC3\xA4rz|M\xE4rz");
}

// --- Cells keeping the narrow runtime ------------------------------------------------------------

TEST(WideCellsNarrow, ExecvAndSpawnvCheckTheirArgumentsAsTheRuntime) {
  // sh exits with 3, so a return value of 3 under _P_WAIT shows the child really ran.
  const char* ok_argv[] = {"sh", "-c", "exit 3", nullptr};
  const char* empty_first[] = {"", nullptr};
  const char* null_first[] = {nullptr};
  struct Case {
    const char* path;
    const char* const* argv;
  } refused[] = {{nullptr, ok_argv}, {"", ok_argv}, {"/bin/sh", nullptr}, {"/bin/sh", null_first},
                 {"/bin/sh", empty_first}};
  for (const Case& c : refused) {
    errno = 0;
    EXPECT_EQ(btk_execv_unicode(c.path, c.argv), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(btk_spawnv_unicode(crt::_P_WAIT, c.path, c.argv), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(btk_spawnv_unicode(crt::_P_WAIT, "/bin/sh", ok_argv), 3);
  // spawnvp looks up the bare name "sh" in PATH.
  EXPECT_EQ(btk_spawnvp_unicode(crt::_P_WAIT, "sh", ok_argv), 3);
  EXPECT_EQ(btk_system_unicode("exit 0"), 0);
}

TEST(WideCellsNarrow, TheEnvironmentTakesUtf8Unchanged) {
  ASSERT_EQ(btk_putenv_unicode("MORVIK_WIDE_ENV=Gr\xC3\xBC\xC3\x9F" "e"), 0);
  EXPECT_STREQ(btk_getenv_unicode("MORVIK_WIDE_ENV"), "Gr\xC3\xBC\xC3\x9F" "e");
  // Setting "NAME=" with nothing after the '=' clears the variable, so later tests do not see it.
  ASSERT_EQ(btk_putenv_unicode("MORVIK_WIDE_ENV="), 0);
}

TEST(WideCellsNarrow, CaseCellsChangeOnlyAsciiLetters) {
  ChildResult r = run_in_child([] {
    crt::setlocale(crt::CRT_LC_CTYPE, "german");  // a single-byte page whose case map would spoil UTF-8
    // The strings mix ASCII letters, multibyte UTF-8 sequences and the control bytes 0x01 and
    // 0x02. The expected output shows only the ASCII letters changed.
    char lower[] = "GR\xC3\x9C\xC3\x9F" "E \x01" "AB\x02 \xC3\x89t\xC3\xA9";
    char upper[] = "gr\xC3\xBC\xC3\x9F" "e \x01" "ab\x02 \xC3\xA9t\xC3\xA9";
    printf("%s|%s", btk_strlwr_unicode(lower), btk_strupr_unicode(upper));
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "gr\xC3\x9C\xC3\x9F" "e \x01" "ab\x02 \xC3\x89t\xC3\xA9|GR\xC3\xBC\xC3\x9F" "E \x01" "AB\x02 \xC3\xA9T\xC3\xA9");
}

TEST(WideCellsNarrow, TemporaryNamesAreTheRuntimes) {
  // mktemp rewrites the template in place and returns non-null on success; it does not create the
  // file.
  char name_template[] = "/tmp/morvik-wideXXXXXX";
  EXPECT_NE(btk_mktemp_unicode(name_template), nullptr);
  char* named = btk_tempnam_unicode(nullptr, "pre");
  ASSERT_NE(named, nullptr);
  free(named);
  // tmpnam with a null argument returns a buffer the caller does not own, so it is not freed.
  EXPECT_NE(btk_tmpnam_unicode(nullptr), nullptr);
}

// btk_strncpy_pad copies at most n bytes, fills the rest of the n with zeros, and returns where
// the first zero was written, or destination + n when no zero fits.
TEST(StrncpyPad, CopiesThenFillsWithZeros) {
  struct Case {
    const char* source;
    size_t n;
    std::string bytes;  // the n bytes after the call
    size_t first_zero;  // position returned
  } cases[] = {
      {"abc", 6, std::string("abc\0\0\0", 6), 3},
      {"abc", 3, "abc", 3},  // no zero written: destination + n
      {"abc", 2, "ab", 2},
      {"", 3, std::string(3, '\0'), 0},
      {"abc", 0, "", 0},
  };
  for (const Case& c : cases) {
    char out[8];
    // out[c.n] must still be 'z', which shows nothing was written past n; the largest n here is 6,
    // inside the 8-byte array.
    std::memset(out, 'z', sizeof out);
    char* end = btk_strncpy_pad(out, c.source, c.n);
    EXPECT_EQ(std::string(out, c.n), c.bytes) << c.source << " " << c.n;
    // For example, "abc" with n 6 leaves the first zero at offset 3.
    EXPECT_EQ(end - out, static_cast<ptrdiff_t>(c.first_zero)) << c.source << " " << c.n;
    EXPECT_EQ(out[c.n], 'z');
  }
}

}  // namespace
