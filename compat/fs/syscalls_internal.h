// The system calls the file code of compat makes, in one table: production code calls
// compat_fs_sys().open(...) and never open(2) itself, so that a test can make any of them fail
// (a full disk, a short write, a refusal that root would get past) by replacing one entry
// (fs_seams.h). The entries have the kernel's signatures (but getxattrat, which takes
// getxattr's arguments with a directory before the path and the *at flags after it) and
// report failure by errno.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

struct compat_fs_syscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t at);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t size, off_t at);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*stat)(const char* path, struct stat* out);
  int (*lstat)(const char* path, struct stat* out);
  int (*fstat)(int fd, struct stat* out);
  int (*statx)(int dir, const char* path, int flags, unsigned mask, struct statx* out);
  int (*statvfs)(const char* path, struct statvfs* out);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*chmod)(const char* path, mode_t mode);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*utimensat)(int dir, const char* path, const struct timespec times[2], int flags);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  // Reads directory entries (struct dirent64 records) from an open directory.
  ssize_t (*getdents64)(int dir, void* buffer, size_t size);
  int (*chown)(const char* path, uid_t owner, gid_t group);
  ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
  // getxattr relative to a directory, with AT_SYMLINK_NOFOLLOW or not (Linux 6.13); ENOSYS
  // where the kernel, or a filter in front of it, does not have it.
  ssize_t (*getxattrat)(int dir, const char* path, int flags, const char* name, void* value, size_t size);
  int (*setxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
  int (*removexattr)(const char* path, const char* name);
  int (*faccessat)(int dir, const char* path, int mode, int flags);
  int (*flock)(int fd, int operation);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  ssize_t (*listxattr)(const char* path, char* names, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  // Makes `to` a second descriptor of what `from` is open on (closing what `to` was before).
  int (*dup3)(int from, int to, int flags);
};

// The table in force: the kernel's, unless a test replaced it.
const compat_fs_syscalls& compat_fs_sys();
