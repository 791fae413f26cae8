// The A/W wrappers of the system, files, processes, volumes, accounts and debug output, and the
// helpers every wrapper shares: argument conversion, scratch buffers and the two fitting rules.
#include "baselib/win32aw/btkwin32.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/text/utf16.h"
#include "compat/base/winerror.h"

namespace {
// Constant data, so that the cells hold compat's functions before any initialiser runs.
constexpr btkWin32WTable kCompatWide{CreateEventW,       CreateFileW,           CreateProcessW,
                                     DefineDosDeviceW,   GetComputerNameW,      GetDiskFreeSpaceW,
                                     GetDriveTypeW,      GetModuleHandleW,      GetVersionExW,
                                     GetVolumeInformationW, LookupAccountNameW, LookupAccountSidW,
                                     OutputDebugStringW, RegCreateKeyExW,       RegEnumKeyExW,
                                     RegOpenKeyExW,      RegQueryInfoKeyW,      RegQueryValueExW,
                                     RegSetValueExW};
}  // namespace

btkWin32WTable btk_win32w = kCompatWide;

// Resetting copies the whole constant table back, so every cell that was reassigned returns to
// compat's function at once.
void btk_win32w_reset() { btk_win32w = kCompatWide; }

namespace btk_aw {

// The W-path wrappers convert their narrow text arguments through this. A null text is passed
// through as absent and no conversion is tried. After conversion, errno decides the outcome:
// EILSEQ becomes ERROR_INVALID_PARAMETER, and any other nonzero errno or a null result becomes
// ERROR_NOT_ENOUGH_MEMORY.
WideArg::WideArg(const char* text) {
  if (text == nullptr) return;
  wide_ = btk_mbs_to_new_wcs(text);
  if (errno == EILSEQ) {
    error_ = ERROR_INVALID_PARAMETER;
  } else if (errno != 0 || wide_ == nullptr) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Converts only the first length bytes. It copies them into a buffer one byte longer and converts
// that copy with the other constructor.
WideArg::WideArg(const char* text, size_t length) {
  if (text == nullptr) return;
  auto* copy = static_cast<char*>(memmgr_getmem(length + 1));
  if (copy == nullptr) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  std::memcpy(copy, text, length);
  WideArg converted(copy);
  memmgr_freemem(copy);
  // This object takes over the converted buffer. Nulling converted.wide_ stops its destructor from
  // freeing the buffer this object now owns.
  wide_ = converted.wide_;
  error_ = converted.error_;
  converted.wide_ = nullptr;
}

WideArg::~WideArg() {
  if (wide_) memmgr_freemem(wide_);
}

// One extra unit leaves room for the terminator, so 15 units allocate 32 bytes. A failed
// allocation leaves wide_ null.
WideScratch::WideScratch(size_t units) : wide_(static_cast<LPWSTR>(memmgr_getmem((units + 1) * sizeof(WCHAR)))) {}

WideScratch::~WideScratch() {
  if (wide_) memmgr_freemem(wide_);
}

// Lenient conversion of the whole string. A null pointer leaves text_ as it was constructed.
NarrowText::NarrowText(LPCWSTR wide) {
  if (wide) compat_utf16_to_utf8_lenient(wide, compat_utf16_length(wide), text_);
}

// The all-or-nothing fitting rule: count includes the terminator. For "abc" (length 3) a count of
// 4 copies four bytes, while a count of 3 returns false and leaves the buffer untouched.
bool fit_text(const NarrowText& text, char* buffer, DWORD count) {
  if (buffer == nullptr || text.length() + 1 > count) return false;
  std::memcpy(buffer, text.get(), text.length() + 1);
  return true;
}

// The truncating fitting rule. Text shorter than size is copied whole. Longer text is cut to at
// most size - 1 bytes at a whole-character boundary. The rest of the buffer is zero-filled, so the
// result is always terminated. With size 4 and "abcdef", three bytes are kept and bytes 3 onward
// are zeroed.
void copy_text(const NarrowText& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  size_t length = text.length() < size ? text.length() : btk_text_cut(text.get(), size - 1);
  std::memcpy(buffer, text.get(), length);
  std::memset(buffer + length, 0, size - length);
}

}  // namespace btk_aw

using btk_aw::copy_text;
using btk_aw::fit_text;
using btk_aw::NarrowText;
using btk_aw::WideArg;
using btk_aw::WideScratch;

namespace {

// The failure of a wrapper whose text argument did not convert: the A function's failure
// value, with the reason as the last error.
template <typename T>
T refuse(DWORD error, T failure) {
  // The last error is set before returning, so the caller sees it just as after a failed A call.
  SetLastError(error);
  return failure;
}

}  // namespace

// Each wrapper below follows this shape: when uni_unicode_disabled is set, the A function is
// called directly; otherwise text arguments are converted, a conversion error is refused, and the
// W function is called through btk_win32w.
HANDLE btk_CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (uni_unicode_disabled) return CreateEventA(attributes, manual_reset, initial_state, name);
  WideArg wide_name(name);
  if (wide_name.error()) return refuse<HANDLE>(wide_name.error(), nullptr);
  return btk_win32w.CreateEventW(attributes, manual_reset, initial_state, wide_name.get());
}

