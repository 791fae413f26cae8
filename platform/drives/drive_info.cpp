// Drive information (see drive_info.h): the drive type and the device through the A/W
// wrappers, the volume names through the file layer's volume query, the connection name
// through WNetGetConnectionW, the media types through the disk device's DeviceIoControl.
#include "platform/drives/drive_info.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "baselib/intinc/btkprintf.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/win32/disks.h"
#include "compat/win32/wnet.h"
#include "pfa/bridge/pfa_bridge.h"

namespace {

constexpr int DRIVE_NO_ROOT_RESULT = 4;
constexpr DWORD CONNECTION_UNITS = 260;
constexpr int GEOMETRY_ENTRIES = 13;
constexpr int MEDIA_UNKNOWN = 11;

static_assert(sizeof(DISK_GEOMETRY[GEOMETRY_ENTRIES]) == 312);

// The media types of the walk (see drive_media_type).
enum class walk_rule { FINAL, REPLACEABLE, FIRST_ONLY, IGNORED };

walk_rule rule_of(DWORD type) {
  switch (type) {
    case 1: case 3: case 4: case 13: case 19: case 20: case 21: case 22:
      return walk_rule::FINAL;
    case 2: case 6: case 7: case 8: case 15: case 16: case 17: case 18:
      return walk_rule::REPLACEABLE;
    case 5: case 9: case 10: case 14:
      return walk_rule::FIRST_ONLY;
    default:
      return walk_rule::IGNORED;
  }
}

// Converts `count` UTF-16 units into a field of DRIVE_INFO_NAME_SIZE bytes; false when they
// do not fit whole or do not convert.
bool convert_name(const char16_t* units, size_t count, char* field) {
  int produced = 0;
  if (count == 0) {
    field[0] = '\0';
    return true;
  }
  return btk_conv_wcstombs_n(field, DRIVE_INFO_NAME_SIZE, &produced, units, static_cast<int>(count)) == 0;
}

// Server and share of a remote drive from its connection name: the text between the leading
// two characters and the next backslash, and everything after that backslash; both the whole
// name when there is no such backslash. The split is made on UTF-16 units, where a backslash
// cannot be the second byte of a character.
void fill_connection(char letter, drive_info_rec* record) {
  const char16_t local[] = {static_cast<unsigned char>(letter), u':', u'\0'};
  char16_t name[CONNECTION_UNITS];
  DWORD length = CONNECTION_UNITS;
  if (WNetGetConnectionW(local, name, &length) != ERROR_SUCCESS) return;
  const size_t size = std::char_traits<char16_t>::length(name);
  size_t backslash = 2;
  while (backslash < size && name[backslash] != u'\\') ++backslash;
  const bool split = size > 2 && backslash < size;
  const bool ok = split ? convert_name(name + 2, backslash - 2, record->server) &&
                              convert_name(name + backslash + 1, size - backslash - 1, record->share)
                        : convert_name(name, size, record->server) && convert_name(name, size, record->share);
  if (!ok) {
    record->server[0] = '\0';
    record->share[0] = '\0';
  }
}

// The Windows NT way: the media types the volume device lists.
int media_type_nt(char letter) {
  char device_name[16];
  btk_sprintf(device_name, "\\\\.\\%c:", letter);
  HANDLE device = btk_CreateFile(device_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
  if (device == INVALID_HANDLE_VALUE) return MEDIA_UNKNOWN;
  DISK_GEOMETRY geometry[GEOMETRY_ENTRIES] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, geometry, sizeof geometry, &returned,
                       nullptr)) {
    CloseHandle(device);
    return MEDIA_UNKNOWN;
  }
  int result = MEDIA_UNKNOWN;
  bool taken = false;
  const size_t entries = returned / sizeof(DISK_GEOMETRY);
  for (size_t i = 0; i < entries && i < GEOMETRY_ENTRIES; ++i) {
    const DWORD type = geometry[i].MediaType;
    const walk_rule rule = rule_of(type);
    if (rule == walk_rule::IGNORED || (rule == walk_rule::FIRST_ONLY && taken)) continue;
    result = static_cast<int>(type);
    taken = true;
    if (rule == walk_rule::FINAL) break;
  }
  CloseHandle(device);
  return result;
}

// The Windows 9x way: the DOS "get device parameters" call through VWIN32. The registers are
// 32 bits wide, as are that system's addresses; on this Windows NT the device never opens.
int media_type_9x(char letter) {
  HANDLE device = btk_CreateFile("\\\\.\\VWIN32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (device == INVALID_HANDLE_VALUE) return MEDIA_UNKNOWN;
  constexpr DWORD CARRY = 1;
  unsigned char parameters[64] = {};
  DIOC_REGISTERS registers = {};
  registers.reg_EAX = 0x440D;
  registers.reg_ECX = 0x0860;
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  registers.reg_EBX = static_cast<DWORD>(static_cast<unsigned char>(upper) - 0x40);
  registers.reg_EDX = static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameters));
  registers.reg_Flags = CARRY;
  DWORD returned = 0;
  int result = MEDIA_UNKNOWN;
  if (DeviceIoControl(device, VWIN32_DIOC_DOS_IOCTL, &registers, sizeof registers, &registers, sizeof registers,
                      &returned, nullptr) &&
      !(registers.reg_Flags & CARRY)) {
    switch (parameters[1]) {
      case 0: result = 6; break;
      case 1: result = 1; break;
      case 2: result = 5; break;
      case 3: case 4: result = 22; break;
      case 7: result = 2; break;
      case 9: result = 3; break;
      default: break;
    }
  }
  CloseHandle(device);
  return result;
}

// The media type of a drive known to be removable, asked the way of this Windows.
int removable_media_type(char letter) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  btk_GetVersionEx(&version);
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT ? media_type_nt(letter) : media_type_9x(letter);
}

}  // namespace

void drive_info_clear(drive_info_rec* record, size_t size) { std::memset(record, 0, size); }

int get_drive_info(char letter, drive_info_rec* record, int always_query_volume) {
  drive_info_clear(record, sizeof *record);
  char root[8];
  btk_sprintf(root, "%c:\\", letter);
  const UINT type = btk_GetDriveType(root);
  if (always_query_volume || (type != DRIVE_REMOVABLE && type != DRIVE_REMOTE))
    w32_get_volume_information(root, record->volume, record->file_system);
  if (type == DRIVE_NO_ROOT_DIR) return DRIVE_NO_ROOT_RESULT;
  // The record starts cleared: server, share and the media fields stay empty unless set here.
  if (type == DRIVE_REMOTE) {
    fill_connection(letter, record);
  } else if (type == DRIVE_REMOVABLE) {
    record->volume[0] = '\0';
    record->media_type = removable_media_type(letter);
    record->media_class = drive_media_class(record->media_type);
  }
  record->letter = letter;
  record->drive_type = static_cast<int>(type);
  return 0;
}

int drive_media_type(char letter) {
  char root[8];
  btk_sprintf(root, "%c:\\", letter);
  if (btk_GetDriveType(root) != DRIVE_REMOVABLE) return 0;
  return removable_media_type(letter);
}

int drive_media_class(int media_type) {
  switch (media_type) {
    case 1: case 6: case 7: case 8: case 9: case 10: case 15: case 16: case 19:
      return 5;
    case 22:
      return 8;
    case 2: case 3: case 4: case 5: case 13: case 14: case 17: case 18: case 20: case 21:
      return 3;
    default:
      return -1;
  }
}
