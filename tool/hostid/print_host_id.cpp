// Reading the two address texts and printing the host identifier. The s-address is read only
// as a check: its failure ends the tool, but it is never printed.
#include "tool/hostid/print_host_id.h"

#include "baselib/intinc/btkprintf.h"
#include "baselib/srcrtl/btkstreams.h"
#include "platform/messages/msgout.h"
#include "tool/hostid/address_format.h"
#include "tool/hostid/address_readers.h"
#include "tool/hostid/morvik_main.h"

namespace {

int serial_fallback_switch = 0;
char version_tag[96];

using address_reader = int (*)(unsigned char* address, int* kind);

// A reader's failure still gets the volume serial (kind 5) under the switch, which covers what the
// NetBIOS reader leaves to its caller: no adapters, or every adapter skipped. Otherwise the text
// is emptied and 0 returned.
int read_address_text(address_reader reader, char* text) {
  unsigned char address[HOST_ADDRESS_SIZE] = {};
  int kind = 0;
  if (reader(address, &kind) == 0) {
    if (serial_fallback_switch == 0 || read_volume_serial(address) == 0) {
      text[0] = 0;
      return 0;
    }
    kind = HOST_ADDRESS_VOLUME_SERIAL;
  }
  geom_hdr_inita_format_str(address, kind, text);
  return 1;
}

}  // namespace

int read_s_address(char* text) { return read_address_text(read_netbios_address, text); }

// The NDIS reader hands every failure to NetBIOS, so the h-address can be the same text as the
// s-address.
int read_h_address(char* text) { return read_address_text(read_ndis_address, text); }

int set_serial_fallback(int value) {
  int previous = serial_fallback_switch;
  serial_fallback_switch = value;
  return previous;
}

int serial_fallback() { return serial_fallback_switch; }

const char* host_id_version_tag() {
  // The tag buffer starts zeroed, so the first call fills it and later calls return it unchanged.
  if (version_tag[0] == 0) btk_sprintf(version_tag, "%s", "L-01-37");
  return version_tag;
}

int print_host_id() {
  char s_address[HOST_ADDRESS_TEXT_SIZE] = {};
  char h_address[HOST_ADDRESS_TEXT_SIZE] = {};
  // A failed read returns 0, so the tool ends with status 0 after printing the error line.
  int result = read_s_address(s_address);
  if (result != 1) {
    msg_printf("System Error -- unable to read the Ethernet s-address.\n");
    morvik_exit(result);
  }
  result = read_h_address(h_address);
  if (result != 1) {
    msg_printf("System Error -- unable to read the Ethernet h-address.\n");
    morvik_exit(result);
  }
  msg_printf("\n\n");
  msg_printf("OMBRIX HOSTID = %s", h_address);
  msg_printf("\n\n");
  // morvik_exit flushes again and turns any write error into status 1.
  btk_fflush(btk_stdout());
  return 0;
}
