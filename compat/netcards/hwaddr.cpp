// SIOCGIFHWADDR and SIOCETHTOOL on a throw-away datagram socket; if_nameindex for the list.
#include "compat/netcards/hwaddr.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr size_t MAX_HW_ADDRESS = 32;  // the kernel's MAX_ADDR_LEN

// Fills ifr_name; false (ENODEV) when the name does not fit.
bool set_name(ifreq& request, const std::string& name) {
  // Clearing the whole request first leaves the name NUL-terminated and the rest of the union zero
  // for the kernel to read.
  std::memset(&request, 0, sizeof request);
  // A name needs room for its terminator: an empty one, or one as long as ifr_name itself, is
  // refused before any socket is made.
  if (name.empty() || name.size() >= sizeof request.ifr_name) {
    errno = ENODEV;
    return false;
  }
  std::memcpy(request.ifr_name, name.data(), name.size());
  return true;
}

bool ask(unsigned long code, ifreq& request) {
  // A new socket for each request, closed before returning; errno is saved across close so the
  // caller sees why the ioctl failed.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc = ioctl(fd, code, &request);
  int saved = errno;
  close(fd);
  errno = saved;
  return rc == 0;
}

}  // namespace

bool compat_net_hardware(const std::string& name, unsigned& type, std::vector<BYTE>& address) {
  ifreq request;
  if (!set_name(request, name) || !ask(SIOCGIFHWADDR, request)) return false;
  // For this request sa_family carries the ARPHRD_* hardware type, not an address family.
  type = request.ifr_hwaddr.sa_family;
  const auto* bytes = reinterpret_cast<const BYTE*>(request.ifr_hwaddr.sa_data);
  address.assign(bytes, bytes + 6);
  return true;
}

bool compat_net_permanent_address(const std::string& name, std::vector<BYTE>& address) {
  // ethtool_perm_addr ends in a flexible array: the record and its room for the address.
  alignas(ethtool_perm_addr) BYTE query[sizeof(ethtool_perm_addr) + MAX_HW_ADDRESS] = {};
  auto* head = reinterpret_cast<ethtool_perm_addr*>(query);
  head->cmd = ETHTOOL_GPERMADDR;
  // The room after the record; the driver writes back how many bytes it filled.
  head->size = MAX_HW_ADDRESS;
  ifreq request;
  if (!set_name(request, name)) return false;
  request.ifr_data = reinterpret_cast<char*>(query);
  if (!ask(SIOCETHTOOL, request)) return false;
  // Clamped so that a length the driver reports beyond the room never reads past query.
  size_t size = std::min<size_t>(head->size, MAX_HW_ADDRESS);
  const BYTE* data = query + sizeof(ethtool_perm_addr);
  address.assign(data, data + size);
  return true;
}

std::vector<std::string> compat_net_interfaces_by_index() {
  std::vector<std::pair<unsigned, std::string>> found;
  if (struct if_nameindex* list = if_nameindex()) {
    // The kernel's list ends at an entry with index 0 and no name.
    for (struct if_nameindex* i = list; i->if_index != 0 && i->if_name != nullptr; ++i) found.emplace_back(i->if_index, i->if_name);
    if_freenameindex(list);
  }
  // Pairs sort by index first, so the names come out in index order whatever order the list had.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}
