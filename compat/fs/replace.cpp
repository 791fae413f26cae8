// A replacement lives in one record from its beginning to its commit or abandonment, and is one of
// three kinds: a new file (unnamed, or under the name `made`) that takes the target's place; the
// target written in place, its old content kept in the copy `made`; or the target written
// straight through. No state outlives a record but the counter of the names this process made.
#include "compat/fs/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"

enum class compat_fs_replace_kind { fresh, in_place, straight };

struct compat_fs_replace {
  compat_fs_replace_kind kind = compat_fs_replace_kind::fresh;
  unsigned how = 0;
  int fd = -1;
  bool unnamed = false;  // an O_TMPFILE file, named only at the commit
  std::string target;    // the file replaced, links followed for a save
  std::string folder;    // its folder, without a trailing '/' but for "/"
  std::string leaf;
  std::string made;  // the new file's name while it has one, or the copy of the old content
  compat_fs_spare_folder spare = nullptr;
};

namespace {

using replace_kind = compat_fs_replace_kind;

const compat_fs_syscalls& sys() { return compat_fs_sys(); }

// Why a new file cannot take the target's place: the target's owner, group or an attribute of it
// cannot be given to a new file.
constexpr int CANNOT_TAKE = -1;

// A failure of a folder that takes no new file, as creating a file in it answers.
bool folder_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Keeps the first failure: errno when `failed`, and the failure so far either way.
int first(int& error, bool failed) {
  if (failed && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

// Closes fd; its failure counts as the first, when there was none before.
int close_keep(int fd, int& error) { return first(error, sys().close(fd) != 0); }

void split(const std::string& path, std::string& folder, std::string& leaf) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string side_name(const std::string& folder, const std::string& leaf) {
  static std::atomic<unsigned> made{0};
  return folder + (folder == "/" ? "." : "/.") + leaf + "~" + std::to_string(getpid()) + "-" +
         std::to_string(made.fetch_add(1, std::memory_order_relaxed));
}

// A new file in `folder` under a name of this process, created exclusively: its descriptor and
// name, or -1 with errno set.
int create_named(const std::string& folder, const std::string& leaf, int access, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = side_name(folder, leaf);
    const int fd = sys().open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Follows the symbolic links that `path` ends in, to the file they name (which may not exist).
int follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    char buffer[PATH_MAX];
    const ssize_t n = sys().readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;
    if (static_cast<size_t>(n) == sizeof buffer) return ENAMETOOLONG;
    const std::string link(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return ELOOP;
}

int sync_folder(const std::string& folder) {
  const int fd = sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  first(error, sys().fsync(fd) != 0);
  return close_keep(fd, error);
}

// Gives the new file fd what the file `target` (st) is, before any of its content: owner and
// group, extended attributes, then the mode (a change of owner clears set-id bits). 0, the errno,
// or CANNOT_TAKE.
int take_attributes(int fd, const std::string& target, const struct stat& st) {
  struct stat now;
  if (sys().fstat(fd, &now) != 0) return errno;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && sys().fchown(fd, st.st_uid, st.st_gid) != 0)
    return errno == EPERM ? CANNOT_TAKE : errno;
  ssize_t listed = sys().listxattr(target.c_str(), nullptr, 0);
  if (listed < 0 && errno != ENOTSUP) return errno;
  std::vector<char> names(listed > 0 ? static_cast<size_t>(listed) : 0);
  if (!names.empty()) {
    listed = sys().listxattr(target.c_str(), names.data(), names.size());
    if (listed < 0) return errno;
    names.resize(static_cast<size_t>(listed));
  }
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::string key(name);
    at += key.size() + 1;
    std::vector<char> value;
    ssize_t size = sys().getxattr(target.c_str(), name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      size = sys().getxattr(target.c_str(), name, value.data(), value.size());
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (sys().fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0) != 0)
      return errno == EPERM || errno == EACCES || errno == ENOTSUP ? CANNOT_TAKE : errno;
  }
  return sys().fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
}

// A new file for r in its folder: unnamed where the file system makes one, else named.
int open_fresh(compat_fs_replace& r, mode_t mode) {
  r.fd = sys().open(r.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (r.fd >= 0) {
    r.unnamed = true;
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  r.fd = create_named(r.folder, r.leaf, O_WRONLY, mode, r.made);
  return r.fd >= 0 ? 0 : errno;
}

void drop_fresh(compat_fs_replace& r) {
  sys().close(r.fd);
  r.fd = -1;
  if (!r.made.empty()) sys().unlink(r.made.c_str());
  r.made.clear();
  r.unnamed = false;
}

// The whole content of the file `from` written over the file `to`, synced.
int copy_file_over(const std::string& from, const std::string& to) {
  const int in = sys().open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return errno;
  const int out = sys().open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0);
  int error = out < 0 ? errno : compat_fs_copy_content(in, out);
  if (out >= 0) {
    first(error, error == 0 && sys().fsync(out) != 0);
    close_keep(out, error);
  }
  return close_keep(in, error);
}

// The target opened to be written in place, after its old content went into a synced copy
// (beside it, else in the temporary folder) and before it is emptied.
int begin_in_place(compat_fs_replace& r) {
  r.kind = replace_kind::in_place;
  r.fd = sys().open(r.target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0);
  if (r.fd < 0) return errno;
  int copy = create_named(r.folder, r.leaf, O_WRONLY, 0600, r.made);
  std::string temp_folder = r.folder;
  if (copy < 0 && folder_refuses(errno)) {
    if (r.spare != nullptr && r.spare(temp_folder))
      copy = create_named(temp_folder, r.leaf, O_WRONLY, 0600, r.made);
  }
  int error = 0;
  if (copy < 0) {
    first(error, true);
  } else {
    error = compat_fs_copy_content(r.fd, copy);
    first(error, error == 0 && sys().fsync(copy) != 0);
    close_keep(copy, error);
    if (error == 0) error = sync_folder(temp_folder);
    if (error != 0) sys().unlink(r.made.c_str());
  }
  if (error == 0) first(error, sys().ftruncate(r.fd, 0) != 0 || sys().lseek(r.fd, 0, SEEK_SET) != 0);
  if (error != 0) {
    sys().close(r.fd);
    // A target that a failed cut may have touched gets its old content back; the copy goes only
    // once that worked.
    if (copy >= 0 && !r.made.empty() && copy_file_over(r.made, r.target) == 0) sys().unlink(r.made.c_str());
  }
  return error;
}

// Gives the unnamed new file a name: the target's itself for a new name (failing where a file
// has it), else one of this process beside it. 0 or the errno; `r.made` is the name.
int name_unnamed(compat_fs_replace& r) {
  const std::string proc = "/proc/self/fd/" + std::to_string(r.fd);
  const auto link_as = [&](const std::string& name) {
    if (sys().linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: the descriptor names the file itself, where the caller may do that.
    return sys().linkat(r.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  };
  if ((r.how & COMPAT_FS_REPLACE_NEW) != 0) {
    const int error = link_as(r.target);
    if (error == 0) r.made = r.target;
    return error;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = side_name(r.folder, r.leaf);
    const int error = link_as(name);
    if (error == 0) r.made = name;
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives the named new file the target's name: over it, or only where no file has it.
int take_name(const compat_fs_replace& r) {
  if ((r.how & COMPAT_FS_REPLACE_NEW) == 0) return sys().rename(r.made.c_str(), r.target.c_str()) == 0 ? 0 : errno;
  if (sys().renameat2(AT_FDCWD, r.made.c_str(), AT_FDCWD, r.target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without RENAME_NOREPLACE: a second link, which never replaces, then the first
  // name goes.
  if (sys().linkat(AT_FDCWD, r.made.c_str(), AT_FDCWD, r.target.c_str(), 0) != 0) return errno;
  sys().unlink(r.made.c_str());
  return 0;
}

int commit_fresh(compat_fs_replace& r) {
  int error = 0;
  first(error, sys().fsync(r.fd) != 0);
  if (error == 0 && r.unnamed) error = name_unnamed(r);
  close_keep(r.fd, error);
  if (error == 0 && r.made != r.target) error = take_name(r);
  if (error != 0) {
    if (!r.made.empty()) sys().unlink(r.made.c_str());
    return error;
  }
  return sync_folder(r.folder);
}

int commit_in_place(compat_fs_replace& r) {
  int error = 0;
  first(error, sys().fsync(r.fd) != 0);
  close_keep(r.fd, error);
  if (error == 0 || copy_file_over(r.made, r.target) == 0) sys().unlink(r.made.c_str());
  return error;
}

}  // namespace

int compat_fs_copy_content(int in, int out) {
  char block[65536];
  for (;;) {
    const ssize_t n = sys().read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!compat_fs_write_all(out, block, static_cast<size_t>(n))) return errno;
  }
}

bool compat_fs_write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = sys().write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int compat_fs_replace_begin(const std::string& target, unsigned how, compat_fs_replace** out,
                            compat_fs_spare_folder spare) {
  *out = nullptr;
  std::unique_ptr<compat_fs_replace> r(new (std::nothrow) compat_fs_replace);
  if (r == nullptr) return ENOMEM;
  r->how = how;
  r->spare = spare;
  r->target = target;
  const bool save = (how & COMPAT_FS_REPLACE_SAVE) != 0;
  if (save) {
    if (const int error = follow_links(r->target)) return error;
  }
  split(r->target, r->folder, r->leaf);
  struct stat st;
  bool exists = false;
  if (save) {
    exists = sys().stat(r->target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return errno;
  }
  int error = 0;
  if (exists && !S_ISREG(st.st_mode)) {
    r->kind = replace_kind::straight;
    r->fd = sys().open(r->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0);
    first(error, r->fd < 0);
  } else if (exists && st.st_nlink > 1) {
    error = begin_in_place(*r);
  } else {
    // A save of a file that is not there yet makes the file a plain create would make.
    error = open_fresh(*r, save && !exists ? 0666 : 0600);
    if (error == 0 && exists && (error = take_attributes(r->fd, r->target, st)) != 0) drop_fresh(*r);
    if (exists && (error == CANNOT_TAKE || folder_refuses(error))) error = begin_in_place(*r);
  }
  if (error != 0) return error;
  *out = r.release();
  return 0;
}

int compat_fs_replace_fd(const compat_fs_replace* r) { return r->fd; }

int compat_fs_replace_commit(compat_fs_replace* r) {
  std::unique_ptr<compat_fs_replace> owned(r);
  switch (r->kind) {
    case replace_kind::fresh:
      return commit_fresh(*r);
    case replace_kind::in_place:
      return commit_in_place(*r);
    case replace_kind::straight:
      break;
  }
  return sys().close(r->fd) == 0 ? 0 : errno;
}

int compat_fs_replace_abandon(compat_fs_replace* r) {
  std::unique_ptr<compat_fs_replace> owned(r);
  sys().close(r->fd);
  if (r->kind == replace_kind::fresh) {
    if (!r->made.empty()) sys().unlink(r->made.c_str());
    return 0;
  }
  if (r->kind != replace_kind::in_place) return 0;
  const int error = copy_file_over(r->made, r->target);
  if (error == 0) sys().unlink(r->made.c_str());
  return error;
}
