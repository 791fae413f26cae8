// The machine's registered network cards: the interfaces that sit on a hardware device, in the
// order the registry's network-cards key, the NDIS device names and the NetBIOS adapter numbers
// all follow. Stateless apart from the test seam; every call looks at the machine again.
//
// Choices, where Windows and Linux differ:
// - A card is an interface with a hardware device (/sys/class/net/NAME/device exists).
//   Loopback, bridges, tunnels, veth and other virtual interfaces have none and are not cards.
// - Only the process's own network namespace counts: the names come from the kernel for this
//   process (if_nameindex), and an interface is kept only when /sys/class/net/NAME shows it
//   with the same interface index. A sysfs mounted for another namespace (after unshare -n
//   without a new mount) therefore yields no card rather than the other namespace's cards.
// - Order: cards on fixed buses first, then USB-attached ones (any "usbN" hub on the device's
//   path), so that plugging in a USB adapter never changes the first card; within each group
//   by the device's resolved sysfs path (bus path), then by interface name.
#pragma once

#include <string>
#include <vector>

// What the ordering rule looks at for one interface.
struct compat_net_interface {
  std::string name;         // interface name, "eth0"
  std::string device_path;  // resolved /sys/class/net/NAME/device, "" when there is none
};

// The interface names of the registered network cards, in order.
std::vector<std::string> compat_network_cards();

// The ordering rule alone: drops interfaces without a device and orders the rest.
std::vector<std::string> compat_network_cards_order(const std::vector<compat_net_interface>& interfaces);

// True when a resolved device path lies below a USB host controller.
bool compat_net_device_is_usb(const std::string& device_path);

// Test seam: a non-null list is what the machine presents in place of its own interfaces (the
// ordering rule still applies); null looks at the machine again. The list is copied.
void compat_set_network_interfaces_seam(const std::vector<compat_net_interface>* fake);
