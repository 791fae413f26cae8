// Test seams of the file layer: the system-call table (syscalls_internal.h). A test copies the
// kernel's table, replaces the entries it wants to fail, and puts the copy in force for a
// scope:
//   compat_fs_syscalls t = compat_fs_kernel_syscalls();
//   t.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
//   compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
// or, to fail one call by its place among the calls a piece of code makes, a fault scope:
//   for (int n = 1;; ++n) {
//     compat_fs_fault fault({compat_fs_entry::write, compat_fs_entry::close}, n, ENOSPC);
//     ... the code under test ...
//     if (!fault.fired()) break;  // the code made fewer than n such calls
//   }
// Production code never sets either.
#pragma once

#include <initializer_list>

#include "compat/base/seam.h"
#include "compat/fs/syscalls_internal.h"

// The table of the real system calls.
const compat_fs_syscalls& compat_fs_kernel_syscalls();
// The table in force; it must outlive its time in force.
compat_seam<const compat_fs_syscalls*>& compat_fs_syscalls_seam();

// The entries of the table, by name.
#define COMPAT_FS_ENTRIES(X)                                                                       \
  X(open) X(close) X(read) X(write) X(pread) X(pwrite) X(lseek) X(fsync) X(ftruncate) X(stat)      \
  X(lstat) X(fstat) X(statx) X(statvfs) X(rename) X(renameat2) X(unlink) X(mkdir) X(rmdir)       \
  X(chmod) X(fchmod) X(futimens) X(utimensat) X(opendir) X(readdir) X(closedir) X(getdents64)    \
  X(chown) X(getxattr) X(getxattrat) X(setxattr) X(removexattr) X(faccessat) X(flock)      \
  X(fchown) X(listxattr) X(fsetxattr) X(linkat) X(readlink) X(dup3)
#define COMPAT_FS_ENTRY_NAME(name) name,
enum class compat_fs_entry { COMPAT_FS_ENTRIES(COMPAT_FS_ENTRY_NAME) };
#undef COMPAT_FS_ENTRY_NAME

// Fails, while it lives, the nth next call (1: the very next) counted over the chosen entries,
// with `error` as errno; with `from_then_on`, that call and every later one of them. A close
// (close, closedir) that fails has still released its descriptor, as the kernel's does; any
// other failing call does nothing. nth 0 fails nothing and only counts. The table in force when
// the scope begins serves every call that does not fail. One fault scope at a time, in any
// thread.
class compat_fs_fault {
 public:
  compat_fs_fault(std::initializer_list<compat_fs_entry> entries, int nth, int error, bool from_then_on = false);
  ~compat_fs_fault();
  compat_fs_fault(const compat_fs_fault&) = delete;
  compat_fs_fault& operator=(const compat_fs_fault&) = delete;

  // The calls of the chosen entries made so far in the scope.
  int calls() const;
  // Whether a call failed.
  bool fired() const;

 private:
  compat_fs_syscalls table_;
  const compat_fs_syscalls* saved_;
};
