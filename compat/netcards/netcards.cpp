// The card list from one link-view snapshot, or from the seam's interfaces under the same
// order.
#include "compat/netcards/netcards.h"

#include <optional>

#include "compat/base/seam.h"
#include "compat/netcards/linkview.h"
#include "compat/netcards/netcards_seams.h"

namespace {

// Empty means the machine's interfaces are read; once set, the fake list replaces them.
compat_seam<std::optional<std::vector<compat_net_interface>>> interfaces_seam;

}  // namespace

std::vector<std::string> compat_network_cards_order(const std::vector<compat_net_interface>& interfaces) {
  compat_link_view view;
  view.answered = true;
  // Indices count 1, 2, 3 in list order, mirroring a view's interface-index order; the stable sort
  // keeps that order among equal cards.
  unsigned index = 0;
  for (const compat_net_interface& i : interfaces) {
    compat_link link;
    link.name = i.name;
    link.index = ++index;
    link.hardware_type = i.hardware_type;
    link.parent_device = i.parent_device;
    link.parent_bus = i.parent_bus;
    // A usb or thunderbolt bus makes the card removable even when the fake entry says otherwise,
    // as a snapshot does.
    link.removable = i.removable || compat_link_bus_is_removable(i.parent_bus);
    view.links.push_back(link);
  }
  std::vector<std::string> names;
  for (const compat_link* card : compat_link_cards(view)) names.push_back(card->name);
  return names;
}

std::vector<std::string> compat_network_cards() {
  // With the seam set no snapshot is taken, so the snapshot count does not move.
  if (std::optional<std::vector<compat_net_interface>> fake = interfaces_seam.get())
    return compat_network_cards_order(*fake);
  compat_link_view view = compat_link_snapshot();
  std::vector<std::string> names;
  for (const compat_link* card : compat_link_cards(view)) names.push_back(card->name);
  return names;
}

void compat_set_network_interfaces_seam(const std::vector<compat_net_interface>* fake) {
  interfaces_seam.set(compat_seam_copy_of(fake));
}
