// The volume devices \\.\X: (see disks.h): each opening takes one look at the drive -- its
// directory, mount and block device -- and answers the media-type query from that.
#include "compat/win32/disks.h"

#include <sys/statvfs.h>

#include <cstring>
#include <string>
#include <vector>

#include "compat/win32/mounts_internal.h"
#include "compat/win32/volumes.h"
#include "compat/base/winerror.h"

namespace {

// Fixed geometry; only the cylinder count and sector size vary per volume.
constexpr DWORD TRACKS_PER_CYLINDER = 255;
constexpr DWORD SECTORS_PER_TRACK = 63;

// Filled once by compat_volume_device_open. A query_error other than ERROR_SUCCESS makes every
// media query fail with that code.
struct volume_device final : compat_device {
  std::vector<DWORD> media_types;
  DWORD query_error = ERROR_SUCCESS;
  DWORD bytes_per_sector = 512;
  uint64_t bytes = 0;

  bool io_control(DWORD code, const void*, DWORD, void* out, DWORD out_size, DWORD& returned,
                  DWORD& error) override {
    // Other codes go to the base class, which answers ERROR_INVALID_FUNCTION.
    if (code != IOCTL_DISK_GET_MEDIA_TYPES) return compat_device::io_control(code, nullptr, 0, out, out_size, returned, error);
    if (query_error != ERROR_SUCCESS) {
      error = query_error;
      return false;
    }
    // fit counts whole entries that fit in the buffer; a null buffer counts as zero. An empty
    // media list still succeeds, with 0 returned.
    const size_t fit = out == nullptr ? 0 : out_size / sizeof(DISK_GEOMETRY);
    if (fit == 0 && !media_types.empty()) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return false;
    }
    // Example: with 512-byte sectors a cylinder holds 255*63*512 = 8,225,280 bytes, so a
    // 1,000,000,000-byte device reports 121 cylinders (the remainder is dropped).
    const uint64_t per_cylinder = uint64_t{TRACKS_PER_CYLINDER} * SECTORS_PER_TRACK * bytes_per_sector;
    size_t i = 0;
    for (; i < media_types.size() && i < fit; ++i) {
      DISK_GEOMETRY g{};
      g.Cylinders = static_cast<int64_t>(bytes / per_cylinder);
      g.MediaType = media_types[i];
      g.TracksPerCylinder = TRACKS_PER_CYLINDER;
      g.SectorsPerTrack = SECTORS_PER_TRACK;
      g.BytesPerSector = bytes_per_sector;
      std::memcpy(static_cast<char*>(out) + i * sizeof g, &g, sizeof g);
    }
    // Bytes actually written, reported both on success and with ERROR_MORE_DATA.
    returned = static_cast<DWORD>(i * sizeof(DISK_GEOMETRY));
    if (i < media_types.size()) {
      error = ERROR_MORE_DATA;
      return false;
    }
    return true;
  }
};

}  // namespace

compat_device* compat_volume_device_open(const char* name, DWORD, DWORD, void*, DWORD& error) {
  // Every null return carries ERROR_FILE_NOT_FOUND, so the device search moves on. The name must
  // be exactly a letter and a colon that the drive table maps.
  error = ERROR_FILE_NOT_FOUND;
  std::string real;
  if (name == nullptr || name[0] == '\0' || name[1] != ':' || name[2] != '\0' || !compat_drive_directory(name[0], real))
    return nullptr;

  auto* device = new volume_device;
  compat_mount m;
  const bool mounted = compat_mount_of(real, m);
  const UINT type = mounted ? compat_mount_type_of_file_system(m.fs_type) : DRIVE_UNKNOWN;
  compat_block_device block;
  // With a block device, its size, sector size, error and media list win over the drive-type
  // guess.
  if (mounted && compat_block_device_of(m, block)) {
    device->bytes = block.bytes;
    device->bytes_per_sector = block.bytes_per_sector;
    device->query_error = block.query_error;
    if (block.media_types_given)
      device->media_types = block.media_types;
    else
      device->media_types = {block.removable || type == DRIVE_CDROM ? RemovableMedia : FixedMedia};
    return device;
  }
  if (type == DRIVE_REMOTE) {
    device->query_error = ERROR_INVALID_FUNCTION;
    return device;
  }
  struct statvfs sv;
  // The fragment size is used unless it is 0, then the block size. A failed statvfs leaves the
  // size at 0, so 0 cylinders.
  if (statvfs(real.c_str(), &sv) == 0) device->bytes = uint64_t{sv.f_blocks} * (sv.f_frsize ? sv.f_frsize : sv.f_bsize);
  device->media_types = {type == DRIVE_CDROM ? RemovableMedia : FixedMedia};
  return device;
}