HANDLE btk_CreateFile(LPCSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                      DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file) {
  if (uni_unicode_disabled)
    return CreateFileA(name, desired_access, share_mode, security, creation_disposition, flags_and_attributes,
                       template_file);
  WideArg wide_name(name);
  // CreateFile's failure value is INVALID_HANDLE_VALUE, not null, so the type is deduced from it.
  if (wide_name.error()) return refuse(wide_name.error(), INVALID_HANDLE_VALUE);
  return btk_win32w.CreateFileW(wide_name.get(), desired_access, share_mode, security, creation_disposition,
                                flags_and_attributes, template_file);
}

BOOL btk_CreateProcess(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                       LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                       LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                       LPPROCESS_INFORMATION process_information) {
  if (uni_unicode_disabled)
    return CreateProcessA(application_name, command_line, process_attributes, thread_attributes, inherit_handles,
                          creation_flags, environment, current_directory, startup_info, process_information);
  // Refused here because its lpDesktop and lpTitle fields are read below.
  if (startup_info == nullptr) return refuse<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  WideArg application(application_name), command(command_line), directory(current_directory);
  WideArg desktop(startup_info->lpDesktop), title(startup_info->lpTitle);
  // The first failing argument, in this order, decides the reported error.
  for (const WideArg* arg : {&application, &command, &directory, &desktop, &title})
    if (arg->error()) return refuse<BOOL>(arg->error(), FALSE);
  // Zero-initialised, so fields not copied below, such as lpReserved, stay null. The wide desktop
  // and title strings are owned by the WideArgs and live until CreateProcessW returns.
  STARTUPINFOW wide_info{};
  wide_info.cb = startup_info->cb;
  wide_info.lpDesktop = desktop.get();
  wide_info.lpTitle = title.get();
  wide_info.dwX = startup_info->dwX;
  wide_info.dwY = startup_info->dwY;
  wide_info.dwXSize = startup_info->dwXSize;
  wide_info.dwYSize = startup_info->dwYSize;
  wide_info.dwXCountChars = startup_info->dwXCountChars;
  wide_info.dwYCountChars = startup_info->dwYCountChars;
  wide_info.dwFillAttribute = startup_info->dwFillAttribute;
  wide_info.dwFlags = startup_info->dwFlags;
  wide_info.wShowWindow = startup_info->wShowWindow;
  wide_info.cbReserved2 = startup_info->cbReserved2;
  wide_info.lpReserved2 = startup_info->lpReserved2;
  wide_info.hStdInput = startup_info->hStdInput;
  wide_info.hStdOutput = startup_info->hStdOutput;
  wide_info.hStdError = startup_info->hStdError;
  // CreateProcessW may modify its command line in place; any such change lands in the converted
  // copy, not in command_line.
  return btk_win32w.CreateProcessW(application.get(), command.get(), process_attributes, thread_attributes,
                                   inherit_handles, creation_flags, environment, directory.get(), &wide_info,
                                   process_information);
}

