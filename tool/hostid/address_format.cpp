// The text of a host address. Every piece is written by btk_sprintf at its own position, so
// the text is terminated after each step.
#include "tool/hostid/address_format.h"

#include "baselib/intinc/btkprintf.h"
#include "platform/messages/msgout.h"

namespace {

// "XX-XX-XX-XX-XX-XX": bytes 0 to 5 in order.
void format_hardware_address(const unsigned char* address, char* text) {
  for (int i = 0; i < HOST_ADDRESS_SIZE - 1; ++i) btk_sprintf(text + 3 * i, "%02X-", address[i]);
  btk_sprintf(text + 3 * (HOST_ADDRESS_SIZE - 1), "%02X", address[HOST_ADDRESS_SIZE - 1]);
}

// "D-HHHH-LLLL": the little-endian serial in bytes 0 to 3, high half first.
void format_volume_serial(const unsigned char* address, char* text) {
  btk_sprintf(text, "D-");
  btk_sprintf(text + 2, "%02X", address[3]);
  btk_sprintf(text + 4, "%02X", address[2]);
  btk_sprintf(text + 6, "-");
  btk_sprintf(text + 7, "%02X", address[1]);
  btk_sprintf(text + 9, "%02X", address[0]);
}

}  // namespace

int geom_hdr_inita_format_str(const unsigned char* address, int kind, char* text) {
  if (address == nullptr || text == nullptr) return 0;
  switch (kind) {
    case HOST_ADDRESS_ETHERNET:
    case HOST_ADDRESS_TOKEN_RING:
    case HOST_ADDRESS_FDDI:
    case HOST_ADDRESS_FORMATTED:
      format_hardware_address(address, text);
      break;
    case HOST_ADDRESS_VOLUME_SERIAL:
      format_volume_serial(address, text);
      break;
    default:
      msg_printf("geom_hdr_inita_format_str:: UNKNOWN Type\n");
      break;
  }
  return 0;
}
