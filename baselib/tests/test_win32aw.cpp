// The A/W wrappers: what each hands the W layer, and how each fits the W layer's answers into
// the caller's narrow buffers, against a scripted W layer; then a few calls through to compat.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/registry/registry_seams.h"

namespace {

// --- The scripted W layer ---------------------------------------------------------------------

struct Script {
  int calls = 0;
  // record replaces this on every call, so a test only ever sees the arguments of the most recent
  // W call.
  std::vector<std::u16string> texts;  // text arguments of the last call, null as u"<null>"
  std::u16string name = u"HOST";      // the text the W function answers with
  std::u16string domain = u"DOM";
  // The SID length in bytes that fake_account_name asks for and then fills with 0xAB bytes.
  DWORD sid_needed = 12;
  // Makes fake_computer_name and fake_version fail, so tests can see how a W failure is passed
  // back to the caller.
  BOOL fail = FALSE;
  // A copy of the wide startup record that fake_process received, kept so a test can check it
  // field by field after the call.
  STARTUPINFOW startup{};
  std::vector<DWORD> sizes;           // counts handed to the W function
  DWORD value_type = REG_SZ;          // the value the registry fake holds, in its wide form
  std::u16string value;
  // What fake_set_value received, as size / 2 units. An odd byte count therefore drops its last
  // byte: a REG_BINARY size of 3 leaves one unit.
  std::u16string set_data;
  DWORD set_type = 0, set_size = 0;
};
// A single global shared by every fake and every test; ScriptedW::SetUp assigns a fresh Script
// before each test, so nothing carries over between tests.
Script script;

// A null pointer becomes the marker "<null>", so a test can tell a null argument from an empty
// string.
std::u16string seen(LPCWSTR text) { return text ? std::u16string(text) : u"<null>"; }

// Counts the call and replaces the recorded texts, which keeps them in the order the fake lists
// its arguments.
void record(std::initializer_list<LPCWSTR> texts) {
  ++script.calls;
  script.texts.clear();
  for (LPCWSTR t : texts) script.texts.push_back(seen(t));
}

// Copies `text` into `buffer` of `*count` units as Windows does: too small reports the units
// needed with the terminator.
bool answer(const std::u16string& text, LPWSTR buffer, LPDWORD count) {
  // A null buffer is treated the same as a short one: only the count is set, to the length plus
  // one, and the buffer is left untouched.
  if (buffer == nullptr || *count < text.size() + 1) {
    *count = static_cast<DWORD>(text.size() + 1);
    return false;
  }
  // The copy includes the terminator, and the count then excludes it. For example, "HOST" with a
  // count of 5 copies five units and leaves the count at 4.
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *count = static_cast<DWORD>(text.size());
  return true;
}

// Records the name and returns a fixed, recognizable handle, so a test can see that the call got
// through to the W layer.
HANDLE fake_event(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR name) {
  record({name});
  return reinterpret_cast<HANDLE>(0x10);
}
HANDLE fake_file(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  record({name});
  return reinterpret_cast<HANDLE>(0x20);
}
// Records five texts in this fixed order: application, command line, directory, desktop, title.
// The CreateProcess test expects exactly that order.
BOOL fake_process(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                  LPVOID, LPCWSTR directory, LPSTARTUPINFOW info, LPPROCESS_INFORMATION) {
  record({application, command, directory, info->lpDesktop, info->lpTitle});
  // Keeps the whole record by value, because the wrapper's wide record may not outlive the call.
  script.startup = *info;
  return TRUE;
}
BOOL fake_define(DWORD, LPCWSTR device, LPCWSTR target) {
  record({device, target});
  return TRUE;
}
// Records the unit count the wrapper handed over, so tests can check that it is the caller's byte
// size unchanged.
BOOL fake_computer_name(LPWSTR buffer, LPDWORD size) {
  record({});
  script.sizes = {*size};
  // On failure, the need of 16 is reported and nothing is written, so the wrapper must pass that
  // need on as it is.
  if (script.fail) {
    *size = 16;
    return FALSE;
  }
  // Like Windows: units up to the size, then the length of what was stored.
  size_t n = std::min<size_t>(script.name.size(), *size ? *size - 1 : 0);
  // At most size - 1 units are stored. With "HOST" and a size of 4 that gives "HOS" and a size of
  // 3.
  std::memcpy(buffer, script.name.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  *size = static_cast<DWORD>(n);
  return TRUE;
}
BOOL fake_free_space(LPCWSTR root, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
  record({root});
  *a = 8, *b = 512, *c = 100, *d = 200;
  return TRUE;
}
UINT fake_drive_type(LPCWSTR root) {
  record({root});
  return 3;
}
HMODULE fake_module(LPCWSTR name) {
  record({name});
  return reinterpret_cast<HMODULE>(0x30);
}
// Records dwOSVersionInfoSize so a test can see which wide record the wrapper chose for the
// caller's narrow one.
BOOL fake_version(OSVERSIONINFOW* info) {
  record({});
  script.sizes = {info->dwOSVersionInfoSize};
  if (script.fail) return FALSE;
  info->dwMajorVersion = 4, info->dwMinorVersion = 0, info->dwBuildNumber = 1381, info->dwPlatformId = 2;
  // Capping at 127 units keeps the text and its terminator within the 128-unit szCSDVersion field.
  std::u16string csd = script.name.substr(0, 127);
  std::memcpy(info->szCSDVersion, csd.c_str(), (csd.size() + 1) * sizeof(WCHAR));
  // Only a record of the extended wide size gets the service-pack fields; a plain record is never
  // written past its end.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = 6, ex->wServicePackMinor = 1, ex->wSuiteMask = 0x100, ex->wProductType = 1;
    // Even the reserved field gets a value, so the test can show that the wrapper copies every
    // extended field back.
    ex->wReserved = 7;
  }
  return TRUE;
}
// Records both unit counts, so the test can check that the wrapper asks with its own size and not
// the caller's.
BOOL fake_volume(LPCWSTR root, LPWSTR volume, DWORD volume_size, LPDWORD serial, LPDWORD, LPDWORD, LPWSTR fs,
                 DWORD fs_size) {
  record({root});
  script.sizes = {volume_size, fs_size};
  if (serial) *serial = 0x1234;
  DWORD count = volume_size;
  // answer's result is ignored and count is reloaded before the second name, so each buffer is
  // filled or skipped on its own.
  if (volume) answer(script.name, volume, &count);
  count = fs_size;
  if (fs) answer(script.domain, fs, &count);
  return TRUE;
}
// Account lookups as Windows does them: both counts set to the needs when either is short.
BOOL fake_account_name(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size, LPWSTR domain,
                       LPDWORD domain_size, PSID_NAME_USE use) {
  // Both counts are pushed rather than assigned, so a wrapper that calls twice leaves four entries
  // showing both attempts.
  record({system, account});
  script.sizes.push_back(*sid_size);
  script.sizes.push_back(*domain_size);
  // As in Windows, if either buffer is short, both counts are set to what is needed, and the call
  // fails without writing anything.
  if (*sid_size < script.sid_needed || *domain_size < script.domain.size() + 1) {
    *sid_size = script.sid_needed;
    *domain_size = static_cast<DWORD>(script.domain.size() + 1);
    return FALSE;
  }
  // Filling with 0xAB lets the lookup test count how many SID bytes reached the caller's buffer.
  std::memset(sid, 0xAB, script.sid_needed);
  *sid_size = script.sid_needed;
  // On success, the domain count becomes the length without the terminator, as answer sets it.
  answer(script.domain, domain, domain_size);
  *use = SidTypeUser;
  return TRUE;
}
BOOL fake_account_sid(LPCWSTR system, PSID, LPWSTR name, LPDWORD name_size, LPWSTR domain, LPDWORD domain_size,
                      PSID_NAME_USE use) {
  record({system});
  script.sizes.push_back(*name_size);
  script.sizes.push_back(*domain_size);
  // The same rule as for name lookups: either short buffer reports both needs, and neither name is
  // written.
  if (*name_size < script.name.size() + 1 || *domain_size < script.domain.size() + 1) {
    *name_size = static_cast<DWORD>(script.name.size() + 1);
    *domain_size = static_cast<DWORD>(script.domain.size() + 1);
    return FALSE;
  }
  answer(script.name, name, name_size);
  answer(script.domain, domain, domain_size);
  *use = SidTypeUser;
  return TRUE;
}
void fake_debug(LPCWSTR text) { record({text}); }
LONG fake_create_key(HKEY, LPCWSTR subkey, DWORD, LPWSTR key_class, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  // Records the class argument too, so a test can see that a null class is passed on as null.
  record({subkey, key_class});
  *result = reinterpret_cast<HKEY>(0x40);
  // Disposition 1 is written only when the caller asked for it.
  if (disposition) *disposition = 1;
  return 0;
}
LONG fake_open_key(HKEY, LPCWSTR subkey, DWORD, REGSAM, PHKEY result) {
  record({subkey});
  *result = reinterpret_cast<HKEY>(0x50);
  return 0;
}
LONG fake_enum_key(HKEY, DWORD, LPWSTR name, LPDWORD name_count, LPDWORD, LPWSTR key_class, LPDWORD class_count,
                   FILETIME*) {
  record({});
  // 0xFFFFFFFF marks a null class count, telling it apart from a count of zero.
  script.sizes = {*name_count, class_count ? *class_count : 0xFFFFFFFF};
  // The name is answered first. If it is short, the function returns before touching the class
  // count, so only the name count shows the need.
  if (!answer(script.name, name, name_count)) return static_cast<LONG>(ERROR_MORE_DATA);
  if (key_class && !answer(script.domain, key_class, class_count)) return static_cast<LONG>(ERROR_MORE_DATA);
  return 0;
}
LONG fake_info_key(HKEY, LPWSTR key_class, LPDWORD class_count, LPDWORD, LPDWORD subkeys, LPDWORD, LPDWORD,
                   LPDWORD, LPDWORD, LPDWORD, LPDWORD, FILETIME*) {
  record({});
  // Same marker as in fake_enum_key: 0xFFFFFFFF means no class count was passed.
  script.sizes = {class_count ? *class_count : 0xFFFFFFFF};
  // A fixed subkey count of 3 that the tests read back through the wrapper.
  if (subkeys) *subkeys = 3;
  if (key_class && !answer(script.domain, key_class, class_count)) return static_cast<LONG>(ERROR_MORE_DATA);
  return 0;
}
// One value, held in its wide form, with Windows' size rules.
LONG fake_query_value(HKEY, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  record({name});
  // The size is in bytes of the wide form, two per unit; it does not include a terminator unless
  // the value holds one.
  DWORD bytes = static_cast<DWORD>(script.value.size() * sizeof(WCHAR));
  if (type) *type = script.value_type;
  // With no data buffer, only the size is reported and the call succeeds, as a size query does in
  // Windows.
  if (data == nullptr) {
    if (size) *size = bytes;
    return 0;
  }
  // A short buffer gets the need and ERROR_MORE_DATA, and no bytes are copied.
  if (*size < bytes) {
    *size = bytes;
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::memcpy(data, script.value.data(), bytes);
  *size = bytes;
  return 0;
}
LONG fake_set_value(HKEY, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  record({name});
  script.set_type = type;
  script.set_size = size;
  // Keeps the data as units so a test can compare it with a u16string; size / 2 rounds an odd byte
  // count down.
  script.set_data.assign(reinterpret_cast<const char16_t*>(data), size / sizeof(WCHAR));
  return 0;
}

// The initializer is positional, so the fakes must appear in the same order as btkWin32WTable's
// members, or each pointer would land in another slot.
constexpr btkWin32WTable kScripted{fake_event,       fake_file,       fake_process,  fake_define,
                                   fake_computer_name, fake_free_space, fake_drive_type, fake_module,
                                   fake_version,     fake_volume,     fake_account_name, fake_account_sid,
                                   fake_debug,       fake_create_key, fake_enum_key, fake_open_key,
                                   fake_info_key,    fake_query_value, fake_set_value};

// Each test runs the wrappers against the fakes above. Unicode is switched on, and the real W
// table is restored afterwards through btk_win32w_reset.
class ScriptedW : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global is reset before the table is installed, so no fake can run against the previous
    // test's script.
    script = Script{};
    btk_win32w = kScripted;
    uni_unicode_disabled = 0;
  }
  void TearDown() override { btk_win32w_reset(); }
};

