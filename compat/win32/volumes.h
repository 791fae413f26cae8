// Volumes, drives, disk space and the machine's name: GetVolumeInformation (of a root) and
// GetVolumeInformationByHandle (of an open file's volume), GetDriveType, GetDiskFreeSpace,
// GetLogicalDrives, GetComputerName. A drive is a letter of the path
// model's drive table; what it is made of is read from statvfs(2) of its directory and from
// the mount table entry that holds that directory (mounts_internal.h). Stateless but for its
// test seams (win32_seams.h: the host name, the mount table, the block devices).
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Root names: "X:\" (or "X:/") and "\\host\share\"; null means the root of the current
//   directory. "X:" without its separator is ERROR_INVALID_NAME, except for GetDriveType,
//   which takes it as the drive. A name below a root ("C:\dir\") is ERROR_DIR_NOT_ROOT, but
//   GetDriveType of any existing file or folder answers the type of the volume holding it. An unmapped letter, or a mapping or share whose
//   directory does not exist, is ERROR_PATH_NOT_FOUND (DRIVE_NO_ROOT_DIR).
// - Volume name: always "", as a Windows program sees an unlabelled local disk. Serial: the
//   two 32-bit halves of statvfs's f_fsid combined,
//   serial = (DWORD)f_fsid ^ (DWORD)(f_fsid >> 32). How long it holds depends on how the file
//   system makes f_fsid: ext4 and btrfs derive it from the file system's UUID, so it is stable
//   for a given file system (across reboots and device renumbering, until it is made anew);
//   xfs derives it from the device number, so it follows the device the file system sits on;
//   tmpfs and other memory file systems get a new one at each mount.
//   Maximum component length: f_namemax. File-system name: the Windows name of the mount
//   table's type (compat/fs): "NTFS" for ext2/3/4, xfs, btrfs, f2fs, zfs, tmpfs and ntfs/ntfs3,
//   "FAT32" for vfat, "exFAT", "CDFS" for iso9660, "UDF", "Samba" for cifs/smb, "NFS"; any
//   other type upper-cased ("OVERLAY"). Flags: FILE_CASE_SENSITIVE_SEARCH,
//   FILE_CASE_PRESERVED_NAMES and FILE_UNICODE_ON_DISK, except that the FAT family (vfat,
//   msdos, exfat) is case-preserving only; FILE_READ_ONLY_VOLUME when mounted read-only.
//   A name that does not fit its buffer, terminator included, fails the call with
//   ERROR_BAD_LENGTH; the A form counts bytes of UTF-8, the W form UTF-16 units.
// - Drive type, from the mount's file-system type: nfs, nfs4, cifs, smb3, smbfs, ncpfs,
//   9p, afs, ceph and fuse.sshfs DRIVE_REMOTE; tmpfs and ramfs DRIVE_RAMDISK; iso9660 and udf
//   DRIVE_CDROM; anything else DRIVE_FIXED, or DRIVE_REMOVABLE when the mount's block device
//   is one the kernel marks removable (a partition answers for its disk). The mount table and
//   the devices are read as mounts_internal.h says.
//   A share root is DRIVE_REMOTE. DRIVE_UNKNOWN when the directory exists but no mount holds it.
// - Disk space: sectors of 512 bytes; a cluster starts as statvfs's f_frsize (one sector when
//   smaller) and is doubled until both the free count (f_bavail bytes: what this user may
//   use) and the total count (f_blocks bytes) fit in 31 bits, so that a program multiplying
//   them in 32 signed bits sees the whole volume; counts are whole clusters, rounded down.
// - GetLogicalDrives: a bit for every mapped letter (bit 0 is A:), whether or not its
//   directory exists.
// - Computer name: the host name's first label (up to the first '.'), ASCII letters
//   upper-cased, cut to MAX_COMPUTERNAME_LENGTH (15) characters; bytes that are not UTF-8
//   are dropped; an empty host name gives "LOCALHOST". A buffer too small for the name and
//   its terminator: ERROR_BUFFER_OVERFLOW with the size needed (terminator included) stored;
//   on success the size is the length without the terminator. Sizes count bytes in the A
//   form, UTF-16 units in the W form.
#pragma once

#include "compat/base/wintypes.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size);
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                           DWORD file_system_name_size);
// The same facts for the volume that holds a file or folder open as `file` (CreateFile, a
// folder with FILE_FLAG_BACKUP_SEMANTICS): the mount that holds it, wherever it lies below its
// drive's root, so a FAT file system mounted in a folder answers without
// FILE_CASE_SENSITIVE_SEARCH. The file-system names that tests set per drive letter do not
// apply (a handle names no drive). ERROR_INVALID_HANDLE for a handle that is not a file's.
BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                                   LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                                   DWORD file_system_name_size);
UINT GetDriveTypeA(LPCSTR root);
UINT GetDriveTypeW(LPCWSTR root);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                       LPDWORD total_clusters);
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                       LPDWORD total_clusters);
DWORD GetLogicalDrives();
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
