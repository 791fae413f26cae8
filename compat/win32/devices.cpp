// The device table and the DOS-name table, each a small vector behind one mutex; factories
// are called without the lock held, so that a factory may open other devices.
#include "compat/win32/devices.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/paths/path_model.h"
#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"
#include "compat/win32/disks.h"
#include "compat/win32/ndis.h"

namespace {

// Depth limit for DOS-name chains. compat_device_open starts at 0 and each redirection through a
// definition adds 1, so lookups at depths 0 to 8 run and the next one fails with
// ERROR_FILE_NOT_FOUND. This also ends a definition that names itself.
constexpr int MAX_LINK_STEPS = 8;


// The size check comes first, so substr never goes past the end. An empty prefix matches every
// text, which is how the empty PREFIX registration catches every name.
bool starts_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && compat_equal_no_case(text.substr(0, prefix.size()), prefix);
}

// candidates hands out copies of these, so a factory runs after the table lock is released;
// context reaches the factory unchanged.
struct registration {
  std::string name;
  compat_device_match match;
  compat_device_factory factory;
  void* context;
};

// raw holds DDD_RAW_TARGET_PATH as given at definition time. open_device uses it to read target
// either as a device-space name or as a Windows name.
struct dos_definition {
  std::string name;
  std::string target;
  bool raw;
};

// The null device: end of file on reading, everything written vanishes, the pointer stays 0.
struct null_device final : compat_device {
  // Success with zero bytes read is how end of file is reported.
  bool io_read(void*, DWORD, int64_t, DWORD& done, DWORD&) override {
    done = 0;
    return true;
  }
  // Every byte is counted as written, though none is kept.
  bool io_write(const void*, DWORD size, int64_t, DWORD& done, DWORD&) override {
    done = size;
    return true;
  }
  bool io_seek(int64_t, DWORD, int64_t& position, DWORD&) override {
    position = 0;
    return true;
  }
  bool io_size(uint64_t& size, DWORD&) override {
    size = 0;
    return true;
  }
  bool io_set_end(DWORD&) override { return true; }
  bool io_flush(DWORD&) override { return true; }
};

// Ignores the name, access, flags and context. It never fails, so error is left untouched.
compat_device* make_null(const char*, DWORD, DWORD, void*, DWORD&) { return new null_device; }

// One mutex guards both vectors; every reader and writer below takes it for the whole of its table
// access.
struct tables {
  std::mutex lock;
  std::vector<registration> devices;
  std::vector<dos_definition> dos;  // oldest first

  // Registration order counts only among prefixes of equal length, which keep this order.
  tables() {
    devices.push_back({"NUL", compat_device_match::EXACT, make_null, nullptr});
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      devices.push_back({std::string{letter, ':'}, compat_device_match::EXACT, compat_volume_device_open, nullptr});
    // The network cards, as a Windows machine has their drivers from boot.
    devices.push_back({"", compat_device_match::PREFIX, compat_ndis_card_open, nullptr});
  }
};

// A function-local static, built on first use; its initialization is thread-safe under C++11.
tables& state() {
  static tables t;
  return t;
}

