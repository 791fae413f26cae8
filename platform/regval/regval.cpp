// Registry values and the registration of versioned-file classes (see regval.h).
#include "platform/regval/regval.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/win32aw/btkwin32.h"
#include "platform/regval/regval_seams.h"

namespace {

// Per-user settings key that holds the registered-version count and the command and icon texts.
const char* const SETTINGS_KEY = "Software\\OMBRIX";
const char* const REGISTERED_VALUE = "tarvoFileVers";
const char* const COMMAND_VALUE = "tarvomsg";
const char* const ICON_VALUE = "ombrixicon";
constexpr int SETTING_SIZE = 260;
// The class number is n / 30 + 1, worked out at the run's first version and again whenever n % 30
// is 1, e.g. version 31 gives class 2 and version 61 gives class 3.
constexpr int VERSIONS_PER_CLASS = 30;

// -1 means the count has not yet been read from the registry. It is read and changed only under
// the mutex below.
int registered_versions = -1;
// The guard creates the mutex lazily on first use.
thrMutex* registered_versions_mutex = nullptr;

// Closes the key it holds when it goes.
class open_key {
 public:
  open_key() = default;
  ~open_key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // Copies are refused, so each key handle is closed exactly once.
  open_key(const open_key&) = delete;
  open_key& operator=(const open_key&) = delete;
  PHKEY out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Query access only. register_version_extension also uses this call as an existence test.
bool open_for_reading(HKEY root, const char* subkey, open_key& key) {
  return btk_RegOpenKeyEx(root, subkey, 0, KEY_QUERY_VALUE, key.out()) == ERROR_SUCCESS;
}

// Creates the key when it is missing, with set-value access only.
bool create_for_writing(HKEY root, const char* subkey, open_key& key) {
  char no_class[] = "";
  return btk_RegCreateKeyEx(root, subkey, 0, no_class, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.out(),
                            nullptr) == ERROR_SUCCESS;
}

// A default value of text: the text and its terminator.
int write_default_text(HKEY root, const std::string& subkey, const std::string& text) {
  // The empty value name selects the key's default value. The size counts the terminator.
  return reg_write_string(root, subkey.c_str(), "", static_cast<int>(text.size() + 1), text.c_str());
}

// Skipped versions get neither an extension nor a class write, yet they still count as done.
bool is_skipped_version(int n) { return n == 123 || n == 323 || n == 386; }

}  // namespace

int reg_read_dword(HKEY root, const char* subkey, const char* name, int* value) {
  open_key key;
  if (!open_for_reading(root, subkey, key)) return 0;
  DWORD type = REG_NONE, data = 0, size = sizeof data;
  // Only a 4-byte REG_DWORD is accepted. On any failure, *value is left unchanged.
  if (btk_RegQueryValueEx(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data)
    return 0;
  if (value != nullptr) *value = static_cast<int>(data);
  return 1;
}

int reg_write_dword(HKEY root, const char* subkey, const char* name, int value) {
  open_key key;
  if (!create_for_writing(root, subkey, key)) return 0;
  DWORD data = static_cast<DWORD>(value);
  return btk_RegSetValueEx(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

int reg_read_string(HKEY root, const char* subkey, const char* name, int size, char* buffer) {
  if (buffer == nullptr || size < 1) return 0;
  // The buffer is emptied first, so every failure leaves an empty string.
  buffer[0] = '\0';
  open_key key;
  if (!open_for_reading(root, subkey, key)) return 0;
  DWORD type = REG_NONE, bytes = static_cast<DWORD>(size);
  LONG result = btk_RegQueryValueEx(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
  // Whatever the call left in the buffer, only a whole string of the two string types stays.
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > static_cast<DWORD>(size) ||
      std::memchr(buffer, '\0', bytes) == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  // A stored empty string also answers 0, which makes the registration treat the setting as
  // missing.
  return buffer[0] != '\0';
}

int reg_write_string(HKEY root, const char* subkey, const char* name, int size, const char* data) {
  if (data == nullptr || size < 0) return 0;
  open_key key;
  if (!create_for_writing(root, subkey, key)) return 0;
  return btk_RegSetValueEx(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                           static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

int register_version_class(int k, const char* command, const char* icon, char* key_buffer, int* name_length) {
  if (k < 1 || k > REGVAL_MAX_VERSION || command == nullptr || icon == nullptr || key_buffer == nullptr ||
      name_length == nullptr)
    return 0;
  *name_length = std::snprintf(key_buffer, REGVAL_CLASS_NAME_SIZE, "tarvoFile%d", k);
  // For example, k = 2 names the class "tarvoFile2". *name_length is the count that snprintf
  // reports.
  const std::string class_key = key_buffer;
  // The trailing blanks keep every class's description distinct.
  const std::string description = "Tarvelo Versioned File" + std::string(static_cast<size_t>(k - 1), ' ');
  const std::string shell = class_key + "\\shell";
  // The writes stop at the first failure. Keys already written stay in place.
  return write_default_text(HKEY_CLASSES_ROOT, class_key, description) &&
         write_default_text(HKEY_CLASSES_ROOT, class_key + "\\DefaultIcon", icon) &&
         write_default_text(HKEY_CLASSES_ROOT, shell, "Open") &&
         write_default_text(HKEY_CLASSES_ROOT, shell + "\\Open", "Open with Tarvelo") &&
         write_default_text(HKEY_CLASSES_ROOT, shell + "\\Open\\command", command);
}

int register_version_extension(int n, const char* class_name, int class_name_length) {
  if (n < 1 || n > REGVAL_MAX_VERSION || class_name == nullptr || class_name_length < 0) return 0;
  std::string extension(1, '.');
  extension += std::to_string(n);
  open_key existing;
  // An extension key that already exists is left as it is and counts as success.
  if (open_for_reading(HKEY_CLASSES_ROOT, extension.c_str(), existing)) return 1;
  return write_default_text(HKEY_CLASSES_ROOT, extension,
                            std::string(class_name, strnlen(class_name, static_cast<size_t>(class_name_length))));
}

int register_version_extensions(int count) {
  thrLazyMutexGuard guard(&registered_versions_mutex);
  if (registered_versions < 0) {
    int stored = 0;
    // A stored number below 0 is no number of versions: it counts as none.
    registered_versions = reg_read_dword(HKEY_CURRENT_USER, SETTINGS_KEY, REGISTERED_VALUE, &stored) && stored > 0
                              ? stored
                              : 0;
  }
  // Nothing new to register answers 0, as does a missing or empty command or icon setting below.
  if (count <= registered_versions) return 0;
  char command[SETTING_SIZE], icon[SETTING_SIZE];
  if (!reg_read_string(HKEY_CURRENT_USER, SETTINGS_KEY, COMMAND_VALUE, SETTING_SIZE, command) ||
      !reg_read_string(HKEY_CURRENT_USER, SETTINGS_KEY, ICON_VALUE, SETTING_SIZE, icon))
    return 0;

  char class_name[REGVAL_CLASS_NAME_SIZE];
  int class_name_length = 0;
  bool class_registered = false;
  // A version above REGVAL_MAX_VERSION has no extension: its class is written (again) before
  // its extension is refused, and the run stops there.
  int n = registered_versions + 1;
  for (; n <= count; ++n) {
    if (is_skipped_version(n)) continue;
    // The class is written for the first version handled in this run and whenever a new block of
    // 30 begins.
    if (!class_registered || n % VERSIONS_PER_CLASS == 1) {
      if (!register_version_class(n / VERSIONS_PER_CLASS + 1, command, icon, class_name, &class_name_length)) break;
      class_registered = true;
    }
    if (!register_version_extension(n, class_name, class_name_length)) break;
  }
  // A completed loop leaves n at count + 1, so done equals count. A break at version n leaves done
  // at n - 1. For example, with 0 registered and count 5 failing at .3, done is 2.
  const int done = n - 1;
  // The stored count only grows. Another call with a larger count continues from it.
  if (done > registered_versions) {
    reg_write_dword(HKEY_CURRENT_USER, SETTINGS_KEY, REGISTERED_VALUE, done);
    registered_versions = done;
  }
  return done;
}

void regval_forget_registered_versions() {
  thrLazyMutexGuard guard(&registered_versions_mutex);
  // The next registration rereads the count from the registry.
  registered_versions = -1;
}