BOOL btk_DefineDosDevice(DWORD flags, LPCSTR device_name, LPCSTR target_path) {
  if (uni_unicode_disabled) return DefineDosDeviceA(flags, device_name, target_path);
  WideArg device(device_name), target(target_path);
  // When both arguments fail, the device's error is reported.
  if (device.error() || target.error())
    return refuse<BOOL>(device.error() ? device.error() : target.error(), FALSE);
  return btk_win32w.DefineDosDeviceW(flags, device.get(), target.get());
}

// A null size is passed through so the W function reports the failure itself. n is the caller's
// byte capacity, and the scratch holds n + 1 units. On failure, *size keeps whatever the W
// function wrote into it.
BOOL btk_GetComputerName(LPSTR buffer, LPDWORD size) {
  if (uni_unicode_disabled) return GetComputerNameA(buffer, size);
  if (size == nullptr) return btk_win32w.GetComputerNameW(nullptr, nullptr);
  DWORD n = *size;
  WideScratch scratch(n);
  if (!btk_win32w.GetComputerNameW(scratch.get(), size)) return FALSE;
  NarrowText name(scratch.get());
  // The UTF-8 form can be longer than the wide one, so it is truncated to fit. With n = 16 and a
  // name of 20 UTF-8 bytes, 15 bytes are kept and *size becomes 15.
  copy_text(name, buffer, n);
  *size = buffer && n ? static_cast<DWORD>(std::strlen(buffer)) : 0;
  return TRUE;
}

BOOL btk_GetDiskFreeSpace(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                          LPDWORD free_clusters, LPDWORD total_clusters) {
  if (uni_unicode_disabled)
    return GetDiskFreeSpaceA(root, sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters);
  WideArg wide_root(root);
  if (wide_root.error()) return refuse<BOOL>(wide_root.error(), FALSE);
  return btk_win32w.GetDiskFreeSpaceW(wide_root.get(), sectors_per_cluster, bytes_per_sector, free_clusters,
                                      total_clusters);
}

UINT btk_GetDriveType(LPCSTR root) {
  if (uni_unicode_disabled) return GetDriveTypeA(root);
  WideArg wide_root(root);
  // DRIVE_NO_ROOT_DIR stands as this wrapper's failure value for an unconvertible root.
  if (wide_root.error()) return refuse(wide_root.error(), DRIVE_NO_ROOT_DIR);
  return btk_win32w.GetDriveTypeW(wide_root.get());
}

HMODULE btk_GetModuleHandle(LPCSTR module_name) {
  if (uni_unicode_disabled) return GetModuleHandleA(module_name);
  WideArg wide_name(module_name);
  if (wide_name.error()) return refuse<HMODULE>(wide_name.error(), nullptr);
  return btk_win32w.GetModuleHandleW(wide_name.get());
}

BOOL btk_GetVersionEx(OSVERSIONINFOA* info) {
  if (uni_unicode_disabled) return GetVersionExA(info);
  if (info == nullptr) return btk_win32w.GetVersionExW(nullptr);
  // The caller's size field decides which structure it passed, and the wide request mirrors that
  // choice.
  bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
  OSVERSIONINFOEXW wide{};
  wide.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
  BOOL result = btk_win32w.GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&wide));
  if (!result) return result;
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  // The field's last byte is left as the caller had it.
  wide.szCSDVersion[127] = 0;
  // The limit of sizeof - 1, which is 127 bytes, keeps copy_text from touching the final byte.
  copy_text(NarrowText(wide.szCSDVersion), info->szCSDVersion, sizeof info->szCSDVersion - 1);
  if (extended) {
    // Valid only because the size field said the caller's structure is the extended one.
    auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    ex->wServicePackMajor = wide.wServicePackMajor;
    ex->wServicePackMinor = wide.wServicePackMinor;
    ex->wSuiteMask = wide.wSuiteMask;
    ex->wProductType = wide.wProductType;
    ex->wReserved = wide.wReserved;
  }
  return result;
}

