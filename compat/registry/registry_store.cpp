// The file-backed store of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT: reading, writing and the
// cache of what was last read, in the file format that registry.h records.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cstring>
#include <optional>

#include "compat/registry/registry.h"
#include "compat/registry/registry_internal.h"
#include "compat/text/utf16.h"

namespace {

constexpr const char* header_line = "morvik-registry 1";
constexpr const char* end_line = "end";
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
  compat_reg_key tree;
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

// Upper-cased code point at s[i], advancing i; names are valid UTF-16 here.
UChar32 next_upper(const std::u16string& s, size_t& i) {
  UChar32 c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  return u_toupper(c);
}

// --- text form ---

void put_escaped(std::string& out, const std::u16string& name) {
  std::string utf8;
  compat_utf16_to_utf8(name.data(), name.size(), utf8);
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool get_escaped(const std::string& text, std::u16string& name) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      utf8 += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    utf8 += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return compat_utf8_to_utf16(utf8.data(), utf8.size(), name);
}

void put_key(std::string& out, const compat_reg_key& key, const std::string& path) {
  out += "k " + path + "\n";
  static const char hex[] = "0123456789abcdef";
  for (const auto& v : key.values) {
    out += "v " + std::to_string(v.type) + " ";
    for (unsigned char c : v.data) {
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    out += ' ';
    put_escaped(out, v.name);
    out += '\n';
  }
  for (const auto& sub : key.subkeys) {
    std::string child = path;
    if (!child.empty()) child += '\\';
    put_escaped(child, sub.name);
    put_key(out, sub, child);
  }
}

std::string serialize(const compat_reg_key& root) {
  std::string out = std::string(header_line) + "\n";
  put_key(out, root, "");
  out += std::string(end_line) + "\n";
  return out;
}

bool parse_value(const std::string& line, compat_reg_value& v) {
  // "v TYPE HEX NAME"
  size_t type_end = line.find(' ', 2);
  if (type_end == std::string::npos || type_end == 2) return false;
  size_t hex_end = line.find(' ', type_end + 1);
  if (hex_end == std::string::npos) return false;
  unsigned long long type = 0;
  for (size_t i = 2; i < type_end; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    type = type * 10 + static_cast<unsigned>(line[i] - '0');
    if (type > 0xFFFFFFFFull) return false;
  }
  v.type = static_cast<DWORD>(type);
  size_t hex_len = hex_end - type_end - 1;
  if (hex_len % 2) return false;
  v.data.clear();
  for (size_t i = type_end + 1; i < hex_end; i += 2) {
    int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    v.data += static_cast<char>(hi << 4 | lo);
  }
  return get_escaped(line.substr(hex_end + 1), v.name);
}

bool parse(const std::string& text, compat_reg_key& root) {
  root = compat_reg_key{};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return false;  // every line, the last too, ends in LF
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.size() < 2 || lines.front() != header_line || lines.back() != end_line) return false;
  compat_reg_key* current = nullptr;
  for (size_t n = 1; n + 1 < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.compare(0, 2, "k ") == 0) {
      current = &root;
      std::string path = line.substr(2);
      if (path.empty()) continue;
      size_t pos = 0;
      while (true) {
        size_t sep = path.find('\\', pos);
        std::u16string name;
        if (!get_escaped(path.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos), name) ||
            name.empty())
          return false;
        compat_reg_key* sub = compat_reg_find_subkey(*current, name);
        current = sub ? sub : &compat_reg_add_subkey(*current, name);
        if (sep == std::string::npos) break;
        pos = sep + 1;
      }
    } else if (line.compare(0, 2, "v ") == 0 && current) {
      compat_reg_value v;
      if (!parse_value(line, v)) return false;
      current->values.push_back(std::move(v));
    } else {
      return false;
    }
  }
  return true;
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

// Brings the cache of one file up to date with the disk. The identity alone can miss a write
// of another process (an inode number reused within the clock's tick), so a change, which
// holds the lock, always reads the file.
DWORD refresh(compat_reg_file f, bool force) {
  cached_file& c = cache[static_cast<int>(f)];
  std::string path = store_dir() + "/" + file_name(f);
  file_identity id;
  if (DWORD e = identify(path, id)) return e;
  if (!force && c.loaded && c.identity == id) return ERROR_SUCCESS;
  compat_reg_key tree;
  if (id.exists) {
    std::string text;
    if (DWORD e = read_file(path, text)) return e;
    if (!parse(text, tree)) return ERROR_REGISTRY_CORRUPT;
  }
  c.tree = std::move(tree);
  c.identity = id;
  c.loaded = true;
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

// Temporary file, flush, rename, flush of the folder.
DWORD replace_file(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno_to_error(errno);
  DWORD e = write_all(fd, text);
  if (!e && fsync(fd) != 0) e = errno_to_error(errno);
  if (close(fd) != 0 && !e) e = errno_to_error(errno);
  if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = errno_to_error(errno);
  if (e) {
    unlink(tmp.c_str());
    return e;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::mutex& compat_reg_lock() {
  static std::mutex m;
  return m;
}

int compat_reg_name_compare(const std::u16string& a, const std::u16string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 x = next_upper(a, i), y = next_upper(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool compat_reg_name_equal(const std::u16string& a, const std::u16string& b) {
  return compat_reg_name_compare(a, b) == 0;
}

compat_reg_key* compat_reg_find_subkey(compat_reg_key& key, const std::u16string& name) {
  for (auto& sub : key.subkeys)
    if (compat_reg_name_equal(sub.name, name)) return &sub;
  return nullptr;
}

compat_reg_key& compat_reg_add_subkey(compat_reg_key& key, const std::u16string& name) {
  auto pos = key.subkeys.begin();
  while (pos != key.subkeys.end() && compat_reg_name_compare(pos->name, name) < 0) ++pos;
  compat_reg_key sub;
  sub.name = name;
  return *key.subkeys.insert(pos, std::move(sub));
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
  if (DWORD e = make_dirs(dir)) return e;
  std::string lock_path = dir + "/" + lock_name;
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
    cached_file& c = cache[static_cast<int>(f)];
    compat_reg_key tree = c.tree;
    bool changed = false;
    e = change(tree, changed);
    if (!e && changed) {
      e = replace_file(dir, file_name(f), serialize(tree));
      if (!e) {
        // Cache what was written under the identity it now has.
        file_identity id;
        if (identify(dir + "/" + file_name(f), id) == ERROR_SUCCESS && id.exists) {
          c.tree = std::move(tree);
          c.identity = id;
        } else {
          c.loaded = false;
        }
      }
    }
  }
  close(lock_fd);  // releases the flock
  return e;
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

bool compat_reg_store_parse(const std::string& text, compat_reg_key& root) { return parse(text, root); }

std::string compat_reg_store_serialize(const compat_reg_key& root) { return serialize(root); }
