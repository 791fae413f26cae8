// The machine's registered network cards: the interfaces that sit on a parent device, in the
// order of the link view (compat/netcards/linkview.h: fixed buses before removable ones,
// Ethernet-like before other hardware types, then by parent device name). The registry's
// network-cards key, the NDIS device names and the first NetBIOS adapters all follow it.
// Stateless apart from the test seam (compat/netcards/netcards_seams.h); every call takes a
// snapshot of its own, so a caller that needs one answer for one operation calls once.
//
// Only the process's own network namespace counts: netlink answers for it, so an interface of
// another namespace (seen through a sysfs mounted for it) is never a card here. Loopback,
// bridges, tunnels, veth and other virtual interfaces have no parent device and are not cards.
#pragma once

#include <string>
#include <vector>

// One interface as the card order looks at it.
struct compat_net_interface {
  std::string name = "";           // interface name, "eth0"
  std::string parent_device = "";  // "" when the interface has no parent device
  std::string parent_bus = "";     // "pci", "usb", ...
  bool removable = false;     // sysfs marks the parent device removable
  unsigned hardware_type = 1;
};

// The interface names of the registered network cards, in order.
std::vector<std::string> compat_network_cards();

// The card order alone, over interfaces as the seam presents them: drops interfaces without a
// parent device and orders the rest.
std::vector<std::string> compat_network_cards_order(const std::vector<compat_net_interface>& interfaces);
