// The wide-path wrappers: convert, call the wide system function, note what changed.
#include "pfa/stdfs/w32/w32_paths.h"

#include <cerrno>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/base/winerror.h"
#include "compat/crt/files.h"
#include "compat/crt/streams.h"
#include "compat/text/utf16.h"
#include "compat/win32/filenames.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/volumes.h"
#include "pfa/stdfs/w32/w32_internal.h"

namespace {

// Each name array below has one unit more than the length handed to GetVolumeInformationW and
// starts zeroed, so its last unit stays 0 and the text is terminated whatever the call writes.
constexpr DWORD VOLUME_NAME_UNITS = 259;
constexpr DWORD FILE_SYSTEM_NAME_UNITS = 31;
// A mode that does not fit these units fails the conversion, and w32_wfopen then answers null with
// errno EINVAL.
constexpr int MODE_UNITS = 32;  // room for "w+b, ccs=UTF-16LE" and the like

// A path converted into the wrapper's own buffer.
struct wide_path {
  // When `ok` is false, `text` holds only a terminator and the last error tells why; every wrapper
  // checks `ok` before handing `text` to the system.
  char16_t text[W32_PATH_UNITS];
  bool ok;
  explicit wide_path(const char* path) : ok(w32_to_wide(path, text, W32_PATH_UNITS)) {}
};

// Maps the system's BOOL to the wrappers' convention, where 0 means done and 1 means not.
int status_of(BOOL done) { return done ? 0 : 1; }

// The pattern of the wrappers that change one path: convert, call, note the path whether the
// call succeeded or not, answer 0 or 1. A path that does not convert is neither called nor noted.
template <class Call>
int change_path(const char* path, Call call) {
  wide_path wide(path);
  if (!wide.ok) return 1;
  // For removal and deletion `call` is the system function itself, so its BOOL is the answer
  // given.
  const BOOL done = call(wide.text);
  w32_note_change(path);
  return status_of(done);
}

}  // namespace

// Uses its own buffer of W32_ATTRIBUTE_UNITS (262) rather than wide_path. A path that does not
// convert answers INVALID_FILE_ATTRIBUTES, like a missing file; only the last error tells the two
// apart.
DWORD w32_get_file_attributes(const char* path) {
  char16_t wide[W32_ATTRIBUTE_UNITS];
  if (!w32_to_wide(path, wide, W32_ATTRIBUTE_UNITS)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide);
}

// Not noted: the directory cache is not told of an attribute change.
BOOL w32_set_file_attributes(const char* path, DWORD attributes) {
  wide_path wide(path);
  if (!wide.ok) return FALSE;
  return SetFileAttributesW(wide.text, attributes);
}

int w32_create_directory(const char* path, SECURITY_ATTRIBUTES* security) {
  return change_path(path, [security](const char16_t* wide) {
    const BOOL created = CreateDirectoryW(wide, security);
    // Only a directory made here gets plain attributes: one that was there keeps its own (a
    // read-only or hidden folder stays so), and the creation's error stays the last error.
    if (created) SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);
    return created;
  });
}

int w32_remove_directory(const char* path) { return change_path(path, RemoveDirectoryW); }

int w32_move_file(const char* old_path, const char* new_path, DWORD flags) {
  wide_path wide_old(old_path);
  // The new path is converted only after the old one succeeded, so a failure leaves the last error
  // of the first path that failed.
  if (!wide_old.ok) return 1;
  wide_path wide_new(new_path);
  if (!wide_new.ok) return 1;
  const BOOL moved = MoveFileExW(wide_old.text, wide_new.text, flags);
  // Both paths are noted, so cached listings of both the source and the target directories are
  // read again.
  w32_note_change(old_path);
  w32_note_change(new_path);
  return status_of(moved);
}

int w32_delete_file(const char* path) { return change_path(path, DeleteFileW); }

UINT w32_get_drive_type(const char* root) {
  wide_path wide(root);
  // A root that does not convert gives DRIVE_UNKNOWN (0), the same value the system gives for an
  // unknown drive.
  if (!wide.ok) return DRIVE_UNKNOWN;
  return GetDriveTypeW(wide.text);
}