const char kInvalid[] = "ab\xC3(";  // a lead byte without its continuation

// --- Text arguments ---------------------------------------------------------------------------

TEST_F(ScriptedW, TextArgumentsReachTheWLayerInUtf16) {
  const char* text = "C:\\\xC3\x9C" "ber\xE2\x82\xAC\xF0\x9D\x84\x9E";  // "C:\Über€𝄞"
  // The same path in UTF-16; U+1D11E takes a surrogate pair, so the conversion of four-byte
  // sequences is checked as well.
  const std::u16string wide = u"C:\\\u00DCber\u20AC\U0001D11E";
  btk_CreateEvent(nullptr, FALSE, FALSE, text);
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  EXPECT_EQ(btk_CreateFile(text, 0, 0, nullptr, 3, 0, nullptr), reinterpret_cast<HANDLE>(0x20));
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  EXPECT_EQ(btk_GetDriveType(text), 3u);
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  // A null module name must reach the W layer as null, not as an empty string.
  EXPECT_EQ(btk_GetModuleHandle(nullptr), reinterpret_cast<HMODULE>(0x30));
  EXPECT_EQ(script.texts, std::vector<std::u16string>{u"<null>"});
  btk_OutputDebugString(text);
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  EXPECT_TRUE(btk_DefineDosDevice(0, "X:", text));
  EXPECT_EQ(script.texts, (std::vector<std::u16string>{u"X:", wide}));
  DWORD a, b, c, d;
  EXPECT_TRUE(btk_GetDiskFreeSpace(text, &a, &b, &c, &d));
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  // Checks that the numbers came back through the wrapper: 8 × 512.
  EXPECT_EQ(a * b, 4096u);
  HKEY key;
  EXPECT_EQ(btk_RegOpenKeyEx(nullptr, text, 0, KEY_READ, &key), 0);
  EXPECT_EQ(script.texts, std::vector<std::u16string>{wide});
  DWORD disposition = 0;
  EXPECT_EQ(btk_RegCreateKeyEx(nullptr, text, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition), 0);
  // The null class pointer stays null next to the converted subkey.
  EXPECT_EQ(script.texts, (std::vector<std::u16string>{wide, u"<null>"}));
  EXPECT_EQ(key, reinterpret_cast<HKEY>(0x40));
  EXPECT_EQ(disposition, 1u);
}

