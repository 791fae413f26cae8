// The wide-path wrappers: the one family of calls through which the file-system location types
// reach Windows. Each takes its paths in the internal encoding, converts them to UTF-16 and
// calls the wide system function, so that names outside the current code page work; the
// wrappers that change the file system then tell the directory cache which path changed
// (pfa_dir_cache_note_change, after the call, whether it succeeded or not), so that a cached
// listing of its directory is read again.
//
// Every conversion goes into a fixed buffer and is bounded by it, both ways:
// - to UTF-16: W32_PATH_UNITS units per path (the attribute query W32_ATTRIBUTE_UNITS, the root
//   of the volume query W32_ROOT_UNITS). With Unicode on, the base library's UTF-8 conversion;
//   with it off, the language layer's (strtows), which needs one unit per byte, so a text of
//   as many bytes as the buffer has units is refused. A text that does not fit, or that holds
//   an invalid character, is never cut and handed on: the wrapper fails without calling the
//   system, with ERROR_FILENAME_EXCED_RANGE or ERROR_INVALID_NAME as the last error, and notes
//   nothing (nothing changed).
// - back (names the system returns): the language layer's wide-to-local conversion into room
//   of four bytes per unit; a name that does not fit its caller's buffer is cut at a character
//   boundary (volume names) or passed over whole (search results, see the collector).
//
// Failures come back as the values each wrapper documents, with the Windows error left in
// GetLastError for the caller. The wrappers keep no state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "compat/base/wintypes.h"
#include "compat/win32/filenames.h"  // INVALID_FILE_ATTRIBUTES and the attribute bits
#include "compat/win32/security.h"
#include "pfa/bridge/pfa_bridge.h"  // w32_get_volume_information, which the drive information calls

inline constexpr int W32_PATH_UNITS = 260;
inline constexpr int W32_ATTRIBUTE_UNITS = 262;
inline constexpr int W32_ROOT_UNITS = 32;

// GetFileAttributesW: the attributes, or INVALID_FILE_ATTRIBUTES (0xFFFFFFFF).
DWORD w32_get_file_attributes(const char* path);
// SetFileAttributesW: its BOOL unchanged.
BOOL w32_set_file_attributes(const char* path, DWORD attributes);

// CreateDirectoryW with `security`: 0 created, 1 not. A directory it created gets
// FILE_ATTRIBUTE_NORMAL; one that was there already is left as it was. Notes `path`.
int w32_create_directory(const char* path, SECURITY_ATTRIBUTES* security);
// RemoveDirectoryW: 0 removed, 1 not. Notes `path`.
int w32_remove_directory(const char* path);
// MoveFileExW with `flags`: 0 moved, 1 not. Notes both paths.
int w32_move_file(const char* old_path, const char* new_path, DWORD flags);
// DeleteFileW: 0 deleted, 1 not. Notes `path`.
int w32_delete_file(const char* path);

// GetDriveTypeW: DRIVE_UNKNOWN (0) to DRIVE_RAMDISK (6).
UINT w32_get_drive_type(const char* root);

// GetFileSecurityW for `requested`, the descriptor in *slot: the first call passes *slot (null
// at first) with a length of 0; when that reports ERROR_INSUFFICIENT_BUFFER, *slot becomes a
// memory-manager block of the length asked for (a block it held before is freed) and the call
// is repeated. The result is that of the last call; the caller frees *slot
// (memmgr_free_and_null), also after a failure.
BOOL w32_get_file_security(const char* path, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR* slot);
// SetFileSecurityW with the owner and the group of `descriptor`: its BOOL.
BOOL w32_set_file_security(const char* path, PSECURITY_DESCRIPTOR descriptor);
// The access check of `path` for the identity `token` holds (compat_access_check_file: the
// kernel's answer for the process's own identity, the descriptor's for another): TRUE with
// *status, or FALSE with the last error.
BOOL w32_access_check_file(const char* path, HANDLE token, DWORD desired_access, BOOL* status);

// CreateFileW with OPEN_EXISTING and FILE_FLAG_BACKUP_SEMANTICS (so directories open too):
// the handle, or INVALID_HANDLE_VALUE.
HANDLE w32_open_existing(const char* path, DWORD desired_access, DWORD share_mode);

// 1 when the file system that holds the folder `path` tells names apart by case
// (FILE_CASE_SENSITIVE_SEARCH of the volume of a handle of the folder); 0 when it does not, or
// when the folder cannot be opened or asked.
int w32_folder_case_sensitive(const char* path);

// The runtime's wide fopen, path and mode converted: the stream, or null. Notes `path` unless
// the mode begins with 'r' or 'R'.
FILE* w32_wfopen(const char* path, const char* mode);
// A stream whose content replaces the file at `path` when it is closed (compat_replacing_wfopen):
// the stream, or null. Notes `path`.
FILE* w32_replacing_fopen(const char* path);
// The runtime's narrow _open, which reads UTF-8: with Unicode on the path goes as it is; with it
// off it is converted from the language's encoding. The descriptor, or -1 (errno set: EINVAL
// for a text that does not convert, ENAMETOOLONG for one that does not fit). Notes `path` when
// `flags` hold _O_CREAT.
int w32_open(const char* path, int flags, int mode);

// ---- directory searches ------------------------------------------------------------------------

// The arrays a search fills, extensible arrays (baselib/xar) made by the caller: entry names
// (copies from the memory manager), attributes, and, when not null, last-write times in
// seconds since 1970 and sizes.
struct w32_find_slots {
  char** names;
  int32_t* attributes;
  int32_t* times;  // null: no times wanted
  int32_t* sizes;  // null: no sizes wanted
};

// Walks the matches of `search` (a FindFirstFileW pattern) in the order the system gives
// them and hands each to pfafs_collect_entry, its name converted back to the internal
// encoding. Nothing is collected when the search cannot start, or when `search` does not fit
// the wrapper's buffer. Always 0.
int w32_find_files(const char* search, w32_find_slots* slots);

// The collector: passes over "." and "..", null names (not representable in the internal
// encoding) and names of 260 bytes or more; otherwise appends a copy of `name` and
// `attributes`, and, where the slots have them, the last-write time in seconds since 1970
// (clamped to the 32-bit range) and the size, or -1 for a size that 31 bits cannot hold
// (never a wrapped number).
void pfafs_collect_entry(w32_find_slots* slots, const char* name, DWORD attributes, uint64_t size,
                         const FILETIME* write_time);

// FILETIME (100-ns ticks since 1601) to whole seconds since 1970, rounded towards minus
// infinity.
int64_t w32_filetime_to_unix_seconds(const FILETIME* time);