BOOL w32_get_file_security(const char* path, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR* slot) {
  if (slot == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  wide_path wide(path);
  if (!wide.ok) return FALSE;
  DWORD needed = 0;
  // The first call passes a length of 0, so it can only report the size it needs in `needed`.
  BOOL done = GetFileSecurityW(wide.text, requested, *slot, 0, &needed);
  // Success, any other error, or a size request of 0 is answered as it is, and *slot is left
  // untouched.
  if (done || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return done;
  // The old block is freed and nulled before the allocation, so a failed allocation leaves *slot
  // null, never a freed pointer.
  memmgr_free_and_null(slot);
  *slot = memmgr_getmem(needed);
  if (*slot == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // For example, if the first call asked for 120 bytes, a block of 120 bytes is made and the call
  // is repeated with that length.
  return GetFileSecurityW(wide.text, requested, *slot, needed, &needed);
}

BOOL w32_set_file_security(const char* path, PSECURITY_DESCRIPTOR descriptor) {
  wide_path wide(path);
  if (!wide.ok) return FALSE;
  // Only the owner and the group are written; any other part of `descriptor` is not applied.
  return SetFileSecurityW(wide.text, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, descriptor);
}

BOOL w32_access_check_file(const char* path, HANDLE token, DWORD desired_access, BOOL* status) {
  wide_path wide(path);
  if (!wide.ok) return FALSE;
  return compat_access_check_file(wide.text, token, desired_access, status);
}

HANDLE w32_open_existing(const char* path, DWORD desired_access, DWORD share_mode) {
  wide_path wide(path);
  if (!wide.ok) return INVALID_HANDLE_VALUE;
  // No security attributes and no template are passed.
  return CreateFileW(wide.text, desired_access, share_mode, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

int w32_get_volume_information(const char* root, char* volume_name, char* file_system_name) {
  char16_t wide_root[W32_ROOT_UNITS];
  // A null root goes to the system as null, which asks about the root of the current directory. A
  // root that does not convert answers 0 and leaves both outputs untouched.
  if (root != nullptr && !w32_to_wide(root, wide_root, W32_ROOT_UNITS)) return 0;
  char16_t volume[VOLUME_NAME_UNITS + 1] = {};
  char16_t file_system[FILE_SYSTEM_NAME_UNITS + 1] = {};
  const BOOL ok = GetVolumeInformationW(root != nullptr ? wide_root : nullptr, volume, VOLUME_NAME_UNITS, nullptr,
                                        nullptr, nullptr, file_system, FILE_SYSTEM_NAME_UNITS);
  // The outputs are written only on success, each cut at a character boundary to its caller's
  // size.
  if (ok > 0) {
    w32_to_local_cut(volume, volume_name, W32_VOLUME_NAME_SIZE);
    w32_to_local_cut(file_system, file_system_name, W32_FILE_SYSTEM_NAME_SIZE);
  }
  return ok;
}

int w32_folder_case_sensitive(const char* path) {
  // Access 0 asks for no rights, and full sharing keeps other open handles from refusing the open.
  HANDLE folder = w32_open_existing(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (folder == INVALID_HANDLE_VALUE) return 0;
  DWORD flags = 0;
  const BOOL asked = GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  // The handle is closed before the answer, whether the query succeeded or not.
  CloseHandle(folder);
  return asked && (flags & FILE_CASE_SENSITIVE_SEARCH) != 0 ? 1 : 0;
}

FILE* w32_wfopen(const char* path, const char* mode) {
  wide_path wide(path);
  char16_t wide_mode[MODE_UNITS];
  // Either conversion failing sets errno to EINVAL and skips the runtime call.
  if (!wide.ok || !w32_to_wide(mode, wide_mode, MODE_UNITS)) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = crt::_wfopen(wide.text, wide_mode);
  // Checked on the caller's mode, after the open, whether or not the open succeeded.
  if (mode[0] != 'r' && mode[0] != 'R') w32_note_change(path);
  return stream;
}

FILE* w32_replacing_fopen(const char* path) {
  wide_path wide(path);
  if (!wide.ok) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = compat_replacing_wfopen(wide.text);
  // Noted even when the open failed.
  w32_note_change(path);
  return stream;
}

int w32_open(const char* path, int flags, int mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The runtime's narrow _open reads UTF-8, which the internal encoding is when Unicode is on;
  // otherwise the name goes through UTF-16, as the wide wrappers take it.
  char narrow[W32_LOCAL_SIZE];
  // With Unicode on, the internal encoding is already UTF-8, so the path goes to _open unchanged.
  const char* name = path;
  if (!btk_unicode_enabled()) {
    wide_path wide(path);
    // A result of 0 from the UTF-8 conversion counts as a failure, like a path that did not
    // convert to UTF-16.
    if (!wide.ok || compat_utf16_to_utf8_buf(wide.text, compat_utf16_length(wide.text), narrow, sizeof narrow) == 0) {
      // ENAMETOOLONG is used only when the UTF-16 step failed for length. Every other failure,
      // including a failed UTF-8 step, gives EINVAL.
      errno = wide.ok || GetLastError() != ERROR_FILENAME_EXCED_RANGE ? EINVAL : ENAMETOOLONG;
      return -1;
    }
    name = narrow;
  }
  const int descriptor = crt::_open(name, flags, mode);
  // Only an open that may create the file is noted, whether or not it succeeded.
  if ((flags & crt::_O_CREAT) != 0) w32_note_change(path);
  return descriptor;
}
