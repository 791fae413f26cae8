// The move engine: renameat2 with RENAME_NOREPLACE unless replacing is allowed, a folder never
// replaced, and the copy across file systems that MoveFileEx does with MOVEFILE_COPY_ALLOWED.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "compat/fs/fs_internal.h"
#include "compat/fs/replace.h"
#include "compat/fs/syscalls_internal.h"

namespace {

// A file copied to another file system, with its owner and group (where this process may give
// them: a caller that may not makes the copy its own, as any copy it makes), mode and times, and
// its source removed: 0 or the Linux errno. The copy goes into a new file that takes the target's name only when it is
// whole and synced: over the target when it may be replaced, else only while no file has the
// name, so a kill or a failure never leaves a partial file under it and the move can be tried
// again. What the copy made never survives a failure. Once the target is whole the move has
// succeeded: a source that cannot be removed stays, as Windows leaves the source of a move it
// made by a copy and a delete.
int copy_across(const std::string& from, const std::string& to, const struct stat& sb, bool replace) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const int in = sys.open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (in < 0) return errno;
  compat_fs_replace* copy = nullptr;
  int error = compat_fs_replace_begin(to, replace ? 0 : COMPAT_FS_REPLACE_NEW, &copy);
  if (error != 0) {
    sys.close(in);
    return error;
  }
  const int out = compat_fs_replace_fd(copy);
  error = compat_fs_copy_content(in, out);
  const struct timespec times[2] = {sb.st_atim, sb.st_mtim};
  // The owner first: a change of owner clears the set-id bits that the mode then gives back.
  if (error == 0 && sys.fchown(out, sb.st_uid, sb.st_gid) != 0 && errno != EPERM) error = errno;
  if (error == 0 && (sys.fchmod(out, sb.st_mode & 07777) != 0 || sys.futimens(out, times) != 0)) error = errno;
  if (sys.close(in) != 0 && error == 0) error = errno;
  if (error != 0) {
    compat_fs_replace_abandon(copy);
    return error;
  }
  error = compat_fs_replace_commit(copy);
  if (error == 0) sys.unlink(from.c_str());
  return error;
}

bool is_inside(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && (dir == "/" || path[dir.size()] == '/');
}

}  // namespace

int compat_fs_move(const std::string& from, const std::string& to, unsigned flags) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const std::string source = compat_fs_without_trailing_slash(from);
  const std::string target = compat_fs_without_trailing_slash(to);
  struct stat sb;
  if (sys.lstat(source.c_str(), &sb) != 0) return errno;
  if (S_ISDIR(sb.st_mode) && is_inside(target, source)) return EACCES;
  int error = 0;
  if ((flags & COMPAT_FS_MOVE_REPLACE) != 0) {
    struct stat existing;
    if (sys.lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) && source != target) return EACCES;
    error = sys.rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  } else {
    error = sys.renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == EINVAL) {
      // A file system without RENAME_NOREPLACE: check, then rename (not atomic there).
      struct stat existing;
      if (sys.lstat(target.c_str(), &existing) == 0) return EEXIST;
      error = sys.rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error == EXDEV && S_ISREG(sb.st_mode) && (flags & COMPAT_FS_MOVE_COPY) != 0) {
    error = copy_across(source, target, sb, (flags & COMPAT_FS_MOVE_REPLACE) != 0);
  }
  return error;
}