BOOL btk_GetVolumeInformation(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                              LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                              DWORD file_system_name_size) {
  if (uni_unicode_disabled)
    return GetVolumeInformationA(root, volume_name, volume_name_size, serial, max_component_length,
                                 file_system_flags, file_system_name, file_system_name_size);
  constexpr DWORD kNameUnits = 261;  // MAX_PATH + 1
  WideArg wide_root(root);
  if (wide_root.error()) return refuse<BOOL>(wide_root.error(), FALSE);
  // Scratch is allocated only for the buffers the caller gave. The W function always gets the full
  // capacity, and the caller's sizes apply only when copying, by truncation: with a
  // volume_name_size of 8, "Backup Drive" becomes "Backup " and a terminator.
  WideScratch volume(volume_name ? kNameUnits : 0), file_system(file_system_name ? kNameUnits : 0);
  BOOL result = btk_win32w.GetVolumeInformationW(
      wide_root.get(), volume_name ? volume.get() : nullptr, kNameUnits, serial, max_component_length,
      file_system_flags, file_system_name ? file_system.get() : nullptr, kNameUnits);
  if (!result) return result;
  if (volume_name) copy_text(NarrowText(volume.get()), volume_name, volume_name_size);
  if (file_system_name) copy_text(NarrowText(file_system.get()), file_system_name, file_system_name_size);
  return result;
}

BOOL btk_LookupAccountName(LPCSTR system_name, LPCSTR account_name, PSID sid, LPDWORD sid_size, LPSTR domain,
                           LPDWORD domain_size, PSID_NAME_USE use) {
  if (uni_unicode_disabled)
    return LookupAccountNameA(system_name, account_name, sid, sid_size, domain, domain_size, use);
  WideArg system(system_name), account(account_name);
  if (system.error() || account.error())
    return refuse<BOOL>(system.error() ? system.error() : account.error(), FALSE);
  if (domain_size == nullptr)
    return btk_win32w.LookupAccountNameW(system.get(), account.get(), sid, sid_size, nullptr, nullptr, use);
  // The caller's SID size is kept apart because the W call overwrites sid_count with the size it
  // needs.
  DWORD caller_sid = sid_size ? *sid_size : 0;
  DWORD sid_count = caller_sid, domain_count = *domain_size;
  std::optional<WideScratch> scratch;
  scratch.emplace(domain_count);
  // The first attempt writes the SID straight into the caller's buffer, with the caller's size.
  BOOL result = btk_win32w.LookupAccountNameW(system.get(), account.get(), sid, sid_size ? &sid_count : nullptr,
                                              scratch->get(), &domain_count, use);
  void* sid_scratch = nullptr;
  // Whatever the failure, one retry follows, using the counts the first call reported.
  if (!result) {
    // Again with buffers of the sizes reported. They are the wrapper's own, the SID's too: the
    // W function must not write a larger SID than the caller's buffer holds.
    scratch.emplace(domain_count);
    // At least one byte is allocated, so that a reported size of zero still gives a buffer.
    if (sid_size) sid_scratch = memmgr_getmem(sid_count ? sid_count : 1);
    result = btk_win32w.LookupAccountNameW(system.get(), account.get(), sid_scratch,
                                           sid_size ? &sid_count : nullptr, scratch->get(), &domain_count, use);
  }
  if (result) {
    NarrowText text(scratch->get());
    // A SID written on the first attempt already fits. A scratch SID fits only if the caller gave
    // a buffer at least as large as the needed size.
    bool sid_fits = sid_scratch == nullptr || (sid != nullptr && sid_count <= caller_sid);
    // The domain needs its UTF-8 length plus a terminator, which may exceed what the W call
    // accepted.
    bool domain_fits = domain != nullptr && text.length() + 1 <= *domain_size;
    if (sid_fits && domain_fits) {
      if (sid_scratch) std::memcpy(sid, sid_scratch, sid_count);
      fit_text(text, domain, *domain_size);
      // As the A function: the SID's length, and the domain's without its terminator.
      if (sid_size) *sid_size = sid_count;
      *domain_size = static_cast<DWORD>(text.length());
    } else {
      // sid_fits can be false only when sid_scratch was allocated, which happens only when
      // sid_size is non-null.
      if (!sid_fits) *sid_size = sid_count;
      // The need includes the terminator: for a nine-character domain with *domain_size 5, it
      // becomes 10.
      if (!domain_fits) *domain_size = static_cast<DWORD>(text.length() + 1);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      result = FALSE;
    }
  }
  // The SID scratch is freed on every path that reaches here, after its contents have been copied
  // or measured.
  if (sid_scratch) memmgr_freemem(sid_scratch);
  return result;
}

