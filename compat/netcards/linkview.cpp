// The link view: one RTM_GETLINK dump on a NETLINK_ROUTE socket (which answers for the
// socket's own network namespace), parsed attribute by attribute; ethtool and sysfs fill what
// the kernel's dump lacks. The kernel seam (netcards_seams.h) answers in place of all three.
#include "compat/netcards/linkview.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "compat/base/seam.h"
#include "compat/netcards/netcards_seams.h"

namespace {

constexpr size_t MAX_HW_ADDRESS = 32;  // the kernel's MAX_ADDR_LEN
constexpr size_t RECEIVE_BUFFER = 32768;

compat_seam<std::optional<compat_link_kernel_answers>> kernel_seam;
std::atomic<size_t> snapshots{0};

// --- Parsing ---

struct parsed {
  bool complete = false;        // NLMSG_DONE seen without an error
  unsigned highest_attribute = 0;  // the newest attribute type the kernel sent
  std::vector<compat_link> links;
  std::vector<bool> had_parent_attribute;
};

std::vector<BYTE> bytes_of(const rtattr* a) {
  const BYTE* data = static_cast<const BYTE*>(RTA_DATA(a));
  return std::vector<BYTE>(data, data + RTA_PAYLOAD(a));
}

std::string text_of(const rtattr* a) {
  const char* data = static_cast<const char*>(RTA_DATA(a));
  return std::string(data, strnlen(data, RTA_PAYLOAD(a)));
}

void parse_link(const nlmsghdr* h, parsed& out) {
  if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
  compat_link link;
  link.index = static_cast<unsigned>(info->ifi_index);
  link.hardware_type = info->ifi_type;
  bool parent = false;
  int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
  for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    unsigned type = a->rta_type & NLA_TYPE_MASK;
    out.highest_attribute = std::max(out.highest_attribute, type);
    switch (type) {
      case IFLA_IFNAME: link.name = text_of(a); break;
      case IFLA_ADDRESS: link.address = bytes_of(a); break;
      case IFLA_PERM_ADDRESS: link.permanent_address = bytes_of(a); break;
      case IFLA_PARENT_DEV_NAME:
        link.parent_device = text_of(a);
        parent = true;
        break;
      case IFLA_PARENT_DEV_BUS_NAME: link.parent_bus = text_of(a); break;
      default: break;
    }
  }
  if (link.name.empty() || link.index == 0) return;
  out.links.push_back(std::move(link));
  out.had_parent_attribute.push_back(parent);
}

// Reads the links of one datagram into `out`; true when the dump ends in it (NLMSG_DONE, which
// makes the answer complete, or an error, which does not).
bool parse_datagram(const char* data, size_t size, parsed& out) {
  const auto* h = reinterpret_cast<const nlmsghdr*>(data);
  int left = static_cast<int>(size);
  for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_DONE) {
      out.complete = true;
      return true;
    }
    if (h->nlmsg_type == NLMSG_ERROR) return true;
    if (h->nlmsg_type == RTM_NEWLINK) parse_link(h, out);
  }
  return false;
}

// --- The kernel, or the seam ---

class Kernel {
 public:
  explicit Kernel(std::optional<compat_link_kernel_answers> seam) : seam_(std::move(seam)) {}

  // One dump, each datagram read into `out` as it comes; false when netlink cannot be asked.
  bool dump(parsed& out) {
    if (seam_) {
      if (seam_->dump_fails) return false;
      for (const std::string& d : seam_->dump)
        if (parse_datagram(d.data(), d.size(), out)) break;
      return true;
    }
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    bool ok = dump_on(fd, out);
    close(fd);
    return ok;
  }

  // ETHTOOL_GPERMADDR; false when the request is refused.
  bool ethtool_permanent(const std::string& name, std::vector<BYTE>& address) {
    if (seam_) {
      auto it = seam_->ethtool_permanent.find(name);
      if (it == seam_->ethtool_permanent.end()) return false;
      address = it->second;
      return true;
    }
    alignas(ethtool_perm_addr) BYTE query[sizeof(ethtool_perm_addr) + MAX_HW_ADDRESS] = {};
    auto* head = reinterpret_cast<ethtool_perm_addr*>(query);
    head->cmd = ETHTOOL_GPERMADDR;
    head->size = MAX_HW_ADDRESS;
    ifreq request;
    std::memset(&request, 0, sizeof request);
    if (name.empty() || name.size() >= sizeof request.ifr_name) return false;
    std::memcpy(request.ifr_name, name.data(), name.size());
    request.ifr_data = reinterpret_cast<char*>(query);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc = ioctl(fd, SIOCETHTOOL, &request);
    close(fd);
    if (rc != 0) return false;
    const BYTE* data = query + sizeof(ethtool_perm_addr);
    address.assign(data, data + std::min<size_t>(head->size, MAX_HW_ADDRESS));
    return true;
  }

