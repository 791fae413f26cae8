// The NDIS face of the registered network cards: CreateFile("\\.\NAME") opens card NAME (one
// of compat_network_cards(), see compat/netcards/netcards.h), and DeviceIoControl with
// IOCTL_NDIS_QUERY_GLOBAL_STATS answers the medium and the permanent hardware address the way
// an NDIS miniport answers those object identifiers. A card answers from the link-view snapshot
// (compat/netcards/linkview.h) taken when it was opened: one snapshot per device open, so the
// medium and the address of one open agree. Only the test seam (a fake card table,
// win32_seams.h) is kept beyond that. One of the device table's built-in devices (devices.h).
//
// Choices, where Windows and Linux differ:
// - Registration: the card factory (compat_ndis_card_open) stands under the empty prefix of
//   the device table from the table's first use, as the built-in devices do (it is asked last,
//   after every other registration), so a program opens cards without registering anything;
//   nothing is looked up until a card is opened. compat_ndis_register_devices() puts it back
//   after a test removed it; calling it while it stands does nothing. The factory declines
//   every name that is not a card (ERROR_FILE_NOT_FOUND), so other devices and "not found"
//   answers are unchanged.
// - Card names compare as written first, then without case (Windows device names have no
//   case; Linux interface names do). Any access mode opens a card.
// - Medium: from the interface's hardware type (the kernel's ARPHRD value, from the netlink
//   dump of the process's own network namespace):
//   Ethernet (1) -> NdisMedium802_3; token ring (ARPHRD_IEEE802 6, ARPHRD_IEEE802_TR 800) ->
//   NdisMedium802_5; FDDI (774) -> NdisMediumFddi; any other type -> NDIS_MEDIUM_COMPAT_OTHER,
//   a value no NDIS medium uses. (804 is IEEE 802.15.4, not token ring, and maps to OTHER.)
//   Wireless LAN interfaces are type 1 on Linux and answer 802.3, as Windows' 802.11 drivers
//   do.
// - Permanent address: the kernel's permanent address (IFLA_PERM_ADDRESS, or ethtool on older
//   kernels), never the current one, which a user or a driver may have changed. Each address
//   identifier answers only on its own medium (802.3 on 802.3, 802.5 on 802.5, FDDI on FDDI),
//   as a miniport does; on another medium, or for an identifier not listed here:
//   ERROR_NOT_SUPPORTED. A driver that reports no permanent
//   address (length 0, shorter than 6 bytes, or all zeros) or refuses the request fails the
//   query with ERROR_NOT_SUPPORTED, so that a reader falls back rather than print zeros.
// - Every query takes a four-byte object identifier as input (less: ERROR_INVALID_PARAMETER)
//   and writes its answer at the start of the output buffer; the medium is 4 bytes, an
//   address 6. A smaller output buffer fails with ERROR_INSUFFICIENT_BUFFER and the number
//   of bytes needed as the returned count (nothing is written). Other control codes:
//   ERROR_INVALID_FUNCTION.
#pragma once

#include "compat/base/wintypes.h"

struct compat_device;

constexpr DWORD IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;

constexpr DWORD OID_GEN_MEDIA_SUPPORTED = 0x00010103;
constexpr DWORD OID_802_3_PERMANENT_ADDRESS = 0x01010101;
constexpr DWORD OID_802_5_PERMANENT_ADDRESS = 0x02010101;
constexpr DWORD OID_FDDI_LONG_PERMANENT_ADDR = 0x03010101;

// NDIS_MEDIUM values.
constexpr DWORD NdisMedium802_3 = 0;
constexpr DWORD NdisMedium802_5 = 1;
constexpr DWORD NdisMediumFddi = 2;
// What a card of any other hardware type answers: no NDIS medium has this value.
constexpr DWORD NDIS_MEDIUM_COMPAT_OTHER = 0xFFFFFFFFu;

// Registers the card devices in the device table again. Idempotent and thread-safe.
void compat_ndis_register_devices();

// The device table's factory of card devices (see devices.h): opens the card `name`, or
// answers ERROR_FILE_NOT_FOUND for a name that is no card.
compat_device* compat_ndis_card_open(const char* name, DWORD desired_access, DWORD flags, void* context,
                                     DWORD& error);

// The medium for a Linux hardware type (ARPHRD_*), as described above.
DWORD compat_ndis_medium_from_hardware_type(unsigned hardware_type);
