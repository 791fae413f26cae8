// The listing engine: one read of a directory at the start of a search, the names the pattern
// matches kept in the order NTFS lists them, and FsRtlIsNameInExpression's wildcard rules
// without case. The caller describes each name when it hands it out.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/text/name_upcase.h"
#include "compat/text/utf16.h"

namespace {

// The pattern after FindFirstFile's rewriting: '?' is DOS_QM; '*' before a '.' is DOS_STAR;
// '.' before '?', '*' or the end is DOS_DOT.
enum class token_kind { LITERAL, STAR, DOS_STAR, DOS_QM, DOS_DOT };
struct token {
  token_kind kind;
  char16_t unit;
};

std::vector<token> compile_pattern(const std::u16string& pattern) {
  const std::u16string upper = compat_name_upcase(pattern);
  std::vector<token> out;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char16_t c = upper[i];
    const char16_t next = i + 1 < upper.size() ? upper[i + 1] : 0;
    if (c == u'?') {
      out.push_back({token_kind::DOS_QM, 0});
    } else if (c == u'*') {
      out.push_back({next == u'.' ? token_kind::DOS_STAR : token_kind::STAR, 0});
    } else if (c == u'.' && (next == 0 || next == u'?' || next == u'*')) {
      out.push_back({token_kind::DOS_DOT, 0});
    } else {
      out.push_back({token_kind::LITERAL, c});
    }
  }
  return out;
}

// FsRtlIsNameInExpression's rules over the compiled pattern, for names in upper case,
// memoised on (token, unit). "*" and "*.*" match every name without asking.
class matcher {
 public:
  explicit matcher(const std::vector<token>& pattern) : p_(pattern), everything_(matches_everything(pattern)) {}

  bool operator()(std::u16string_view upper_name) {
    if (everything_) return true;
    name_ = upper_name;
    memo_.assign((p_.size() + 1) * (name_.size() + 1), UNKNOWN);
    last_dot_ = name_.rfind(u'.');
    return match(0, 0);
  }

 private:
  enum : char { UNKNOWN, NO, YES };

  // Stars alone; or "*.*": a run without the last dot, that dot or the end, then anything.
  static bool matches_everything(const std::vector<token>& p) {
    if (std::all_of(p.begin(), p.end(), [](const token& t) { return t.kind == token_kind::STAR; })) return true;
    return p.size() == 3 && p[0].kind == token_kind::DOS_STAR && p[1].kind == token_kind::DOS_DOT &&
           p[2].kind == token_kind::STAR;
  }

  bool match(size_t i, size_t j) {
    char& seen = memo_[i * (name_.size() + 1) + j];
    if (seen == UNKNOWN) seen = step(i, j) ? YES : NO;
    return seen == YES;
  }

  bool step(size_t i, size_t j) {
    const size_t n = name_.size();
    if (i == p_.size()) return j == n;
    switch (p_[i].kind) {
      case token_kind::LITERAL: return j < n && name_[j] == p_[i].unit && match(i + 1, j + 1);
      case token_kind::STAR: return match(i + 1, j) || (j < n && match(i, j + 1));
      case token_kind::DOS_STAR:
        // Any run of units that does not take the name's last dot.
        return match(i + 1, j) || (j < n && j != last_dot_ && match(i, j + 1));
      case token_kind::DOS_QM: {
        if (j < n && name_[j] != u'.') return match(i + 1, j + 1);
        // At a dot or the end, the whole run of '?' matches nothing.
        size_t k = i;
        while (k < p_.size() && p_[k].kind == token_kind::DOS_QM) ++k;
        return match(k, j);
      }
      case token_kind::DOS_DOT:
        if (j == n) return match(i + 1, j);
        return name_[j] == u'.' && match(i + 1, j + 1);
    }
    return false;
  }

  const std::vector<token>& p_;
  const bool everything_;
  std::u16string_view name_;
  std::vector<char> memo_;
  size_t last_dot_ = 0;
};

// A name kept: where its upper case sits in the buffer of keys, which name it is, and the
// abbreviated key the sort compares first.
struct entry {
  uint64_t abbreviated;
  size_t key_at;
  uint32_t key_size;
  uint32_t name;
};