  // The first line of /sys/class/net/PATH, without its newline.
  bool sysfs_read(const std::string& path, std::string& text) {
    if (seam_) return seam_text(path, text);
    std::string full = "/sys/class/net/" + path;
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[128];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n < 0) return false;
    text.assign(buffer, static_cast<size_t>(n));
    trim(text);
    return true;
  }

  // The last component of the link /sys/class/net/PATH's target.
  bool sysfs_link_name(const std::string& path, std::string& name) {
    std::string target;
    if (seam_) {
      if (!seam_text(path, target)) return false;
    } else {
      std::string full = "/sys/class/net/" + path;
      char buffer[4096];
      ssize_t n = readlink(full.c_str(), buffer, sizeof buffer);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
      target.assign(buffer, static_cast<size_t>(n));
    }
    size_t slash = target.find_last_of('/');
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    return !name.empty();
  }

 private:
  static void trim(std::string& text) {
    size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
  }

  bool seam_text(const std::string& path, std::string& text) {
    auto it = seam_->sysfs.find(path);
    if (it == seam_->sysfs.end()) return false;
    text = it->second;
    trim(text);
    return true;
  }

  static bool dump_on(int fd, parsed& out) {
    struct {
      nlmsghdr header;
      ifinfomsg info;
      rtattr mask_attribute;
      uint32_t mask;
    } request;
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    // The statistics are most of each answer and nothing here reads them.
    request.mask_attribute.rta_type = IFLA_EXT_MASK;
    request.mask_attribute.rta_len = RTA_LENGTH(sizeof(uint32_t));
    request.mask = RTEXT_FILTER_SKIP_STATS;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
      return false;
    // Uninitialised on purpose: the kernel writes only what it sends, and each datagram is
    // read where it lands; a cleared buffer would cost its whole size on every dump. On the
    // heap rather than the stack, so that the calls made while reading do not run 32 KiB
    // deeper into the stack, each of its pages a fault of its own.
    std::unique_ptr<void, decltype(&std::free)> held(std::malloc(RECEIVE_BUFFER), &std::free);
    if (held == nullptr) return false;
    char* buffer = static_cast<char*>(held.get());  // malloc's alignment suits nlmsghdr
    for (;;) {
      ssize_t n = recv(fd, buffer, RECEIVE_BUFFER, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;
      if (parse_datagram(buffer, static_cast<size_t>(n), out)) return true;
    }
  }

  std::optional<compat_link_kernel_answers> seam_;
};

// --- Sysfs, only for this namespace's interface ---

bool parse_address(const std::string& text, std::vector<BYTE>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    unsigned value = 0;
    int digits = 0;
    while (i < text.size() && digits < 2 && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      char c = text[i++];
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++digits;
    }
    if (digits == 0) return false;
    out.push_back(static_cast<BYTE>(value));
    if (i < text.size() && text[i++] != ':') return false;
  }
  return true;
}

// True when /sys/class/net/NAME is the interface of this namespace: a sysfs mounted for
// another namespace may show an interface of the same name, even of the same index.
bool sysfs_shows(Kernel& kernel, const compat_link& link) {
  std::string index, address;
  std::vector<BYTE> bytes;
  return kernel.sysfs_read(link.name + "/ifindex", index) && index == std::to_string(link.index) &&
         kernel.sysfs_read(link.name + "/address", address) && parse_address(address, bytes) &&
         bytes == link.address;
}

// Remembers, per interface, whether sysfs shows this namespace's one: asked at most once.
class SysfsIdentity {
 public:
  SysfsIdentity(Kernel& kernel, const compat_link& link) : kernel_(kernel), link_(link) {}
  bool ours() {
    if (!asked_) {
      ours_ = sysfs_shows(kernel_, link_);
      asked_ = true;
    }
    return ours_;
  }

 private:
  Kernel& kernel_;
  const compat_link& link_;
  bool asked_ = false;
  bool ours_ = false;
};

