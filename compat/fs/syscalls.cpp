// The kernel's entries of the system-call table, and the seam that holds the table in force.
// Where glibc's function is variadic or names a macro, a one-line adapter gives it the
// table's exact type. Every entry is a function of this program's own (`via_plt` for the rest):
// a table of glibc's addresses would have the loader look up every one at start, while a call from
// an adapter binds each function when it is first called.
#include "compat/fs/syscalls_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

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
    .chown = via_plt<::chown>,
    .getxattr = via_plt<::getxattr>,
    .setxattr = via_plt<::setxattr>,
    .removexattr = via_plt<::removexattr>,
    .faccessat = via_plt<::faccessat>,
};
static_assert(sizeof kernel == 31 * sizeof(void*), "every system call has its entry");

constinit compat_seam<const compat_fs_syscalls*> in_force(&kernel);

}  // namespace

const compat_fs_syscalls& compat_fs_sys() { return *in_force.get(); }
const compat_fs_syscalls& compat_fs_kernel_syscalls() { return kernel; }
compat_seam<const compat_fs_syscalls*>& compat_fs_syscalls_seam() { return in_force; }
