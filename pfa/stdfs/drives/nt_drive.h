// Per-drive facts and the clocks of file servers, for the file-system location types: is a
// drive remote, NTFS, a Samba share, may listings of its folders be cached; and the directory-
// time checks that the listings use to judge whether a folder changed too recently to be
// cached, or changed since it was recorded. Its debug lines begin with "nt_cache>".
//
// State: one row per drive letter asked for, in the order first asked, made on first use and
// kept for the process (a letter whose facts cannot be read gets no row and is asked again next
// time); the rows never move, so a row pointer stays good for the process and rows are read
// without a lock. One row per file server asked for its clock, sorted by name, kept likewise
// (a server that did not answer is not asked again). The nt_cache mutex (lazy, locking only
// while the process is multithreaded) guards the making of drive rows and every server-clock
// lookup.
#pragma once

#include <cstdint>

#include "compat/base/wintypes.h"
#include "platform/drives/drive_info.h"

struct nt_drive_row {
  drive_info_rec info;  // filled by get_drive_info with the volume query forced on
  int unused;
  int is_ntfs;    // the file-system name is exactly "NTFS"
  int cacheable;  // listings of the drive's folders may be cached: NTFS drives, local or remote
};
static_assert(sizeof(nt_drive_row) == 840);

inline constexpr int NT_SERVER_NAME_SIZE = 260;

struct nt_server_time_row {
  char server[NT_SERVER_NAME_SIZE];  // the bare server name, no backslashes
  int status;                        // NetRemoteTOD's answer, 0 success
  int64_t offset;                    // server clock minus local clock, 100-ns units; 0 unless status 0
};
static_assert(sizeof(nt_server_time_row) == 272);

// How long after a change a folder counts as too recent to cache, in 100-ns units.
inline constexpr int64_t NT_CACHE_LOCAL_THRESHOLD = 20000000;    // 2 seconds
inline constexpr int64_t NT_CACHE_REMOTE_THRESHOLD = 300000000;  // 30 seconds

// ---- drive rows ---------------------------------------------------------------------------------

// The row of drive `letter` (either case), made on first use; null for a character that is not
// a letter or a drive whose facts cannot be read.
nt_drive_row* nt_drive_info(char letter);
// Makes the row of `letter` (upper case): its index, or -1 when the drive's facts cannot be read.
int nt_add_drive_info(char letter);
// 1 when the drive's type is DRIVE_REMOTE; 0, also without a row.
int nt_drive_is_remote(char letter);
// 1 when the drive is not NTFS and its file-system name is exactly "Samba"; 0, also without a row.
int nt_drive_is_samba(char letter);

// ---- server clocks ------------------------------------------------------------------------------

// 1 when NetRemoteTOD and NetApiBufferFree were found in the loaded module "NETAPI32" (looked up
// once).
int nt_load_netapi();
// 1 when the clock of `server` (bare name) is known, with its offset written to *offset when
// offset is given; 0 when it cannot be asked or did not answer.
int nt_remote_time(const char* server, int64_t* offset);
// The order of the server rows: `key` a server name, `element` a row; bytewise.
int nt_compare_server_names(const void* key, const void* element, void* context);

// ---- times and folder checks ---------------------------------------------------------------------

// Seconds since 1970 of a FILETIME (rounded down, held to the int range), also stored in
// *seconds when given.
int nt_filetime_to_seconds(const FILETIME* time, int* seconds);
// 1 with the last-write time of the folder `path` in *time, 0 when it cannot be read.
int nt_dir_write_time(const char* path, FILETIME* time);
// Records a folder for caching: stores its drive's cacheable flag in *cacheable (0 without a
// row) and, for a cacheable drive, its last-write time in *time. 1 when the folder is old enough
// to be cached, else 0.
int nt_cache_check_dir(const char* path, int* cacheable, FILETIME* time);
// 1 when the folder, last written at *recorded, changed too recently (within 2 seconds on a
// local drive, 30 seconds by the server's clock on a remote one) or its server's clock is not
// known (a UNC path, a server that does not answer); 0 when it is old enough.
int nt_cache_time_ok(const char* path, const FILETIME* recorded);
// 1 when the folder's last-write time still equals *recorded.
int nt_cache_unchanged(const char* path, const FILETIME* recorded);
// Prints "nt_cache> <first> <second> M/D/YYYY hh:mm:ss:mmm" with the time in local time.
void nt_cache_debug_time(const FILETIME* time, const char* first, const char* second);
