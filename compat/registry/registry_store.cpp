// The file-backed store of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT: reading, the change log,
// writing the file again, and the cache of what was last read (registry.h records the files and
// their form). One cache entry per file, under the registry's mutex, holds the identities of the
// file and of its log, how far the log has been read, and the tree they hold, or the damage that
// keeps them from loading. Changes take the lock file exclusively, reads take it shared.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <time.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "compat/base/seam.h"
#include "compat/fs/syscalls_internal.h"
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
  file_identity identity;      // the store file's
  file_identity log_identity;  // its log's
  std::string generation;      // the lock file's text when read (see bump_generation)
  uint64_t store_generation = 0;  // the store file's (0 for the older forms and no file)
  bool older_form = false;     // file or log in an older form, which a change writes again whole
  bool log_in_use = false;     // the log exists and continues this file: changes append to it
  bool flushed = false;        // RegFlushKey made the file durable: later files are, before their rename
  compat_reg_log_position log;  // how far the log has been read: its whole records
  compat_reg_key tree;         // what file and log hold, when they load
  std::string damage;          // why they do not load, "<file>:<line>: <what>"; empty when they do
  std::string reported;        // the damage last written to standard error
};

compat_seam<std::optional<std::string>> dir_override;
cached_file cache[2];
size_t files_flushed = 0;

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

std::string store_dir() {
  std::optional<std::string> dir = dir_override.get();
  return dir ? *dir : user_config_dir() + "/morvik";
}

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

file_identity identity_of(const struct stat& st) {
  file_identity id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return id;
}

DWORD identify(const std::string& path, file_identity& id) {
  struct stat st;
  id = file_identity{};
  if (compat_fs_sys().stat(path.c_str(), &st) != 0) return errno == ENOENT ? ERROR_SUCCESS : errno_to_error(errno);
  id = identity_of(st);
  return ERROR_SUCCESS;
}

