// The runtime's file and directory functions against real files on a temporary drive T:,
// with the errno values the Microsoft runtime gives. Tests run as root, so every read-only
// case also shows that the attribute holds for root.
#include "compat/crt/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// glibc's field macros would rename the runtime records' fields (see files.h).
#undef st_atime
#undef st_mtime
#undef st_ctime

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compat/fs/fs_seams.h"
#include "compat/paths/path_model.h"
#include "compat/tests/support.h"

namespace {

using compat_test::write_file;

namespace fs = std::filesystem;

// The value `outcome` and every case table use for success, so an expected errno and "no error"
// compare in a single EXPECT_EQ.
constexpr int OK = 0;

// Reads the whole file in binary mode, so "\r\n", a 0x1A byte and embedded zero bytes come back
// exactly as they were written.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


// Keeps the permission bits together with setuid, setgid and sticky (07777). A failed stat gives
// all ones, which no expected mode in these tables equals, so a missing file fails the comparison.
unsigned linux_mode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0xFFFFFFFFu;
}

// The creation time the runtime reports: the birth time where the file system keeps one, else
// the change time.
int64_t creation_time(const std::string& path, bool follow = true) {
  // The mask asks for birth and change time together; the kernel sets in stx_mask only the fields
  // it could fill. -2 marks a failed statx so that the comparison against the runtime's time
  // fails.
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME,
            &sx) != 0)
    return -2;
  // Follows the rule in the comment above: birth time when the mask says it is present, else
  // change time.
  return (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
}

// errno after a call, or OK when the call succeeded (result not -1).
template <class F>
int outcome(F call) {
  // errno is cleared first so that a value left by an earlier call cannot pass as this call's
  // error. errno is read only when the result is -1, which covers callables returning int, int64_t
  // or intptr_t alike.
  errno = 0;
  const auto result = call();
  return result == -1 ? errno : OK;
}

// Drive T: is a temporary directory holding, afresh for every test:
//   data.txt "hello"    ro.txt "frozen" (read-only)    dir\inner.txt    empty (a directory)
// The current directory is T:\ on drive T:, and the umask 022.
class CrtFiles : public compat_test::temp_drive_test {
 protected:
  // temp_drive_test is given this label; root_ and at(), which map a Linux-style relative path
  // under the drive's directory, come from that base.
  CrtFiles() : temp_drive_test("morvik-crtfiles") {}
  void SetUp() override {
    // The umask is set before the base SetUp so that everything created, here and by the runtime,
    // gets 022 applied. The expected modes below depend on it, for example 0666 & ~022 = 0644 for
    // a new writable file. TearDown puts the old value back.
    old_umask_ = umask(022);
    temp_drive_test::SetUp();
    // A fatal failure in the base setup leaves no drive to fill, so the files are not written.
    if (HasFatalFailure()) return;
    write_file(root_ + "/data.txt", "hello");
    write_file(root_ + "/ro.txt", "frozen");
    // ro.txt becomes 0444. The tests run as root, and root's writes would pass the kernel, so
    // every EACCES on ro.txt is the runtime's own reading of these bits.
    chmod((root_ + "/ro.txt").c_str(), 0444);
    fs::create_directory(root_ + "/dir");
    write_file(root_ + "/dir/inner.txt", "in");
    fs::create_directory(root_ + "/empty");
  }

  // The base is torn down first and the umask restored last, the reverse of SetUp.
  void TearDown() override {
    temp_drive_test::TearDown();
    umask(old_umask_);
  }

  // symlink_status rather than status, so a dangling link counts as present and a removed link as
  // gone. The error_code form returns false for a missing path instead of throwing.
  bool exists(const std::string& rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(at(rel), ec));
  }

  mode_t old_umask_ = 022;
};

// ---------------------------------------------------------------------------------------
// _open, _sopen, _creat

struct OpenCase {
  // Passed to _open exactly as written, in Windows syntax, relative to the current directory T:\.
  const char* name;
  int flags;
  // The permission argument; it matters only when _O_CREAT makes a new file.
  int mode;
  int error;            // errno, or OK
  const char* written;  // written through the descriptor when it opened, or null
  // Compared with the file named by `name` read back from the drive directory; null skips the
  // read, as for directories, devices and failed creates.
  const char* after;    // the file's content afterwards (relative "data.txt" etc.), or null
};

TEST_F(CrtFiles, OpenFlagsAndModes) {
  using namespace crt;
  // Each row starts from data.txt holding "hello" and no new.txt. A write without _O_TRUNC
  // overlays from offset 0: "J" over "hello" gives "Jello" and "\r\n" gives "\r\nllo". The
  // access-mode value 3 is neither read-only, write-only nor read-write, hence EINVAL. "nul.txt"
  // and "a<b.txt" are refused as names, and "\\.\NUL" opens the null device, so what is written
  // there lands nowhere.
  const OpenCase cases[] = {
      {"data.txt", _O_RDONLY, 0, OK, nullptr, "hello"},
      {"data.txt", _O_WRONLY, 0, OK, "J", "Jello"},
      {"data.txt", _O_RDWR | _O_TRUNC, 0, OK, "x", "x"},
      {"data.txt", _O_WRONLY | _O_APPEND, 0, OK, "!", "hello!"},
      {"data.txt", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IWRITE, EEXIST, nullptr, "hello"},
      {"data.txt", _O_WRONLY | _O_CREAT, _S_IWRITE, OK, "J", "Jello"},
      {"data.txt", _O_EXCL | _O_RDONLY, 0, OK, nullptr, "hello"},  // _O_EXCL needs _O_CREAT
      {"DATA.TXT", _O_RDONLY, 0, ENOENT, nullptr, nullptr},        // Linux names keep case
      {"data.txt", 3, 0, EINVAL, nullptr, "hello"},
      {"data.txt", _O_RDWR | _O_TEXT, 0, OK, "a\nb\x1a", "a\nb\x1ao"},  // text is binary
      {"data.txt", _O_RDWR | _O_BINARY, 0, OK, "\r\n", "\r\nllo"},
      {"data.txt", _O_RDWR | _O_U16TEXT, 0, OK, "A", "Aello"},
      {"ro.txt", _O_RDONLY, 0, OK, nullptr, "frozen"},
      {"ro.txt", _O_WRONLY, 0, EACCES, nullptr, "frozen"},
      {"ro.txt", _O_RDWR, 0, EACCES, nullptr, "frozen"},
      {"ro.txt", _O_RDONLY | _O_TRUNC, 0, EACCES, nullptr, "frozen"},
      {"ro.txt", _O_WRONLY | _O_APPEND, 0, EACCES, nullptr, "frozen"},
      {"ro.txt", _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IWRITE, EACCES, nullptr, "frozen"},
      {"new.txt", _O_RDONLY, 0, ENOENT, nullptr, nullptr},
      {"new.txt", _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE, OK, "n", "n"},
      {"new.txt", _O_WRONLY | _O_CREAT | _O_EXCL, 0644, OK, "n", "n"},  // extra bits ignored
      {"dir", _O_RDONLY, 0, EACCES, nullptr, nullptr},
      {"dir\\", _O_RDONLY, 0, EACCES, nullptr, nullptr},
      {"dir", _O_WRONLY | _O_CREAT, _S_IWRITE, EACCES, nullptr, nullptr},
      {"missing\\new.txt", _O_WRONLY | _O_CREAT, _S_IWRITE, ENOENT, nullptr, nullptr},
      {"data.txt\\x", _O_RDONLY, 0, ENOENT, nullptr, nullptr},
      {"Q:\\data.txt", _O_RDONLY, 0, ENOENT, nullptr, nullptr},  // drive not mapped
      {"a<b.txt", _O_WRONLY | _O_CREAT, _S_IWRITE, EINVAL, nullptr, nullptr},
      {"nul.txt", _O_WRONLY | _O_CREAT, _S_IWRITE, EINVAL, nullptr, nullptr},
      {"\\\\.\\NUL", _O_WRONLY, 0, OK, "gone", nullptr},
      {"\\\\.\\eth0", _O_RDWR, 0, ENOENT, nullptr, nullptr},
  };
  // The rows share the drive, so each one first restores its starting state.
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    // Rewrite data.txt and remove new.txt, so a row that wrote or created something cannot change
    // the next row's expected content or turn an _O_EXCL create into EEXIST.
    write_file(at("data.txt"), "hello");
    fs::remove(at("new.txt"));
    errno = 0;
    const int fd = _open(c.name, c.flags, c.mode);
    // errno is compared only when the open failed; success counts as OK.
    EXPECT_EQ(fd == -1 ? errno : OK, c.error);
    if (fd != -1) {
      // Only a descriptor that opened is written through and then closed.
      if (c.written) {
        const unsigned n = static_cast<unsigned>(strlen(c.written));
        EXPECT_EQ(_write(fd, c.written, n), static_cast<int>(n));
      }
      EXPECT_EQ(_close(fd), 0);
    }
    // filename() splits only at '/', and every row with an `after` names a file at the root
    // without one, so this is the name itself and at() finds it.
    const std::string file = fs::path(c.name).filename().string();
    if (c.after) {
      EXPECT_EQ(slurp(at(file)), c.after);
    }
  }
}

