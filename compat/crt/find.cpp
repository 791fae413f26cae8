// _findfirst, _findnext and _findclose. A search reads its directory once, at _findfirst,
// keeps the matching names in the order NTFS would list them, and describes each name when
// it is handed out, so that a file removed in between is skipped rather than reported stale.
// Open searches live in one table behind a mutex, keyed by the handle given to the caller.
#include <dirent.h>
#include <errno.h>
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/crt/files.h"
#include "compat/crt/files_internal.h"
#include "compat/crt/find_internal.h"
#include "compat/text/utf16.h"

namespace crt {

using namespace files_impl;

namespace {

// One UTF-16 unit in upper case: the simple mappings of Latin, Greek and Cyrillic letters,
// the part of the file system's case table that names use in practice.
char16_t upcase(char16_t u) {
  if (u < 0x80) return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 0x20) : u;
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) ||
      (u >= 0x430 && u <= 0x44F) || (u >= 0xFF41 && u <= 0xFF5A))
    return static_cast<char16_t>(u - 0x20);
  if (u == 0xFF) return 0x178;
  if (u >= 0x450 && u <= 0x45F) return static_cast<char16_t>(u - 0x50);
  // Latin Extended-A pairs: upper case at the even code point, but for 0x139..0x148 and
  // 0x179..0x17E, where it sits at the odd one.
  if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
    return (u & 1) != 0 ? static_cast<char16_t>(u - 1) : u;
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E))
    return (u & 1) == 0 ? static_cast<char16_t>(u - 1) : u;
  switch (u) {
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    default: return u;
  }
}

// The pattern after FindFirstFile's rewriting: '?' is DOS_QM; '*' before a '.' is DOS_STAR;
// '.' before '?', '*' or the end is DOS_DOT.
enum class token_kind { LITERAL, STAR, DOS_STAR, DOS_QM, DOS_DOT };
struct token {
  token_kind kind;
  char16_t unit;
};

std::vector<token> compile_pattern(const std::u16string& pattern) {
  std::vector<token> out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == u'?') {
      out.push_back({token_kind::DOS_QM, 0});
    } else if (c == u'*') {
      out.push_back({next == u'.' ? token_kind::DOS_STAR : token_kind::STAR, 0});
    } else if (c == u'.' && (next == 0 || next == u'?' || next == u'*')) {
      out.push_back({token_kind::DOS_DOT, 0});
    } else {
      out.push_back({token_kind::LITERAL, upcase(c)});
    }
  }
  return out;
}

// FsRtlIsNameInExpression's rules over the compiled pattern, memoised on (token, unit).
class matcher {
 public:
  matcher(const std::vector<token>& pattern, const std::u16string& name)
      : p_(pattern), name_(name), memo_((p_.size() + 1) * (name_.size() + 1), UNKNOWN) {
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
      case token_kind::LITERAL:
        return j < n && upcase(name_[j]) == p_[i].unit && match(i + 1, j + 1);
      case token_kind::STAR:
        return match(i + 1, j) || (j < n && match(i, j + 1));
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
  const std::u16string& name_;
  std::vector<char> memo_;
  size_t last_dot_;
};

struct entry {
  std::string name;       // UTF-8
  std::u16string folded;  // upper case, for the order
};

struct search {
  std::string dir;  // Linux directory, with a trailing '/'
  std::vector<entry> entries;
  size_t next = 0;
};

std::mutex table_lock;
std::map<intptr_t, std::unique_ptr<search>> table;
intptr_t last_handle = 0x100;

intptr_t insert(std::unique_ptr<search> s) {
  std::lock_guard<std::mutex> guard(table_lock);
  last_handle += 4;
  table.emplace(last_handle, std::move(s));
  return last_handle;
}

bool resolve_pattern(const char* pattern, compat_path& p, DWORD& code) {
  return compat_path_resolve(pattern, COMPAT_PATH_PATTERN, p, code);
}
bool resolve_pattern(const char16_t* pattern, compat_path& p, DWORD& code) {
  return compat_path_resolve_w(pattern, COMPAT_PATH_PATTERN, p, code);
}

// The runtime's _findfirst switch, narrower than its general table: only "not found" codes
// give ENOENT, every other failure EINVAL.
int find_errno(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EINVAL;
  }
}

// True when the Windows name `windows_dir\name` reaches exactly `linux_dir + name`: a Linux
// name the path model would refuse or read differently is not a Windows name.
bool addressable(const std::string& windows_dir, const std::string& linux_dir,
                 const std::string& name) {
  compat_path p;
  DWORD code;
  return compat_path_resolve((windows_dir + "\\" + name).c_str(), 0, p, code) &&
         p.kind == compat_path_kind::FILE && p.linux_path == linux_dir + name;
}