TEST_F(ScriptedW, TextThatDoesNotConvertFailsTheCallWithInvalidParameter) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to plain function pointers, so each case can hold its call as
    // bool (*)().
    bool (*call)();
  };
  const Case cases[] = {
      {"CreateEvent", [] { return btk_CreateEvent(nullptr, FALSE, FALSE, kInvalid) == nullptr; }},
      {"CreateFile", [] { return btk_CreateFile(kInvalid, 0, 0, nullptr, 3, 0, nullptr) == INVALID_HANDLE_VALUE; }},
      {"DefineDosDevice", [] { return btk_DefineDosDevice(0, "X:", kInvalid) == FALSE; }},
      {"GetDiskFreeSpace",
       [] {
         // Each call is expected to fail before writing anything, so one variable is enough for
         // all four outputs.
         DWORD n;
         return btk_GetDiskFreeSpace(kInvalid, &n, &n, &n, &n) == FALSE;
       }},
      {"GetDriveType", [] { return btk_GetDriveType(kInvalid) == DRIVE_NO_ROOT_DIR; }},
      {"GetModuleHandle", [] { return btk_GetModuleHandle(kInvalid) == nullptr; }},
      {"GetVolumeInformation",
       [] { return btk_GetVolumeInformation(kInvalid, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0) == FALSE; }},
      {"LookupAccountName",
       [] {
         DWORD s = 0, d = 0;
         SID_NAME_USE use;
         return btk_LookupAccountName(nullptr, kInvalid, nullptr, &s, nullptr, &d, &use) == FALSE;
       }},
      {"LookupAccountSid",
       [] {
         DWORD s = 0, d = 0;
         SID_NAME_USE use;
         return btk_LookupAccountSid(kInvalid, nullptr, nullptr, &s, nullptr, &d, &use) == FALSE;
       }},
      {"CreateProcess",
       [] {
         STARTUPINFOA info{};
         info.cb = sizeof info;
         PROCESS_INFORMATION pi;
         return btk_CreateProcess(nullptr, const_cast<char*>(kInvalid), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &info, &pi) == FALSE;
       }},
  };
  for (const Case& c : cases) {
    // Clearing the last error first ensures the check below sees the wrapper's own code, not one
    // left over from an earlier case.
    SetLastError(0);
    // Resetting per case proves that this wrapper, not an earlier one, made no W call.
    script.calls = 0;
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(script.calls, 0) << c.what;
  }
  HKEY key;
  char buffer[8];
  DWORD size = sizeof buffer;
  // The registry wrappers return the error code instead of setting the last error; 87 is
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(btk_RegOpenKeyEx(nullptr, kInvalid, 0, KEY_READ, &key), 87);
  EXPECT_EQ(btk_RegCreateKeyEx(nullptr, "k", 0, const_cast<char*>(kInvalid), 0, KEY_WRITE, nullptr, &key, nullptr), 87);
  EXPECT_EQ(btk_RegQueryValueEx(nullptr, kInvalid, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), 87);
  EXPECT_EQ(btk_RegSetValueEx(nullptr, kInvalid, 0, REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4), 87);
  // Size 5 covers "ab", the lone lead byte, "(" and the terminator, so the ill-formed data lies
  // within the given size.
  EXPECT_EQ(btk_RegSetValueEx(nullptr, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInvalid), 5), 87);
  // Size 9 covers the literal's implicit terminator as well. The first item "ok" is valid and the
  // second is not, so every item of the list is checked.
  EXPECT_EQ(btk_RegSetValueEx(nullptr, "v", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("ok\0ab\xC3(\0"), 9), 87);
  // Not one of the registry calls above reached the W layer.
  EXPECT_EQ(script.calls, 0);
}

// The debugger's text is shown, not refused: each ill-formed part reaches the W layer as U+FFFD.
TEST_F(ScriptedW, DebuggerTextThatDoesNotConvertIsShownWithReplacementCharacters) {
  struct Case {
    const char* text;
    std::u16string wide;
  };
  const Case cases[] = {
      {kInvalid, u"ab\uFFFD("},
      {"\xFF" "x\xE2\x82", u"\uFFFDx\uFFFD"},
      {"ok \xC3\xA9", u"ok \u00E9"},
  };
  // Each case expects exactly one W call, and the last error unchanged: ill-formed text is
  // replaced, never refused.
  for (const Case& c : cases) {
    script.calls = 0;
    SetLastError(0);
    btk_OutputDebugString(c.text);
    EXPECT_EQ(script.calls, 1) << c.text;
    EXPECT_EQ(script.texts, std::vector<std::u16string>{c.wide}) << c.text;
    EXPECT_EQ(GetLastError(), 0u) << c.text;
  }
  // A null text is passed on as null, not converted to an empty string.
  btk_OutputDebugString(nullptr);
  EXPECT_EQ(script.texts, std::vector<std::u16string>{u"<null>"});
}

