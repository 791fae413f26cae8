// Reads the process's interfaces from the kernel and their devices from sysfs, then applies the
// ordering rule of netcards.h.
#include "compat/registry/netcards.h"

#include <net/if.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Guards `seam`. `compat_network_cards` holds it only while reading the seam and lets it go before
// the machine is read.
std::mutex seam_lock;
// Empty means the machine is read. When set, it holds the copy of the list the test seam was
// given.
std::optional<std::vector<compat_net_interface>> seam;

// The ifindex sysfs gives for NAME, or 0 when it shows no such interface.
unsigned sysfs_index(const std::string& name) {
  // A missing file or unparsable contents makes the extraction fail and yields 0. The kernel's
  // list ends at index 0, so 0 never equals a real index.
  std::ifstream in("/sys/class/net/" + name + "/ifindex");
  unsigned index = 0;
  if (!(in >> index)) return 0;
  return index;
}

std::string resolved_device(const std::string& name) {
  std::string link = "/sys/class/net/" + name + "/device";
  // `realpath` follows the device link to its canonical path and allocates the result, hence the
  // `free` deleter. With no device link it returns null, which becomes "", the rule's "no device".
  std::unique_ptr<char, decltype(&free)> real(realpath(link.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

std::vector<compat_net_interface> machine_interfaces() {
  std::vector<compat_net_interface> out;
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return out;
  // The kernel's array ends with an entry whose index is 0 and name is null.
  for (struct if_nameindex* i = list; i->if_index != 0 && i->if_name != nullptr; ++i) {
    std::string name = i->if_name;
    if (sysfs_index(name) != i->if_index) continue;  // sysfs belongs to another namespace
    out.push_back({name, resolved_device(name)});
  }
  // Freed only after every name has been copied into a `std::string`.
  if_freenameindex(list);
  return out;
}

}  // namespace

bool compat_net_device_is_usb(const std::string& device_path) {
  size_t pos = 0;
  // Every occurrence of "/usb" is tried. One counts only when digits follow and then '/' or the
  // end. For ".../0000:00:14.0/usb1/1-2", "usb1" is followed by '/', so the answer is true. For
  // ".../usbmisc" no digit follows, so the scan moves on.
  while ((pos = device_path.find("/usb", pos)) != std::string::npos) {
    size_t digits = pos + 4;
    size_t end = digits;
    while (end < device_path.size() && device_path[end] >= '0' && device_path[end] <= '9') ++end;
    if (end > digits && (end == device_path.size() || device_path[end] == '/')) return true;
    // Resumes just past "/usb", so the search always moves forward and ends.
    pos = digits;
  }
  return false;
}

std::vector<std::string> compat_network_cards_order(const std::vector<compat_net_interface>& interfaces) {
  std::vector<const compat_net_interface*> cards;
  for (const auto& i : interfaces)
    if (!i.device_path.empty()) cards.push_back(&i);
  // A strict ordering. When exactly one device is USB, `a` comes first only if `b` is the USB one.
  // Ties fall to the resolved path, then the name.
  std::sort(cards.begin(), cards.end(), [](const compat_net_interface* a, const compat_net_interface* b) {
    bool usb_a = compat_net_device_is_usb(a->device_path);
    bool usb_b = compat_net_device_is_usb(b->device_path);
    if (usb_a != usb_b) return usb_b;
    if (a->device_path != b->device_path) return a->device_path < b->device_path;
    return a->name < b->name;
  });
  std::vector<std::string> names;
  for (const auto* c : cards) names.push_back(c->name);
  return names;
}

// The inner scope releases `seam_lock` before the slower read of the machine.
std::vector<std::string> compat_network_cards() {
  {
    std::lock_guard<std::mutex> guard(seam_lock);
    // A seam list still passes through the ordering rule, so interfaces without a device are
    // dropped from it too.
    if (seam) return compat_network_cards_order(*seam);
  }
  return compat_network_cards_order(machine_interfaces());
}

// Copies `*fake`, so the caller's vector need not outlive this call.
void compat_set_network_interfaces_seam(const std::vector<compat_net_interface>* fake) {
  std::lock_guard<std::mutex> guard(seam_lock);
  if (fake)
    seam = *fake;
  else
    seam.reset();
}
