// The kernel's entries of the system-call table, and the seam that holds the table in force.
// Where glibc's function is variadic or names a macro, a one-line adapter gives it the
// table's exact type. Every entry is a function of this program's own (`via_plt` for the rest):
// a table of glibc's addresses would have the loader look up every one at start, while a call from
// an adapter binds each function when it is first called.
#include "compat/fs/syscalls_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "compat/fs/fs_seams.h"

namespace {

template <auto function>
auto via_plt(auto... args) -> decltype(function(args...)) {
  return function(args...);
}

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int stat_file(const char* path, struct stat* out) { return ::stat(path, out); }
int lstat_file(const char* path, struct stat* out) { return ::lstat(path, out); }
int fstat_file(int fd, struct stat* out) { return ::fstat(fd, out); }
int statvfs_file(const char* path, struct statvfs* out) { return ::statvfs(path, out); }

// getxattrat has no glibc wrapper yet. Its number is the same on every architecture of the
// shared system-call table; the kernel reads the value's place and size from a record.
#ifdef SYS_getxattrat
constexpr long GETXATTRAT = SYS_getxattrat;
#else
constexpr long GETXATTRAT = 464;
#endif
struct xattr_args_v0 {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

// A kernel older than 6.13 answers ENOSYS; a seccomp filter that predates the call may answer
// EPERM, which reading a user attribute never does otherwise. Either way the call is not made
// again, and ENOSYS tells the caller to ask by path.
ssize_t getxattrat_file(int dir, const char* path, int flags, const char* name, void* value, size_t size) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  xattr_args_v0 args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), 0};
  const long got = syscall(GETXATTRAT, dir, path, flags, name, &args, sizeof args);
  if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
    missing.store(true, std::memory_order_relaxed);
    errno = ENOSYS;
  }
  return got;
}

const compat_fs_syscalls kernel = {
    .open = open_file,
    .close = via_plt<::close>,
    .read = via_plt<::read>,
    .write = via_plt<::write>,
    .pread = via_plt<::pread>,
    .pwrite = via_plt<::pwrite>,
    .lseek = via_plt<::lseek>,
    .fsync = via_plt<::fsync>,
    .ftruncate = via_plt<::ftruncate>,
    .stat = stat_file,
    .lstat = lstat_file,
    .fstat = fstat_file,
    .statx = via_plt<::statx>,
    .statvfs = statvfs_file,
    .rename = via_plt<::rename>,
    .renameat2 = via_plt<::renameat2>,
    .unlink = via_plt<::unlink>,
    .mkdir = via_plt<::mkdir>,
    .rmdir = via_plt<::rmdir>,
    .chmod = via_plt<::chmod>,
    .fchmod = via_plt<::fchmod>,
    .futimens = via_plt<::futimens>,
    .utimensat = via_plt<::utimensat>,
    .opendir = via_plt<::opendir>,
    .readdir = via_plt<::readdir>,
    .closedir = via_plt<::closedir>,
    .getdents64 = via_plt<::getdents64>,
    .chown = via_plt<::chown>,
    .getxattr = via_plt<::getxattr>,
    .getxattrat = getxattrat_file,
    .setxattr = via_plt<::setxattr>,
    .removexattr = via_plt<::removexattr>,
    .faccessat = via_plt<::faccessat>,
    .flock = via_plt<::flock>,
    .fchown = via_plt<::fchown>,
    .listxattr = via_plt<::listxattr>,
    .fsetxattr = via_plt<::fsetxattr>,
    .linkat = via_plt<::linkat>,
    .readlink = via_plt<::readlink>,
    .dup3 = via_plt<::dup3>,
};
static_assert(sizeof kernel == 40 * sizeof(void*), "every system call has its entry");

constinit compat_seam<const compat_fs_syscalls*> in_force(&kernel);

}  // namespace

const compat_fs_syscalls& compat_fs_sys() { return *in_force.get(); }
const compat_fs_syscalls& compat_fs_kernel_syscalls() { return kernel; }
compat_seam<const compat_fs_syscalls*>& compat_fs_syscalls_seam() { return in_force; }