// Sorts by upper case, then by the name itself. Names in a folder often share a beginning
// ("IMG_0", "entry-0"), so each key is abbreviated to the four units after the beginning all
// keys share, packed so that integer order is their order (a short key is padded with zeros,
// which no name holds, so it comes before the longer keys it begins); the keys and names
// themselves are compared only where the abbreviations tie.
void sort_entries(std::vector<entry>& entries, std::u16string_view keys, const std::vector<std::string>& names) {
  if (entries.empty()) return;
  const auto key_of = [&](const entry& e) { return keys.substr(e.key_at, e.key_size); };
  const std::u16string_view first = key_of(entries[0]);
  size_t shared = first.size();
  for (const entry& e : entries) {
    const std::u16string_view key = key_of(e);
    const size_t n = std::min(shared, key.size());
    size_t i = 0;
    while (i < n && key[i] == first[i]) ++i;
    shared = i;
  }
  for (entry& e : entries) {
    const std::u16string_view key = key_of(e);
    e.abbreviated = 0;
    for (size_t i = shared; i < shared + 4; ++i) e.abbreviated = e.abbreviated << 16 | (i < key.size() ? key[i] : 0);
  }
  std::sort(entries.begin(), entries.end(), [&](const entry& a, const entry& b) {
    if (a.abbreviated != b.abbreviated) return a.abbreviated < b.abbreviated;
    const int order = key_of(a).compare(key_of(b));
    return order != 0 ? order < 0 : names[a.name] < names[b.name];
  });
}

// Every name in the open directory `dir` but "." and "..". A read that fails ends the names,
// as the end of the directory does.
void read_names(int dir, std::vector<std::string>& names) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = compat_fs_sys().getdents64(dir, buffer.data(), buffer.size());
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      const std::string_view name = d->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += d->d_reclen;
    }
  }
}

}  // namespace

void compat_fs_listing::close_dir() {
  if (dir_fd >= 0) compat_fs_sys().close(dir_fd);
  dir_fd = -1;
}

bool compat_fs_name_matches(const std::u16string& pattern, const std::u16string& name) {
  const std::vector<token> tokens = compile_pattern(pattern);
  return matcher(tokens)(compat_name_upcase(name));
}

bool compat_fs_list(const compat_path& p, compat_fs_listing& out) {
  const std::string& path = p.linux_path;
  if (path.empty() || path.back() == '/' || compat_fs_is_root_name(p.windows_path)) {
    errno = ENOENT;  // a name that ends in a separator, or a root, matches nothing
    return false;
  }
  const size_t slash = path.rfind('/');
  out.dir = path.substr(0, slash + 1);
  out.names.clear();
  const std::string windows_dir = p.windows_path.substr(0, p.windows_path.rfind('\\'));
  std::u16string pattern16;
  const std::string pattern = path.substr(slash + 1);
  if (!compat_utf8_to_utf16(pattern.data(), pattern.size(), pattern16)) {
    errno = EINVAL;
    return false;
  }
  const std::vector<token> tokens = compile_pattern(pattern16);

  const compat_fs_syscalls& sys = compat_fs_sys();
  out.close_dir();
  out.dir_fd = sys.open(out.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (out.dir_fd < 0) {
    errno = errno == ENOENT || errno == ENOTDIR ? ENOENT : errno == EACCES || errno == EPERM ? EACCES : EINVAL;
    return false;
  }
  std::vector<std::string> names;
  read_names(out.dir_fd, names);

  // The names kept and their keys, each upper case computed once into one buffer.
  std::vector<entry> entries;
  std::u16string keys;
  compat_path_children children;
  if (compat_path_children_of(windows_dir, children) && children.linux_dir == out.dir) {
    entries.reserve(names.size());
    matcher matches(tokens);
    std::u16string name16;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (!compat_fs_windows_can_hold(name, name16)) continue;
      const size_t at = keys.size();
      compat_name_upcase_append(name16, keys);
      if (!matches(std::u16string_view(keys).substr(at)) || !compat_path_child_reaches(children, name)) {
        keys.resize(at);
        continue;
      }
      entries.push_back({0, at, static_cast<uint32_t>(keys.size() - at), static_cast<uint32_t>(i)});
    }
  }
  sort_entries(entries, keys, names);
  // "." and ".." come first, whatever the names around them, but at a root, which has neither.
  out.names.reserve(entries.size() + 2);
  if (!compat_fs_is_root_name(windows_dir)) {
    matcher matches(tokens);
    for (const char* dots : {".", ".."})
      if (matches(dots[1] ? u".." : u".")) out.names.push_back(dots);
  }
  for (const entry& e : entries) out.names.push_back(std::move(names[e.name]));
  return true;
}