// One rule for every text result: an unpaired surrogate from the W layer comes back as U+FFFD
// ("\xEF\xBF\xBD"), the text whole and the sizes counting the replacement.
TEST_F(ScriptedW, ResultsWithAnUnpairedSurrogateComeBackWholeWithReplacementCharacters) {
  // A lone lead surrogate between two letters; both the computer name and the domain carry it.
  const std::u16string lone = {u'a', 0xD800, u'b'};
  const std::string shown = "a\xEF\xBF\xBD" "b";  // 5 bytes
  script.name = lone;
  script.domain = lone;

  char name[16];
  DWORD size = sizeof name;
  ASSERT_TRUE(btk_GetComputerName(name, &size));
  EXPECT_EQ(std::string(name), shown);
  // The size excludes the terminator: 1 + 3 + 1 = 5 bytes.
  EXPECT_EQ(size, 5u);

  char volume[16], fs[16];
  ASSERT_TRUE(btk_GetVolumeInformation("C:\\", volume, sizeof volume, nullptr, nullptr, nullptr, fs, sizeof fs));
  EXPECT_EQ(std::string(volume), shown);
  EXPECT_EQ(std::string(fs), shown);

  char account[16], domain[16];
  DWORD account_size = sizeof account, domain_size = sizeof domain;
  SID_NAME_USE use{};
  ASSERT_TRUE(btk_LookupAccountSid(nullptr, nullptr, account, &account_size, domain, &domain_size, &use));
  EXPECT_EQ(std::string(account), shown);
  EXPECT_EQ(std::string(domain), shown);
  EXPECT_EQ(account_size, 5u);
  account_size = 5;  // one short of the replacement's room: the need is told, nothing cut
  EXPECT_FALSE(btk_LookupAccountSid(nullptr, nullptr, account, &account_size, domain, &domain_size, &use));
  // The reported need includes the terminator: 5 + 1 = 6.
  EXPECT_EQ(account_size, 6u);

  char key[16];
  DWORD key_count = sizeof key;
  EXPECT_EQ(btk_RegEnumKeyEx(nullptr, 0, key, &key_count, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(key), shown);
  // The key count, too, is the UTF-8 length without the terminator.
  EXPECT_EQ(key_count, 5u);

  struct ValueCase {
    DWORD type;
    std::u16string value;
    std::string data;
  };
  // In the narrow form, REG_SZ needs 5 + 1 = 6 bytes, and the list needs 6 + 6 + 1 = 13. The size
  // query must already count the replacements.
  const ValueCase values[] = {
      {REG_SZ, lone + u'\0', shown + '\0'},
      {REG_MULTI_SZ, lone + u'\0' + lone + u'\0' + u'\0', shown + '\0' + shown + '\0' + '\0'},
  };
  for (const ValueCase& v : values) {
    script.value_type = v.type;
    script.value = v.value;
    DWORD data_size = 0, type = 0;
    EXPECT_EQ(btk_RegQueryValueEx(nullptr, "v", nullptr, &type, nullptr, &data_size), 0);
    EXPECT_EQ(data_size, v.data.size()) << v.type;
    char data[32];
    data_size = sizeof data;
    EXPECT_EQ(btk_RegQueryValueEx(nullptr, "v", nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size), 0);
    EXPECT_EQ(std::string(data, v.data.size()), v.data) << v.type;
  }
}

TEST_F(ScriptedW, CreateProcessHandsOverAWideStartupRecord) {
  STARTUPINFOA info{};
  info.cb = sizeof info;
  // A pointer that must not reach the W record, whose lpReserved is expected to be null.
  info.lpReserved = const_cast<char*>("not passed");
  info.lpDesktop = const_cast<char*>("winsta0\\d\xC3\xA9sk");
  // Distinct numbers for each field, so a swapped or dropped field shows up in the comparison
  // below.
  info.dwX = 1, info.dwY = 2, info.dwXSize = 3, info.dwYSize = 4, info.dwXCountChars = 5, info.dwYCountChars = 6;
  info.dwFillAttribute = 7, info.dwFlags = STARTF_USESTDHANDLES, info.wShowWindow = 8, info.cbReserved2 = 9;
  BYTE reserved2[9];
  // lpReserved2 and its byte count are handed on as they are, with no copy made.
  info.lpReserved2 = reserved2;
  info.hStdInput = reinterpret_cast<HANDLE>(0x61);
  info.hStdOutput = reinterpret_cast<HANDLE>(0x62);
  info.hStdError = reinterpret_cast<HANDLE>(0x63);
  // A writable array, because CreateProcess takes the command line as a non-const pointer.
  char command[] = "prog \xC3\xA4";
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(btk_CreateProcess(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, "/tmp", &info, &pi));
  // The title was left null, so it stays null; only the desktop among the record's texts is
  // converted.
  EXPECT_EQ(script.texts, (std::vector<std::u16string>{u"<null>", u"prog \u00E4", u"/tmp", u"winsta0\\d\u00E9sk",
                                                        u"<null>"}));
  const STARTUPINFOW& w = script.startup;
  EXPECT_EQ(w.cb, sizeof info);
  EXPECT_EQ(w.lpReserved, nullptr);
  EXPECT_EQ((std::vector<DWORD>{w.dwX, w.dwY, w.dwXSize, w.dwYSize, w.dwXCountChars, w.dwYCountChars,
                                w.dwFillAttribute, w.dwFlags, w.wShowWindow, w.cbReserved2}),
            (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, STARTF_USESTDHANDLES, 8, 9}));
  EXPECT_EQ(w.lpReserved2, reserved2);
  EXPECT_EQ(w.hStdInput, info.hStdInput);
  EXPECT_EQ(w.hStdOutput, info.hStdOutput);
  EXPECT_EQ(w.hStdError, info.hStdError);
}

// --- Results fitted by the copy rule ----------------------------------------------------------

TEST_F(ScriptedW, ComputerNameIsCopiedTerminatedAndCutAtACharacter) {
  struct Case {
    std::u16string name;
    DWORD size;
    std::string buffer;
    DWORD size_after;
  };
  // The W layer is asked with the caller's size in units. For "HÄST" with size 3, it returns "HÄ",
  // which takes 3 bytes plus a terminator, more than 3; so only "H" is kept, with size 1. For the
  // euro sign, 3 bytes plus a terminator also overflow, giving "".
  const Case cases[] = {
      {u"HOST", 16, "HOST", 4},
      {u"HOST", 5, "HOST", 4},
      {u"HOST", 4, "HOS", 3},
      {u"H\u00C4ST", 4, "H\xC3\x84", 3},   // "HÄST": Ä fits whole before the terminator
      {u"H\u00C4ST", 3, "H", 1},           // ... and is not cut in half
      {u"\u20AC", 3, "", 0},
  };
  for (const Case& c : cases) {
    script.name = c.name;
    char buffer[20];
    // Filling with 'x' shows any byte the wrapper writes beyond the result's terminator.
    std::memset(buffer, 'x', sizeof buffer);
    DWORD size = c.size;
    EXPECT_TRUE(btk_GetComputerName(buffer, &size));
    EXPECT_EQ(script.sizes, std::vector<DWORD>{c.size});
    EXPECT_EQ(std::string(buffer), c.buffer) << c.size;
    EXPECT_EQ(size, c.size_after);
    EXPECT_EQ(buffer[c.size], 'x') << "nothing past the caller's size";
  }
  // On failure the W layer's need of 16 is expected back unchanged, even though the caller's
  // buffer is 4 bytes.
  script.fail = TRUE;
  char buffer[4];
  DWORD size = sizeof buffer;
  EXPECT_FALSE(btk_GetComputerName(buffer, &size));
  EXPECT_EQ(size, 16u);
}

