// The host address and its text: six bytes as a reader delivered them, with the kind that
// tells how they are written. The text goes into a caller-owned buffer of HOST_ADDRESS_TEXT_SIZE
// bytes; the longest text is 17 characters and a terminator.
#pragma once

#include <cstdint>

// HostAddressKind: what the six bytes of a host address are.
using HostAddressKind = int32_t;
constexpr HostAddressKind HOST_ADDRESS_UNSUPPORTED = -1;   // medium not supported (NDIS reader only)
constexpr HostAddressKind HOST_ADDRESS_ETHERNET = 1;       // 802.3
constexpr HostAddressKind HOST_ADDRESS_TOKEN_RING = 2;     // 802.5
constexpr HostAddressKind HOST_ADDRESS_FDDI = 3;
constexpr HostAddressKind HOST_ADDRESS_FORMATTED = 4;      // written like 1-3; nothing produces it
constexpr HostAddressKind HOST_ADDRESS_VOLUME_SERIAL = 5;  // serial low byte first in bytes 0-3

constexpr int HOST_ADDRESS_SIZE = 6;
constexpr int HOST_ADDRESS_TEXT_SIZE = 32;

// Writes the text of `address` of kind `kind` into `text`: "00-A0-C9-12-34-56" for kinds 1 to 4,
// "D-1A2B-3C4D" for the serial 0x1A2B3C4D of kind 5. Any other kind prints
// "geom_hdr_inita_format_str:: UNKNOWN Type\n" and leaves `text` as it was; a null address or
// text writes nothing. Always returns 0.
int geom_hdr_inita_format_str(const unsigned char* address, int kind, char* text);
