// The card devices: one factory under the empty prefix that opens a card by name, and a
// device object that answers IOCTL_NDIS_QUERY_GLOBAL_STATS from the link-view snapshot or the
// fake table it was opened under.
#include "compat/win32/ndis.h"

#include <cstring>
#include <memory>
#include <optional>

#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/netcards/linkview.h"
#include "compat/text/ascii_internal.h"
#include "compat/win32/devices.h"
#include "compat/win32/win32_seams.h"

namespace {

constexpr unsigned HW_ETHER = 1;           // ARPHRD_ETHER
constexpr unsigned HW_IEEE802 = 6;         // ARPHRD_IEEE802
constexpr unsigned HW_IEEE802_TR = 800;    // ARPHRD_IEEE802_TR
constexpr unsigned HW_FDDI = 774;          // ARPHRD_FDDI
constexpr DWORD ADDRESS_SIZE = 6;

compat_seam<std::optional<std::vector<compat_ndis_fake_card>>> cards_seam;

// The medium an address identifier belongs to; false for other identifiers.
bool address_medium(DWORD oid, DWORD& medium) {
  switch (oid) {
    case OID_802_3_PERMANENT_ADDRESS: medium = NdisMedium802_3; return true;
    case OID_802_5_PERMANENT_ADDRESS: medium = NdisMedium802_5; return true;
    case OID_FDDI_LONG_PERMANENT_ADDR: medium = NdisMediumFddi; return true;
    default: return false;
  }
}

bool usable_address(const std::vector<BYTE>& address) {
  if (address.size() < ADDRESS_SIZE) return false;
  for (DWORD i = 0; i < ADDRESS_SIZE; ++i)
    if (address[i] != 0) return true;
  return false;
}

// The answer to a caller's buffer too small for `size` bytes.
bool too_small(DWORD size, DWORD& returned, DWORD& error) {
  returned = size;
  error = ERROR_INSUFFICIENT_BUFFER;
  return false;
}

// Writes `size` bytes of `data` when the caller's buffer holds them.
bool answer(const void* data, DWORD size, void* out, DWORD out_size, DWORD& returned, DWORD& error) {
  if (out == nullptr || out_size < size) return too_small(size, returned, error);
  std::memcpy(out, data, size);
  returned = size;
  return true;
}

// A card as it was when opened: its medium and its permanent address.
struct ndis_card final : compat_device {
  DWORD medium = NDIS_MEDIUM_COMPAT_OTHER;
  std::vector<BYTE> permanent_address;

  bool io_control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD& returned,
                  DWORD& error) override {
    if (code != IOCTL_NDIS_QUERY_GLOBAL_STATS) return compat_device::io_control(code, in, in_size, out, out_size,
                                                                                returned, error);
    if (in == nullptr || in_size < sizeof(DWORD)) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    DWORD oid;
    std::memcpy(&oid, in, sizeof oid);
    if (oid == OID_GEN_MEDIA_SUPPORTED) {
      if (out == nullptr || out_size < sizeof(DWORD)) return too_small(sizeof(DWORD), returned, error);
      return answer(&medium, sizeof medium, out, out_size, returned, error);
    }
    DWORD wanted;
    if (!address_medium(oid, wanted)) {
      error = ERROR_NOT_SUPPORTED;
      return false;
    }
    if (out == nullptr || out_size < ADDRESS_SIZE) return too_small(ADDRESS_SIZE, returned, error);
    if (medium != wanted || !usable_address(permanent_address)) {
      error = ERROR_NOT_SUPPORTED;
      return false;
    }
    return answer(permanent_address.data(), ADDRESS_SIZE, out, out_size, returned, error);
  }
};

// The card among `names` that `name` means: as written, else without case.
std::optional<size_t> find_card(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  for (size_t i = 0; i < names.size(); ++i)
    if (compat_equal_no_case(names[i], name)) return i;
  return std::nullopt;
}

}  // namespace

compat_device* compat_ndis_card_open(const char* name, DWORD, DWORD, void*, DWORD& error) {
  auto card = std::make_unique<ndis_card>();
  if (auto fake = cards_seam.get()) {
    std::vector<std::string> names;
    for (const compat_ndis_fake_card& c : *fake) names.push_back(c.name);
    std::optional<size_t> i = find_card(names, name);
    if (!i) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    card->medium = (*fake)[*i].medium;
    card->permanent_address = (*fake)[*i].permanent_address;
    return card.release();
  }
  compat_link_view view = compat_link_snapshot();
  std::vector<const compat_link*> cards = compat_link_cards(view);
  std::vector<std::string> names;
  for (const compat_link* c : cards) names.push_back(c->name);
  std::optional<size_t> i = find_card(names, name);
  if (!i) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  card->medium = compat_ndis_medium_from_hardware_type(cards[*i]->hardware_type);
  card->permanent_address = cards[*i]->permanent_address;
  return card.release();
}

DWORD compat_ndis_medium_from_hardware_type(unsigned hardware_type) {
  switch (hardware_type) {
    case HW_ETHER: return NdisMedium802_3;
    case HW_IEEE802:
    case HW_IEEE802_TR: return NdisMedium802_5;
    case HW_FDDI: return NdisMediumFddi;
    default: return NDIS_MEDIUM_COMPAT_OTHER;
  }
}

void compat_ndis_register_devices() {
  // A second registration answers ERROR_ALREADY_EXISTS and changes nothing; the caller's
  // last error is kept either way.
  DWORD saved = GetLastError();
  compat_device_register("", compat_device_match::PREFIX, compat_ndis_card_open, nullptr);
  SetLastError(saved);
}

void compat_set_ndis_cards_seam(const std::vector<compat_ndis_fake_card>* fake) {
  cards_seam.set(compat_seam_copy_of(fake));
}
