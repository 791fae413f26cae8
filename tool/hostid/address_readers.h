// The readers of the host address. Each fills a caller-owned six-byte address and, for the
// network readers, its HostAddressKind:
// - read_ndis_address: the permanent address of the first registered network card, from its
//   NDIS driver (Windows NT only); every failure hands over to read_netbios_address.
// - read_netbios_address: the address of the first NetBIOS adapter that is neither all zeros
//   nor the platform's reserved pattern; after a failed command, the volume serial when the
//   fallback switch (print_host_id.h) is on.
// - read_volume_serial: the serial number of volume "C:\", low byte first.
// The network readers print their own diagnostics; nothing is kept between calls.
#pragma once

// 1 with an address and kind 1, or with the volume serial and kind 5; 0 when there is neither.
int read_netbios_address(unsigned char* address, int* kind);
// 1 with the card's permanent address and kind 1, 2 or 3; otherwise what read_netbios_address
// answers for the same address and kind.
int read_ndis_address(unsigned char* address, int* kind);
// 1 with the serial in bytes 0 to 3 (low byte first) and bytes 4 and 5 zero; 0 on failure.
int read_volume_serial(unsigned char* address);
