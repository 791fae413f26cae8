// The listing engine: one read of a directory at the start of a search, the names the pattern
// matches kept in the order NTFS lists them, and FsRtlIsNameInExpression's wildcard rules
// without case. The caller describes each name when it hands it out.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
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

// FsRtlIsNameInExpression's rules over the compiled pattern and the name in upper case,
// memoised on (token, unit).
class matcher {
 public:
  matcher(const std::vector<token>& pattern, const std::u16string& name)
      : p_(pattern), name_(compat_name_upcase(name)), memo_((p_.size() + 1) * (name_.size() + 1), UNKNOWN) {
    last_dot_ = name_.rfind(u'.');
  }
  bool run() { return match(0, 0); }

 private:
  enum : char { UNKNOWN, NO, YES };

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
  const std::u16string name_;
  std::vector<char> memo_;
  size_t last_dot_;
};

// True when the Windows name `windows_dir\name` reaches exactly `linux_dir + name`: a Linux
// name the path model would refuse or read differently is not a Windows name.
bool addressable(const std::string& windows_dir, const std::string& linux_dir, const std::string& name) {
  compat_path p;
  DWORD code;
  return compat_path_resolve((windows_dir + "\\" + name).c_str(), 0, p, code) &&
         p.kind == compat_path_kind::FILE && p.linux_path == linux_dir + name;
}

struct entry {
  std::string name;
  std::u16string upper;
};

// Every name in the open directory `dir` but "." and "..".
bool read_names(int dir, std::vector<std::string>& names) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = compat_fs_sys().getdents64(dir, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      const std::string_view name = d->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += d->d_reclen;
    }
  }
}

}  // namespace

compat_fs_listing::~compat_fs_listing() {
  if (dir_fd >= 0) compat_fs_sys().close(dir_fd);
}

bool compat_fs_name_matches(const std::u16string& pattern, const std::u16string& name) {
  return matcher(compile_pattern(pattern), name).run();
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
  if (out.dir_fd >= 0) sys.close(out.dir_fd);
  out.dir_fd = sys.open(out.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (out.dir_fd < 0) {
    errno = errno == ENOENT || errno == ENOTDIR ? ENOENT : EINVAL;
    return false;
  }
  std::vector<std::string> names;
  if (!read_names(out.dir_fd, names)) {
    errno = EINVAL;
    return false;
  }

  std::vector<entry> entries;
  for (const std::string& name : names) {
    std::u16string name16;
    if (!compat_fs_windows_can_hold(name) || !compat_utf8_to_utf16(name.data(), name.size(), name16)) continue;
    if (!matcher(tokens, name16).run() || !addressable(windows_dir, out.dir, name)) continue;
    entries.push_back({name, compat_name_upcase(name16)});
  }
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
  });
  // "." and ".." come first, whatever the names around them, but at a root, which has neither.
  if (!compat_fs_is_root_name(windows_dir))
    for (const char* dots : {".", ".."})
      if (matcher(tokens, dots[1] ? u".." : u".").run()) out.names.push_back(dots);
  for (entry& e : entries) out.names.push_back(std::move(e.name));
  return true;
}
