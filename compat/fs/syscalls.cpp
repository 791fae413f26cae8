// The kernel's entries of the system-call table, and the seam that holds the table in force.
// Where glibc's function is variadic or names a macro, a one-line adapter gives it the
// table's exact type.
#include "compat/fs/syscalls_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "compat/fs/fs_seams.h"

namespace {

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int stat_file(const char* path, struct stat* out) { return ::stat(path, out); }
int lstat_file(const char* path, struct stat* out) { return ::lstat(path, out); }
int fstat_file(int fd, struct stat* out) { return ::fstat(fd, out); }
int statvfs_file(const char* path, struct statvfs* out) { return ::statvfs(path, out); }

const compat_fs_syscalls kernel = {
    .open = open_file,       .close = ::close,         .read = ::read,
    .write = ::write,        .pread = ::pread,         .pwrite = ::pwrite,
    .lseek = ::lseek,        .fsync = ::fsync,         .ftruncate = ::ftruncate,
    .stat = stat_file,       .lstat = lstat_file,      .fstat = fstat_file,
    .statx = ::statx,        .statvfs = statvfs_file,  .rename = ::rename,
    .renameat2 = ::renameat2, .unlink = ::unlink,      .mkdir = ::mkdir,
    .rmdir = ::rmdir,        .chmod = ::chmod,         .fchmod = ::fchmod,
    .futimens = ::futimens,  .utimensat = ::utimensat, .opendir = ::opendir,
    .readdir = ::readdir,    .closedir = ::closedir,
};
static_assert(sizeof kernel == 26 * sizeof(void*), "every system call has its entry");

constinit compat_seam<const compat_fs_syscalls*> in_force(&kernel);

}  // namespace

const compat_fs_syscalls& compat_fs_sys() { return *in_force.get(); }
const compat_fs_syscalls& compat_fs_kernel_syscalls() { return kernel; }
compat_seam<const compat_fs_syscalls*>& compat_fs_syscalls_seam() { return in_force; }
