// Each function picks a directory, then proposes names under it until one does not exist.
// A name counts as taken when it exists or when the check itself is refused, so a name that
// cannot be looked at is never handed out.
#include "compat/crt/tempnames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compat/crt/environ.h"
#include "compat/base/winerror.h"
#include "compat/crt/process.h"
#include "compat/crt/process_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"

namespace {

// The counter is shared by tmpnam and _tempnam. Being atomic, concurrent callers never draw the
// same number. It is pre-incremented, so the first name uses 1.
std::atomic<unsigned> name_counter{0};

bool taken(const std::string& linux_path) {
  struct stat st;
  // lstat counts a dangling link as taken. Any failure but ENOENT (EACCES, ENOTDIR, ...) counts as
  // taken too.
  return compat_fs_sys().lstat(linux_path.c_str(), &st) == 0 || errno != ENOENT;
}

bool is_directory(const std::string& linux_path) {
  struct stat st;
  return compat_fs_sys().stat(linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory of a resolved name, both forms without a trailing separator but at a root.
bool take_directory(const compat_path& p, std::string& linux_dir, std::string& windows_dir) {
  // The trailing separator is dropped except at a root: "/" stays as the Linux form and "C:\"
  // (three bytes) as the Windows form.
  if (p.kind != compat_path_kind::FILE || !is_directory(p.linux_path)) return false;
  linux_dir = p.linux_path;
  if (linux_dir.size() > 1 && linux_dir.back() == '/') linux_dir.pop_back();
  windows_dir = p.windows_path;
  if (windows_dir.size() > 3 && windows_dir.back() == '\\') windows_dir.pop_back();
  return true;
}

bool directory_from_env(const char* variable, std::string& linux_dir, std::string& windows_dir) {
  const char* value = crt::getenv(variable);
  if (value == nullptr || *value == '\0') return false;
  compat_path p;
  DWORD error = 0;
  // The path model's error code is not used. A name that does not resolve simply moves the search
  // on to the next source.
  return compat_resolve_env_name(value, p, error) && take_directory(p, linux_dir, windows_dir);
}

bool directory_from_linux(const char* dir, std::string& linux_dir, std::string& windows_dir) {
  // Only an absolute Linux path is tried. It is mapped to a Windows name and resolved back, so
  // both forms come from the path model.
  if (dir == nullptr || dir[0] != '/' || !is_directory(dir)) return false;
  DWORD error = 0;
  if (!compat_path_to_windows(dir, windows_dir, error)) return false;
  compat_path p;
  return compat_path_resolve(windows_dir.c_str(), 0, p, error) &&
         take_directory(p, linux_dir, windows_dir);
}

std::string join(const std::string& dir, char separator, const std::string& leaf) {
  // This avoids a doubled separator when the directory is a root such as "C:\".
  return dir.back() == separator ? dir + leaf : dir + separator + leaf;
}

// Digits come out most significant first: 1000 = 31*32 + 8 gives "v8", and 0 gives "0".
std::string base32(unsigned long value) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 32]);
    value /= 32;
  } while (value != 0);
  return text;
}

char* fail_null(int error) {
  errno = error;
  return nullptr;
}

}  // namespace

bool compat_temp_directory(std::string& linux_dir, std::string& windows_dir) {
  if (directory_from_env("TMP", linux_dir, windows_dir) ||
      directory_from_env("TEMP", linux_dir, windows_dir) ||
      directory_from_linux(::getenv("TMPDIR"), linux_dir, windows_dir) ||
      directory_from_linux("/tmp", linux_dir, windows_dir))
    return true;
  errno = ENOENT;
  return false;
}

namespace crt {

char* tmpnam(char* buffer) {
  thread_local char own_buffer[CRT_L_TMPNAM];
  std::string linux_dir, windows_dir;
  if (!compat_temp_directory(linux_dir, windows_dir)) return nullptr;
  // The id is computed once per call. With pid 1000 and counter 3, the leaf is "sv8.3".
  const std::string id = base32(static_cast<unsigned long>(getpid()));
  for (int tries = 0; tries < CRT_TMP_MAX; ++tries) {
    std::string leaf = "s" + id + "." + base32(++name_counter);
    if (taken(join(linux_dir, '/', leaf))) continue;
    std::string name = join(windows_dir, '\\', leaf);
    // The length is checked against the Windows name, which must leave room for the terminator. A
    // name that is too long fails at once instead of trying the next number.
    if (name.size() >= static_cast<size_t>(CRT_L_TMPNAM)) return fail_null(ERANGE);
    char* out = buffer ? buffer : own_buffer;
    memcpy(out, name.c_str(), name.size() + 1);
    return out;
  }
  return fail_null(EEXIST);
}

char* _tempnam(const char* dir, const char* prefix) {
  std::string linux_dir, windows_dir;
  bool found = directory_from_env("TMP", linux_dir, windows_dir);
  if (!found && dir != nullptr && *dir != '\0') {
    compat_path p;
    DWORD error = 0;
    found = compat_path_resolve(dir, 0, p, error) && take_directory(p, linux_dir, windows_dir);
  }
  if (!found && !compat_temp_directory(linux_dir, windows_dir)) return nullptr;
  const std::string stem = prefix ? prefix : "";
  for (int tries = 0; tries < CRT_TMP_MAX; ++tries) {
    // For example "C:\tmp", prefix "pre" and counter 12 give "C:\tmp\pre12".
    std::string name = join(windows_dir, '\\', stem + std::to_string(++name_counter));
    compat_path p;
    DWORD error = 0;
    // A candidate the path model cannot resolve ends the search, with its Windows error turned
    // into an errno.
    if (!compat_path_resolve(name.c_str(), 0, p, error))
      return fail_null(compat_runtime_errno_from_windows(error));
    if (taken(p.linux_path)) continue;
    // The result is allocated with malloc so the caller can release it with free.
    char* result = static_cast<char*>(malloc(name.size() + 1));
    if (result == nullptr) return fail_null(ENOMEM);
    memcpy(result, name.c_str(), name.size() + 1);
    return result;
  }
  return fail_null(EEXIST);
}

char* _mktemp(char* name_template) {
  constexpr size_t PATTERN = 6;
  size_t length = name_template ? strlen(name_template) : 0;
  // This needs at least six bytes, all of the last six being 'X'. A null template has length 0 and
  // fails here.
  if (length < PATTERN || strspn(name_template + length - PATTERN, "X") != PATTERN)
    return fail_null(EINVAL);
  unsigned id = static_cast<unsigned>(getpid());
  char* letter = name_template + length - PATTERN;
  // The last five X are filled from the right with the pid's lowest digits, zero-padded: pid 42
  // gives "00042", and pid 987654 gives "87654".
  for (char* digit = name_template + length - 1; digit > letter; --digit) {
    *digit = static_cast<char>('0' + id % 10);
    id /= 10;
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    *letter = c;
    compat_path p;
    DWORD error = 0;
    // A name the model refuses cannot exist, so it is free, as the runtime's _access says.
    if (!compat_path_resolve(name_template, 0, p, error) || p.kind != compat_path_kind::FILE ||
        !taken(p.linux_path))
      return name_template;
  }
  // At this point the template holds the name with 'z'.
  return fail_null(EEXIST);
}

}  // namespace crt