// The file's bytes from `from` on.
DWORD read_file(const std::string& path, std::string& text, off_t from = 0) {
  int fd = compat_fs_sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno_to_error(errno);
  text.clear();
  if (from > 0 && compat_fs_sys().lseek(fd, from, SEEK_SET) != from) {
    int e = errno;
    compat_fs_sys().close(fd);
    return errno_to_error(e);
  }
  char buf[65536];
  while (true) {
    ssize_t n = compat_fs_sys().read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      compat_fs_sys().close(fd);
      return errno_to_error(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  compat_fs_sys().close(fd);
  return ERROR_SUCCESS;
}

DWORD make_dirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (compat_fs_sys().mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno_to_error(errno);
  }
  return ERROR_SUCCESS;
}

DWORD write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = compat_fs_sys().write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_to_error(errno);
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Temporary file, rename: a reader sees the old file or the new one, never a part of either.
// Flushed only when `durable` (RegFlushKey's; registry.h says why).
DWORD replace_file(const std::string& dir, const std::string& name, const std::string& text, bool durable) {
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  int fd = compat_fs_sys().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno_to_error(errno);
  DWORD e = write_all(fd, text);
  if (!e && durable) e = compat_fs_sys().fsync(fd) == 0 ? (++files_flushed, ERROR_SUCCESS) : errno_to_error(errno);
  if (compat_fs_sys().close(fd) != 0 && !e) e = errno_to_error(errno);
  if (!e && compat_fs_sys().rename(tmp.c_str(), path.c_str()) != 0) e = errno_to_error(errno);
  if (e) compat_fs_sys().unlink(tmp.c_str());
  return e;
}

// Asks the system to put `path` on the disk; a missing file has nothing to flush.
DWORD sync_path(const std::string& path, int flags) {
  int fd = compat_fs_sys().open(path.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : errno_to_error(errno);
  DWORD e = compat_fs_sys().fsync(fd) == 0 ? ERROR_SUCCESS : errno_to_error(errno);
  compat_fs_sys().close(fd);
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

// --- the lock and its generation ---

// Opens the lock file and takes it exclusively, making the folder when there is none and
// `make` says so; -1 with `error` set otherwise (ERROR_SUCCESS: no folder, nothing to lock).
int lock_for_change(const std::string& dir, bool make, DWORD& error) {
  std::string lock_path = dir + "/" + lock_name;
  error = ERROR_SUCCESS;
  int fd = compat_fs_sys().open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT) {
    if (!make) return -1;
    if ((error = make_dirs(dir))) return -1;
    fd = compat_fs_sys().open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    error = errno_to_error(errno);
    return -1;
  }
  while (compat_fs_sys().flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = errno_to_error(errno);
      compat_fs_sys().close(fd);
      return -1;
    }
  }
  return fd;
}

// The lock file taken shared, so that no change is half made while the files are read; -1
// when there is no lock file (nothing of this registry has written there) or it cannot be had.
int lock_for_reading(const std::string& dir) {
  int fd = compat_fs_sys().open((dir + "/" + lock_name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  while (compat_fs_sys().flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      compat_fs_sys().close(fd);
      return -1;
    }
  }
  return fd;
}

// The lock file's text: a random word that every replacement of a store file and every new
// log changes, under the exclusive lock. A file's identity alone can miss a replacement (an
// inode number freed and reused within the clock's tick, for a file of the same size); the
// word cannot, so a cache whose identities and word still hold has missed nothing but appends.
std::string read_generation(int lock_fd) {
  if (lock_fd < 0) return std::string();
  char buf[32];
  ssize_t n = compat_fs_sys().pread(lock_fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void bump_generation(int lock_fd, cached_file& c) {
  uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    word = static_cast<uint64_t>(now.tv_sec) << 30 ^ static_cast<uint64_t>(now.tv_nsec) ^
           static_cast<uint64_t>(getpid()) << 48;
  }
  char text[32];
  int n = snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(word));
  if (compat_fs_sys().pwrite(lock_fd, text, static_cast<size_t>(n), 0) == n) c.generation.assign(text, static_cast<size_t>(n));
}

// --- loading ---

std::string store_path(compat_reg_file f) { return store_dir() + "/" + file_name(f); }
std::string log_path(compat_reg_file f) { return store_path(f) + ".log"; }

std::string damage_text(const std::string& path, const compat_reg_parse_error& error) {
  return path + ":" + std::to_string(error.line) + ": " + error.reason;
}

std::string damage_at(const std::string& path, size_t line, const std::string& reason) {
  return damage_text(path, compat_reg_parse_error{line, reason});
}

// Reads the store file and its log whole.
DWORD load(compat_reg_file f, cached_file& c, const file_identity& id, const file_identity& log_id,
           std::string generation) {
  cached_file fresh;
  fresh.loaded = true;
  fresh.identity = id;
  fresh.log_identity = log_id;
  fresh.generation = std::move(generation);
  fresh.reported = std::move(c.reported);
  fresh.flushed = c.flushed;
  uint64_t hash = 0;
  if (id.exists) {
    std::string text;
    if (DWORD e = read_file(store_path(f), text)) return e;
    compat_reg_parse_error error;
    compat_reg_store_info info;
    if (!compat_reg_store_parse(text, fresh.tree, &error, &info)) {
      fresh.damage = damage_text(store_path(f), error);
    } else {
      fresh.store_generation = info.generation;
      fresh.older_form = info.form < 3;
      if (fresh.older_form) hash = compat_reg_text_hash(text);
    }
  }
  // A log continues the file of the generation its first line names. One that names an
  // earlier file was left by a process stopped between writing a new file and removing the
  // log: the file already holds its records. One that names a later file than there is does
  // not belong to this file. A log without a file continues nothing.
  if (id.exists && log_id.exists && fresh.damage.empty()) {
    std::string text;
    if (DWORD e = read_file(log_path(f), text)) return e;
    uint64_t base = 0;
    size_t end = 0;
    compat_reg_parse_error error;
    const int form = compat_reg_log_base(text, base, end, &error);
    bool continues = false;
    if (form < 0) {
      fresh.damage = damage_text(log_path(f), error);
    } else if (form == 1) {
      // The older log named its file by the hash of its text; a file of the current form was
      // written after it.
      continues = fresh.older_form && base == hash;
    } else if (form == 2 && base > fresh.store_generation) {
      fresh.damage = damage_at(log_path(f), 1,
                               "the log continues store generation " + std::to_string(base) + ", the file is of " +
                                   std::to_string(fresh.store_generation));
    } else if (form == 2) {
      continues = base == fresh.store_generation;
    }
    if (continues) {
      fresh.log_in_use = true;
      fresh.older_form = fresh.older_form || form == 1;
      fresh.log = {end, 1, 0, form};
      if (!compat_reg_log_replay(std::string_view(text).substr(end), fresh.tree, fresh.log, &error))
        fresh.damage = damage_text(log_path(f), error);
    }
  }
  if (!fresh.damage.empty()) fresh.tree = compat_reg_key{};
  c = std::move(fresh);
  if (!c.damage.empty()) report_damage(c);
  return load_status(c);
}

// Brings the cache of one file up to date with the disk; `lock_fd` is the lock file held
// (shared or exclusive), or -1. When nothing but appends to the log happened since the last
// read, only what they added is read.
DWORD sync(compat_reg_file f, int lock_fd) {
  cached_file& c = cache[static_cast<int>(f)];
  file_identity id, log_id;
  if (DWORD e = identify(store_path(f), id)) return e;
  if (DWORD e = identify(log_path(f), log_id)) return e;
  std::string generation = read_generation(lock_fd);
  if (c.loaded && c.identity == id && c.generation == generation) {
    if (c.log_identity == log_id) return load_status(c);
    if (c.damage.empty() && c.log_in_use && log_id.exists && log_id.dev == c.log_identity.dev &&
        log_id.ino == c.log_identity.ino && log_id.size >= c.log_identity.size) {
      std::string tail;
      if (DWORD e = read_file(log_path(f), tail, static_cast<off_t>(c.log.end))) return e;
      compat_reg_parse_error error;
      if (!compat_reg_log_replay(tail, c.tree, c.log, &error)) {
        c.damage = damage_text(log_path(f), error);
        c.tree = compat_reg_key{};
        report_damage(c);
      }
      c.log_identity = log_id;
      return load_status(c);
    }
  }
  return load(f, c, id, log_id, std::move(generation));
}

// --- writing ---

// The log grows until it holds this much more than the file; then the file is written again
// whole and the log removed, so that loading never reads much more than the tree's text.
constexpr size_t log_slack = 64 * 1024;

// Writes the tree as the store file of the next generation (temporary, rename) and removes the
// log, whose records it now holds. The file is flushed before the rename when `durable` or
// once RegFlushKey has made a file durable, so that a machine crash never leaves an unwritten
// file in place of a durable one. A failure leaves the cache to be read again.
DWORD compact(compat_reg_file f, cached_file& c, int lock_fd, bool durable) {
  // A log beside no file continues nothing; gone first, it cannot be taken for the new file's.
  if (!c.identity.exists && compat_fs_sys().unlink(log_path(f).c_str()) != 0 && errno != ENOENT) {
    c.loaded = false;
    return errno_to_error(errno);
  }
  const uint64_t generation = c.store_generation + 1;
  std::string text = compat_reg_store_serialize(c.tree, generation);
  if (DWORD e = replace_file(store_dir(), file_name(f), text, durable || c.flushed)) {
    c.loaded = false;
    return e;
  }
  // A log that cannot be removed names an earlier generation than this file's: it is ignored.
  compat_fs_sys().unlink(log_path(f).c_str());
  bump_generation(lock_fd, c);
  if (identify(store_path(f), c.identity) != ERROR_SUCCESS || identify(log_path(f), c.log_identity) != ERROR_SUCCESS)
    c.loaded = false;
  c.store_generation = generation;
  c.older_form = false;
  c.log_in_use = false;
  c.log = compat_reg_log_position{};
  return ERROR_SUCCESS;
}

// Appends one record to the log in one write, starting a log when none continues the file.
DWORD append(compat_reg_file f, cached_file& c, int lock_fd, const std::string& record) {
  std::string text;
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  if (!c.log_in_use) {
    text = compat_reg_log_header(c.store_generation);
    flags |= O_CREAT | O_TRUNC;
  }
  text += record;
  int fd = compat_fs_sys().open(log_path(f).c_str(), flags, 0600);
  if (fd < 0) return errno_to_error(errno);
  const off_t before = c.log_in_use ? static_cast<off_t>(c.log.end) : 0;
  DWORD e = ERROR_SUCCESS;
  // The tail an append left when its process died goes first, or the record would join it.
  if (c.log_in_use && c.log_identity.size != before && compat_fs_sys().ftruncate(fd, before) != 0) e = errno_to_error(errno);
  if (!e) e = write_all(fd, text);
  struct stat st;
  if (e) {
    if (compat_fs_sys().ftruncate(fd, before) != 0) c.loaded = false;
  } else if (compat_fs_sys().fstat(fd, &st) != 0) {
    c.loaded = false;
  } else {
    c.log_identity = identity_of(st);
  }
  compat_fs_sys().close(fd);
  if (e) return e;
  if (!c.log_in_use) {
    c.log_in_use = true;
    c.log = {text.size() - record.size(), 1, 0};
    bump_generation(lock_fd, c);
  }
  c.log.end += record.size();
  c.log.lines += static_cast<size_t>(std::count(record.begin(), record.end(), '\n'));
  ++c.log.records;
  return ERROR_SUCCESS;
}

DWORD change_locked(compat_reg_file f, int lock_fd,
                    const std::function<DWORD(const compat_reg_key& tree, compat_reg_change& change)>& plan) {
  cached_file& c = cache[static_cast<int>(f)];
  compat_reg_change change;
  if (DWORD e = plan(c.tree, change)) return e;
  if (change.what == compat_reg_change::kind::NONE) return ERROR_SUCCESS;
  // A new file, or one of an older form, is written whole at once.
  if (!c.identity.exists || c.older_form) {
    compat_reg_apply(c.tree, change);
    return compact(f, c, lock_fd, false);
  }
  if (DWORD e = append(f, c, lock_fd, compat_reg_log_record(change))) return e;
  compat_reg_apply(c.tree, change);
  // The change stands in the log whether or not the file can be written again now.
  if (c.log.end > static_cast<size_t>(c.identity.size) + log_slack) compact(f, c, lock_fd, false);
  return ERROR_SUCCESS;
}

}  // namespace

std::mutex& compat_reg_lock() {
  static std::mutex m;
  return m;
}

DWORD compat_reg_store_read(compat_reg_file f, const compat_reg_key** tree, timespec* modified) {
  int lock_fd = lock_for_reading(store_dir());
  DWORD e = sync(f, lock_fd);
  if (lock_fd >= 0) compat_fs_sys().close(lock_fd);
  if (e) return e;
  const cached_file& c = cache[static_cast<int>(f)];
  *tree = &c.tree;
  if (modified) {
    timespec t = c.identity.exists ? c.identity.mtime : timespec{};
    const timespec& l = c.log_identity.mtime;
    if (c.log_in_use && (l.tv_sec > t.tv_sec || (l.tv_sec == t.tv_sec && l.tv_nsec > t.tv_nsec))) t = l;
    *modified = t;
  }
  return ERROR_SUCCESS;
}

DWORD compat_reg_store_update(compat_reg_file f,
                              const std::function<DWORD(const compat_reg_key& tree, compat_reg_change& change)>& plan) {
  DWORD e = ERROR_SUCCESS;
  int lock_fd = lock_for_change(store_dir(), true, e);
  if (lock_fd < 0) return e;
  e = sync(f, lock_fd);
  if (!e) e = change_locked(f, lock_fd, plan);
  compat_fs_sys().close(lock_fd);  // releases the flock
  return e;
}

DWORD compat_reg_store_flush(compat_reg_file f) {
  std::string dir = store_dir();
  DWORD e = ERROR_SUCCESS;
  int lock_fd = lock_for_change(dir, false, e);
  if (lock_fd < 0) return e;  // no folder: nothing to flush
  cached_file& c = cache[static_cast<int>(f)];
  e = sync(f, lock_fd);
  // A folded file was flushed before its rename; any other (a damaged one is kept as it is)
  // is flushed as it is.
  const bool fold = !e && c.identity.exists && c.log_identity.exists;
  if (fold) e = compact(f, c, lock_fd, true);
  compat_fs_sys().close(lock_fd);
  if (e && e != ERROR_REGISTRY_CORRUPT) return e;
  if (!fold && (e = sync_path(store_path(f), O_RDONLY))) return e;
  if ((e = sync_path(dir, O_RDONLY | O_DIRECTORY))) return e;
  c.flushed = true;
  return ERROR_SUCCESS;
}

std::string compat_reg_store_damage(compat_reg_file f) {
  int lock_fd = lock_for_reading(store_dir());
  sync(f, lock_fd);
  if (lock_fd >= 0) compat_fs_sys().close(lock_fd);
  const cached_file& c = cache[static_cast<int>(f)];
  return c.loaded ? c.damage : std::string();
}

void compat_reg_store_forget() {
  for (auto& c : cache) c = cached_file{};
}

void compat_registry_set_store_dir(const char* dir) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  dir_override.set(dir ? std::optional<std::string>(dir) : std::nullopt);
  compat_reg_store_forget();
}

size_t compat_registry_files_flushed() {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  return files_flushed;
}

std::string compat_registry_store_dir() {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  return store_dir();
}
