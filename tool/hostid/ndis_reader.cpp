// The NDIS reader: the permanent address of the first registered network card, asked of the
// card's driver. Only the first subkey of the network-cards key is ever looked at. Every
// failure closes what was opened, each exactly once, and hands over to the NetBIOS reader,
// which then decides (a kind already written is overwritten when NetBIOS succeeds).
#include <cstring>

#include "baselib/intinc/btkprintf.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/win32/ndis.h"
#include "platform/messages/msgout.h"
#include "tool/hostid/address_format.h"
#include "tool/hostid/address_readers.h"

namespace {

constexpr const char* NETWORK_CARDS_KEY = "software\\microsoft\\windows nt\\currentversion\\networkcards";
constexpr DWORD NAME_SIZE = 1024;

// What is open at a given moment of the reading; closing leaves nothing open.
struct ndis_session {
  HKEY cards_key = nullptr;
  HKEY card_key = nullptr;
  HANDLE device = nullptr;

  void close() {
    if (device != nullptr) CloseHandle(device);
    if (card_key != nullptr) RegCloseKey(card_key);
    if (cards_key != nullptr) RegCloseKey(cards_key);
    *this = ndis_session{};
  }
};

// The device path of the card's service: "\\.\NAME" from Windows NT 4 on; on NT 3.51 the
// service's device is reached through the DOS name "Dos_NAME", defined here (and never
// removed). Other versions compose no path. False when the definition fails.
bool compose_device_path(const char* service_name, char* path) {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  btk_GetVersionEx(&version);  // a failed query leaves a version that composes no path
  if (version.dwMajorVersion >= 4) {
    btk_sprintf(path, "\\\\.\\%s", service_name);
  } else if (version.dwMajorVersion == 3 && version.dwMinorVersion == 51) {
    char device_name[NAME_SIZE];
    char dos_name[NAME_SIZE];
    btk_sprintf(device_name, "\\Device\\%s", service_name);
    btk_sprintf(dos_name, "Dos_%s", service_name);
    if (!btk_DefineDosDevice(DDD_RAW_TARGET_PATH, dos_name, device_name)) return false;
    btk_sprintf(path, "\\\\.\\%s", dos_name);
  }
  return true;
}

// Medium to the identifier of its permanent address and the address kind; false for a medium
// that has none here.
bool permanent_address_query(DWORD medium, DWORD* oid, int* kind) {
  switch (medium) {
    case NdisMedium802_3:
      *oid = OID_802_3_PERMANENT_ADDRESS;
      *kind = HOST_ADDRESS_ETHERNET;
      return true;
    case NdisMedium802_5:
      *oid = OID_802_5_PERMANENT_ADDRESS;
      *kind = HOST_ADDRESS_TOKEN_RING;
      return true;
    case NdisMediumFddi:
      *oid = OID_FDDI_LONG_PERMANENT_ADDR;
      *kind = HOST_ADDRESS_FDDI;
      return true;
    default:
      *kind = HOST_ADDRESS_UNSUPPORTED;
      return false;
  }
}

// The reading itself; false at the first step that fails, with `session` holding what is open.
bool read_first_card(ndis_session& session, unsigned char* address, int* kind) {
  if (btk_RegOpenKeyEx(HKEY_LOCAL_MACHINE, NETWORK_CARDS_KEY, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                       &session.cards_key) != ERROR_SUCCESS) {
    session.cards_key = nullptr;
    return false;
  }
  DWORD subkeys = 0;
  if (btk_RegQueryInfoKey(session.cards_key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys == 0)
    return false;

  // The name buffer is announced as 1024 characters: room for 1024 of up to four bytes each.
  char subkey_name[4 * NAME_SIZE];
  DWORD subkey_name_count = NAME_SIZE;
  FILETIME last_write;  // received and ignored
  if (btk_RegEnumKeyEx(session.cards_key, 0, subkey_name, &subkey_name_count, nullptr, nullptr, nullptr,
                       &last_write) != ERROR_SUCCESS)
    return false;
  if (btk_RegOpenKeyEx(session.cards_key, subkey_name, 0, KEY_QUERY_VALUE, &session.card_key) != ERROR_SUCCESS) {
    session.card_key = nullptr;
    return false;
  }
  char service_name[NAME_SIZE] = {};
  DWORD service_name_size = sizeof service_name;
  if (btk_RegQueryValueEx(session.card_key, "ServiceName", nullptr, nullptr, reinterpret_cast<LPBYTE>(service_name),
                          &service_name_size) != ERROR_SUCCESS)
    return false;
  // A composed path must fit its buffer: "\\.\Dos_" and the terminator take nine bytes.
  if (std::strlen(service_name) + 9 > NAME_SIZE) return false;

  char device_path[NAME_SIZE] = {};
  if (!compose_device_path(service_name, device_path)) return false;
  HANDLE device = btk_CreateFile(device_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE || device == nullptr) return false;
  session.device = device;

  DWORD oid = OID_GEN_MEDIA_SUPPORTED;
  DWORD medium = 0;
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, &medium, sizeof medium, &returned,
                       nullptr))
    return false;
  bool known = permanent_address_query(medium, &oid, kind);
  if (!known) return false;
  unsigned char permanent[HOST_ADDRESS_SIZE] = {};
  if (!DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, permanent, sizeof permanent,
                       &returned, nullptr))
    return false;
  std::memcpy(address, permanent, HOST_ADDRESS_SIZE);
  return true;
}

}  // namespace

int read_ndis_address(unsigned char* address, int* kind) {
  std::memset(address, 0, HOST_ADDRESS_SIZE);
  if (is_not_nt_platform()) return read_netbios_address(address, kind);
  ndis_session session;
  bool read = read_first_card(session, address, kind);
  session.close();
  return read ? 1 : read_netbios_address(address, kind);
}