// Each attribute is read first and believed only when it changes the answer, so that an
// ordinary machine pays for no identity check.
void complete(Kernel& kernel, parsed& p) {
  bool knows_permanent = p.highest_attribute >= IFLA_PERM_ADDRESS;
  bool knows_parent = p.highest_attribute >= IFLA_PARENT_DEV_NAME;
  for (size_t i = 0; i < p.links.size(); ++i) {
    compat_link& link = p.links[i];
    if (!knows_permanent && link.hardware_type == COMPAT_HW_ETHER) {
      std::vector<BYTE> permanent;
      if (kernel.ethtool_permanent(link.name, permanent)) link.permanent_address = permanent;
    }
    SysfsIdentity identity(kernel, link);
    if (!knows_parent && !p.had_parent_attribute[i] && identity.ours()) {
      std::string device, bus;
      if (kernel.sysfs_link_name(link.name + "/device", device)) {
        link.parent_device = device;
        if (kernel.sysfs_link_name(link.name + "/device/subsystem", bus)) link.parent_bus = bus;
      }
    }
    if (!link.parent_device.empty()) {
      std::string removable;
      link.removable = compat_link_bus_is_removable(link.parent_bus) ||
                       (kernel.sysfs_read(link.name + "/device/removable", removable) && removable == "removable" &&
                        identity.ours());
    }
  }
}

// The rank of an address assignment among the adapters that are not cards.
int assignment_rank(int assignment) {
  switch (assignment) {
    case COMPAT_ADDR_PERMANENT: return 0;
    case COMPAT_ADDR_SET: return 1;
    default: return 2;
  }
}

}  // namespace

compat_link_view compat_link_snapshot() {
  Kernel kernel(kernel_seam.get());
  ++snapshots;
  compat_link_view view;
  parsed p;
  if (!kernel.dump(p) || !p.complete) return view;
  complete(kernel, p);
  std::stable_sort(p.links.begin(), p.links.end(),
                   [](const compat_link& a, const compat_link& b) { return a.index < b.index; });
  view.answered = true;
  view.links = std::move(p.links);
  return view;
}

void compat_link_read_address_kinds(compat_link_view& view) {
  Kernel kernel(kernel_seam.get());
  for (compat_link& link : view.links) {
    if (!link.parent_device.empty() || link.hardware_type != COMPAT_HW_ETHER) continue;
    std::string kind;
    SysfsIdentity identity(kernel, link);
    if (kernel.sysfs_read(link.name + "/addr_assign_type", kind) && kind.size() == 1 && kind[0] > '0' &&
        kind[0] <= '3' && identity.ours())
      link.assignment = kind[0] - '0';
  }
}

std::vector<const compat_link*> compat_link_cards(const compat_link_view& view) {
  std::vector<const compat_link*> cards;
  for (const compat_link& l : view.links)
    if (!l.parent_device.empty()) cards.push_back(&l);
  std::stable_sort(cards.begin(), cards.end(), [](const compat_link* a, const compat_link* b) {
    bool a_other = a->hardware_type != COMPAT_HW_ETHER;
    bool b_other = b->hardware_type != COMPAT_HW_ETHER;
    return std::tie(a->removable, a_other, a->parent_device, a->name) <
           std::tie(b->removable, b_other, b->parent_device, b->name);
  });
  return cards;
}

std::vector<const compat_link*> compat_link_netbios_adapters(const compat_link_view& view) {
  std::vector<const compat_link*> adapters;
  for (const compat_link* card : compat_link_cards(view))
    if (card->hardware_type == COMPAT_HW_ETHER) adapters.push_back(card);
  std::vector<const compat_link*> others;
  for (const compat_link& l : view.links)
    if (l.hardware_type == COMPAT_HW_ETHER && l.parent_device.empty()) others.push_back(&l);
  std::stable_sort(others.begin(), others.end(), [](const compat_link* a, const compat_link* b) {
    return std::make_tuple(assignment_rank(a->assignment), a->index) <
           std::make_tuple(assignment_rank(b->assignment), b->index);
  });
  adapters.insert(adapters.end(), others.begin(), others.end());
  return adapters;
}

bool compat_link_bus_is_removable(const std::string& bus) { return bus == "usb" || bus == "thunderbolt"; }

void compat_set_link_kernel_seam(const compat_link_kernel_answers* answers) {
  kernel_seam.set(compat_seam_copy_of(answers));
}

size_t compat_link_snapshot_count() { return snapshots.load(); }
