// Test seams of the file layer: the system-call table (syscalls_internal.h). A test copies the
// kernel's table, replaces the entries it wants to fail, and puts the copy in force for a
// scope:
//   compat_fs_syscalls t = compat_fs_kernel_syscalls();
//   t.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
//   compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
// Production code never sets it.
#pragma once

#include "compat/base/seam.h"
#include "compat/fs/syscalls_internal.h"

// The table of the real system calls.
const compat_fs_syscalls& compat_fs_kernel_syscalls();
// The table in force; it must outlive its time in force.
compat_seam<const compat_fs_syscalls*>& compat_fs_syscalls_seam();
