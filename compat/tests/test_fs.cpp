// The file layer (compat/fs): the Windows names of Linux file systems, FILETIME, and faults
// injected through the system-call table reaching the runtime's and the Windows file
// functions as their errno or Windows error, with the files left as they were.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "compat/base/winerror.h"
#include "compat/crt/streams.h"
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

// The runtime's streams reach the kernel through the table: each of their system calls fails
// as the table makes it, whichever way the stream was opened.
TEST_F(InjectedFaults, TheRuntimesStreamsCallTheKernelThroughTheTable) {
  using opener = crt::FILE* (*)(const char* mode);
  const struct {
    const char* how;
    opener open;
  } ways[] = {
      {"fopen", [](const char* mode) { return crt::fopen("T:\\file.txt", mode); }},
      {"_fdopen", [](const char* mode) {
         return crt::_fdopen(crt::_open("T:\\file.txt", mode[0] == 'r' ? crt::_O_RDONLY : crt::_O_WRONLY), mode);
       }},
      {"freopen", [](const char* mode) { return crt::freopen("T:\\file.txt", mode, crt::fopen("T:\\other.txt", "w")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    write_file(root_ + "/file.txt", "hello");
    crt::FILE* f = way.open("r");
    ASSERT_NE(f, nullptr);
    {
      compat_fs_fault fault({compat_fs_entry::read}, 1, EIO);
      EXPECT_EQ(crt::fgetc(f), EOF);
      EXPECT_TRUE(std::ferror(f));
    }
    {
      compat_fs_fault fault({compat_fs_entry::lseek}, 1, EIO);
      EXPECT_EQ(crt::fseek(f, 100000, SEEK_SET), -1);
    }
    {
      compat_fs_fault fault({compat_fs_entry::close}, 1, EIO);
      EXPECT_EQ(crt::fclose(f), EOF);
    }
    f = way.open("a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs(" world", f), 0);
    {
      compat_fs_fault fault({compat_fs_entry::write}, 1, ENOSPC);
      errno = 0;
      EXPECT_EQ(crt::fflush(f), EOF);
      EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(crt::fclose(f), 0);
    EXPECT_EQ(read_file(root_ + "/file.txt"), "hello");
  }
  compat_fs_fault fault({compat_fs_entry::open}, 1, EACCES);
  errno = 0;
  EXPECT_EQ(crt::fopen("T:\\file.txt", "r"), nullptr);
  EXPECT_EQ(errno, EACCES);
}

// A close the kernel fails (data it could not write) fails CloseHandle; the handle is gone.
TEST_F(InjectedFaults, AFailedCloseFailsCloseHandle) {
  HANDLE h = CreateFileA("T:\\file.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const size_t handles = compat_handle_count();
  {
    compat_fs_fault fault({compat_fs_entry::close}, 1, EIO);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), compat_win32_error_from_errno(EIO));
  }
  EXPECT_EQ(compat_handle_count(), handles - 1);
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

// The fault scope counts the calls of the entries it names and fails the one asked for, once or
// from then on; a failed close has released its descriptor.
TEST_F(InjectedFaults, AFaultScopeFailsTheNthNextCallOfItsEntries) {
  char byte;
  {
    compat_fs_fault fault({compat_fs_entry::read, compat_fs_entry::close}, 3, EIO);
    const int fd = crt::_open("T:\\file.txt", crt::_O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(crt::_read(fd, &byte, 1), 1);
    EXPECT_EQ(crt::_read(fd, &byte, 1), 1);
    EXPECT_FALSE(fault.fired());
    errno = 0;
    EXPECT_EQ(crt::_read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(crt::_read(fd, &byte, 1), 1);  // once
    EXPECT_EQ(fault.calls(), 4);
    EXPECT_EQ(crt::_close(fd), 0);
  }
  {
    compat_fs_fault fault({compat_fs_entry::close}, 1, EIO, true);
    for (int i = 0; i < 2; ++i) {
      const int fd = crt::_open("T:\\file.txt", crt::_O_RDONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(crt::_close(fd), -1);  // from then on
      EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(fault.calls(), 2);
  }
  compat_fs_fault counting({compat_fs_entry::write}, 0, EIO);
  const int fd = crt::_open("T:\\file.txt", crt::_O_RDONLY);
  EXPECT_EQ(crt::_read(fd, &byte, 1), 1);
  EXPECT_EQ(crt::_close(fd), 0);
  EXPECT_EQ(counting.calls(), 0);
  EXPECT_FALSE(counting.fired());
}

// The source of a move that the rename cannot take to its target's file system.
std::string cross_device_source;

// A move across file systems that may replace its target, failed at each of its writes, syncs,
// closes and renames in turn with a full disk or an I/O error, fails and leaves the old target,
// the source and nothing else; unfailed, it replaces the target.
TEST_F(InjectedFaults, AReplacingMoveAcrossFileSystemsFailsWholeOrNotAtAll) {
  cross_device_source = root_ + "/file.txt";
  faulty.rename = [](const char* from, const char* to) {
    if (cross_device_source == from) {
      errno = EXDEV;
      return -1;
    }
    return compat_fs_kernel_syscalls().rename(from, to);
  };
  compat_seam_scope cross(compat_fs_syscalls_seam(), &faulty);
  const std::string source = root_ + "/file.txt", target = root_ + "/old.txt";
  write_file(source, std::string(200000, 's'));
  for (int error : {ENOSPC, EIO}) {
    std::set<int> after_rename;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "error " << error << ", call " << n);
      write_file(target, "old");
      int result;
      bool fired;
      {
        compat_fs_fault fault({compat_fs_entry::write, compat_fs_entry::fsync, compat_fs_entry::close,
                               compat_fs_entry::rename, compat_fs_entry::renameat2},
                              n, error);
        result = compat_fs_move(source, target, COMPAT_FS_MOVE_REPLACE | COMPAT_FS_MOVE_COPY);
        fired = fault.fired();
      }
      if (!fired) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(read_file(target) == std::string(200000, 's'));
        EXPECT_FALSE(std::filesystem::exists(source));
        write_file(source, std::string(200000, 's'));
        // Only the sync of the folder after the rename (its sync and close, the last two calls)
        // fails with the new content in place: the move is told it may not last.
        EXPECT_EQ(after_rename, (std::set<int>{n - 2, n - 1}));
        break;
      }
      EXPECT_EQ(result, error);
      if (read_file(target) == std::string(200000, 's'))
        after_rename.insert(n);
      else
        EXPECT_EQ(read_file(target), "old");
      EXPECT_EQ(read_file(source), std::string(200000, 's'));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2);
    }
  }
}

}  // namespace
