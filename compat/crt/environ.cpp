// Every name comparison here folds ASCII case, the way the Windows environment block does for
// the names programs use. A mutex keeps a lookup from reading an entry that a concurrent
// _putenv is replacing.
#include "compat/crt/environ.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "compat/text/ascii_internal.h"

extern char** environ;

namespace crt {
namespace {

std::mutex env_lock;

// The entry "NAME=value" whose name equals `name` (length `len`, at least 1) without case, or
// null. The first letters are compared here: most entries differ there already.
char* find_entry(const char* name, size_t len) {
  if (environ == nullptr) return nullptr;
  const char first = compat_ascii_upper(name[0]);
  for (char** e = environ; *e; ++e)
    if (compat_ascii_upper(**e) == first && compat_equal_no_case_n(*e, name, len) && (*e)[len] == '=') return *e;
  return nullptr;
}

}  // namespace

char* getenv(const char* name) {
  if (name == nullptr || *name == '\0' || strchr(name, '=') != nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(env_lock);
  char* entry = find_entry(name, strlen(name));
  return entry ? entry + strlen(name) + 1 : nullptr;
}

int _putenv(const char* text) {
  const char* eq = text ? strchr(text, '=') : nullptr;
  if (eq == nullptr || eq == text) {
    errno = EINVAL;
    return -1;
  }
  std::string name(text, static_cast<size_t>(eq - text));
  std::lock_guard<std::mutex> guard(env_lock);
  // Remove every spelling of the name, then set it under the caller's spelling.
  while (char* entry = find_entry(name.data(), name.size())) {
    std::string existing(entry, name.size());
    if (unsetenv(existing.c_str()) != 0) {
      errno = EINVAL;
      return -1;
    }
  }
  if (eq[1] == '\0') return 0;
  if (setenv(name.c_str(), eq + 1, 1) != 0) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

}  // namespace crt
