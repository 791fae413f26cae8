// The file layer (compat/fs): the Windows names of Linux file systems, FILETIME, and faults
// injected through the system-call table reaching the runtime's and the Windows file
// functions as their errno or Windows error, with the files left as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/fs_seams.h"
#include "compat/tests/support.h"
#include "compat/win32/filenames.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"

// The runtime's records spell out the fields that glibc's <sys/stat.h> names through macros.
#undef st_atime
#undef st_mtime
#undef st_ctime
#include "compat/crt/files.h"

namespace {

using compat_test::read_file;
using compat_test::write_file;

// Any entry of the system-call table that fails with errno E: faulty.write = fails_with<ENOSPC>{}.
template <class R, class... A>
using entry_type = R (*)(A...);
template <int E>
struct fails_with {
  template <class R, class... A>
  operator entry_type<R, A...>() const {
    return [](A...) -> R {
      errno = E;
      return R(-1);
    };
  }
};

TEST(FileSystemNames, AsAWindowsProgramSeesALocalDisk) {
  struct Case {
    const char* linux_type;
    const char* windows_name;
  } const cases[] = {
      {"ext2", "NTFS"},    {"ext3", "NTFS"},      {"ext4", "NTFS"},       {"xfs", "NTFS"},   {"btrfs", "NTFS"},
      {"f2fs", "NTFS"},    {"zfs", "NTFS"},       {"tmpfs", "NTFS"},      {"ntfs", "NTFS"},  {"ntfs3", "NTFS"},
      {"vfat", "FAT32"},   {"exfat", "exFAT"},    {"iso9660", "CDFS"},    {"udf", "UDF"},    {"cifs", "Samba"},
      {"smb3", "Samba"},   {"nfs", "NFS"},        {"nfs4", "NFS"},        {"overlay", "OVERLAY"},
      {"fuse.sshfs", "FUSE.SSHFS"}, {"9p", "9P"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(compat_fs_windows_fs_name(c.linux_type), c.windows_name) << c.linux_type;
}

TEST(ListedNames, AreThoseWindowsCanHold) {
  struct Case {
    const char* name;
    bool held;
  } const cases[] = {
      {"plain.txt", true},  {"caf\xc3\xa9", true}, {"\xf0\x9f\x98\x80", true}, {"del\x7f", true},
      {"tab\tname", false}, {"ctl\x01", false},     {"new\nline", false},         {"\xff\xfe", false},
      {"\xc3", false},       {"\xed\xa0\x80", false}, {"a<b", false}, {"a>b", false}, {"a:b", false},
      {"a\"b", false},      {"a\\b", false},        {"a|b", false},  {"a?b", false}, {"a*b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(compat_fs_windows_can_hold(c.name), c.held) << c.name;
}

// Without case: per code point, as NTFS compares names; "*.*" matches every name.
TEST(ListedNames, MatchWildcardsWithoutCase) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
  } const cases[] = {
      {u"*.*", u"noextension", true}, {u"*.TXT", u"a.txt", true},      {u"\u00c9T\u00c9", u"\u00e9t\u00e9", true},
      {u"\u0416*", u"\u0436ук", true}, {u"\U00010400", u"\U00010428", true}, {u"a?c", u"abc", true},
      {u"a?c", u"a.c", false},       {u"*.txt", u"a.txt.bak", false}, {u"STRASSE", u"stra\u00dfe", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(compat_fs_name_matches(cases[i].pattern, cases[i].name), cases[i].matches) << "case " << i;
}

TEST(FileTimes, AreTicksOf100NanosecondsSince1601) {
  EXPECT_EQ(compat_fs_filetime({0, 0}), 116444736000000000ull);
  EXPECT_EQ(compat_fs_filetime({1, 999}), 116444736010000009ull);
  EXPECT_EQ(compat_fs_filetime({-11644473600, 0}), 0u);
  EXPECT_EQ(compat_fs_filetime({1700000000, 500000000}), 133444736005000000ull);
}

// The temporary drive T: holding "file.txt" ("hello"), with the kernel's table copied into
// `faulty` for a test to spoil and put in force.
class InjectedFaults : public compat_test::temp_drive_test {
 protected:
  InjectedFaults() : temp_drive_test("morvik-fsfaults") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    write_file(root_ + "/file.txt", "hello");
  }
  compat_fs_syscalls faulty = compat_fs_kernel_syscalls();
};

TEST_F(InjectedFaults, AFullDiskFailsTheRuntimesWriteWithENOSPC) {
  const int fd = crt::_open("T:\\file.txt", crt::_O_WRONLY);
  ASSERT_GE(fd, 0);
  faulty.write = fails_with<ENOSPC>{};
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
    errno = 0;
    EXPECT_EQ(crt::_write(fd, "HELLO", 5), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(crt::_close(fd), 0);
  EXPECT_EQ(read_file(root_ + "/file.txt"), "hello");
}

TEST_F(InjectedFaults, AFullDiskFailsWriteFileWithErrorDiskFull) {
  HANDLE h = CreateFileA("T:\\file.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  faulty.write = fails_with<ENOSPC>{};
  faulty.fsync = fails_with<ENOSPC>{};
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
    DWORD written = 7;
    EXPECT_FALSE(WriteFile(h, "HELLO", 5, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(FlushFileBuffers(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(read_file(root_ + "/file.txt"), "hello");
}

// The kernel takes two bytes at a time: WriteFile goes on until all are written.
TEST_F(InjectedFaults, ShortWritesAreCarriedOnToTheEnd) {
  faulty.write = [](int fd, const void* data, size_t size) {
    return compat_fs_kernel_syscalls().write(fd, data, size < 2 ? size : 2);
  };
  compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
  HANDLE h = CreateFileA("T:\\file.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "HELLO", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(read_file(root_ + "/file.txt"), "HELLO");
}

// Refusals that root would get past on a real disk.
TEST_F(InjectedFaults, RefusedRenamesAndRemovalsLeaveTheNamesAlone) {
  faulty.renameat2 = fails_with<EACCES>{};
  faulty.rename = fails_with<EACCES>{};
  faulty.unlink = fails_with<EACCES>{};
  compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
  errno = 0;
  EXPECT_EQ(crt::rename("T:\\file.txt", "T:\\moved.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(DeleteFileW(u"T:\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  errno = 0;
  EXPECT_EQ(crt::_unlink("T:\\file.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(root_ + "/file.txt"), "hello");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/moved.txt"));
}

TEST_F(InjectedFaults, AFullDiskFailsDirectoriesAndFileFacts) {
  faulty.mkdir = fails_with<ENOSPC>{};
  faulty.statx = fails_with<EACCES>{};
  compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
  errno = 0;
  EXPECT_EQ(crt::_mkdir("T:\\new"), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/new"));
  EXPECT_EQ(GetFileAttributesW(u"T:\\file.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  struct crt::_stat64 st;
  errno = 0;
  EXPECT_EQ(crt::_stat64("T:\\file.txt", &st), -1);
  EXPECT_EQ(errno, EACCES);
}

// A move across file systems copies the file; a copy that meets a full disk leaves the source
// whole and no target behind.
TEST_F(InjectedFaults, MovesAcrossFileSystemsCopyOrLeaveNothingBehind) {
  faulty.renameat2 = fails_with<EXDEV>{};
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
    EXPECT_EQ(crt::rename("T:\\file.txt", "T:\\copied.txt"), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/file.txt"));
  EXPECT_EQ(read_file(root_ + "/copied.txt"), "hello");

  faulty.write = fails_with<ENOSPC>{};
  compat_seam_scope scope(compat_fs_syscalls_seam(), &faulty);
  errno = 0;
  EXPECT_EQ(crt::rename("T:\\copied.txt", "T:\\again.txt"), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(read_file(root_ + "/copied.txt"), "hello");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/again.txt"));
  // Without leave to copy, the Windows code of the failure is ERROR_NOT_SAME_DEVICE.
  EXPECT_EQ(compat_fs_move(root_ + "/copied.txt", root_ + "/again.txt", 0), EXDEV);
  EXPECT_EQ(compat_win32_error_from_errno(EXDEV), ERROR_NOT_SAME_DEVICE);
}

// With leave to replace, a file is replaced and a folder never is.
TEST_F(InjectedFaults, TheMoveEngineReplacesFilesButNeverFolders) {
  write_file(root_ + "/other.txt", "other");
  std::filesystem::create_directory(root_ + "/dir");
  EXPECT_EQ(compat_fs_move(root_ + "/other.txt", root_ + "/file.txt", 0), EEXIST);
  EXPECT_EQ(compat_fs_move(root_ + "/other.txt", root_ + "/dir", COMPAT_FS_MOVE_REPLACE), EACCES);
  EXPECT_EQ(compat_fs_move(root_ + "/other.txt", root_ + "/file.txt", COMPAT_FS_MOVE_REPLACE), 0);
  EXPECT_EQ(read_file(root_ + "/file.txt"), "other");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/dir"));
}

}  // namespace
