// A machine described as the kernel would answer the link view: the test spells out its
// interfaces, and this builds the RTM_GETLINK dump's datagrams from them (ifinfomsg and rtattr
// records as the kernel lays them out), the ethtool answers and the sysfs files. The test then
// sets the result as the kernel seam (compat/netcards/netcards_seams.h), so everything above the
// kernel query runs as on a machine.
#pragma once

#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compat/netcards/netcards_seams.h"

namespace compat_test {

struct FakeLink {
  std::string name = "";
  int index = 0;
  unsigned short type = ARPHRD_ETHER;
  std::vector<BYTE> address = {};
  std::vector<BYTE> permanent = {};  // sent as IFLA_PERM_ADDRESS when not empty (new kernels)
  std::string parent = "";           // sent as IFLA_PARENT_DEV_NAME when not empty (new kernels)
  std::string bus = "";              // IFLA_PARENT_DEV_BUS_NAME
  std::optional<int> assign_type = std::nullopt;  // sysfs addr_assign_type
  bool sysfs_removable = false;    // sysfs marks the parent device removable
};

struct FakeMachine {
  std::vector<FakeLink> links;
  bool old_kernel = false;  // without IFLA_PERM_ADDRESS and the parent attributes
  bool sysfs = true;        // sysfs shows this namespace's interfaces
  // Links per datagram, so that a dump spans several.
  size_t per_datagram = 2;
};

inline void put_attribute(std::string& m, unsigned short type, const void* data, size_t size) {
  rtattr a{};
  a.rta_type = type;
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  m.append(reinterpret_cast<const char*>(&a), sizeof a);
  m.append(static_cast<const char*>(data), size);
  m.append(RTA_ALIGN(a.rta_len) - a.rta_len, '\0');
}

inline void put_text(std::string& m, unsigned short type, const std::string& text) {
  put_attribute(m, type, text.c_str(), text.size() + 1);
}

inline std::string link_message(const FakeLink& l, bool old_kernel) {
  std::string body;
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_type = l.type;
  info.ifi_index = l.index;
  body.append(reinterpret_cast<const char*>(&info), sizeof info);
  put_text(body, IFLA_IFNAME, l.name);
  uint32_t mtu = 1500;
  put_attribute(body, IFLA_MTU, &mtu, sizeof mtu);
  if (!l.address.empty()) put_attribute(body, IFLA_ADDRESS, l.address.data(), l.address.size());
  if (!old_kernel) {
    if (!l.permanent.empty()) put_attribute(body, IFLA_PERM_ADDRESS, l.permanent.data(), l.permanent.size());
    if (!l.parent.empty()) put_text(body, IFLA_PARENT_DEV_NAME, l.parent);
    if (!l.bus.empty()) put_text(body, IFLA_PARENT_DEV_BUS_NAME, l.bus);
    uint32_t gro = 65536;  // sent by every new kernel, card or not
    put_attribute(body, IFLA_GRO_MAX_SIZE, &gro, sizeof gro);
  }
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body.size()));
  h.nlmsg_type = RTM_NEWLINK;
  h.nlmsg_flags = NLM_F_MULTI;
  h.nlmsg_seq = 1;
  std::string m(reinterpret_cast<const char*>(&h), sizeof h);
  m += body;
  m.append(NLMSG_ALIGN(h.nlmsg_len) - h.nlmsg_len, '\0');
  return m;
}

inline std::string done_message() {
  nlmsghdr h{};
  h.nlmsg_len = NLMSG_LENGTH(sizeof(int));
  h.nlmsg_type = NLMSG_DONE;
  h.nlmsg_flags = NLM_F_MULTI;
  h.nlmsg_seq = 1;
  std::string m(reinterpret_cast<const char*>(&h), sizeof h);
  m.append(sizeof(int), '\0');
  return m;
}

inline std::string mac_text(const std::vector<BYTE>& a) {
  std::string s;
  char part[4];
  for (size_t i = 0; i < a.size(); ++i) {
    std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", a[i]);
    s += part;
  }
  return s;
}

inline compat_link_kernel_answers kernel_answers(const FakeMachine& m) {
  compat_link_kernel_answers k;
  std::string datagram;
  size_t in_datagram = 0;
  for (const FakeLink& l : m.links) {
    datagram += link_message(l, m.old_kernel);
    if (++in_datagram == m.per_datagram) {
      k.dump.push_back(datagram);
      datagram.clear();
      in_datagram = 0;
    }
    if (m.old_kernel && l.type == ARPHRD_ETHER) k.ethtool_permanent[l.name] = l.permanent;
    if (!m.sysfs) continue;
    k.sysfs[l.name + "/ifindex"] = std::to_string(l.index) + "\n";
    k.sysfs[l.name + "/address"] = mac_text(l.address) + "\n";
    if (l.assign_type) k.sysfs[l.name + "/addr_assign_type"] = std::to_string(*l.assign_type) + "\n";
    if (!l.parent.empty()) {
      k.sysfs[l.name + "/device"] = "../../../" + l.parent;
      k.sysfs[l.name + "/device/subsystem"] = "../../../../bus/" + l.bus;
      k.sysfs[l.name + "/device/removable"] = l.sysfs_removable ? "removable\n" : "fixed\n";
    }
  }
  datagram += done_message();
  k.dump.push_back(datagram);
  return k;
}

// Sets the machine as the kernel's answers for as long as it lives.
class KernelSeam {
 public:
  explicit KernelSeam(const FakeMachine& m) { set(m); }
  void set(const FakeMachine& m) {
    compat_link_kernel_answers k = kernel_answers(m);
    compat_set_link_kernel_seam(&k);
  }
  ~KernelSeam() { compat_set_link_kernel_seam(nullptr); }
  KernelSeam(const KernelSeam&) = delete;
  KernelSeam& operator=(const KernelSeam&) = delete;
};

}  // namespace compat_test