TEST_F(ScriptedW, VersionRecordsAreMarshalledByTheirSize) {
  script.name = u"Service Pack 6a \u00DC";
  OSVERSIONINFOEXA ex;
  // Filling with 'x' makes unwritten fields visible; 0x78787878 below is four 'x' bytes.
  std::memset(&ex, 'x', sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(btk_GetVersionEx(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  // 284 is the size of OSVERSIONINFOEXW: an extended narrow record is marshalled through the
  // extended wide one.
  EXPECT_EQ(script.sizes, std::vector<DWORD>{284});
  EXPECT_EQ((std::vector<DWORD>{ex.dwMajorVersion, ex.dwMinorVersion, ex.dwBuildNumber, ex.dwPlatformId}),
            (std::vector<DWORD>{4, 0, 1381, 2}));
  EXPECT_STREQ(ex.szCSDVersion, "Service Pack 6a \xC3\x9C");
  EXPECT_EQ((std::vector<int>{ex.wServicePackMajor, ex.wServicePackMinor, ex.wSuiteMask, ex.wProductType,
                              ex.wReserved}),
            (std::vector<int>{6, 1, 0x100, 1, 7}));

  OSVERSIONINFOA plain;
  std::memset(&plain, 'x', sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  script.name = std::u16string(126, u'a') + u"\u00E9";  // 128 bytes in UTF-8
  ASSERT_TRUE(btk_GetVersionEx(&plain));
  // 276 is the size of the plain OSVERSIONINFOW.
  EXPECT_EQ(script.sizes, std::vector<DWORD>{276});
  // 126 'a's plus é's 2 bytes would fill all 128 bytes and leave no room for the terminator, so é
  // is dropped whole.
  EXPECT_EQ(std::string(plain.szCSDVersion), std::string(126, 'a')) << "é does not fit whole";
  EXPECT_EQ(plain.szCSDVersion[127], 'x') << "the last byte of the field is not written";

  script.fail = TRUE;
  std::memset(&plain, 'x', sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  EXPECT_FALSE(btk_GetVersionEx(&plain));
  // On failure the caller's record is untouched, still 'x' bytes.
  EXPECT_EQ(plain.dwMajorVersion, 0x78787878u);
}

TEST_F(ScriptedW, VolumeNamesAreAskedWith261UnitsAndCopiedAtTheCallersSize) {
  script.name = u"D\u00C4TEN";  // "DÄTEN", 6 bytes
  script.domain = u"NTFS";
  char volume[8], fs[4];
  DWORD serial = 0;
  ASSERT_TRUE(btk_GetVolumeInformation("C:\\", volume, sizeof volume, &serial, nullptr, nullptr, fs, sizeof fs));
  // Both names are asked with 261 units whatever the caller's sizes (8 and 4 here).
  EXPECT_EQ(script.sizes, (std::vector<DWORD>{261, 261}));
  EXPECT_STREQ(volume, "D\xC3\x84TEN");
  // "NTFS" needs 5 bytes and fs holds 4, so the copy stops at a character boundary and still gets
  // a terminator.
  EXPECT_STREQ(fs, "NTF");
  EXPECT_EQ(serial, 0x1234u);
  ASSERT_TRUE(btk_GetVolumeInformation("C:\\", volume, 3, nullptr, nullptr, nullptr, nullptr, 0));
  // With 3 bytes, "D" fits but Ä (2 bytes) plus the terminator does not.
  EXPECT_STREQ(volume, "D");
}

// --- Account lookups --------------------------------------------------------------------------

TEST_F(ScriptedW, LookupAccountNameRetriesInItsOwnBuffersAndReportsWhatItNeeds) {
  script.domain = u"D\u00D6M";  // "DÖM": 3 units, 5 bytes with the terminator
  struct Case {
    DWORD sid_size, domain_size;
    BOOL result;
    DWORD sid_after, domain_after;
    int calls;
  };
  // With domain size 4, the W call gets 4 units and succeeds, since "DÖM" needs 4 units; but the
  // narrow result needs 5 bytes, so the call fails after one W call and reports 5. With domain
  // size 2, the first W call fails, and a second W call with the wrapper's own buffers finds the
  // needs.
  const Case cases[] = {
      {16, 8, TRUE, 12, 4, 1},  // success: the SID's length, the domain's bytes without the terminator
      {16, 5, TRUE, 12, 4, 1},
      {12, 5, TRUE, 12, 4, 1},
      {16, 4, FALSE, 16, 5, 1},  // 4 units fit the W function, 4 bytes not the caller
      {16, 2, FALSE, 16, 5, 2},
      {4, 8, FALSE, 12, 8, 2},  // the SID is never written past the caller's 4 bytes
      {0, 0, FALSE, 12, 5, 2},
  };
  for (const Case& c : cases) {
    script.calls = 0;
    // Zeroed so that counting 0xAB bytes afterwards shows how much of the SID was written.
    unsigned char sid[20];
    char domain[10];
    std::memset(sid, 0, sizeof sid);
    std::memset(domain, 'x', sizeof domain);
    DWORD sid_size = c.sid_size, domain_size = c.domain_size;
    SID_NAME_USE use{};
    SetLastError(0);
    BOOL result = btk_LookupAccountName(nullptr, "J\xC3\xBCrgen", sid, &sid_size, domain, &domain_size, &use);
    EXPECT_EQ(result, c.result) << c.sid_size << "/" << c.domain_size;
    EXPECT_EQ(sid_size, c.sid_after) << c.sid_size << "/" << c.domain_size;
    EXPECT_EQ(domain_size, c.domain_after) << c.sid_size << "/" << c.domain_size;
    EXPECT_EQ(script.calls, c.calls) << c.sid_size << "/" << c.domain_size;
    EXPECT_EQ(script.texts, (std::vector<std::u16string>{u"<null>", u"J\u00FCrgen"}));
    size_t sid_written = 0;
    while (sid_written < sizeof sid && sid[sid_written] == 0xAB) ++sid_written;
    if (result) {
      EXPECT_STREQ(domain, "D\xC3\x96M");
      EXPECT_EQ(sid_written, 12u);
      EXPECT_EQ(use, SidTypeUser);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      // However many calls were made, the SID is never written beyond the size the caller gave.
      EXPECT_LE(sid_written, c.sid_size);
      // The domain byte at the caller's size (capped at the last index) stays 'x', so nothing was
      // written past it.
      EXPECT_EQ(domain[std::min<DWORD>(c.domain_size, 9)], 'x');
    }
  }
}

TEST_F(ScriptedW, LookupAccountSidFitsBothNamesOrReportsBothNeeds) {
  script.name = u"J\u00FCrgen";  // 6 units, 8 bytes with the terminator
  script.domain = u"DOM";        // 4 with the terminator
  struct Case {
    DWORD name_size, domain_size;
    BOOL result;
    DWORD name_after, domain_after;
    int calls;
  };
  // With name size 7, the W call fits "Jürgen" (6 units plus a terminator), but its narrow form
  // needs 8 bytes, so the call fails with 8 after a single W call.
  const Case cases[] = {
      {8, 4, TRUE, 7, 3, 1},    // success: the lengths without the terminators
      {12, 12, TRUE, 7, 3, 1},
      {7, 4, FALSE, 8, 4, 1},   // 7 units suffice for the W function, not 7 bytes
      {2, 4, FALSE, 8, 4, 2},
      {8, 1, FALSE, 8, 4, 2},
      {0, 0, FALSE, 8, 4, 2},
  };
  for (const Case& c : cases) {
    script.calls = 0;
    // The fake pushes sizes rather than replacing them, so they are cleared per case.
    script.sizes.clear();
    char name[12], domain[12];
    std::memset(name, 'x', sizeof name);
    std::memset(domain, 'x', sizeof domain);
    DWORD name_size = c.name_size, domain_size = c.domain_size;
    SID_NAME_USE use{};
    BOOL result = btk_LookupAccountSid("srv", nullptr, name, &name_size, domain, &domain_size, &use);
    EXPECT_EQ(result, c.result) << c.name_size << "/" << c.domain_size;
    EXPECT_EQ(name_size, c.name_after) << c.name_size << "/" << c.domain_size;
    EXPECT_EQ(domain_size, c.domain_after) << c.name_size << "/" << c.domain_size;
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(script.texts, std::vector<std::u16string>{u"srv"});
    if (result) {
      EXPECT_STREQ(name, "J\xC3\xBCrgen");
      EXPECT_STREQ(domain, "DOM");
    } else {
      // A failure leaves both buffers unwritten, even the one that would have fitted.
      EXPECT_EQ(name[0], 'x');
      EXPECT_EQ(domain[0], 'x');
    }
  }
}

// --- Registry ---------------------------------------------------------------------------------

TEST_F(ScriptedW, EnumKeyAndQueryInfoKeyFitNamesByTheRegistryRule) {
  script.name = u"Schl\u00FCssel";  // 9 units, 10 bytes
  script.domain = u"Kl\u00E4sse";   // 6 units, 7 bytes, 8 with the terminator
  struct Case {
    DWORD name_count, class_count;
    LONG result;
    DWORD name_after, class_after;
  };
  // With name count 10, the W call succeeds because 9 units plus a terminator fit, but the narrow
  // name needs 10 + 1 bytes. The result is 234 (ERROR_MORE_DATA) and the caller's counts are left
  // as they were. With name count 5, the W call itself fails.
  const Case cases[] = {
      {11, 8, 0, 10, 7},
      {10, 8, 234, 10, 8},  // 10 units are enough for the W function, but 11 bytes are needed
      {11, 7, 234, 10, 7},
      {5, 8, 234, 5, 8},    // the W function's own ERROR_MORE_DATA
  };
  for (const Case& c : cases) {
    char name[16], key_class[16];
    DWORD name_count = c.name_count, class_count = c.class_count;
    LONG result = btk_RegEnumKeyEx(nullptr, 0, name, &name_count, nullptr, key_class, &class_count, nullptr);
    EXPECT_EQ(result, c.result) << c.name_count << "/" << c.class_count;
    // The caller's byte counts are handed to the W layer unchanged, as unit counts.
    EXPECT_EQ(script.sizes, (std::vector<DWORD>{c.name_count, c.class_count}));
    EXPECT_EQ(name_count, c.name_after) << c.name_count << "/" << c.class_count;
    EXPECT_EQ(class_count, c.class_after) << c.name_count << "/" << c.class_count;
    if (result == 0) {
      EXPECT_STREQ(name, "Schl\xC3\xBCssel");
      EXPECT_STREQ(key_class, "Kl\xC3\xA4sse");
    }
  }
  char name[16];
  DWORD name_count = sizeof name;
  EXPECT_EQ(btk_RegEnumKeyEx(nullptr, 0, name, &name_count, nullptr, nullptr, nullptr, nullptr), 0);
  // With no class requested, the W layer gets no class count at all.
  EXPECT_EQ(script.sizes, (std::vector<DWORD>{16, 0xFFFFFFFF}));

  char key_class[8];
  DWORD class_count = sizeof key_class, subkeys = 0;
  EXPECT_EQ(btk_RegQueryInfoKey(nullptr, key_class, &class_count, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(key_class, "Kl\xC3\xA4sse");
  // The class count on success is the UTF-8 length without the terminator: "Klässe" is 7 bytes.
  EXPECT_EQ(class_count, 7u);
  EXPECT_EQ(subkeys, 3u);
  // 7 bytes leave no room for the terminator, so the call returns 234.
  class_count = 7;
  EXPECT_EQ(btk_RegQueryInfoKey(nullptr, key_class, &class_count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
            234);
  // A class buffer without a count is refused with 87, the code for ERROR_INVALID_PARAMETER.
  EXPECT_EQ(btk_RegQueryInfoKey(nullptr, key_class, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
            87);
  // Asking for no class at all is allowed; the W layer then sees no class count.
  EXPECT_EQ(btk_RegQueryInfoKey(nullptr, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(script.sizes, std::vector<DWORD>{0xFFFFFFFF});
}

TEST_F(ScriptedW, QueryValueFitsStringsAndListsInTheCallersEncoding) {
  const std::u16string sz(u"Gr\u00FC\u00DFe\0", 6);            // "Grüße": 8 bytes with the terminator
  const std::u16string multi(u"a\0\u00FC\u20AC\0\0", 6);        // "a", "ü€": 1+1 + 5+1 + 1 = 9 bytes
  struct Case {
    DWORD type;
    std::u16string value;
    DWORD size;  // 0: a size query
    LONG result;
    DWORD size_after;
    std::string data;  // what the caller's buffer holds after, up to size_after
  };
  // A list is reported with its closing zeros counted. A caller buffer larger than the list is
  // padded with zeros up to its size: 12 bytes hold 9 of list and 3 zeros. A list stored without
  // its closing zeros ("a", "b") still comes back terminated, as 5 bytes. REG_BINARY is copied as
  // stored: the unit 0x0201, low byte first.
  const Case cases[] = {
      {REG_SZ, sz, 0, 0, 8, ""},
      {REG_SZ, sz, 8, 0, 8, std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8)},
      {REG_SZ, sz, 7, 234, 7, ""},  // size and buffer as they were
      {REG_EXPAND_SZ, std::u16string(u"", 0), 4, 0, 4, std::string("\0", 1)},
      {REG_MULTI_SZ, multi, 0, 0, 9, ""},
      {REG_MULTI_SZ, multi, 9, 0, 9, std::string("a\0\xC3\xBC\xE2\x82\xAC\0\0", 9)},
      {REG_MULTI_SZ, multi, 12, 0, 12, std::string("a\0\xC3\xBC\xE2\x82\xAC\0\0\0\0\0", 12)},
      {REG_MULTI_SZ, multi, 8, 234, 9, ""},                        // never cut, never unterminated
      {REG_MULTI_SZ, std::u16string(u"a\0b", 3), 0, 0, 5, ""},     // stored without its closing zeros
      {REG_MULTI_SZ, std::u16string(u"a\0b", 3), 5, 0, 5, std::string("a\0b\0\0", 5)},
      {REG_BINARY, std::u16string(u"\u0201", 1), 0, 0, 2, ""},
      {REG_BINARY, std::u16string(u"\u0201", 1), 4, 0, 2, std::string("\x01\x02", 2)},
      {REG_BINARY, std::u16string(u"\u0201", 1), 1, 234, 2, ""},
  };
  for (const Case& c : cases) {
    script.value_type = c.type;
    script.value = c.value;
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    DWORD size = c.size, type = 99;
    // The value name contains é, so its conversion is checked on every query.
    LONG result = btk_RegQueryValueEx(nullptr, "w\xC3\xA9rt", nullptr, &type,
                                      c.size ? reinterpret_cast<BYTE*>(buffer) : nullptr, &size);
    std::string what = std::to_string(c.type) + "/" + std::to_string(c.size);
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(size, c.size_after) << what;
    EXPECT_EQ(script.texts, std::vector<std::u16string>{u"w\u00E9rt"});
    if (result == 0 && c.size) {
      EXPECT_EQ(std::string(buffer, c.data.size()), c.data) << what;
    }
    // A failed string query leaves the buffer untouched; for binary values the buffer is not
    // checked.
    if (result == 234 && c.type != REG_BINARY) {
      EXPECT_EQ(buffer[0], 'x') << what;
    }
    // When a REG_SZ query fails with 234, the type output is expected to keep its 99; in every
    // other case the stored type is reported.
    EXPECT_EQ(type, c.type == REG_SZ && result == 234 ? 99u : c.type) << what;
  }
}

TEST_F(ScriptedW, SetValueHandsOverWideStringsAndListsReadNoFurtherThanTheSize) {
  struct Case {
    DWORD type;
    std::string data;
    DWORD size;
    std::u16string wide;
    DWORD wide_size;
  };
  // A REG_SZ value is read up to its terminator whatever the size says (3 here), so the whole
  // string goes over as 12 wide bytes. A list is read no further than its size: 4 bytes give "a",
  // "bc", and closing zeros are added. A list ends at its first empty item. An empty list becomes
  // a single zero unit. REG_BINARY bytes are passed on with their size of 3.
  const Case cases[] = {
      {REG_SZ, std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8), 3, std::u16string(u"Gr\u00FC\u00DFe\0", 6), 12},
      {REG_EXPAND_SZ, std::string("%T%\0", 4), 0, std::u16string(u"%T%\0", 4), 8},
      {REG_MULTI_SZ, std::string("a\0\xC3\xBC\0\0", 6), 6, std::u16string(u"a\0\u00FC\0\0", 5), 10},
      {REG_MULTI_SZ, std::string("a\0bcd\0\0", 7), 4, std::u16string(u"a\0bc\0\0", 6), 12},  // cut at the size
      {REG_MULTI_SZ, std::string("a\0\0b\0\0", 6), 6, std::u16string(u"a\0\0", 3), 6},      // ends at ""
      {REG_MULTI_SZ, std::string("", 0), 0, std::u16string(u"\0", 1), 2},
      {REG_BINARY, std::string("\x01\x02\x03", 3), 3, std::u16string(u"\u0201", 1), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(btk_RegSetValueEx(nullptr, "n", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()), c.size), 0);
    EXPECT_EQ(script.set_type, c.type);
    EXPECT_EQ(script.set_size, c.wide_size) << c.type << "/" << c.size;
    EXPECT_EQ(script.set_data, c.wide) << c.type << "/" << c.size;
  }
}

// --- Unicode off ------------------------------------------------------------------------------

TEST_F(ScriptedW, WithUnicodeOffTheAFunctionsAnswer) {
  btk_win32w = btkWin32WTable{};  // a W call would crash
  // With Unicode off, every wrapper must go straight to the A functions; the empty W table turns
  // any W call into a crash.
  uni_unicode_disabled = 1;
  char expected[32], got[32];
  DWORD expected_size = sizeof expected, got_size = sizeof got;
  ASSERT_TRUE(GetComputerNameA(expected, &expected_size));
  ASSERT_TRUE(btk_GetComputerName(got, &got_size));
  EXPECT_STREQ(got, expected);
  EXPECT_EQ(got_size, expected_size);
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_TRUE(btk_GetVersionEx(&info));
  // The answers are compared with the real A functions' answers, not with fixed values.
  EXPECT_EQ(btk_GetDriveType("Q:\\nowhere\\"), GetDriveTypeA("Q:\\nowhere\\"));
  HKEY key = nullptr;
  EXPECT_EQ(btk_RegOpenKeyEx(HKEY_LOCAL_MACHINE, "no\\such\\key", 0, KEY_READ, &key),
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "no\\such\\key", 0, KEY_READ, &key));
  // Unicode is switched back on before the test ends.
  uni_unicode_disabled = 0;
}

// --- Through to compat ------------------------------------------------------------------------

class CompatW : public ::testing::Test {
 protected:
  // These tests use the real W table and a registry store in a fresh temporary directory, so
  // values written here are not seen by other tests.
  void SetUp() override {
    btk_win32w_reset();
    uni_unicode_disabled = 0;
    char pattern[] = "/tmp/test_win32aw_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the directory's name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    compat_registry_set_store_dir(dir_.c_str());
  }
  void TearDown() override {
    // The store is pointed away before its directory is removed.
    compat_registry_set_store_dir(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(CompatW, RegistryValuesRoundTripThroughTheWideStore) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(btk_RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\M\xC3\xB6rvik", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &key, &disposition),
            0);
  const char text[] = "C:\\Programme\\\xE2\x82\xAC";
  // sizeof text includes the terminator, so the value is stored with it.
  ASSERT_EQ(btk_RegSetValueEx(key, "Pfad", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);
  // sizeof also counts the literal's implicit zero, so the list ends with two zeros as
  // REG_MULTI_SZ requires.
  const char list[] = "eins\0zw\xC3\xB6lf\0";
  ASSERT_EQ(btk_RegSetValueEx(key, "Liste", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list), 0);
  DWORD number = 42;
  ASSERT_EQ(btk_RegSetValueEx(key, "Zahl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), 0);

  // The W form holds UTF-16, as compat's own A form reads it back.
  char a_form[64];
  DWORD size = sizeof a_form, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Pfad", nullptr, &type, reinterpret_cast<BYTE*>(a_form), &size), 0);
  EXPECT_STREQ(a_form, text);

  char buffer[64];
  size = 0;
  EXPECT_EQ(btk_RegQueryValueEx(key, "Pfad", nullptr, &type, nullptr, &size), 0);
  // The size query gives the narrow byte count, the same as the stored A text with its terminator.
  EXPECT_EQ(size, sizeof text);
  size = sizeof buffer;
  EXPECT_EQ(btk_RegQueryValueEx(key, "Pfad", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), 0);
  EXPECT_STREQ(buffer, text);
  EXPECT_EQ(type, REG_SZ);
  size = 0;
  EXPECT_EQ(btk_RegQueryValueEx(key, "Liste", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, sizeof list);
  EXPECT_EQ(btk_RegQueryValueEx(key, "Liste", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), 0);
  EXPECT_EQ(std::string(buffer, size), std::string(list, sizeof list));
  DWORD read = 0;
  size = sizeof read;
  EXPECT_EQ(btk_RegQueryValueEx(key, "Zahl", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), 0);
  EXPECT_EQ(read, 42u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(RegCloseKey(key), 0);

  HKEY software = nullptr;
  // Lower-case "software" opens the key created as "Software"; the check below expects its one
  // subkey.
  ASSERT_EQ(btk_RegOpenKeyEx(HKEY_CURRENT_USER, "software", 0, KEY_READ, &software), 0);
  DWORD subkeys = 0, class_count = 4;
  char key_class[4];
  EXPECT_EQ(btk_RegQueryInfoKey(software, key_class, &class_count, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(subkeys, 1u);
  EXPECT_STREQ(key_class, "");
  char name[16];
  DWORD name_count = sizeof name;
  EXPECT_EQ(btk_RegEnumKeyEx(software, 0, name, &name_count, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "M\xC3\xB6rvik");
  // "Mörvik" is 7 bytes in UTF-8, without the terminator.
  EXPECT_EQ(name_count, 7u);
  // 7 bytes leave no room for the terminator, so the wrapper returns 234.
  name_count = 7;
  EXPECT_EQ(btk_RegEnumKeyEx(software, 0, name, &name_count, nullptr, nullptr, nullptr, nullptr), 234);
  EXPECT_EQ(RegCloseKey(software), 0);
}

// The sizes on success and on failure are those compat's own A functions give.
TEST_F(CompatW, AccountLookupsReportTheSizesOfTheAForms) {
  for (const char* account : {"root", "nobody"}) {
    // Starting sizes that are empty, too small, and large enough, so both failure paths and the
    // success path are compared.
    for (DWORD start : {0u, 3u, 64u}) {
      BYTE sid_a[64], sid_w[64];
      char domain_a[64], domain_w[64];
      DWORD sid_size_a = start, sid_size_w = start, domain_size_a = start, domain_size_w = start;
      SID_NAME_USE use_a{}, use_w{};
      BOOL a = LookupAccountNameA(nullptr, account, sid_a, &sid_size_a, domain_a, &domain_size_a, &use_a);
      BOOL w = btk_LookupAccountName(nullptr, account, sid_w, &sid_size_w, domain_w, &domain_size_w, &use_w);
      SCOPED_TRACE(std::string(account) + "/" + std::to_string(start));
      EXPECT_EQ(w, a);
      EXPECT_EQ(sid_size_w, sid_size_a);
      EXPECT_EQ(domain_size_w, domain_size_a);
      // When the A form fails, only the result and the sizes are compared.
      if (!a) continue;
      // The SIDs are compared byte for byte, over the length the A form reported.
      EXPECT_EQ(std::memcmp(sid_w, sid_a, sid_size_a), 0);
      EXPECT_STREQ(domain_w, domain_a);
      EXPECT_EQ(use_w, use_a);

      char name_a[64], name_w[64];
      DWORD name_size_a = start, name_size_w = start;
      domain_size_a = domain_size_w = start;
      a = LookupAccountSidA(nullptr, sid_a, name_a, &name_size_a, domain_a, &domain_size_a, &use_a);
      w = btk_LookupAccountSid(nullptr, sid_a, name_w, &name_size_w, domain_w, &domain_size_w, &use_w);
      EXPECT_EQ(w, a);
      EXPECT_EQ(name_size_w, name_size_a);
      EXPECT_EQ(domain_size_w, domain_size_a);
      if (a) {
        EXPECT_STREQ(name_w, name_a);
      }
    }
  }
}

TEST_F(CompatW, VersionAndComputerNameMatchTheAForms) {
  OSVERSIONINFOEXA wide_path{}, a_path{};
  wide_path.dwOSVersionInfoSize = a_path.dwOSVersionInfoSize = sizeof wide_path;
  ASSERT_TRUE(btk_GetVersionEx(reinterpret_cast<OSVERSIONINFOA*>(&wide_path)));
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a_path)));
  // The whole record is compared as bytes, so every field, the CSD text included, must match the A
  // form's.
  EXPECT_EQ(std::memcmp(&wide_path, &a_path, sizeof a_path), 0);
  EXPECT_EQ(wide_path.dwPlatformId, VER_PLATFORM_WIN32_NT);

  char wide_name[32], a_name[32];
  DWORD wide_size = sizeof wide_name, a_size = sizeof a_name;
  ASSERT_TRUE(btk_GetComputerName(wide_name, &wide_size));
  ASSERT_TRUE(GetComputerNameA(a_name, &a_size));
  EXPECT_STREQ(wide_name, a_name);
  EXPECT_EQ(wide_size, a_size);
}

}  // namespace