BOOL btk_LookupAccountSid(LPCSTR system_name, PSID sid, LPSTR name, LPDWORD name_size, LPSTR domain,
                          LPDWORD domain_size, PSID_NAME_USE use) {
  if (uni_unicode_disabled) return LookupAccountSidA(system_name, sid, name, name_size, domain, domain_size, use);
  WideArg system(system_name);
  if (system.error()) return refuse<BOOL>(system.error(), FALSE);
  // If either size is missing, the W function is called with no buffers and reports the failure
  // itself.
  if (name_size == nullptr || domain_size == nullptr)
    return btk_win32w.LookupAccountSidW(system.get(), sid, nullptr, name_size, nullptr, domain_size, use);
  // The caller's byte counts size the wide scratch buffers; each WideScratch adds one unit for the
  // terminator.
  DWORD name_count = *name_size, domain_count = *domain_size;
  std::optional<WideScratch> name_scratch, domain_scratch;
  name_scratch.emplace(name_count);
  domain_scratch.emplace(domain_count);
  BOOL result = btk_win32w.LookupAccountSidW(system.get(), sid, name_scratch->get(), &name_count,
                                             domain_scratch->get(), &domain_count, use);
  if (!result) {
    // Every scratch buffer is ours, so a larger one is only ever written by the W function.
    if (name_count > *name_size) {
      name_scratch.emplace(name_count);
    } else {
      name_count = *name_size;
    }
    if (domain_count > *domain_size) {
      domain_scratch.emplace(domain_count);
    } else {
      domain_count = *domain_size;
    }
    result = btk_win32w.LookupAccountSidW(system.get(), sid, name_scratch->get(), &name_count,
                                          domain_scratch->get(), &domain_count, use);
  }
  if (result) {
    NarrowText name_text(name_scratch->get()), domain_text(domain_scratch->get());
    bool name_fits = name != nullptr && name_text.length() + 1 <= *name_size;
    bool domain_fits = domain != nullptr && domain_text.length() + 1 <= *domain_size;
    if (name_fits && domain_fits) {
      fit_text(name_text, name, *name_size);
      fit_text(domain_text, domain, *domain_size);
      *name_size = static_cast<DWORD>(name_text.length());
      *domain_size = static_cast<DWORD>(domain_text.length());
    } else {
      // Both needs are reported, so that one more call with buffers of those sizes succeeds.
      if (!name_fits) *name_size = static_cast<DWORD>(name_text.length() + 1);
      // The domain's need includes the terminator, just as the name's does.
      if (!domain_fits) *domain_size = static_cast<DWORD>(domain_text.length() + 1);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      result = FALSE;
    }
  }
  return result;
}

void btk_OutputDebugString(LPCSTR text) {
  // A null text is passed through unchanged to the W function.
  if (uni_unicode_disabled) return OutputDebugStringA(text);
  if (text == nullptr) return btk_win32w.OutputDebugStringW(nullptr);
  std::u16string wide;
  // Lenient conversion, so malformed UTF-8 still produces output instead of a failure.
  compat_utf8_to_utf16_lenient(text, std::strlen(text), wide);
  btk_win32w.OutputDebugStringW(wide.c_str());
}

// Returns the longest prefix, within length, made only of whole UTF-8 characters; for example, "a"
// followed by a two-byte character, cut at length 2, gives 1. With Unicode disabled, length is
// returned as is.
size_t btk_text_cut(const char* text, size_t length) {
  return uni_unicode_disabled ? length : compat_utf8_whole_prefix(text, length);
}
