// The file-backed store of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT: reading, writing and the
// cache of what was last read (registry.h records the files and their form). One cache entry
// per file, under the registry's mutex, holds the file's identity, its bytes and its tree, or
// the damage that keeps it from loading.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "compat/registry/registry_internal.h"
#include "compat/registry/registry_seams.h"

namespace {

constexpr const char* lock_name = "registry.lock";

struct file_identity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const file_identity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct cached_file {
  bool loaded = false;
  file_identity identity;
  std::string text;      // the file's bytes as last read or written
  compat_reg_key tree;   // what they hold, when they load
  std::string damage;    // why they do not load, "<file>:<line>: <what>"; empty when they do
  std::string reported;  // the damage last written to standard error
};

std::optional<std::string> dir_override;
cached_file cache[2];

const char* file_name(compat_reg_file f) {
  return f == compat_reg_file::CURRENT_USER ? "hkey_current_user.reg" : "hkey_classes_root.reg";
}

std::string user_config_dir() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  std::string h = home ? home : "";
  if (h.empty()) {
    passwd pw;
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) h = found->pw_dir;
  }
  return h + "/.config";
}

std::string store_dir() { return dir_override ? *dir_override : user_config_dir() + "/morvik"; }

DWORD errno_to_error(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// --- files ---

DWORD identify(const std::string& path, file_identity& id) {
  struct stat st;
  id = file_identity{};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? ERROR_SUCCESS : errno_to_error(errno);
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return ERROR_SUCCESS;
}

DWORD read_file(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_to_error(errno);
  text.clear();
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      return errno_to_error(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ERROR_SUCCESS;
}

DWORD make_dirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno_to_error(errno);
  }
  return ERROR_SUCCESS;
}

DWORD write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_to_error(errno);
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Temporary file, rename: a reader sees the old file or the new one, never a part of either.
// No flush here (registry.h says why); flush() is RegFlushKey's.
DWORD replace_file(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno_to_error(errno);
  DWORD e = write_all(fd, text);
  if (close(fd) != 0 && !e) e = errno_to_error(errno);
  if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = errno_to_error(errno);
  if (e) unlink(tmp.c_str());
  return e;
}

// Asks the system to put `path` on the disk; a missing file has nothing to flush.
DWORD sync_path(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : errno_to_error(errno);
  DWORD e = fsync(fd) == 0 ? ERROR_SUCCESS : errno_to_error(errno);
  close(fd);
  return e;
}

// The damage line goes to standard error once for each damage a process meets: the calls can
// only answer ERROR_REGISTRY_CORRUPT, and the user needs to know which file to repair.
void report_damage(cached_file& c) {
  if (c.damage == c.reported) return;
  c.reported = c.damage;
  write_all(STDERR_FILENO, "registry: " + c.damage + " (the file is kept as it is; changes to it are refused)\n");
}

DWORD load_status(const cached_file& c) { return c.damage.empty() ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT; }

// Brings the cache of one file up to date with the disk. The identity alone can miss a write
// of another process (an inode number reused within the clock's tick), so a change, which
// holds the lock, always reads the file; its bytes, when unchanged, spare the parse.
DWORD refresh(compat_reg_file f, bool force) {
  cached_file& c = cache[static_cast<int>(f)];
  std::string path = store_dir() + "/" + file_name(f);
  file_identity id;
  if (DWORD e = identify(path, id)) return e;
  if (!force && c.loaded && c.identity == id) return load_status(c);
  std::string text;
  if (id.exists) {
    if (DWORD e = read_file(path, text)) return e;
  }
  if (c.loaded && c.identity.exists == id.exists && c.text == text) {
    c.identity = id;
    return load_status(c);
  }
  compat_reg_key tree;
  compat_reg_parse_error error;
  c.damage.clear();
  if (id.exists && !compat_reg_store_parse(text, tree, &error)) {
    c.damage = path + ":" + std::to_string(error.line) + ": " + error.reason;
    tree = compat_reg_key{};
  }
  c.tree = std::move(tree);
  c.text = std::move(text);
  c.identity = id;
  c.loaded = true;
  if (!c.damage.empty()) report_damage(c);
  return load_status(c);
}

}  // namespace

std::mutex& compat_reg_lock() {
  static std::mutex m;
  return m;
}

DWORD compat_reg_store_read(compat_reg_file f, const compat_reg_key** tree, timespec* modified) {
  if (DWORD e = refresh(f, false)) return e;
  const cached_file& c = cache[static_cast<int>(f)];
  *tree = &c.tree;
  if (modified) *modified = c.identity.exists ? c.identity.mtime : timespec{};
  return ERROR_SUCCESS;
}

DWORD compat_reg_store_update(compat_reg_file f,
                              const std::function<DWORD(compat_reg_key& tree, bool& changed)>& change) {
  std::string dir = store_dir();
  std::string lock_path = dir + "/" + lock_name;
  // The folder is made when the lock file cannot be, at the first write.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0 && errno == ENOENT) {
    if (DWORD e = make_dirs(dir)) return e;
    lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  if (lock_fd < 0) return errno_to_error(errno);
  while (flock(lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      close(lock_fd);
      return errno_to_error(e);
    }
  }
  DWORD e = refresh(f, true);
  if (!e) {
    // The change edits the cached tree itself; whatever fails after it started leaves the
    // entry to be read again.
    cached_file& c = cache[static_cast<int>(f)];
    bool changed = false;
    e = change(c.tree, changed);
    if (!e && changed) {
      std::string text = compat_reg_store_serialize(c.tree);
      e = replace_file(dir, file_name(f), text);
      file_identity id;
      if (!e && identify(dir + "/" + file_name(f), id) == ERROR_SUCCESS && id.exists) {
        c.text = std::move(text);
        c.identity = id;
      } else {
        c.loaded = false;
      }
    } else if (e) {
      c.loaded = false;
    }
  }
  close(lock_fd);  // releases the flock
  return e;
}

DWORD compat_reg_store_flush(compat_reg_file f) {
  std::string dir = store_dir();
  if (DWORD e = sync_path(dir + "/" + file_name(f), O_RDONLY)) return e;
  return sync_path(dir, O_RDONLY | O_DIRECTORY);
}

std::string compat_reg_store_damage(compat_reg_file f) {
  refresh(f, false);
  const cached_file& c = cache[static_cast<int>(f)];
  return c.loaded ? c.damage : std::string();
}

void compat_reg_store_forget() {
  for (auto& c : cache) c = cached_file{};
}

void compat_registry_set_store_dir(const char* dir) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  if (dir)
    dir_override = std::string(dir);
  else
    dir_override.reset();
  compat_reg_store_forget();
}

std::string compat_registry_store_dir() {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  return store_dir();
}
