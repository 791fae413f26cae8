// The mount table and the block devices beneath it, as the drive functions of the Windows layer
// see them: which mount holds a directory, what Windows would call its drive type, the network
// name a drive is connected to, and whether its block device is removable. Private to compat.
//
// The table is read afresh for every question (mounts come and go), from the seam when a test
// set one, else /proc/self/mountinfo, else /proc/mounts. The parser takes both formats, line by
// line; a line it cannot read is skipped, never guessed at:
// - mountinfo: "id parent major:minor root mount-point options [optional...] - type source
//   [super-options]"; the "-" must come after at least six fields;
// - /proc/mounts: "source mount-point type options [freq [passno]]" (four to six fields).
// Fields are separated by blanks or tabs and escape blank, tab, newline and backslash as \ooo.
// A mount point (or a root) that is not absolute makes the line unreadable; trailing slashes of
// a mount point are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/wintypes.h"

struct compat_mount {
  std::string mount_point;  // absolute, no trailing '/' (but "/" itself)
  std::string root;         // the directory of the file system mounted there ("/" when unknown)
  std::string fs_type;      // "ext4", "nfs4", "cifs", ...
  std::string source;       // "/dev/sda1", "//server/share", "server:/export", ...
  bool read_only = false;
  bool has_device = false;  // major and minor known (mountinfo, or stat of the mount point)
  unsigned major = 0;
  unsigned minor = 0;
};

// One line of either format; false when it cannot be read.
bool compat_mount_parse_line(std::string_view line, compat_mount& out);
// Every readable line, in order.
std::vector<compat_mount> compat_mount_parse(std::string_view text);
// The mount that holds the absolute Linux path `path` most closely; on equal mount points the
// later one wins (it is mounted over the earlier one). False when none holds it.
bool compat_mount_find(const std::vector<compat_mount>& mounts, const std::string& path, compat_mount& found);
// compat_mount_find over the process's mount table (or the seam's). A mount read from
// /proc/mounts gets its device numbers from stat(2) of its mount point.
bool compat_mount_of(const std::string& path, compat_mount& found);

// Windows drive type (DRIVE_* of volumes.h) of a file-system type, before removability is
// asked: nfs, nfs4, cifs, smb3, smbfs, ncpfs, 9p, afs, ceph and fuse.sshfs remote; tmpfs and
// ramfs RAM disk; iso9660 and udf CD-ROM; anything else fixed.
UINT compat_mount_type_of_file_system(std::string_view fs_type);

// The name the drive over `m` is connected to, in UTF-8 with Windows separators, for the
// Linux directory `path` that the mount holds:
// - cifs, smb3, smbfs: the source "//server/share[/dir]" (either separator) becomes
//   "\\server\share[\dir]";
// - nfs, nfs4: the source "server:/export[/dir]" becomes "\\server\export[\dir]" (a server
//   written in brackets, an IPv6 address, keeps them); the export "/" gives "\\server";
// - then the mount's root (a bind mount of a directory of the share) and the part of `path`
//   below the mount point are appended, each component after a backslash.
// False for every other file system, for a source without a server (or, for the SMB family,
// without a share), for an NFS server holding a separator, and when a component of a Linux
// path (the export, the root, the part below the mount point) holds '\', which no Windows
// name can hold.
bool compat_mount_remote_name(const compat_mount& m, const std::string& path, std::string& name);

// What the layer knows of a block device (sysfs /sys/dev/block/MAJOR:MINOR, a partition
// answering for its disk, or the test seam). Where sysfs cannot be read, no mount has a block
// device, and no drive counts as removable.
struct compat_block_device {
  bool removable = false;
  uint64_t bytes = 0;              // 0 when unknown
  DWORD bytes_per_sector = 512;    // the logical block size
  bool media_types_given = false;  // the seam lists the media types the disk device answers
  std::vector<DWORD> media_types;
  DWORD query_error = 0;           // the seam makes the media-type query fail with this
};
// False when the mount has no block device beneath it (no device numbers, or none that sysfs
// or the seam knows).
bool compat_block_device_of(const compat_mount& m, compat_block_device& device);

// The canonical path of `path` (realpath(3)); "" when it cannot be had.
std::string compat_real_path(const std::string& path);
// The canonical directory that drive `letter` maps to in the path model; false when the letter
// is not mapped or its directory is not an existing directory.
bool compat_drive_directory(char letter, std::string& real_dir);

// The Windows drive type of the directory `path` (absolute, real): DRIVE_UNKNOWN when no
// mount holds it; DRIVE_REMOVABLE when the type is fixed and the block device is removable.
UINT compat_mount_drive_type(const std::string& path);