// Reads the directory and keeps the names the pattern matches; false with errno.
bool collect(const compat_path& p, search& s) {
  const std::string& path = p.linux_path;
  if (path.empty() || path.back() == '/' || is_root_name(p.windows_path)) {
    errno = ENOENT;  // a name that ends in a separator, or a root, matches nothing
    return false;
  }
  const size_t slash = path.rfind('/');
  s.dir = path.substr(0, slash + 1);
  const std::string windows_dir = p.windows_path.substr(0, p.windows_path.rfind('\\'));
  std::u16string pattern16;
  const std::string pattern = path.substr(slash + 1);
  if (!compat_utf8_to_utf16(pattern.data(), pattern.size(), pattern16)) {
    errno = EINVAL;
    return false;
  }
  const std::vector<token> tokens = compile_pattern(pattern16);

  DIR* dir = opendir(s.dir.c_str());
  if (dir == nullptr) {
    errno = errno == ENOENT || errno == ENOTDIR ? ENOENT : EINVAL;
    return false;
  }
  std::vector<std::string> names;
  if (!is_root_name(windows_dir)) {
    names.push_back(".");
    names.push_back("..");
  }
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);

  for (const std::string& name : names) {
    entry e;
    e.name = name;
    std::u16string name16;
    if (!compat_utf8_to_utf16(name.data(), name.size(), name16)) continue;
    if (!matcher(tokens, name16).run()) continue;
    const bool dots = name == "." || name == "..";
    if (!dots && !addressable(windows_dir, s.dir, name)) continue;
    e.folded.reserve(name16.size());
    for (char16_t u : name16) e.folded.push_back(upcase(u));
    s.entries.push_back(std::move(e));
  }
  // "." and ".." come first, whatever the names around them.
  const auto rank = [](const entry& e) { return e.name == "." ? 0 : e.name == ".." ? 1 : 2; };
  std::sort(s.entries.begin(), s.entries.end(), [&rank](const entry& a, const entry& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  return true;
}

template <class Field>
Field time_field(int64_t t) {
  if (t < std::numeric_limits<Field>::min() || t > std::numeric_limits<Field>::max()) return -1;
  return static_cast<Field>(t);
}

void copy_name(const std::string& name, char (&out)[260]) {
  const size_t n = std::min<size_t>(name.size(), 259);
  name.copy(out, n);
  out[n] = 0;
}
void copy_name(const std::string& name, char16_t (&out)[260]) {
  std::u16string wide;
  compat_utf8_to_utf16(name.data(), name.size(), wide);  // checked when collected
  const size_t n = std::min<size_t>(wide.size(), 259);
  wide.copy(out, n);
  out[n] = 0;
}

// Hands out the next entry that still exists. 0, or -1 with errno (ENOENT at the end,
// EOVERFLOW when the entry's size does not fit the record; that entry is then passed).
template <class Record>
int next_entry(search& s, Record* found) {
  while (s.next < s.entries.size()) {
    const entry& e = s.entries[s.next++];
    const std::string path = s.dir + e.name;
    file_info info;
    if (!query_file(path, true, info) && !query_file(path, false, info)) continue;
    using size_type = decltype(Record::size);
    if (info.size > static_cast<int64_t>(std::numeric_limits<size_type>::max())) {
      errno = EOVERFLOW;
      return -1;
    }
    using time_type = decltype(Record::time_write);
    Record r{};
    r.attrib = info.attrib;
    if (is_hidden_name(e.name)) r.attrib |= _A_HIDDEN;
    r.time_create = time_field<time_type>(info.time_create);
    r.time_access = time_field<time_type>(info.time_access);
    r.time_write = time_field<time_type>(info.time_write);
    r.size = static_cast<size_type>(info.size);
    copy_name(e.name, r.name);
    *found = r;
    return 0;
  }
  errno = ENOENT;
  return -1;
}

template <class C, class Record>
intptr_t findfirst(const C* pattern, Record* found) {
  if (pattern == nullptr || found == nullptr) return fail(EINVAL);
  compat_path p;
  DWORD code;
  if (!resolve_pattern(pattern, p, code)) return fail(find_errno(code));
  if (p.kind != compat_path_kind::FILE) return fail(EINVAL);
  auto s = std::make_unique<search>();
  if (!collect(p, *s)) return -1;
  if (next_entry(*s, found) != 0) return -1;
  return insert(std::move(s));
}

template <class Record>
int findnext(intptr_t handle, Record* found) {
  if (found == nullptr) return fail(EINVAL);
  std::lock_guard<std::mutex> guard(table_lock);
  const auto it = table.find(handle);
  if (it == table.end()) return fail(EINVAL);
  return next_entry(*it->second, found);
}

}  // namespace

intptr_t _findfirst32(const char* pattern, _finddata32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst32i64(const char* pattern, _finddata32i64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _findfirst64(const char* pattern, __finddata64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst32(const char16_t* pattern, _wfinddata32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst32i64(const char16_t* pattern, _wfinddata32i64_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst64i32(const char16_t* pattern, _wfinddata64i32_t* found) {
  return findfirst(pattern, found);
}
intptr_t _wfindfirst64(const char16_t* pattern, _wfinddata64_t* found) {
  return findfirst(pattern, found);
}

int _findnext32(intptr_t handle, _finddata32_t* found) { return findnext(handle, found); }
int _findnext32i64(intptr_t handle, _finddata32i64_t* found) { return findnext(handle, found); }
int _findnext64i32(intptr_t handle, _finddata64i32_t* found) { return findnext(handle, found); }
int _findnext64(intptr_t handle, __finddata64_t* found) { return findnext(handle, found); }
int _wfindnext32(intptr_t handle, _wfinddata32_t* found) { return findnext(handle, found); }
int _wfindnext32i64(intptr_t handle, _wfinddata32i64_t* found) {
  return findnext(handle, found);
}
int _wfindnext64i32(intptr_t handle, _wfinddata64i32_t* found) {
  return findnext(handle, found);
}
int _wfindnext64(intptr_t handle, _wfinddata64_t* found) { return findnext(handle, found); }

bool find_internal::name_matches(const std::u16string& pattern, const std::u16string& name) {
  return matcher(compile_pattern(pattern), name).run();
}

int _findclose(intptr_t handle) {
  std::lock_guard<std::mutex> guard(table_lock);
  if (table.erase(handle) == 0) return fail(EINVAL);
  return 0;
}

}  // namespace crt
