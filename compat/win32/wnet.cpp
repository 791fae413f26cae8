// WNetGetConnectionW over the path model's drive table and the mount table.
#include "compat/win32/wnet.h"

#include <string>

#include "compat/text/utf16.h"
#include "compat/win32/mounts_internal.h"
#include "compat/base/winerror.h"

namespace {

// Stores the code as the thread's last error and returns it, so every exit of WNetGetConnectionW
// reports the same value both ways.
DWORD answer(DWORD code) {
  SetLastError(code);
  return code;
}

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The connection name of a drive in UTF-8; false when it has none.
bool connection_of(char letter, std::string& name) {
  std::string dir;
  compat_mount m;
  // Any failing step means no connection: the letter is unmapped, no mount holds its directory, or
  // that mount gives no remote name.
  return compat_drive_directory(letter, dir) && compat_mount_of(dir, m) && compat_mount_remote_name(m, dir, name);
}

}  // namespace

DWORD WNetGetConnectionW(LPCWSTR local_name, LPWSTR remote_name, LPDWORD length) {
  // Short-circuit order reads local_name[1] only after a letter and [2] only after a colon, so
  // "X:\" fails at [2] without reading beyond a shorter string.
  if (local_name == nullptr || !is_letter(local_name[0]) || local_name[1] != u':' || local_name[2] != u'\0')
    return answer(ERROR_BAD_DEVICE);
  if (length == nullptr) return answer(ERROR_INVALID_PARAMETER);
  std::string name;
  // The narrowing cast is exact because is_letter admits only ASCII letters.
  if (!connection_of(static_cast<char>(local_name[0]), name)) return answer(ERROR_NOT_CONNECTED);
  std::u16string units;
  compat_utf8_to_utf16_lenient(name.data(), name.size(), units);
  // The size is compared in UTF-16 units: "\\srv\share" is 10 units and needs 11, so a *length of
  // 10 stores 11 and answers ERROR_MORE_DATA.
  if (remote_name == nullptr || *length < units.size() + 1) {
    *length = static_cast<DWORD>(units.size() + 1);
    return answer(ERROR_MORE_DATA);
  }
  // copy writes no terminator, so the next line adds one.
  units.copy(remote_name, units.size());
  remote_name[units.size()] = u'\0';
  return answer(ERROR_SUCCESS);
}
