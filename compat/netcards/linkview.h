// One view of the network interfaces of the process's own network namespace, taken from a
// single netlink RTM_GETLINK dump; the registered network cards (compat/netcards/netcards.h),
// the NDIS card devices (compat/win32/ndis.h) and the NetBIOS adapters (compat/netbios/netbios.h) all read
// it, each operation from one snapshot of its own (a NetBIOS reset, an opened registry key, a
// device open), so that the answers of one operation agree with each other.
//
// What each interface shows, and where it comes from:
// - name, index, hardware type (ARPHRD_*), current address: the dump.
// - permanent address: IFLA_PERM_ADDRESS of the dump (the kernel sends it only when the driver
//   reports a non-zero one); on a kernel older than that attribute, the ethtool request
//   ETHTOOL_GPERMADDR. Empty when the driver reports none.
// - parent device and its bus: IFLA_PARENT_DEV_NAME and IFLA_PARENT_DEV_BUS_NAME ("0000:00:03.0"
//   on "pci", "virtio2" on "virtio", "2-1:1.0" on "usb"); on a kernel older than those
//   attributes, the sysfs links /sys/class/net/NAME/device and its "subsystem".
// - removable: the parent's bus is "usb" or "thunderbolt", or sysfs marks the parent device
//   "removable" (/sys/class/net/NAME/device/removable).
// - address assignment: /sys/class/net/NAME/addr_assign_type (0 permanent, 1 random, 2 stolen,
//   3 set by a user); the kernel publishes it nowhere else.
// Sysfs is optional: it is read only where the dump cannot answer, only for the interfaces whose
// answer matters (cards for removable, Ethernet-like interfaces that are not cards for the
// address assignment), and only when /sys/class/net/NAME shows this namespace's interface (same
// index and same current address); otherwise an interface counts as fixed and its address as
// permanent. With /sys unreadable the cards and the first card are therefore the same.
//
// Orders, chosen so that virtual interfaces appearing, USB adapters plugged in, renames and
// links going down never change the first card or the first usable adapter:
// - Cards: the interfaces with a parent device. Fixed buses before removable ones; then
//   Ethernet-like hardware (type 1) before other types; then by parent device name; then by
//   interface name (several interfaces of one device).
// - NetBIOS adapters: the Ethernet-like interfaces (type 1; loopback is type 772 and never one).
//   The cards first, in the cards' order; then the others whose address is permanent
//   (assignment 0), then those whose address a user set (3), then those with kernel-random or
//   stolen addresses (1, 2); each of these groups in interface-index order.
#pragma once

#include <string>
#include <vector>

#include "compat/base/wintypes.h"

constexpr unsigned COMPAT_HW_ETHER = 1;  // ARPHRD_ETHER

// Address assignment kinds (NET_ADDR_*).
constexpr int COMPAT_ADDR_PERMANENT = 0;
constexpr int COMPAT_ADDR_RANDOM = 1;
constexpr int COMPAT_ADDR_STOLEN = 2;
constexpr int COMPAT_ADDR_SET = 3;

struct compat_link {
  std::string name;
  unsigned index = 0;
  unsigned hardware_type = 0;
  std::vector<BYTE> address;            // current hardware address
  std::vector<BYTE> permanent_address;  // empty when the driver reports none
  std::string parent_device;            // empty: no parent device, not a card
  std::string parent_bus;
  bool removable = false;
  int assignment = COMPAT_ADDR_PERMANENT;
};

struct compat_link_view {
  bool answered = false;           // false when the kernel could not be asked
  std::vector<compat_link> links;  // in interface-index order
};

// Takes one snapshot: one netlink dump, plus sysfs and ethtool only where described above.
// The address assignments are left at permanent until compat_link_read_address_kinds.
compat_link_view compat_link_snapshot();
// Reads the address assignments of the view's Ethernet-like interfaces that are not cards (the
// only ones whose order they decide), from sysfs.
void compat_link_read_address_kinds(compat_link_view& view);

// The cards of a view, in the cards' order.
std::vector<const compat_link*> compat_link_cards(const compat_link_view& view);
// The NetBIOS adapters of a view, in LANA order.
std::vector<const compat_link*> compat_link_netbios_adapters(const compat_link_view& view);

// True for the buses whose devices are removable by their nature ("usb", "thunderbolt").
bool compat_link_bus_is_removable(const std::string& bus);