// The created file is read-only on disk when the mode lacks _S_IWRITE, yet the descriptor that
// created it was opened read-write and may still write and read back.
TEST_F(CrtFiles, ModeWithoutWriteMakesAReadOnlyFileThatItsCreatorMayWrite) {
  using namespace crt;
  const struct {
    int mode;
    bool read_only;
  } cases[] = {
      {_S_IREAD, true},
      {_S_IWRITE, false},
      {_S_IREAD | _S_IWRITE, false},
      {0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(at("made.txt"));
    // _O_BINARY keeps "abc" as three bytes, so the read-back can be compared byte for byte.
    const int fd = _open("made.txt", _O_CREAT | _O_RDWR | _O_BINARY, c.mode);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_write(fd, "abc", 3), 3);
    EXPECT_EQ(_lseek(fd, 0, SEEK_SET), 0);
    char back[4] = {};
    EXPECT_EQ(_read(fd, back, 3), 3);
    EXPECT_STREQ(back, "abc");
    EXPECT_EQ(_close(fd), 0);
    // _access mode 2 asks for write permission; the read-only file refuses it even for root.
    EXPECT_EQ(outcome([&] { return _access("made.txt", 2); }), c.read_only ? EACCES : OK);
    // The mode on disk with umask 022: 0666 & ~022 = 0644 when writable, and 0444 when the write
    // bit was left out, including mode 0.
    EXPECT_EQ(linux_mode(at("made.txt")), c.read_only ? 0444u : 0644u);
    errno = 0;
    const int again = _open("made.txt", _O_WRONLY);
    // A later open for writing is refused, so only the creating descriptor was given write access.
    EXPECT_EQ(again == -1 ? errno : OK, c.read_only ? EACCES : OK);
    if (again != -1) _close(again);
  }
}

TEST_F(CrtFiles, CreatTruncatesAndRefusesReadOnly) {
  using namespace crt;
  // _creat on an existing writable file cuts it to length zero, as _filelength then shows.
  int fd = _creat("data.txt", _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_filelength(fd), 0);
  EXPECT_EQ(_write(fd, "xy", 2), 2);
  EXPECT_EQ(_lseek(fd, 0, SEEK_SET), 0);
  char back[3] = {};
  EXPECT_EQ(_read(fd, back, 2), 2);  // _creat opens for reading too
  EXPECT_STREQ(back, "xy");
  EXPECT_EQ(_close(fd), 0);

  // fresh.txt is created read-only; the first descriptor may still write "w".
  fd = _creat("fresh.txt", _S_IREAD);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "w", 1), 1);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(slurp(at("fresh.txt")), "w");
  // A second _creat on the now read-only fresh.txt fails with EACCES, just as on ro.txt, and
  // leaves the content untouched.
  EXPECT_EQ(outcome([] { return _creat("fresh.txt", _S_IWRITE); }), EACCES);
  EXPECT_EQ(outcome([] { return _creat("ro.txt", _S_IWRITE); }), EACCES);
  EXPECT_EQ(slurp(at("ro.txt")), "frozen");
  // A directory cannot be created over and a null name is EINVAL.
  EXPECT_EQ(outcome([] { return _creat("dir", _S_IWRITE); }), EACCES);
  EXPECT_EQ(outcome([] { return _creat(nullptr, _S_IWRITE); }), EINVAL);
}

// Only the share values the runtime accepts pass; 0, 0x50 and _SH_DENYRW combined with a stray low
// bit are EINVAL. An accepted value is never enforced, so a second opener with a denying mode
// still gets in.
TEST_F(CrtFiles, ShareModesAreCheckedButNotEnforced) {
  using namespace crt;
  const struct {
    int share;
    int error;
  } cases[] = {
      {_SH_DENYRW, OK}, {_SH_DENYWR, OK}, {_SH_DENYRD, OK}, {_SH_DENYNO, OK},
      {_SH_SECURE, OK}, {0, EINVAL},      {0x50, EINVAL},   {_SH_DENYRW | 1, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    errno = 0;
    const int first = _sopen("data.txt", _O_RDWR, c.share);
    EXPECT_EQ(first == -1 ? errno : OK, c.error);
    // A refused share value opens nothing, so there is nothing to open twice or to close.
    if (first == -1) continue;
    const int second = _sopen("data.txt", _O_RDWR, c.share);  // a second opener gets in too
    EXPECT_GE(second, 0);
    _close(second);
    _close(first);
  }
  // _sopen's fourth argument is the permission for a create, and _S_IREAD alone gives 0444 as with
  // _open.
  const int fd = _sopen("made.txt", _O_CREAT | _O_WRONLY, _SH_DENYNO, _S_IREAD);
  ASSERT_GE(fd, 0);
  _close(fd);
  EXPECT_EQ(linux_mode(at("made.txt")), 0444u);
}

TEST_F(CrtFiles, TemporaryAndNoInherit) {
  using namespace crt;
  // _O_NOINHERIT shows as FD_CLOEXEC on the descriptor. _O_TEMPORARY ties the file's removal to
  // closing this descriptor.
  const int fd = _open("temp.bin", _O_CREAT | _O_RDWR | _O_TEMPORARY | _O_NOINHERIT, _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "kept", 4), 4);
  EXPECT_EQ(_filelength(fd), 4);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // The name lasts while the descriptor is open, and goes with _close.
  EXPECT_TRUE(exists("temp.bin"));
  // Opening and closing another descriptor on the same name does not remove the file; only the
  // descriptor opened with _O_TEMPORARY does.
  const int again = _open("temp.bin", _O_RDONLY);
  ASSERT_GE(again, 0);
  EXPECT_EQ(_close(again), 0);
  EXPECT_TRUE(exists("temp.bin"));
  EXPECT_EQ(_close(fd), 0);
  EXPECT_FALSE(exists("temp.bin"));
  // A name that meanwhile holds another file is left alone.
  const int replaced = _open("temp2.bin", _O_CREAT | _O_RDWR | _O_TEMPORARY, _S_IWRITE);
  ASSERT_GE(replaced, 0);
  // The name is unlinked and then filled with a new file, so it no longer names the file the
  // descriptor holds.
  ASSERT_EQ(::unlink(at("temp2.bin").c_str()), 0);
  write_file(at("temp2.bin"), "other");
  EXPECT_EQ(_close(replaced), 0);
  // The close leaves the new file in place: removal happens only while the name still refers to
  // the file that was opened.
  EXPECT_TRUE(exists("temp2.bin"));
}

// ---------------------------------------------------------------------------------------
// Descriptor calls

TEST_F(CrtFiles, DescriptorErrors) {
  using namespace crt;
  // Destination for the read cases; no case reads more than one byte into it.
  char buffer[8];
  const int ro = _open("data.txt", _O_RDONLY);
  const int wo = _open("data.txt", _O_WRONLY);
  ASSERT_GE(ro, 0);
  ASSERT_GE(wo, 0);
  const struct {
    const char* what;
    // Held as int64_t so that _lseeki64 and the int-returning calls fit one table; `outcome` looks
    // only for -1.
    std::function<int64_t()> call;
    int error;
  } cases[] = {
      {"read -1", [&] { return _read(-1, buffer, 1); }, EBADF},
      {"read unopened", [&] { return _read(9999, buffer, 1); }, EBADF},
      {"read write-only", [&] { return _read(wo, buffer, 1); }, EBADF},
      {"read null", [&] { return _read(ro, nullptr, 1); }, EINVAL},
      {"read huge", [&] { return _read(ro, buffer, 0x80000000u); }, EINVAL},
      {"read nothing", [&] { return _read(ro, nullptr, 0); }, OK},
      {"write read-only", [&] { return _write(ro, "x", 1); }, EBADF},
      {"write null", [&] { return _write(wo, nullptr, 1); }, EINVAL},
      {"write huge", [&] { return _write(wo, buffer, 0x80000000u); }, EINVAL},
      {"write nothing", [&] { return _write(wo, nullptr, 0); }, OK},
      {"lseek origin", [&] { return _lseek(ro, 0, 3); }, EINVAL},
      {"lseek negative", [&] { return _lseek(ro, -1, SEEK_SET); }, EINVAL},
      {"lseek unopened", [&] { return _lseek(9999, 0, SEEK_SET); }, EBADF},
      {"lseeki64 origin", [&] { return _lseeki64(ro, 0, -1); }, EINVAL},
      {"filelength -1", [&] { return _filelength(-1); }, EBADF},
      {"close -1", [&] { return _close(-1); }, EBADF},
      {"chsize read-only", [&] { return _chsize(ro, 1); }, EACCES},
      {"chsize negative", [&] { return _chsize(wo, -1); }, EINVAL},
      {"chsize unopened", [&] { return _chsize(9999, 0); }, EBADF},
      {"chsize_s negative", [&] { return _chsize_s(wo, -1) == EINVAL ? -1 : 0; }, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.call), c.error);
  }
  EXPECT_EQ(_close(ro), 0);
  // A descriptor already closed is EBADF on a second close.
  EXPECT_EQ(outcome([&] { return _close(ro); }), EBADF);
  EXPECT_EQ(_close(wo), 0);
}

