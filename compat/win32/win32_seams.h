// The Windows layer's test seams: what tests present in place of the machine (another Windows
// version, a debugger, a host name, a mount table, the NDIS network cards). Production code
// never calls them; only the module's own sources and the tests include this header.
#pragma once

#include <string>
#include <vector>

#include "compat/base/wintypes.h"

// Test seam: the version the process reports. `ex_supported` false answers the extended record
// sizes (156/284) with ERROR_INSUFFICIENT_BUFFER, as Windows 95 and NT before 4.0 SP6 did;
// `fail` makes every call fail.
struct compat_version_seam {
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform_id;
  const char* csd_version;  // ASCII service-pack text, may be null
  bool ex_supported;
  bool fail;
};
// Null restores the machine's own answer.
void compat_set_version_seam(const compat_version_seam* seam);

// Test seam: what IsDebuggerPresent answers (and so whether OutputDebugString writes).
enum class compat_debugger_seam { REAL, ABSENT, PRESENT };
void compat_set_debugger_seam(compat_debugger_seam seam);
// How many times this process has read the tracer from the system, for tests.
unsigned long compat_debugger_system_checks();

// The host name the computer name is made from (null: gethostname again).
void compat_set_host_name_seam(const char* host_name);
// The mount table, in the format of /proc/self/mountinfo (null: the process's own again).
void compat_set_mount_table_seam(const char* mountinfo_text);

// Test seam: the block devices beneath the mount table, in place of /sys/dev/block. `device`
// is the mount table's "major:minor". `media_types` (null: the list the device's kind gives)
// is what the disk device \\.\X: answers to IOCTL_DISK_GET_MEDIA_TYPES, one entry per type;
// a `query_error` other than 0 makes that query fail with it.
struct compat_block_device_seam {
  const char* device;
  bool removable;
  uint64_t bytes;
  const DWORD* media_types;
  size_t media_type_count;
  DWORD query_error;
};
// Devices not listed are not block devices. Null restores sysfs.
void compat_set_block_devices_seam(const compat_block_device_seam* devices, size_t count);

// Test seam: the identity that the access check evaluates -- what a token made by
// ImpersonateSelf holds in place of the process's effective uid, gid and supplementary groups.
struct compat_identity_seam {
  uint32_t uid;
  uint32_t gid;
  const uint32_t* groups;
  size_t group_count;
};
// Null restores the process's own identity. Tokens made before keep the identity they hold.
void compat_set_identity_seam(const compat_identity_seam* identity);

// Test seam: the clocks of other servers, for NetRemoteTOD. `server` is the name without
// leading backslashes (compared without case); `unix_ms` the server's UTC clock in
// milliseconds since 1970; `timezone_minutes` its offset, minutes west of UTC.
struct compat_server_clock_seam {
  const char* server;
  int64_t unix_ms;
  int32_t timezone_minutes;
};
// The servers listed answer with their clock; others (but this machine) ERROR_BAD_NETPATH.
// Null restores a network of no other servers.
void compat_set_server_clocks_seam(const compat_server_clock_seam* servers, size_t count);

// Test seam: the system clock GetSystemTimeAsFileTime reads (and local file times take their
// offset at). Null restores CLOCK_REALTIME.
void compat_set_clock_seam(const FILETIME* now);

// Test seam: the file-system name GetVolumeInformation reports for a drive letter (null: the
// file system's own) and the type GetDriveType answers for it (DRIVE_UNKNOWN: the mount's
// own). Case-insensitive search follows the name ("FAT", "FAT32", "exFAT").
void compat_set_drive_seam(char letter, const char* file_system_name, UINT drive_type);
// Every letter back to its file system.
void compat_reset_drive_seams();

// Test seam of the card devices (ndis.h): one card as the fake NDIS table presents it. An empty
// permanent address is a driver that reports none; an address is reported as given (all zeros
// fail as a driver without one).
struct compat_ndis_fake_card {
  std::string name;
  DWORD medium;
  std::vector<BYTE> permanent_address;
};
// A non-null table replaces the machine for the card devices: the cards that open are exactly
// its names, and their queries answer from it. A card opened while a table was set keeps that
// table's answers until it is closed. Null looks at the machine again. The table is copied.
void compat_set_ndis_cards_seam(const std::vector<compat_ndis_fake_card>* fake);