HANDLE failed(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

// The candidates for a name, in the order they are asked.
std::vector<registration> candidates(const std::string& name) {
  // The result is copied out under the lock and returned by value, so a factory can later register
  // devices or open others without deadlocking.
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<registration> out;
  for (const registration& r : t.devices)
    if (r.match == compat_device_match::EXACT && compat_equal_no_case(r.name, name)) out.push_back(r);
  // Example: for "eth0" with prefixes "eth" and "" registered, both match; the loop below walks
  // lengths 4 down to 0 and appends "eth" (3) before "" (0).
  std::vector<registration> prefixes;
  for (const registration& r : t.devices)
    if (r.match == compat_device_match::PREFIX && starts_no_case(name, r.name)) prefixes.push_back(r);
  // Longest prefix first; equal lengths keep the order of registration.
  for (size_t len = name.size() + 1; len-- > 0;)
    for (const registration& r : prefixes)
      if (r.name.size() == len) out.push_back(r);
  return out;
}

HANDLE open_registered(const std::string& name, DWORD access, DWORD flags) {
  // error is preset to ERROR_FILE_NOT_FOUND, so a factory that returns null without setting it
  // passes the name on to the next candidate.
  for (const registration& r : candidates(name)) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    compat_device* device = r.factory(name.c_str(), access, flags, r.context, error);
    if (device != nullptr) {
      HANDLE h = compat_handle_insert(device);
      // The handle table did not take the object, so it is deleted here.
      if (h == nullptr) {
        delete device;
        return INVALID_HANDLE_VALUE;
      }
      SetLastError(ERROR_SUCCESS);
      return h;
    }
    // A factory that returns null but reports ERROR_SUCCESS still ends the search, as
    // ERROR_FILE_NOT_FOUND.
    if (error != ERROR_FILE_NOT_FOUND) return failed(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
  }
  return failed(ERROR_FILE_NOT_FOUND);
}

// The scan runs from newest to oldest, so the latest definition of a name hides older ones. The
// match is copied out so the open that follows runs without the lock.
bool find_definition(const std::string& name, dos_definition& found) {
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  for (size_t i = t.dos.size(); i-- > 0;) {
    if (compat_equal_no_case(t.dos[i].name, name)) {
      found = t.dos[i];
      return true;
    }
  }
  return false;
}

HANDLE open_device(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags, int steps) {
  if (steps > MAX_LINK_STEPS) return failed(ERROR_FILE_NOT_FOUND);
  dos_definition def;
  // No definition: the name goes straight to the device table.
  if (!find_definition(name, def)) return open_registered(name, access, flags);
  if (!def.raw) {
    compat_path p;
    DWORD error;
    // A Windows-name target is resolved first. A device target such as "\\.\Y" recurses on Y with
    // one more step; anything else, such as "C:\temp", is opened by CreateFileA with the caller's
    // arguments.
    if (!compat_path_resolve(def.target.c_str(), 0, p, error)) return failed(error);
    if (p.kind == compat_path_kind::DEVICE) return open_device(p.device, access, share, disposition, flags, steps + 1);
    return CreateFileA(def.target.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  static constexpr std::string_view DEVICE = "\\Device\\";
  static constexpr std::string_view DOS_SPACES[] = {"\\??\\", "\\DosDevices\\"};
  // "\Device\Y" goes to the device table directly, skipping DOS definitions and the step count.
  // The size check rejects a bare "\Device\" with nothing after it.
  if (starts_no_case(def.target, DEVICE) && def.target.size() > DEVICE.size())
    return open_registered(def.target.substr(DEVICE.size()), access, flags);
  for (std::string_view space : DOS_SPACES)
    if (starts_no_case(def.target, space) && def.target.size() > space.size())
      return open_device(def.target.substr(space.size()), access, share, disposition, flags, steps + 1);
  return failed(ERROR_FILE_NOT_FOUND);
}

bool define(DWORD flags, const char* name, const char* target) {
  constexpr DWORD KNOWN = DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE |
                          DDD_NO_BROADCAST_SYSTEM;
  // Null or empty names, unknown flag bits, and a missing target on anything but removal are
  // rejected before the table is locked.
  if ((flags & ~KNOWN) != 0 || name == nullptr || *name == '\0' ||
      (target == nullptr && !(flags & DDD_REMOVE_DEFINITION))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!(flags & DDD_REMOVE_DEFINITION)) {
    // Appending keeps the table oldest first, so the new definition hides older ones with the same
    // name.
    t.dos.push_back({name, target, (flags & DDD_RAW_TARGET_PATH) != 0});
    return true;
  }
  // Newest first, and one definition at most is removed per call. A null or empty target removes
  // the newest definition of the name. Example: X→"\\.\B" defined after X→"\\.\A"; removing with
  // "\\.\A" skips B, which does not start with it, and erases A.
  for (size_t i = t.dos.size(); i-- > 0;) {
    const dos_definition& d = t.dos[i];
    if (!compat_equal_no_case(d.name, name)) continue;
    if (target != nullptr && *target != '\0') {
      const bool match = (flags & DDD_EXACT_MATCH_ON_REMOVE) ? compat_equal_no_case(d.target, target)
                                                             : starts_no_case(d.target, target);
      if (!match) continue;
    }
    t.dos.erase(t.dos.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace

// returned is left as the caller set it, 0 when called through DeviceIoControl.
bool compat_device::io_control(DWORD, const void*, DWORD, void*, DWORD, DWORD&, DWORD& error) {
  error = ERROR_INVALID_FUNCTION;
  return false;
}

// Duplicates are judged by name and match together, so one name may be registered both EXACT and
// PREFIX. A second empty PREFIX fails, because the constructor already registers one.
bool compat_device_register(const char* name, compat_device_match match, compat_device_factory factory,
                            void* context) {
  if (name == nullptr || factory == nullptr || (match == compat_device_match::EXACT && *name == '\0')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  for (const registration& r : t.devices) {
    if (r.match == match && compat_equal_no_case(r.name, name)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
  }
  t.devices.push_back({name, match, factory, context});
  return true;
}

bool compat_device_unregister(const char* name, compat_device_match match) {
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  // A null name skips the loop and ends as ERROR_FILE_NOT_FOUND. Objects already opened stay in
  // the handle table.
  for (auto it = t.devices.begin(); name != nullptr && it != t.devices.end(); ++it) {
    if (it->match == match && compat_equal_no_case(it->name, name)) {
      t.devices.erase(it);
      return true;
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

HANDLE compat_device_open(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  // An empty name is refused before any table is read.
  if (name == nullptr || *name == '\0') return failed(ERROR_INVALID_NAME);
  return open_device(name, access, share, disposition, flags, 0);
}

// Only DOS definitions are cleared; device registrations, built-ins included, remain.
void compat_dos_devices_reset() {
  tables& t = state();
  std::lock_guard<std::mutex> guard(t.lock);
  t.dos.clear();
}

BOOL DefineDosDeviceA(DWORD flags, LPCSTR name, LPCSTR target) { return define(flags, name, target) ? TRUE : FALSE; }

BOOL DefineDosDeviceW(DWORD flags, LPCWSTR name, LPCWSTR target) {
  std::string n, t;
  const char *name8, *target8;
  // Either conversion failing gives ERROR_INVALID_NAME, which takes priority over define's own
  // parameter checks.
  if (!compat_utf16_arg(name, n, name8) || !compat_utf16_arg(target, t, target8)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  return define(flags, name8, target8) ? TRUE : FALSE;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned,
                     LPOVERLAPPED) {
  if (returned) *returned = 0;
  compat_kernel_object* object = compat_handle_lookup(h);
  // A handle whose object is not a compat_device, or a lookup that answers null, fails the same
  // way.
  auto* device = dynamic_cast<compat_device*>(object);
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD count = 0, error = ERROR_SUCCESS;
  if (!device->io_control(code, in, in_size, out, out_size, count, error)) {
    // The count is passed back on failure too, so a partial answer such as ERROR_MORE_DATA still
    // tells the caller how much was written.
    if (returned) *returned = count;
    SetLastError(error);
    return FALSE;
  }
  if (returned) *returned = count;
  return TRUE;
}