// Cutting from ten bytes to four while the position is at 7 leaves the position at 7, past the
// end. Growing to six adds two zero bytes.
TEST_F(CrtFiles, ChsizeCutsAndExtendsAndKeepsThePosition) {
  using namespace crt;
  write_file(at("sized.bin"), "0123456789");
  const int fd = _open("sized.bin", _O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_lseek(fd, 7, SEEK_SET), 7);
  EXPECT_EQ(_chsize(fd, 4), 0);
  EXPECT_EQ(_tell(fd), 7);
  EXPECT_EQ(slurp(at("sized.bin")), "0123");
  EXPECT_EQ(_chsize(fd, 6), 0);
  EXPECT_EQ(slurp(at("sized.bin")), std::string("0123\0\0", 6));
  // 3 << 30 = 3221225472 bytes, beyond a signed 32-bit length, so only the 64-bit form can report
  // it.
  const int64_t big = 3LL << 30;  // sparse
  EXPECT_EQ(_chsize_s(fd, big), 0);
  EXPECT_EQ(_filelengthi64(fd), big);
  EXPECT_EQ(_chsize_s(fd, 0), 0);
  EXPECT_EQ(_filelength(fd), 0);
  EXPECT_EQ(_close(fd), 0);
}

TEST_F(CrtFiles, CommitPutsAFileOnTheDiskOrSaysWhyNot) {
  using namespace crt;
  const int fd = _open("data.txt", _O_WRONLY);
  ASSERT_GE(fd, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // A copy of the kernel table with only fsync replaced, so that every other call in the failing
  // case behaves normally.
  compat_fs_syscalls faulty = compat_fs_kernel_syscalls();
  faulty.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  const struct {
    const char* what;
    std::function<int64_t()> call;
    int error;
  } cases[] = {
      {"file", [&] { return _commit(fd); }, OK},
      {"pipe", [&] { return _commit(pipe_ends[1]); }, EINVAL},  // nothing to put on a disk
      {"unopened", [&] { return _commit(9999); }, EBADF},
      {"a disk that fails", [&] {
         // The scope object lives only inside this lambda, so only this case runs with the failing
         // fsync.
         compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
         return _commit(fd);
       }, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.call), c.error);
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(_close(fd), 0);
}

// The lock belongs to an open file: a second open of the same file, here in this process, would
// wait while the first holds it (the test's table asks without waiting, to see that), and
// gets it once the first releases it or closes.
TEST_F(CrtFiles, ALockOnTheWholeFileHoldsAgainstEveryOtherOpen) {
  using namespace crt;
  // Static because a lambda stored in the table cannot capture; it is reset so that a repeated run
  // starts from zero.
  static int calls = 0;
  calls = 0;
  compat_fs_syscalls table = compat_fs_kernel_syscalls();
  // Every lock request goes through flock with LOCK_NB added, so a conflicting request returns
  // EWOULDBLOCK instead of blocking the test.
  table.flock = [](int fd, int operation) {
    ++calls;
    return compat_fs_kernel_syscalls().flock(fd, operation | LOCK_NB);
  };
  compat_seam_scope scope(compat_fs_syscalls_seam(), &table);
  // Two opens of the same file give two separate open files, and flock locks held through one
  // conflict with the other even inside one process.
  const int first = _open("data.txt", _O_RDWR);
  const int second = _open("data.txt", _O_RDONLY);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(compat_lock_file(first, 1), 0);
  // Asking again through the descriptor that holds the lock succeeds.
  EXPECT_EQ(compat_lock_file(first, 1), 0);  // held already
  EXPECT_EQ(outcome([&] { return compat_lock_file(second, 1); }), EWOULDBLOCK);
  // Mode 0 releases the lock, after which the second descriptor can take it.
  EXPECT_EQ(compat_lock_file(first, 0), 0);
  EXPECT_EQ(compat_lock_file(second, 1), 0);
  EXPECT_EQ(outcome([&] { return compat_lock_file(first, 1); }), EWOULDBLOCK);
  // Closing the holding descriptor releases its lock, so the first descriptor can take it again.
  EXPECT_EQ(_close(second), 0);  // the close releases it
  EXPECT_EQ(compat_lock_file(first, 1), 0);
  EXPECT_EQ(_close(first), 0);
  // The seven compat_lock_file calls above each reach flock once; the closes add none.
  EXPECT_EQ(calls, 7);
  // Once the descriptor is closed, a lock request is EBADF.
  EXPECT_EQ(outcome([&] { return compat_lock_file(first, 1); }), EBADF);
}

TEST_F(CrtFiles, SeekTellAndLengthAroundTwoGigabytes) {
  using namespace crt;
  const int64_t big = 3LL << 30;  // sparse: costs no disk
  // truncate makes data.txt 3 GiB long without writing data, so the seek rows can go past 2^31.
  ASSERT_EQ(truncate(at("data.txt").c_str(), big), 0);
  const int fd = _open("data.txt", _O_RDWR);
  ASSERT_GE(fd, 0);
  // Each row starts at position 7. Examples: -5 from the current position gives 2, while -8 would
  // be negative and is EINVAL. SEEK_END at offset 0 gives 3221225472, which _lseek cannot return,
  // so it answers -1. An offset of -3221225462 from the end gives 10, but that offset fits only
  // _lseeki64.
  const struct {
    int64_t offset;
    int origin;
    int32_t lseek;  // _lseek's answer (-1: EINVAL)
    int64_t lseeki64;
  } cases[] = {
      {0, SEEK_SET, 0, 0},
      {100, SEEK_SET, 100, 100},
      {-5, SEEK_CUR, 2, 2},
      {-8, SEEK_CUR, -1, -1},
      {INT32_MAX, SEEK_SET, INT32_MAX, INT32_MAX},
      {0, SEEK_END, -1, big},
      {-big + 10, SEEK_END, 10, 10},
      {-1, SEEK_SET, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(_lseeki64(fd, 7, SEEK_SET), 7);
    // _lseek takes a 32-bit offset, so it is tried only on rows whose offset fits one; the
    // position is set back to 7 after it.
    if (c.offset >= INT32_MIN && c.offset <= INT32_MAX) {
      errno = 0;
      EXPECT_EQ(_lseek(fd, static_cast<int32_t>(c.offset), c.origin), c.lseek);
      if (c.lseek == -1) {
        EXPECT_EQ(errno, EINVAL);
        // The failed _lseek must not move the position, whether or not the target fitted.
        EXPECT_EQ(_telli64(fd), 7);  // a failed _lseek leaves the position alone
      }
      ASSERT_EQ(_lseeki64(fd, 7, SEEK_SET), 7);
    }
    EXPECT_EQ(_lseeki64(fd, c.offset, c.origin), c.lseeki64);
  }
  ASSERT_EQ(_lseeki64(fd, 5, SEEK_SET), 5);
  EXPECT_EQ(_tell(fd), 5);
  EXPECT_EQ(_filelengthi64(fd), big);
  // Asking for the length does not move the position.
  EXPECT_EQ(_tell(fd), 5);  // length asked, position kept
  errno = 0;
  // The 3 GiB length does not fit the int that _filelength returns, so the result is -1 with
  // EOVERFLOW.
  EXPECT_EQ(_filelength(fd), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  ASSERT_EQ(_lseeki64(fd, big - 4, SEEK_SET), big - 4);
  // Position 3221225468 does not fit _tell's long either, but _telli64 returns it.
  EXPECT_EQ(_tell(fd), -1);
  EXPECT_EQ(_telli64(fd), big - 4);
  EXPECT_EQ(_write(fd, "tail", 4), 4);
  char back[5] = {};
  EXPECT_EQ(_lseeki64(fd, -4, SEEK_END), big - 4);
  // Asking for ten bytes four before the end gives four; the next read gives 0 at the end of the
  // file.
  EXPECT_EQ(_read(fd, back, 10), 4);
  EXPECT_STREQ(back, "tail");
  EXPECT_EQ(_read(fd, back, 10), 0);
  EXPECT_EQ(_close(fd), 0);
}

// ---------------------------------------------------------------------------------------
// _access, _chmod

TEST_F(CrtFiles, AccessHonoursReadOnlyForRoot) {
  using namespace crt;
  // The EACCES rows prove something only as root, whom the kernel would let write anyway.
  ASSERT_EQ(geteuid(), 0u) << "the read-only cases are meant to run as root";
  // The directory `empty` becomes 0555, that is, read-only.
  ASSERT_EQ(chmod(at("empty").c_str(), 0555), 0);
  // Mode 0 asks whether the name exists, 2 asks for write, 4 for read and 6 for both. 1, 8 and -1
  // are not allowed modes and give EINVAL. A trailing backslash after a file is ENOENT, while
  // after a directory or the drive root it is accepted.
  const struct {
    const char* name;
    int mode;
    int error;
  } cases[] = {
      {"data.txt", 0, OK},      {"data.txt", 2, OK},      {"data.txt", 4, OK},
      {"data.txt", 6, OK},      {"ro.txt", 0, OK},        {"ro.txt", 2, EACCES},
      {"ro.txt", 4, OK},        {"ro.txt", 6, EACCES},    {"dir", 0, OK},
      {"dir\\", 6, OK},         {"T:\\", 6, OK},          {"empty", 4, OK},
      {"empty", 2, EACCES},     {"missing", 0, ENOENT},   {"data.txt\\", 0, ENOENT},
      {"missing\\x", 0, ENOENT}, {"data.txt", 1, EINVAL}, {"data.txt", 8, EINVAL},
      {"data.txt", -1, EINVAL}, {"a|b", 0, EINVAL},       {"Q:\\x", 0, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(outcome([&] { return _access(c.name, c.mode); }), c.error);
    // glibc's access(2) grants root everything; ours does not.
    if (c.error == EACCES) {
      EXPECT_EQ(access(at(c.name).c_str(), W_OK), 0);
    }
  }
  EXPECT_EQ(outcome([] { return _access(nullptr, 0); }), EINVAL);
}

TEST_F(CrtFiles, ChmodChangesOnlyTheWriteBits) {
  using namespace crt;
  // With _S_IWRITE left out, every write bit is cleared: 0644 becomes 0444, and 0640 with mode 0
  // becomes 0440. With it, 0200 is added only when the owner cannot yet write: 0555 becomes 0755,
  // while 0604 and 0664 stay unchanged. Read, execute and setuid bits are never touched, as 04755
  // becoming 04555 shows.
  const struct {
    unsigned before;
    int mode;
    unsigned after;
  } cases[] = {
      {0644, _S_IREAD, 0444},
      {0755, _S_IREAD, 0555},
      {0700, _S_IREAD, 0500},
      {0444, _S_IREAD | _S_IWRITE, 0644},
      {0555, _S_IWRITE, 0755},
      {0400, _S_IWRITE, 0600},
      {0664, _S_IWRITE, 0664},  // writable already: left alone
      {0604, _S_IREAD | _S_IWRITE, 0604},
      {0640, 0, 0440},
      {04755, _S_IREAD, 04555},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " mode " + std::to_string(c.mode));
    ASSERT_EQ(chmod(at("data.txt").c_str(), c.before), 0);
    EXPECT_EQ(_chmod("data.txt", c.mode), 0);
    EXPECT_EQ(linux_mode(at("data.txt")), c.after);
  }
  // A directory follows the same rule: 0755 to 0555 and back. A read-only directory then refuses
  // _access for writing.
  EXPECT_EQ(_chmod("dir", _S_IREAD), 0);
  EXPECT_EQ(linux_mode(at("dir")), 0555u);
  EXPECT_EQ(outcome([] { return _access("dir", 2); }), EACCES);
  EXPECT_EQ(_chmod("dir", _S_IWRITE), 0);
  EXPECT_EQ(linux_mode(at("dir")), 0755u);
  EXPECT_EQ(outcome([] { return _chmod("missing", _S_IWRITE); }), ENOENT);
  // '*' is not allowed in a name, so the call is EINVAL rather than ENOENT.
  EXPECT_EQ(outcome([] { return _chmod("a*b", _S_IWRITE); }), EINVAL);
  EXPECT_EQ(outcome([] { return _chmod(nullptr, _S_IWRITE); }), EINVAL);
}

// ---------------------------------------------------------------------------------------
// Directories and the current directory

TEST_F(CrtFiles, MkdirAndRmdir) {
  using namespace crt;
  // `locked` is made read-only, and `here` becomes the current directory; both are among the rows
  // that _rmdir must refuse.
  ASSERT_EQ(_mkdir("locked"), 0);
  ASSERT_EQ(chmod(at("locked").c_str(), 0555), 0);
  ASSERT_EQ(_mkdir("here"), 0);
  DWORD error;
  ASSERT_TRUE(compat_path_set_current("T:\\here", error));
  // The rows run in order and build on one another: "T:\new" must exist before "T:\new\deeper\"
  // can be made, and must still hold `deeper` when the first _rmdir of it gives ENOTEMPTY.
  const struct {
    int (*call)(const char*);
    const char* name;
    int error;
  } cases[] = {
      {_mkdir, "T:\\new", OK},
      {_mkdir, "T:\\new\\deeper\\", OK},
      {_mkdir, "T:\\new", EEXIST},
      {_mkdir, "T:\\data.txt", EEXIST},
      {_mkdir, "T:\\missing\\x", ENOENT},
      {_mkdir, "T:\\bad>name", EINVAL},
      {_mkdir, "Q:\\x", ENOENT},
      {_rmdir, "T:\\dir", ENOTEMPTY},
      {_rmdir, "T:\\data.txt", EINVAL},
      {_rmdir, "T:\\missing", ENOENT},
      {_rmdir, "T:\\locked", EACCES},
      {_rmdir, "T:\\here", EACCES},  // the current directory
      {_rmdir, ".", EACCES},
      {_rmdir, "T:\\", EACCES},
      {_rmdir, "T:\\new", ENOTEMPTY},
      {_rmdir, "T:\\new\\deeper\\", OK},
      {_rmdir, "T:\\new", OK},
      {_rmdir, "T:\\empty", OK},
      {_rmdir, "T:\\empty", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { return c.call(c.name); }), c.error);
  }
  // The refused removals leave `dir` with its content and `locked` in place, and `new` is gone by
  // the end of the table.
  EXPECT_TRUE(exists("dir/inner.txt"));
  EXPECT_TRUE(exists("locked"));
  EXPECT_FALSE(exists("new"));
  EXPECT_EQ(outcome([] { return _mkdir(nullptr); }), EINVAL);
  EXPECT_EQ(outcome([] { return _rmdir(nullptr); }), EINVAL);
}

// _chdir moves only the runtime's own current directory; the process's working directory, read
// with getcwd before and after, stays the same.
TEST_F(CrtFiles, ChdirMovesOnlyThePathModel) {
  using namespace crt;
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The rows run in order from T:\. "..\empty" is resolved from T:\dir, "\" goes to the root of
  // the current drive, and every failing row leaves the current directory where the previous row
  // put it.
  const struct {
    const char* name;
    int error;
    const char* current;  // _getcwd afterwards
  } cases[] = {
      {"dir", OK, "T:\\dir"},
      {"..\\empty", OK, "T:\\empty"},
      {"T:\\dir\\", OK, "T:\\dir"},
      {"\\", OK, "T:\\"},
      {"missing", ENOENT, "T:\\"},
      {"missing\\deeper", ENOENT, "T:\\"},
      {"data.txt", EINVAL, "T:\\"},
      {"a?b", EINVAL, "T:\\"},
      {"Q:\\", ENOENT, "T:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { return _chdir(c.name); }), c.error);
    char* cwd = _getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    EXPECT_STREQ(cwd, c.current);
    free(cwd);
  }
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
  EXPECT_EQ(outcome([] { return _chdir(nullptr); }), EINVAL);
}

TEST_F(CrtFiles, GetcwdBuffers) {
  using namespace crt;
  // "T:\dir" has six bytes, so a buffer needs maxlen 7 to hold it with its terminator.
  ASSERT_EQ(_chdir("dir"), 0);  // "T:\dir": 6 bytes and a terminator
  // With a buffer given, a maxlen below 7 is ERANGE and one not above zero is EINVAL. With a null
  // buffer, the runtime allocates at least max(maxlen, 7) bytes: 3 and -1 give 7, and 200 gives
  // 200.
  const struct {
    bool null_buffer;
    int maxlen;
    int error;
    size_t least_allocated;  // for a null buffer
  } cases[] = {
      {false, 7, OK, 0},    {false, 100, OK, 0},  {false, 6, ERANGE, 0}, {false, 1, ERANGE, 0},
      {false, 0, EINVAL, 0}, {false, -5, EINVAL, 0}, {true, 0, OK, 7},    {true, 3, OK, 7},
      {true, 200, OK, 200}, {true, -1, OK, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.null_buffer) + " " + std::to_string(c.maxlen));
    char buffer[128];
    // The buffer starts full of 'z', so a missing terminator would show in the comparison.
    memset(buffer, 'z', sizeof buffer);
    errno = 0;
    char* got = _getcwd(c.null_buffer ? nullptr : buffer, c.maxlen);
    EXPECT_EQ(got == nullptr ? errno : OK, c.error);
    if (got == nullptr) continue;
    EXPECT_STREQ(got, "T:\\dir");
    if (c.null_buffer) {
      // malloc_usable_size may report more than was asked for because the allocator rounds up, so
      // the check is a lower bound.
      EXPECT_GE(malloc_usable_size(got), c.least_allocated);
      free(got);
    } else {
      EXPECT_EQ(got, buffer);
    }
  }
}

TEST_F(CrtFiles, GetdcwdDrives) {
  using namespace crt;
  DWORD error;
  std::string c_current;
  // C:'s current directory is read from the path model before changing T:'s, for the drive-3 row
  // to compare against.
  ASSERT_TRUE(compat_path_get_drive_current('C', c_current, error));
  ASSERT_EQ(_chdir("T:\\dir"), 0);
  // Drive numbers count from A as 1, so 20 is T and 3 is C, while 0 means the current drive. A and
  // Q (1 and 17) are not mapped, and 27 and -1 are out of range; all four give EACCES.
  const struct {
    int drive;
    int error;
    const char* expected;  // null: C:'s current directory
  } cases[] = {
      {0, OK, "T:\\dir"}, {20, OK, "T:\\dir"}, {3, OK, nullptr},  {1, EACCES, ""},
      {17, EACCES, ""},   {27, EACCES, ""},    {-1, EACCES, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    char buffer[PATH_MAX];
    errno = 0;
    char* got = _getdcwd(c.drive, buffer, sizeof buffer);
    EXPECT_EQ(got == nullptr ? errno : OK, c.error);
    if (got) {
      EXPECT_EQ(std::string(got), c.expected ? c.expected : c_current);
    }
  }
  // As with _getcwd, a null buffer with length 0 makes the runtime allocate.
  char* owned = _getdcwd(20, nullptr, 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_STREQ(owned, "T:\\dir");
  free(owned);
}

TEST_F(CrtFiles, WideCurrentDirectoryCountsUnits) {
  using namespace crt;
  // The directory lands on Linux under its UTF-8 name, as the next check shows.
  ASSERT_EQ(_wmkdir(u"T:\\r\u00e9p\U0001F600"), 0);  // 4 UTF-8 + 2 UTF-16 for the emoji
  EXPECT_TRUE(exists("r\xc3\xa9p\xf0\x9f\x98\x80"));
  ASSERT_EQ(_wchdir(u"r\u00e9p\U0001F600"), 0);
  // T, colon, backslash, r, U+00E9, p and a surrogate pair for the emoji give eight UTF-16 units.
  const std::u16string expected = u"T:\\r\u00e9p\U0001F600";  // 8 units
  char16_t buffer[16];
  // A length of 9 holds the eight units and the terminator; 8 is one short and gives ERANGE.
  EXPECT_EQ(_wgetcwd(buffer, 9), buffer);
  EXPECT_EQ(std::u16string(buffer), expected);
  errno = 0;
  EXPECT_EQ(_wgetcwd(buffer, 8), nullptr);
  EXPECT_EQ(errno, ERANGE);
  char16_t* owned = _wgetdcwd(0, nullptr, 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(std::u16string(owned), expected);
  free(owned);
  char narrow[32];
  // The narrow form returns the same directory as UTF-8 bytes.
  EXPECT_STREQ(_getcwd(narrow, sizeof narrow), "T:\\r\xc3\xa9p\xf0\x9f\x98\x80");
  ASSERT_EQ(_wchdir(u"T:\\"), 0);
  EXPECT_EQ(_wrmdir(u"T:\\r\u00e9p\U0001F600"), 0);
  errno = 0;
  // A lone high surrogate has no UTF-8 form, so the name is refused with EINVAL before anything is
  // created.
  EXPECT_EQ(_wmkdir(u"T:\\bad\xD800"), -1);  // unpaired surrogate
  EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------------------
// remove, _unlink, rename

TEST_F(CrtFiles, RemoveAndUnlinkDeleteFilesOnly) {
  using namespace crt;
  // A link to a name that does not exist, removed at the end to show that the link itself goes.
  ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
  // Both functions run the same table; data.txt is rewritten first because the first row of each
  // round deletes it.
  for (int (*call)(const char*) : {crt::remove, crt::_unlink}) {
    write_file(at("data.txt"), "x");
    const struct {
      const char* name;
      int error;
      // Whether the name still exists after the call, whatever the result.
      bool still_there;
    } cases[] = {
        {"data.txt", OK, false},   {"data.txt", ENOENT, false}, {"ro.txt", EACCES, true},
        {"dir", EACCES, true},     {"empty\\", EACCES, true},   {"missing\\x", ENOENT, false},
        {"dir\\inner.txt\\", ENOENT, true}, {"bad|name", EINVAL, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(outcome([&] { return call(c.name); }), c.error);
      std::string rel = c.name;
      while (!rel.empty() && rel.back() == '\\') rel.pop_back();
      for (char& ch : rel)
        if (ch == '\\') ch = '/';
      EXPECT_EQ(exists(rel), c.still_there);
    }
  }
  EXPECT_EQ(_unlink("dangling"), 0);  // the link itself goes
  EXPECT_FALSE(exists("dangling"));
  EXPECT_EQ(outcome([] { return crt::remove(nullptr); }), EINVAL);
}

TEST_F(CrtFiles, RenameRefusesAnExistingTarget) {
  using namespace crt;
  // The rows run in order: data.txt becomes moved.txt, and later rows move that file. Unlike POSIX
  // rename, an existing target, whether file or directory, is never replaced and gives EEXIST.
  // Moving `folder` into its own subdirectory is EACCES. "ab:c" has a colon that names no drive
  // and is EINVAL, while "a:b" is a path on the unmapped drive A: and is ENOENT.
  const struct {
    const char* from;
    const char* to;
    int error;
    const char* present;  // afterwards
    const char* absent;
  } cases[] = {
      {"data.txt", "moved.txt", OK, "moved.txt", "data.txt"},
      {"moved.txt", "ro.txt", EEXIST, "moved.txt", nullptr},
      {"moved.txt", "dir", EEXIST, "moved.txt", nullptr},
      {"moved.txt", "dir\\inner.txt", EEXIST, "moved.txt", nullptr},
      {"moved.txt", "dir\\moved.txt", OK, "dir/moved.txt", "moved.txt"},
      {"ro.txt", "ro2.txt", OK, "ro2.txt", "ro.txt"},  // read-only files may be renamed
      {"dir", "folder", OK, "folder/inner.txt", "dir"},
      {"folder", "empty", EEXIST, "folder", nullptr},
      {"folder", "folder\\sub", EACCES, "folder", nullptr},
      {"empty\\", "void\\", OK, "void", "empty"},
      {"missing", "x", ENOENT, nullptr, "x"},
      {"ro2.txt", "missing\\x", ENOENT, "ro2.txt", nullptr},
      {"ro2.txt", "ab:c", EINVAL, "ro2.txt", nullptr},
      {"ro2.txt", "a:b", ENOENT, "ro2.txt", nullptr},  // drive A:, not mapped
      {"ro2.txt", "Q:\\x", ENOENT, "ro2.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(outcome([&] { return crt::rename(c.from, c.to); }), c.error);
    if (c.present) {
      EXPECT_TRUE(exists(c.present));
    }
    if (c.absent) {
      EXPECT_FALSE(exists(c.absent));
    }
  }
  // The read-only file kept its content through its renames.
  EXPECT_EQ(slurp(at("ro2.txt")), "frozen");
  EXPECT_EQ(outcome([] { return crt::rename(nullptr, "x"); }), EINVAL);
  EXPECT_EQ(outcome([] { return crt::rename("ro2.txt", nullptr); }), EINVAL);
}

TEST_F(CrtFiles, RenameToAnotherFileSystemCopiesFiles) {
  using namespace crt;
  // mkdtemp replaces the X's; a /dev/shm that cannot be written skips the test.
  char tmpl[] = "/dev/shm/morvik-crtfiles-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string other = tmpl;
  struct stat a, b;
  ASSERT_EQ(stat(root_.c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  // Equal device numbers mean the rename would stay on one file system, so it could not show the
  // copy, and the test is skipped.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system as /tmp";
  }
  DWORD error;
  // Drive S: is mapped to the directory on the other file system.
  ASSERT_TRUE(compat_path_map_drive('S', other.c_str(), error));
  // The mode and times are set to known values so that they can be checked after the copy.
  ASSERT_EQ(chmod(at("data.txt").c_str(), 0640), 0);
  crt::__utimbuf64 times = {1000000000, 1100000000};
  ASSERT_EQ(_utime64("data.txt", &times), 0);

  EXPECT_EQ(crt::rename("T:\\data.txt", "S:\\data.txt"), 0);
  EXPECT_FALSE(exists("data.txt"));
  EXPECT_EQ(slurp(other + "/data.txt"), "hello");
  // The copy keeps the mode 0640 and the modification time 1100000000.
  EXPECT_EQ(linux_mode(other + "/data.txt"), 0640u);
  struct _stat64 st;
  ASSERT_EQ(_stat64("S:\\data.txt", &st), 0);
  EXPECT_EQ(st.st_mtime, 1100000000);
  // An existing target is still refused when it lies on another file system.
  EXPECT_EQ(outcome([] { return crt::rename("T:\\ro.txt", "S:\\data.txt"); }), EEXIST);
  // A directory is not copied across; the rename gives EXDEV and the source stays whole.
  EXPECT_EQ(outcome([] { return crt::rename("T:\\dir", "S:\\dir"); }), EXDEV);
  EXPECT_TRUE(exists("dir/inner.txt"));
  fs::remove_all(other);
}

// ---------------------------------------------------------------------------------------
// Searches

// All names a search for `pattern` hands out, in order; or the errno of _findfirst.
std::vector<std::string> find_all(const std::string& pattern, int* error = nullptr) {
  // The records from _findfirst and _findnext go into one vector in the order they were handed
  // out.
  std::vector<std::string> names;
  crt::__finddata64_t found;
  errno = 0;
  const intptr_t h = crt::_findfirst64(pattern.c_str(), &found);
  // The error is stored before returning, so a failed _findfirst reports its errno and an empty
  // list.
  if (error) *error = h == -1 ? errno : OK;
  if (h == -1) return names;
  // do-while because _findfirst already filled the first record, so the loop must take it before
  // asking for more.
  do names.push_back(found.name);
  while (crt::_findnext64(h, &found) == 0);
  // The search must end with ENOENT, which tells the end apart from a failing _findnext.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt::_findclose(h), 0);
  return names;
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool match;
};

const WildcardCase WILDCARD_CASES[] = {
    {"*", "abc", true},
    {"*", "a.b.c", true},
    {"*.*", "abc", true},  // "*.*" also matches names without a dot
    {"*.*", "a.b.c", true},
    {"*.*", ".profile", true},
    {"*.", "abc", true},  // "*." means "no extension"
    {"*.", "a.b", false},
    {"*.", ".profile", false},
    {"*.txt", "A.TXT", true},
    {"*.TXT", "a.txt", true},
    {"*.txt", "a.b.txt", true},
    {"*.txt", "a.txt.bak", false},
    {"*.txt", "atxt", false},
    {"*.t?t", "x.txt", true},
    {"*.t?t", "x.tt", false},
    {"a?.txt", "a.txt", true},  // '?' before a dot may match nothing
    {"a?.txt", "ab.txt", true},
    {"a?.txt", "abc.txt", false},
    {"a??", "a", true},  // and so may '?' at the end
    {"a??", "ab", true},
    {"a??", "abc", true},
    {"a??", "abcd", false},
    {"a?c", "ac", false},  // but not in the middle
    {"a?c", "abc", true},
    {"a?b", "a.b", false},  // '?' never takes the dot
    {"??", "a", true},
    {"?", "ab", false},
    {"a.*", "a", true},  // "a.*" matches "a"
    {"a.*", "a.b", true},
    {"a.*", "ab", false},
    {"*a*", "BAnana", true},
    {"*b", "ab", true},
    {"*b", "ba", false},
    {"ab*", "ab", true},
    {"a*c", "a.b.c", true},
    {"data", "DATA", true},  // a plain name, without case
    {"data", "dat", false},
    {"\xc3\xa9t\xc3\xa9*", "\xc3\x89T\xc3\x89.doc", true},  // été* / ÉTÉ.doc
    {"\xd0\xb6*", "\xd0\x96\xd1\x83\xd0\xba", true},        // ж* / Жук
    {"stra\xc3\x9f" "e", "STRASSE", false},                // no full case folding
    {"?.txt", "\xf0\x9f\x98\x80.txt", false},              // '?' is one UTF-16 unit
    {"??.txt", "\xf0\x9f\x98\x80.txt", true},
};

TEST_F(CrtFiles, WildcardsMatchAsOnWindows) {
  for (const WildcardCase& c : WILDCARD_CASES) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    // A fresh `w` for each row, so only the row's own file can match.
    fs::remove_all(at("w"));
    fs::create_directory(at("w"));
    write_file(at("w/") + c.name, "");
    bool found = false;
    // The pattern is given as a full path on T:, and only the presence of `name` in the result
    // decides the match.
    for (const std::string& name : find_all(std::string("T:\\w\\") + c.pattern))
      if (name == c.name) found = true;
    EXPECT_EQ(found, c.match);
  }
}

TEST_F(CrtFiles, ListingsComeSortedWithDotsFirst) {
  for (const char* name : {"b.TXT", "a.txt", "A", "a.b.txt", "!bang", "zz", ".hidden"})
    write_file(at("dir/") + name, "");
  fs::create_directory(at("dir/Sub"));
  // Linux names that no Windows name reaches are left out.
  for (const char* name : {"back\\slash", "colon:name", "trail.", "space ", "con.txt",
                           "star*", "\xff\xfe"})
    write_file(at("dir/") + name, "");
  // Names come after "." and "..", ordered by their upper-cased form: "!bang" (0x21) before
  // ".hidden" (0x2E), and "A" before "A.B.TXT" before "A.TXT", because 'B' comes before 'T'.
  // "T:\dir\sub" matches "Sub" without case. "dir\?" matches only the one-letter name "A".
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"T:\\dir\\*", {".", "..", "!bang", ".hidden", "A", "a.b.txt", "a.txt", "b.TXT",
                      "inner.txt", "Sub", "zz"}},
      {"T:\\dir\\*.txt", {"a.b.txt", "a.txt", "b.TXT", "inner.txt"}},
      {"T:\\dir\\*.", {".", "..", "!bang", "A", "Sub", "zz"}},
      {"T:\\dir\\a*", {"A", "a.b.txt", "a.txt"}},
      {"dir\\?", {"A"}},
      {"T:\\dir\\sub", {"Sub"}},
      {"T:\\*", {"data.txt", "dir", "empty", "ro.txt"}},  // a drive root has no "." or ".."
      {"\\*.txt", {"data.txt", "ro.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(find_all(c.pattern), c.names);
  }
}

TEST_F(CrtFiles, FindErrors) {
  using namespace crt;
  const struct {
    const char* pattern;
    int error;
  } cases[] = {
      {"T:\\nomatch*", ENOENT},   {"T:\\missing\\*", ENOENT}, {"T:\\data.txt\\*", ENOENT},
      {"T:\\dir\\", ENOENT},      {"T:\\", ENOENT},           {"Q:\\*", ENOENT},
      {"T:\\a<b*", EINVAL},       {"T:\\a|b", EINVAL},        {"T:\\a:b", EINVAL},
      {"\\\\.\\eth0", EINVAL},    {"", ENOENT},
  };
  // Each failing pattern gives an empty list and the errno of _findfirst. Characters not allowed
  // in names are EINVAL, while a pattern that matches nothing, a missing directory or a file used
  // as a directory is ENOENT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    int error = -1;
    EXPECT_TRUE(find_all(c.pattern, &error).empty());
    EXPECT_EQ(error, c.error);
  }
  _finddata32_t found;
  EXPECT_EQ(outcome([&] { return _findfirst32(nullptr, &found); }), EINVAL);
  EXPECT_EQ(outcome([&] { return _findfirst32("*", nullptr); }), EINVAL);
  // A handle that _findfirst never gave out is EINVAL for _findnext and _findclose.
  EXPECT_EQ(outcome([&] { return _findnext32(12345, &found); }), EINVAL);
  EXPECT_EQ(outcome([&] { return _findclose(12345); }), EINVAL);
  const intptr_t h = _findfirst32("T:\\data.txt", &found);
  ASSERT_NE(h, -1);
  EXPECT_EQ(outcome([&] { return _findnext32(h, &found); }), ENOENT);
  // After the end, another _findnext gives ENOENT again.
  EXPECT_EQ(outcome([&] { return _findnext32(h, &found); }), ENOENT);
  EXPECT_EQ(_findclose(h), 0);
  // A handle already closed is EINVAL on a second close.
  EXPECT_EQ(outcome([&] { return _findclose(h); }), EINVAL);
}

TEST_F(CrtFiles, FindRecordsDescribeEachEntry) {
  using namespace crt;
  write_file(at("dir/.hidden"), "12");
  ASSERT_EQ(mkfifo(at("dir/pipe").c_str(), 0644), 0);
  write_file(at("dir/ro.txt"), "abc");
  ASSERT_EQ(chmod(at("dir/ro.txt").c_str(), 0444), 0);
  fs::create_directory(at("dir/sub"));
  ASSERT_EQ(symlink("inner.txt", at("dir/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("dir/dangling").c_str()), 0);
  // Access and write times set to known values, so that the record shapes below can be compared
  // with them.
  __utimbuf32 times = {1200000000, 1300000000};
  ASSERT_EQ(_utime32("dir\\inner.txt", &times), 0);
  // The rows are in the order the search hands entries out. A leading dot gives _A_HIDDEN, a fifo
  // gives _A_SYSTEM, and a mode without write gives _A_RDONLY. `link` is described by its target's
  // two bytes, while `dangling` has no target and reports the link itself, seven bytes for the
  // text "nowhere".
  const struct {
    const char* name;
    unsigned attrib;
    int64_t size;
  } cases[] = {
      {".", _A_SUBDIR, 0},
      {"..", _A_SUBDIR, 0},
      {".hidden", _A_HIDDEN | _A_ARCH, 2},
      {"dangling", _A_ARCH, 7},
      {"inner.txt", _A_ARCH, 2},
      {"link", _A_ARCH, 2},  // described by its target
      {"pipe", _A_SYSTEM, 0},
      {"ro.txt", _A_RDONLY | _A_ARCH, 3},
      {"sub", _A_SUBDIR, 0},
  };
  _finddata32_t found;
  intptr_t h = _findfirst32("T:\\dir\\*", &found);
  ASSERT_NE(h, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(found.name, c.name);
    EXPECT_EQ(found.attrib, c.attrib);
    EXPECT_EQ(found.size, c.size);
    const std::string path = at("dir/") + c.name;
    // The dangling link has no target to stat, so its times are taken from the link itself with
    // lstat and statx without following.
    const bool dangling = std::string(c.name) == "dangling";
    struct stat sb;
    ASSERT_EQ(dangling ? lstat(path.c_str(), &sb) : stat(path.c_str(), &sb), 0);
    EXPECT_EQ(found.time_write, sb.st_mtim.tv_sec);
    EXPECT_EQ(found.time_access, sb.st_atim.tv_sec);
    EXPECT_EQ(found.time_create, creation_time(path, !dangling));
    const int more = _findnext32(h, &found);
    // Every entry but the last must have a next one; after the last, _findnext returns -1.
    if (&c != &cases[std::size(cases) - 1]) {
      ASSERT_EQ(more, 0);
    } else {
      EXPECT_EQ(more, -1);
    }
  }
  EXPECT_EQ(_findclose(h), 0);

  // The same entry through every record shape, narrow and wide.
  _finddata32i64_t f32i64;
  _finddata64i32_t f64i32;
  _wfinddata64_t w64;
  _wfinddata32_t w32;
  for (intptr_t handle : {_findfirst32i64("dir\\inner.*", &f32i64),
                          _findfirst64i32("dir\\inner.*", &f64i32),
                          _wfindfirst64(u"dir\\INNER.*", &w64),
                          _wfindfirst32(u"T:\\dir\\inner.txt", &w32)}) {
    ASSERT_NE(handle, -1);
    EXPECT_EQ(_findclose(handle), 0);
  }
  EXPECT_EQ(f32i64.size, 2);
  EXPECT_EQ(f32i64.time_write, 1300000000);
  EXPECT_EQ(f64i32.time_access, 1200000000);
  EXPECT_EQ(std::u16string(w64.name), u"inner.txt");
  EXPECT_EQ(w64.time_write, 1300000000);
  EXPECT_EQ(std::u16string(w32.name), u"inner.txt");
}

TEST_F(CrtFiles, WideSearchReturnsUtf16Names) {
  using namespace crt;
  write_file(at("dir/\xe6\x97\xa5\xe6\x9c\xac.txt"), "");    // 日本.txt
  write_file(at("dir/\xf0\x9f\x98\x80.txt"), "");            // 😀.txt
  std::vector<std::u16string> names;
  _wfinddata64i32_t found;
  const intptr_t h = _wfindfirst64i32(u"T:\\dir\\*.TXT", &found);
  ASSERT_NE(h, -1);
  do names.push_back(found.name);
  while (_wfindnext64i32(h, &found) == 0);
  EXPECT_EQ(_findclose(h), 0);
  // Ordered by the upper-cased UTF-16 units: 'I' < U+65E5 < U+D83D.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"inner.txt", u"\u65e5\u672c.txt",
                                                u"\U0001F600.txt"}));
}

TEST_F(CrtFiles, SizesAndTimesBeyondThirtyTwoBits) {
  using namespace crt;
  // 5 << 30 = 5368709120 bytes, beyond an unsigned 32-bit size, while 3 << 30 = 3221225472 still
  // fits it.
  ASSERT_EQ(truncate(at("dir/inner.txt").c_str(), 5LL << 30), 0);  // 5 GiB, sparse
  ASSERT_EQ(truncate(at("data.txt").c_str(), 3LL << 30), 0);       // 3 GiB
  // 4102444800 is above INT32_MAX (2147483647), so no 32-bit time field can hold it.
  __utimbuf64 late = {4102444800LL, 4102444800LL};                 // 2100-01-01
  // The times of ro.txt are refused because it is read-only, so ro.txt keeps times that fit 32
  // bits.
  ASSERT_EQ(_utime64("ro.txt", &late), -1);                        // read-only: EACCES
  // "empty\..\dir" resolves to dir, so this sets the times of dir\inner.txt.
  ASSERT_EQ(_utime64("empty\\..\\dir\\inner.txt", &late), 0);

  // Searches: a size that does not fit is an error for that entry; a time becomes -1.
  _finddata32_t f32;
  errno = 0;
  EXPECT_EQ(_findfirst32("dir\\inner.txt", &f32), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  const intptr_t h = _findfirst32("T:\\data.txt", &f32);  // 3 GiB fits unsigned 32 bits
  ASSERT_NE(h, -1);
  EXPECT_EQ(f32.size, 3u << 30);
  _findclose(h);
  _finddata32i64_t f32i64;
  const intptr_t h2 = _findfirst32i64("dir\\inner.txt", &f32i64);
  ASSERT_NE(h2, -1);
  EXPECT_EQ(f32i64.size, 5LL << 30);
  // With a 64-bit size but a 32-bit time field, the time that does not fit becomes -1 instead of
  // failing the entry.
  EXPECT_EQ(f32i64.time_write, -1);
  _findclose(h2);
  __finddata64_t f64;
  const intptr_t h3 = _findfirst64("dir\\inner.txt", &f64);
  ASSERT_NE(h3, -1);
  EXPECT_EQ(f64.time_write, 4102444800LL);
  _findclose(h3);
  // A search goes on past an entry that does not fit.
  std::vector<std::string> seen;
  intptr_t h4 = _findfirst32("dir\\*", &f32);
  ASSERT_NE(h4, -1);
  // At this point dir holds only inner.txt, whose 5 GiB size fails each 32-bit record with
  // EOVERFLOW. The inner loop records each such failure and keeps asking, and the outer loop ends
  // once _findnext reports ENOENT.
  do {
    seen.push_back(f32.name);
    errno = 0;
    while (_findnext32(h4, &f32) == -1 && errno == EOVERFLOW) seen.push_back("<overflow>");
  } while (errno != ENOENT);
  _findclose(h4);
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "<overflow>"}));

  // _stat: the 32-bit forms refuse what they cannot hold.
  const struct {
    const char* name;
    int stat32, stat32i64, stat64i32, stat64;
  } cases[] = {
      {"dir\\inner.txt", EOVERFLOW, EOVERFLOW, EOVERFLOW, OK},  // 5 GiB, year 2100
      {"data.txt", EOVERFLOW, OK, EOVERFLOW, OK},               // 3 GiB
      {"ro.txt", OK, OK, OK, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct _stat32 s32;
    struct _stat32i64 s32i64;
    struct _stat64i32 s64i32;
    struct _stat64 s64;
    EXPECT_EQ(outcome([&] { return _stat32(c.name, &s32); }), c.stat32);
    EXPECT_EQ(outcome([&] { return _stat32i64(c.name, &s32i64); }), c.stat32i64);
    EXPECT_EQ(outcome([&] { return _stat64i32(c.name, &s64i32); }), c.stat64i32);
    EXPECT_EQ(outcome([&] { return _stat64(c.name, &s64); }), c.stat64);
  }
  struct _stat64 s64;
  ASSERT_EQ(_stat64("dir\\inner.txt", &s64), 0);
  EXPECT_EQ(s64.st_size, 5LL << 30);
  EXPECT_EQ(s64.st_mtime, 4102444800LL);
  EXPECT_EQ(s64.st_atime, 4102444800LL);
}

// ---------------------------------------------------------------------------------------
// _stat, _utime

TEST_F(CrtFiles, StatModesAsTheRuntimeComputesThem) {
  using namespace crt;
  // The executable mode depends only on the last extension and ignores case, so "notes.exe.txt"
  // and the directory "tools.exe" do not get it.
  for (const char* name : {"prog.EXE", "x.com", "run.bat", "s.Cmd", "notes.exe.txt"})
    write_file(at(name), "");
  fs::create_directory(at("tools.exe"));
  ASSERT_EQ(chmod(at("empty").c_str(), 0555), 0);
  // A hard link to data.txt, so both names report two links.
  ASSERT_EQ(link(at("data.txt").c_str(), at("twin.txt").c_str()), 0);
  // Each mode is the type bit ORed with the permission: 0x81B6 = 0x8000 | 0666, 0x8124 = 0x8000 |
  // 0444, 0x81FF = 0x8000 | 0777, 0x41FF = 0x4000 | 0777, and 0x416D = 0x4000 | 0555 for the
  // read-only directory.
  const struct {
    const char* name;
    unsigned mode;
    int64_t size;
    int nlink;
  } cases[] = {
      {"data.txt", 0x81B6, 5, 2},  // _S_IFREG | read, write for owner, group, other
      {"twin.txt", 0x81B6, 5, 2},
      {"ro.txt", 0x8124, 6, 1},
      {"prog.EXE", 0x81FF, 0, 1},
      {"x.com", 0x81FF, 0, 1},
      {"run.bat", 0x81FF, 0, 1},
      {"s.Cmd", 0x81FF, 0, 1},
      {"notes.exe.txt", 0x81B6, 0, 1},
      {"dir", 0x41FF, 0, 1},  // _S_IFDIR | _S_IEXEC | read, write
      {"dir\\", 0x41FF, 0, 1},
      {"empty", 0x416D, 0, 1},  // a read-only directory
      {"tools.exe", 0x41FF, 0, 1},
      {"T:\\", 0x41FF, 0, 1},
      {".", 0x41FF, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct _stat64 st;
    ASSERT_EQ(_stat64(c.name, &st), 0);
    EXPECT_EQ(st.st_mode, c.mode);
    EXPECT_EQ(st.st_size, c.size);
    EXPECT_EQ(st.st_nlink, c.nlink);
    // The drive number counts from A as 0, so T: is 19 and, below, C: is 2. The inode, user and
    // group are always reported as 0.
    EXPECT_EQ(st.st_dev, 19u);  // T:
    EXPECT_EQ(st.st_rdev, 19u);
    EXPECT_EQ(st.st_ino, 0);
    EXPECT_EQ(st.st_uid, 0);
    EXPECT_EQ(st.st_gid, 0);
    std::string rel = c.name;
    // The root and "." are the drive directory itself, which at("") names.
    if (rel == "T:\\" || rel == ".") rel = "";
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    struct stat sb;
    ASSERT_EQ(stat(at(rel).c_str(), &sb), 0);
    EXPECT_EQ(st.st_mtime, sb.st_mtim.tv_sec);
    EXPECT_EQ(st.st_atime, sb.st_atim.tv_sec);
    // st_ctime holds the creation time that creation_time computes, not Linux's change time.
    EXPECT_EQ(st.st_ctime, creation_time(at(rel)));
  }
  struct _stat32 on_c;
  ASSERT_EQ(_stat32("C:\\", &on_c), 0);
  EXPECT_EQ(on_c.st_dev, 2u);
  EXPECT_EQ(on_c.st_mode & _S_IFMT, _S_IFDIR);
}

TEST_F(CrtFiles, StatErrorsLeaveTheRecordAlone) {
  using namespace crt;
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"missing", ENOENT},   {"dat*.txt", ENOENT}, {"data.tx?", ENOENT}, {"a<b", ENOENT},
      {"data.txt\\", ENOENT}, {"Q:\\x", ENOENT},   {"\\\\.\\eth0", ENOENT}, {"", ENOENT},
      {"missing\\x", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct _stat32 st;
    // The record is filled with 0xAB beforehand, so any byte written by the failing call shows up.
    memset(&st, 0xAB, sizeof st);
    EXPECT_EQ(outcome([&] { return _stat32(c.name, &st); }), c.error);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&st);
    for (size_t i = 0; i < sizeof st; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  }
  struct _stat64 st;
  EXPECT_EQ(outcome([&] { return _stat64(nullptr, &st); }), EINVAL);
  EXPECT_EQ(outcome([&] { return _stat64("data.txt", nullptr); }), EINVAL);
  EXPECT_EQ(outcome([&] { return _wstat64(u"data*", &st); }), ENOENT);
}

TEST_F(CrtFiles, UtimeSetsTimesOfWritableFiles) {
  using namespace crt;
  __utimbuf32 times = {1000000000, 1234567890};
  const struct {
    const char* name;
    __utimbuf32* times;
    int error;
  } cases[] = {
      {"data.txt", &times, OK}, {"ro.txt", &times, EACCES}, {"dir", &times, EACCES},
      {"missing", &times, ENOENT}, {"a>b", &times, EINVAL}, {"data.txt", nullptr, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome([&] { return _utime32(c.name, c.times); }), c.error);
  }
  const time_t now = time(nullptr);
  struct stat sb;
  ASSERT_EQ(stat(at("data.txt").c_str(), &sb), 0);
  // The null record set the times to now; five seconds allow for a slow run.
  EXPECT_LE(std::labs(sb.st_mtim.tv_sec - now), 5);  // the null record: now
  ASSERT_EQ(_utime32("data.txt", &times), 0);
  ASSERT_EQ(stat(at("data.txt").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(sb.st_mtim.tv_sec, 1234567890);
  // A negative time is refused with EINVAL.
  __utimbuf32 negative = {-1, 5};
  EXPECT_EQ(outcome([&] { return _utime32("data.txt", &negative); }), EINVAL);
  EXPECT_EQ(outcome([&] { return _utime32(nullptr, &times); }), EINVAL);
  // 2100000000 is below INT32_MAX, so _wstat32i64 with its 32-bit times can report it.
  __utimbuf64 wide_times = {2000000000, 2100000000};
  EXPECT_EQ(_wutime64(u"T:\\data.txt", &wide_times), 0);
  struct _stat32i64 st;
  ASSERT_EQ(_wstat32i64(u"data.txt", &st), 0);
  EXPECT_EQ(st.st_mtime, 2100000000);
  EXPECT_EQ(st.st_atime, 2000000000);
}

// ---------------------------------------------------------------------------------------
// The wide forms end to end

TEST_F(CrtFiles, WideFormsWorkThroughUtf16Names) {
  using namespace crt;
  const char16_t* dir = u"T:\\donn\u00e9es";
  const char16_t* file = u"T:\\donn\u00e9es\\\u65e5\u672c\U0001F600.txt";
  const char16_t* renamed = u"T:\\donn\u00e9es\\r\u00e9sum\u00e9.txt";
  ASSERT_EQ(_wmkdir(dir), 0);
  int fd = _wopen(file, _O_CREAT | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "wide", 4), 4);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(slurp(at("donn\xc3\xa9" "es/\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80.txt")), "wide");
  // Mode 6 asks for read and write together.
  EXPECT_EQ(_waccess(file, 6), 0);
  EXPECT_EQ(_wchmod(file, _S_IREAD), 0);
  EXPECT_EQ(outcome([&] { return _waccess(file, 2); }), EACCES);
  // After the file is made read-only, opening for writing is refused whatever the share mode, and
  // opening for reading still works.
  EXPECT_EQ(outcome([&] { return _wsopen(file, _O_RDWR, _SH_DENYWR); }), EACCES);
  fd = _wsopen(file, _O_RDONLY, _SH_DENYWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_close(fd), 0);
  struct _stat64i32 st;
  ASSERT_EQ(_wstat64i32(file, &st), 0);
  EXPECT_EQ(st.st_size, 4);
  // 0x8124 = 0x8000 | 0444: a regular file, read-only.
  EXPECT_EQ(st.st_mode, 0x8124);
  EXPECT_EQ(outcome([&] { return _wremove(file); }), EACCES);
  EXPECT_EQ(outcome([&] { return _wcreat(file, _S_IWRITE); }), EACCES);
  // A read-only file may be renamed, though it cannot be removed or recreated.
  EXPECT_EQ(_wrename(file, renamed), 0);
  _wfinddata32i64_t found;
  const intptr_t h = _wfindfirst32i64(u"T:\\DONN\u00c9ES\\R\u00c9SUM\u00c9.*", &found);
  EXPECT_EQ(h, -1);  // the directory part keeps its case: only the pattern ignores it
  const intptr_t h2 = _wfindfirst32i64(u"T:\\donn\u00e9es\\R\u00c9SUM\u00c9.*", &found);
  ASSERT_NE(h2, -1);
  EXPECT_EQ(std::u16string(found.name), u"r\u00e9sum\u00e9.txt");
  EXPECT_EQ(found.attrib, _A_RDONLY | _A_ARCH);
  EXPECT_EQ(_wfindnext32i64(h2, &found), -1);
  EXPECT_EQ(_findclose(h2), 0);
  // The file is made writable again first, since a read-only file refuses removal, as the _wremove
  // above showed.
  EXPECT_EQ(_wchmod(renamed, _S_IWRITE), 0);
  EXPECT_EQ(_wunlink(renamed), 0);
  EXPECT_EQ(_wrmdir(dir), 0);
  EXPECT_FALSE(exists("donn\xc3\xa9" "es"));
}

}  // namespace
