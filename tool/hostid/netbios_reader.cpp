// The NetBIOS reader: the address of the first adapter whose address is neither all zeros nor
// the platform's reserved pattern ("RASH" on Windows NT, "DEST" elsewhere). A failed reset is
// reported but does not skip its adapter; a failed adapter status does. Only after a failed
// command is the volume serial tried, and only under the fallback switch.
#include <cstring>

#include "compat/netbios/netbios.h"
#include "platform/messages/msgout.h"
#include "tool/hostid/address_format.h"
#include "tool/hostid/address_readers.h"
#include "tool/hostid/print_host_id.h"

namespace {

constexpr unsigned char NT_SKIP_PATTERN[HOST_ADDRESS_SIZE] = {'R', 'A', 'S', 'H', 0, 0};
constexpr unsigned char OTHER_SKIP_PATTERN[HOST_ADDRESS_SIZE] = {'D', 'E', 'S', 'T', 0, 0};
constexpr unsigned char ZERO_ADDRESS[HOST_ADDRESS_SIZE] = {};
constexpr WORD STATUS_BUFFER_SIZE = 240;

UCHAR reset_adapter(NCB& ncb, UCHAR lana) {
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = lana;
  Netbios(&ncb);
  return ncb.ncb_retcode;
}

UCHAR adapter_status(NCB& ncb, UCHAR lana, unsigned char* buffer) {
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = lana;
  ncb.ncb_buffer = buffer;
  ncb.ncb_length = STATUS_BUFFER_SIZE;
  ncb.ncb_callname[0] = '*';  // the other fifteen bytes stay zero, not blanks
  Netbios(&ncb);
  return ncb.ncb_retcode;
}

// The fallback after a failed command.
int volume_serial_fallback(unsigned char* address, int* kind) {
  if (serial_fallback() != 0 && read_volume_serial(address) != 0) {
    *kind = HOST_ADDRESS_VOLUME_SERIAL;
    return 1;
  }
  return 0;
}

}  // namespace

int read_netbios_address(unsigned char* address, int* kind) {
  int success = 1;
  const unsigned char* skip = is_not_nt_platform() ? OTHER_SKIP_PATTERN : NT_SKIP_PATTERN;

  NCB ncb;
  LANA_ENUM adapters;
  std::memset(&adapters, 0, sizeof adapters);
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&adapters);
  ncb.ncb_length = sizeof adapters;
  Netbios(&ncb);
  if (ncb.ncb_retcode != NRC_GOODRET) {
    msg_printf("Failed to find network adapter!\n");
    return volume_serial_fallback(address, kind);
  }
  if (adapters.length == 0) return 0;

  unsigned char status[STATUS_BUFFER_SIZE];
  for (int i = 0; i < adapters.length; ++i) {
    UCHAR lana = adapters.lana[i];
    if (reset_adapter(ncb, lana) != NRC_GOODRET) {
      msg_printf("Failed to find network adapter.\n");
      success = 0;
    }
    std::memset(status, 0, sizeof status);
    if (adapter_status(ncb, lana, status) != NRC_GOODRET) {
      msg_printf("Failed to get address of network adapter.\n");
      success = 0;
      continue;
    }
    std::memcpy(address, status, HOST_ADDRESS_SIZE);
    reset_adapter(ncb, lana);
    if (std::memcmp(address, skip, HOST_ADDRESS_SIZE) == 0 ||
        std::memcmp(address, ZERO_ADDRESS, HOST_ADDRESS_SIZE) == 0)
      continue;
    *kind = HOST_ADDRESS_ETHERNET;
    return 1;
  }
  if (success == 1) return 0;  // every adapter answered; all were skipped
  return volume_serial_fallback(address, kind);
}
