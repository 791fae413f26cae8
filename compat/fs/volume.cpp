// The facts of a volume as a Windows program would see a local disk: the Windows name of its
// file system, no label, a serial from the file system's identity.
#include <sys/statvfs.h>

#include <cctype>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"

// Looks the Linux type up in a fixed table of file-system names and returns the first match; an
// unknown type comes back in upper case, so "overlay" becomes "OVERLAY".
std::string compat_fs_windows_fs_name(std::string_view linux_type) {
  struct known {
    std::string_view linux_name, windows_name;
  };
  static constexpr known names[] = {
      {"ext2", "NTFS"},  {"ext3", "NTFS"},   {"ext4", "NTFS"},     {"xfs", "NTFS"},   {"btrfs", "NTFS"},
      {"f2fs", "NTFS"},  {"zfs", "NTFS"},    {"tmpfs", "NTFS"},    {"ntfs", "NTFS"},  {"ntfs3", "NTFS"},
      {"vfat", "FAT32"}, {"exfat", "exFAT"}, {"iso9660", "CDFS"}, {"udf", "UDF"},    {"cifs", "Samba"},
      {"smb", "Samba"},   {"smb3", "Samba"}, {"smbfs", "Samba"}, {"nfs", "NFS"},      {"nfs4", "NFS"},
  };
  for (const known& k : names)
    if (k.linux_name == linux_type) return std::string(k.windows_name);
  std::string upper(linux_type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

DWORD compat_fs_volume_of(const std::string& linux_dir, std::string_view linux_type, compat_fs_volume& out) {
  struct statvfs sv;
  // Any statvfs failure is reported as ERROR_PATH_NOT_FOUND, whatever its errno.
  if (compat_fs_sys().statvfs(linux_dir.c_str(), &sv) != 0) return ERROR_PATH_NOT_FOUND;
  const uint64_t fsid = sv.f_fsid;
  out.label.clear();
  // Folds the file-system id into 32 bits by XOR-ing its two halves: an id of 0x0000000100000002
  // gives the serial 1 ^ 2 = 3.
  out.serial = static_cast<DWORD>(fsid) ^ static_cast<DWORD>(fsid >> 32);
  out.max_component = static_cast<DWORD>(sv.f_namemax);
  out.fs_name = compat_fs_windows_fs_name(linux_type);
  // Only vfat, msdos and exfat are treated as ignoring case; every other type, unknown ones
  // included, counts as case-sensitive.
  out.case_sensitive = linux_type != "vfat" && linux_type != "msdos" && linux_type != "exfat";
  out.read_only = (sv.f_flag & ST_RDONLY) != 0;
  return ERROR_SUCCESS;
}
