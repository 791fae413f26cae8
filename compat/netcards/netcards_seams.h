// Test seams of the network cards: below the kernel (what netlink, ethtool and sysfs answer the
// link view, linkview.h), and above it (a fake card list for the registry key; the NDIS devices'
// fake card table is the Windows layer's, compat/win32/win32_seams.h). Production code never
// sets them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "compat/base/wintypes.h"
#include "compat/netcards/netcards.h"

// --- Below the kernel query -------------------------------------------------------------------

// What the kernel answers the link view, in place of the machine.
struct compat_link_kernel_answers {
  // The datagrams of one RTM_GETLINK dump as recvmsg delivers them (netlink messages ending
  // with NLMSG_DONE). With `dump_fails` the netlink socket cannot be made.
  std::vector<std::string> dump;
  bool dump_fails = false;
  // ETHTOOL_GPERMADDR by interface name; a name not listed refuses the request (EOPNOTSUPP).
  std::map<std::string, std::vector<BYTE>> ethtool_permanent;
  // Sysfs below /sys/class/net: "eth0/ifindex" -> "4\n", "eth0/device" -> the link's target
  // ("../../../virtio2"), and so on. A path not listed is unreadable.
  std::map<std::string, std::string> sysfs;
};
// A non-null value replaces the kernel for every later snapshot (copied); null asks the
// machine again.
void compat_set_link_kernel_seam(const compat_link_kernel_answers* answers);
// Snapshots taken since the process started (dumps made, or answered by the seam).
size_t compat_link_snapshot_count();

// --- Above the kernel query -------------------------------------------------------------------

// A non-null list (of compat_net_interface, compat/netcards/netcards.h) is what the registry's
// network-cards key sees in place of the machine's interfaces (the card order still applies);
// null looks at the machine again. The list is copied. The card devices (\\.\NAME) do not
// read it: they have their own table (compat/win32/win32_seams.h).
void compat_set_network_interfaces_seam(const std::vector<compat_net_interface>* fake);
