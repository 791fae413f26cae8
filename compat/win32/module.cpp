// The module table: records that live as long as the process (so handles never dangle),
// each with its copied export table, behind one mutex.
#include "compat/win32/module.h"
#include "compat/win32/module_internal.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/text/utf16.h"
#include "compat/base/winerror.h"

namespace {

// `loaded` goes false on unregister while the record stays. `own` marks the program's record, and
// `exports` holds copied name/function pairs searched in order.
struct module_record {
  std::string name;  // normalised
  bool loaded = false;
  bool own = false;
  std::vector<std::pair<std::string, FARPROC>> exports;
};

// Only ASCII letters are lowered; the bytes of non-ASCII UTF-8 pass unchanged, so such names
// compare with case.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The last component, lower-cased, with ".dll" for a name without an extension.
std::string normalise(const std::string& name) {
  // Both separators end a directory. "C:\Windows\KERNEL32" gives "kernel32" and then
  // "kernel32.dll"; "foo.dll." gives "foo.dll"; "a.b" stays as it is.
  const size_t sep = name.find_last_of("\\/");
  std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
  for (char& c : base) c = ascii_lower(c);
  if (!base.empty() && base.back() == '.') base.pop_back();
  else if (base.find('.') == std::string::npos) base += ".dll";
  return base;
}

struct table {
  std::mutex lock;
  std::vector<std::unique_ptr<module_record>> modules;
  // The own record is kept outside `modules`, so find never returns it. It is reached only through
  // a null name, the executable's names, or its address.
  module_record own;
  std::string exe_name;  // normalised forms the own module answers to
  std::string exe_name_with_ext;

  table() {
    own.own = true;
    own.loaded = true;
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so only its `n` bytes are used. On failure both
    // names stay empty, and the own module answers only to a null name.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      std::string path(buf, static_cast<size_t>(n));
      // find_last_of returns npos when there is no '/', and npos + 1 is 0, so the whole path is
      // used. "/usr/bin/MyTool" gives exe_name "mytool" and "mytool.exe". After normalise,
      // "MyTool.exe" matches the second and "mytool." matches the first, while "mytool" becomes
      // "mytool.dll".
      std::string base = path.substr(path.find_last_of('/') + 1);
      for (char& c : base) c = ascii_lower(c);
      exe_name = base;
      exe_name_with_ext = base + ".exe";
    }
    size_t count = 0;
    const compat_system_module* system = compat_system_modules(count);
    // The export tables of the system modules are copied into the records once, when the table is
    // built.
    for (size_t i = 0; i < count; ++i) {
      modules.push_back(std::make_unique<module_record>());
      module_record& m = *modules.back();
      m.name = normalise(system[i].name);
      m.loaded = true;
      for (size_t j = 0; j < system[i].count; ++j) m.exports.emplace_back(system[i].exports[j].name, system[i].exports[j].proc);
    }
  }

  // The match is exact on the normalised name. Unloaded records are returned too, so callers check
  // `loaded`.
  module_record* find(const std::string& normalised) {
    for (auto& m : modules)
      if (m->name == normalised) return m.get();
    return nullptr;
  }
};

table& state() {
  // The table is built on first use, and C++ makes that first initialisation happen once even with
  // several threads.
  static table t;
  return t;
}

HMODULE lookup(const char* name) {
  table& t = state();
  // A null name needs no lock: the own record's address never changes.
  if (name == nullptr) return &t.own;
  const std::string n = normalise(name);
  std::lock_guard<std::mutex> guard(t.lock);
  if (!t.exe_name.empty() && (n == t.exe_name || n == t.exe_name_with_ext)) return &t.own;
  module_record* m = t.find(n);
  // An unloaded record still exists, but it answers as missing.
  if (m != nullptr && m->loaded) return m;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) { return lookup(name); }

HMODULE GetModuleHandleW(LPCWSTR name) {
  std::string utf8;
  const char* converted;
  if (!compat_utf16_arg(name, utf8, converted)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return lookup(converted);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  table& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  const module_record* m = nullptr;
  // The handle is compared with record addresses and never dereferenced first, so any foreign
  // pointer just ends as ERROR_MOD_NOT_FOUND.
  if (module == nullptr || module == &t.own) {
    m = &t.own;
  } else {
    for (auto& r : t.modules)
      if (r.get() == module && r->loaded) m = r.get();
  }
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Values below 0x10000 are ordinals and are never matched. A name compares by exact bytes
  // against each export, and the first match wins.
  if (reinterpret_cast<uintptr_t>(proc_name) >= 0x10000) {
    for (const auto& e : m->exports)
      if (e.first == proc_name) return e.second;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

bool compat_module_register(const char* name, const compat_module_export* exports, size_t count) {
  // An export table may be null only when it is empty.
  if (name == nullptr || *name == '\0' || (exports == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string n = normalise(name);
  table& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  // An unloaded record of the same name is reused, so registering the name again returns the same
  // handle as before.
  module_record* m = t.find(n);
  if (m != nullptr && m->loaded) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (m == nullptr) {
    t.modules.push_back(std::make_unique<module_record>());
    m = t.modules.back().get();
    m->name = n;
  }
  m->loaded = true;
  m->exports.clear();
  for (size_t i = 0; i < count; ++i)
    if (exports[i].name != nullptr) m->exports.emplace_back(exports[i].name, exports[i].proc);
  return true;
}

bool compat_module_unregister(const char* name) {
  table& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  // A null name finds nothing and fails with ERROR_MOD_NOT_FOUND.
  module_record* m = name ? t.find(normalise(name)) : nullptr;
  if (m == nullptr || !m->loaded) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  // The record stays in the vector, so handles given out before keep pointing at live memory.
  m->loaded = false;
  m->exports.clear();
  return true;
}
