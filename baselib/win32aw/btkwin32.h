// The A/W wrappers: every Windows function of the system that takes or returns text is called
// through one of these. Each keeps the argument list, result and size rules of the ANSI ("A")
// function while its text is in the internal encoding. With Unicode on (uni_unicode_disabled
// clear, tested on every call) a wrapper converts its text arguments to UTF-16, calls the wide
// ("W") function and fits the text results back into the caller's buffers; with Unicode off it
// calls the A function with its arguments unchanged.
//
// Sizes the caller passes are byte counts of its narrow buffers. Text that does not fit gives
// ERROR_MORE_DATA (234) from the registry wrappers, 0 with the needed count from the account
// lookups, and is cut at a character boundary (always terminated) for the computer name, the
// volume names and the service-pack text. On success the account lookups set the SID size to
// the SID's length and each text size to the text's bytes without the terminator, as the A
// functions do. A text argument that is not valid in the internal
// encoding fails the call: ERROR_INVALID_PARAMETER (87) from the registry wrappers; the A
// function's failure value with last error 87 from the others. The debugger's text is the
// exception: it is shown, never refused, each ill-formed part as U+FFFD.
//
// A text result that a W function hands back with an unpaired surrogate comes back whole, the
// surrogate as U+FFFD (as compat's own A functions give it, and as Windows' A functions put
// their default character for what the code page lacks); the sizes count the replacement.
#pragma once

#include <string>

#include "compat/registry/registry.h"
#include "compat/win32/accounts.h"
#include "compat/win32/debug.h"
#include "compat/win32/devices.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/module.h"
#include "compat/win32/process.h"
#include "compat/win32/sysinfo.h"
#include "compat/win32/volumes.h"
#include "compat/base/wintypes.h"

HANDLE btk_CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE btk_CreateFile(LPCSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                      DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// The startup record must be present.
BOOL btk_CreateProcess(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                       LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                       LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                       LPPROCESS_INFORMATION process_information);
BOOL btk_DefineDosDevice(DWORD flags, LPCSTR device_name, LPCSTR target_path);
BOOL btk_GetComputerName(LPSTR buffer, LPDWORD size);
BOOL btk_GetDiskFreeSpace(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                          LPDWORD free_clusters, LPDWORD total_clusters);
UINT btk_GetDriveType(LPCSTR root);
HMODULE btk_GetModuleHandle(LPCSTR module_name);
// `info` is an OSVERSIONINFOA, or an OSVERSIONINFOEXA when its size field says 156.
BOOL btk_GetVersionEx(OSVERSIONINFOA* info);
BOOL btk_GetVolumeInformation(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                              LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                              DWORD file_system_name_size);
BOOL btk_LookupAccountName(LPCSTR system_name, LPCSTR account_name, PSID sid, LPDWORD sid_size, LPSTR domain,
                           LPDWORD domain_size, PSID_NAME_USE use);
BOOL btk_LookupAccountSid(LPCSTR system_name, PSID sid, LPSTR name, LPDWORD name_size, LPSTR domain,
                          LPDWORD domain_size, PSID_NAME_USE use);
void btk_OutputDebugString(LPCSTR text);
// The length of text[0..length) moved back to a character boundary of the internal encoding,
// for a caller that cut a text to fit a buffer: with Unicode on, a UTF-8 character that the
// cut splits is left out; with Unicode off the bytes are the code page's and stay.
size_t btk_text_cut(const char* text, size_t length);
LONG btk_RegCreateKeyEx(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG btk_RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_count, LPDWORD reserved, LPSTR key_class,
                      LPDWORD class_count, FILETIME* last_write);
LONG btk_RegOpenKeyEx(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG btk_RegQueryInfoKey(HKEY key, LPSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                         LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                         LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write);
LONG btk_RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG btk_RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// The wide functions the wrappers call in Unicode mode, one cell each. The table starts out
// holding compat's functions; tests put scripted fakes into it and restore it with
// btk_win32w_reset. Not guarded: change it only while no wrapper runs.
struct btkWin32WTable {
  HANDLE (*CreateEventW)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
  HANDLE (*CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL (*CreateProcessW)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                         LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  BOOL (*DefineDosDeviceW)(DWORD, LPCWSTR, LPCWSTR);
  BOOL (*GetComputerNameW)(LPWSTR, LPDWORD);
  BOOL (*GetDiskFreeSpaceW)(LPCWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD);
  UINT (*GetDriveTypeW)(LPCWSTR);
  HMODULE (*GetModuleHandleW)(LPCWSTR);
  BOOL (*GetVersionExW)(OSVERSIONINFOW*);
  BOOL (*GetVolumeInformationW)(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
  BOOL (*LookupAccountNameW)(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
  BOOL (*LookupAccountSidW)(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
  void (*OutputDebugStringW)(LPCWSTR);
  LONG (*RegCreateKeyExW)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
  LONG (*RegEnumKeyExW)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, FILETIME*);
  LONG (*RegOpenKeyExW)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  LONG (*RegQueryInfoKeyW)(HKEY, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                           LPDWORD, FILETIME*);
  LONG (*RegQueryValueExW)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  LONG (*RegSetValueExW)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
};
extern btkWin32WTable btk_win32w;
// Puts compat's wide functions back into every cell.
void btk_win32w_reset();

// Between the wrapper sources; not for callers.
namespace btk_aw {

// A text argument in UTF-16, in a block the object owns; a null text stays null. error() is 0,
// ERROR_INVALID_PARAMETER for text that is not valid in the internal encoding, or
// ERROR_NOT_ENOUGH_MEMORY. The bounded form reads at most `length` bytes of `text`.
class WideArg {
 public:
  explicit WideArg(const char* text);
  WideArg(const char* text, size_t length);
  ~WideArg();
  WideArg(const WideArg&) = delete;
  WideArg& operator=(const WideArg&) = delete;
  LPWSTR get() const { return wide_; }
  DWORD error() const { return error_; }

 private:
  LPWSTR wide_ = nullptr;
  DWORD error_ = 0;
};

// A zero-filled scratch block of `units` UTF-16 units and one more that stays 0, so that a
// result the W function leaves unterminated still ends there.
class WideScratch {
 public:
  explicit WideScratch(size_t units);
  ~WideScratch();
  WideScratch(const WideScratch&) = delete;
  WideScratch& operator=(const WideScratch&) = delete;
  LPWSTR get() const { return wide_; }

 private:
  LPWSTR wide_;
};

// A UTF-16 result in the internal encoding, in a block the object owns (null converts as "");
// an unpaired surrogate becomes U+FFFD.
class NarrowText {
 public:
  explicit NarrowText(LPCWSTR wide);
  const char* get() const { return text_.c_str(); }
  size_t length() const { return text_.size(); }

 private:
  std::string text_;
};

// The registry and account rule: a text fits when its length plus one is at most `count`; then
// it is copied with its terminator and true returned. Nothing is written otherwise.
bool fit_text(const NarrowText& text, char* buffer, DWORD count);
// The copy rule: at most size - 1 bytes, cut at a character boundary, then zeros up to `size`;
// so the buffer is always terminated (when size > 0).
void copy_text(const NarrowText& text, char* buffer, size_t size);

}  // namespace btk_aw
