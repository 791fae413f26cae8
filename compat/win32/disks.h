// The disk devices: CreateFile("\\.\X:") opens the volume of drive X, and DeviceIoControl with
// IOCTL_DISK_GET_MEDIA_TYPES lists the kinds of medium it takes, as a disk driver does. A
// volume device answers from what was known when it was opened (drive type, mount, block
// device): one look at the system per opening.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The devices "A:" to "Z:" are built into the device table. A letter the path model does not
//   map, or whose directory is missing, is ERROR_FILE_NOT_FOUND, as Windows answers for a
//   volume that does not exist. Any access mode opens a volume; reading and writing its
//   sectors is not offered (the defaults of compat_io_object answer).
// - Media types: a removable block device (or a CD-ROM) answers one entry of RemovableMedia;
//   a fixed disk, a RAM disk or a volume of unknown kind one entry of FixedMedia; a network
//   volume fails the query with ERROR_INVALID_FUNCTION. The test seam
//   (compat_set_block_devices_seam) may list other types, floppy formats included, in order.
// - Geometry of each entry: the logical block size as the bytes per sector (512 when unknown),
//   255 tracks per cylinder and 63 sectors per track (the geometry Windows reports for disks
//   addressed by block number), and as many cylinders as the device's size fills (0 when the
//   size is unknown; a volume without a block device uses its file system's size).
// - The query needs no input. An output buffer too small for one entry is
//   ERROR_INSUFFICIENT_BUFFER; one too small for all entries gets those that fit and
//   ERROR_MORE_DATA, with the bytes written as the returned count.
// - "\\.\VWIN32", the Windows 9x virtual device for DOS calls, does not exist on this
//   Windows NT: opening it fails (ERROR_FILE_NOT_FOUND), whatever version a test makes the
//   process report. Its request code and register block are declared for the callers that
//   are written for both families.
#pragma once

#include "compat/win32/devices.h"
#include "compat/base/wintypes.h"

constexpr DWORD IOCTL_DISK_GET_MEDIA_TYPES = 0x00070C00;

// MEDIA_TYPE values this layer answers (Windows numbers its floppy formats 1 to 10 and 13 to
// 22 around them).
constexpr DWORD RemovableMedia = 11;
constexpr DWORD FixedMedia = 12;

struct DISK_GEOMETRY {
  int64_t Cylinders;
  DWORD MediaType;
  DWORD TracksPerCylinder;
  DWORD SectorsPerTrack;
  DWORD BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);

// The Windows 9x DOS-call request of VWIN32 and its register block (32-bit registers).
constexpr DWORD VWIN32_DIOC_DOS_IOCTL = 1;
struct DIOC_REGISTERS {
  DWORD reg_EBX;
  DWORD reg_EDX;
  DWORD reg_ECX;
  DWORD reg_EAX;
  DWORD reg_EDI;
  DWORD reg_ESI;
  DWORD reg_Flags;
};
static_assert(sizeof(DIOC_REGISTERS) == 28);

// The factory of the volume devices, which the device table registers under "A:" to "Z:".
compat_device* compat_volume_device_open(const char* name, DWORD desired_access, DWORD flags, void* context,
                                         DWORD& error);
