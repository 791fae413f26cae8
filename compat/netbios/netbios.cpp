// Netbios over the link view: NCBENUM takes a snapshot and holds it; NCBRESET checks its LANA
// against the snapshot held and lets the next NCBASTAT take a fresh one. The address kinds,
// which order only the adapters after the cards, are read when such an adapter is asked for.
#include "compat/netbios/netbios.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "compat/base/seam.h"
#include "compat/netbios/netbios_seams.h"
#include "compat/netcards/linkview.h"

namespace {

constexpr UCHAR ADAPTER_TYPE_ETHERNET = 0xFE;
constexpr UCHAR NETBIOS_REVISION = 3;

compat_seam<std::optional<std::vector<compat_netbios_adapter>>> adapters_seam;
compat_seam<std::optional<std::vector<compat_netbios_failure>>> failures_seam;

// What the commands answer from: the seam's list, or a snapshot of the link view.
struct holding {
  bool taken = false;
  bool stale = false;  // an NCBRESET came since: the next adapter status takes a new snapshot
  std::optional<std::vector<compat_netbios_adapter>> fake;
  compat_link_view view;
  bool kinds_read = false;
};
std::mutex held_lock;
holding held;

// The forced return code for this command and LANA, when the seam has one.
std::optional<UCHAR> forced(UCHAR command, UCHAR lana) {
  const auto failures = failures_seam.get();
  if (!failures) return std::nullopt;
  for (const compat_netbios_failure& f : *failures)
    if (f.command == command && (f.lana < 0 || f.lana == lana)) return f.retcode;
  return std::nullopt;
}

std::vector<compat_netbios_adapter> as_adapters(const std::vector<const compat_link*>& links) {
  std::vector<compat_netbios_adapter> out;
  for (const compat_link* link : links) {
    if (out.size() > MAX_LANA) break;
    compat_netbios_adapter a;
    a.name = link->name;
    std::memset(a.address, 0, sizeof a.address);
    std::memcpy(a.address, link->address.data(), std::min(link->address.size(), sizeof a.address));
    out.push_back(a);
  }
  return out;
}

// Takes the adapters afresh; the caller holds held_lock.
void take(holding& h) {
  h.taken = true;
  h.stale = false;
  h.fake = adapters_seam.get();
  h.kinds_read = false;
  h.view = h.fake ? compat_link_view{} : compat_link_snapshot();
}

// The adapters held, in LANA order, good at least up to LANA `lana`.
std::vector<compat_netbios_adapter> adapters_up_to(holding& h, size_t lana) {
  if (h.fake) return *h.fake;
  std::vector<const compat_link*> adapters = compat_link_netbios_adapters(h.view);
  size_t cards = 0;
  while (cards < adapters.size() && !adapters[cards]->parent_device.empty()) ++cards;
  if (lana >= cards && !h.kinds_read) {
    compat_link_read_address_kinds(h.view);
    h.kinds_read = true;
    adapters = compat_link_netbios_adapters(h.view);
  }
  return as_adapters(adapters);
}

size_t adapter_count(holding& h) {
  if (h.fake) return h.fake->size();
  return std::min<size_t>(compat_link_netbios_adapters(h.view).size(), MAX_LANA + 1);
}

UCHAR finish(NCB* ncb, UCHAR code) {
  ncb->ncb_retcode = code;
  ncb->ncb_cmd_cplt = code;
  return code;
}

UCHAR enumerate(NCB* ncb, size_t count) {
  size_t needed = 1 + count;
  if (ncb->ncb_buffer == nullptr || ncb->ncb_length < needed) return NRC_BUFLEN;
  ncb->ncb_buffer[0] = static_cast<UCHAR>(count);
  for (size_t i = 0; i < count; ++i) ncb->ncb_buffer[1 + i] = static_cast<UCHAR>(i);
  ncb->ncb_length = static_cast<WORD>(needed);
  return NRC_GOODRET;
}

UCHAR adapter_status(NCB* ncb, const compat_netbios_adapter& adapter) {
  if (ncb->ncb_callname[0] != '*') return NRC_CMDTMO;
  if (ncb->ncb_buffer == nullptr || ncb->ncb_length < sizeof(ADAPTER_STATUS)) return NRC_BUFLEN;
  ADAPTER_STATUS status{};
  std::memcpy(status.adapter_address, adapter.address, sizeof status.adapter_address);
  status.rev_major = NETBIOS_REVISION;
  status.adapter_type = ADAPTER_TYPE_ETHERNET;
  std::memcpy(ncb->ncb_buffer, &status, sizeof status);
  ncb->ncb_length = sizeof status;
  return NRC_GOODRET;
}

}  // namespace

std::vector<compat_netbios_adapter> compat_netbios_adapters() {
  if (auto fake = adapters_seam.get()) return *fake;
  compat_link_view view = compat_link_snapshot();
  compat_link_read_address_kinds(view);
  return as_adapters(compat_link_netbios_adapters(view));
}

UCHAR Netbios(NCB* ncb) {
  if (ncb == nullptr) return NRC_INVADDRESS;
  UCHAR command = ncb->ncb_command & static_cast<UCHAR>(~ASYNCH);
  if (std::optional<UCHAR> code = forced(command, ncb->ncb_lana_num)) return finish(ncb, *code);
  std::lock_guard<std::mutex> guard(held_lock);
  switch (command) {
    case NCBENUM:
      take(held);
      return finish(ncb, enumerate(ncb, adapter_count(held)));
    case NCBRESET:
      if (!held.taken) take(held);
      if (ncb->ncb_lana_num >= adapter_count(held)) return finish(ncb, NRC_BRIDGE);
      held.stale = true;
      return finish(ncb, NRC_GOODRET);
    case NCBASTAT: {
      if (!held.taken || held.stale) take(held);
      std::vector<compat_netbios_adapter> adapters = adapters_up_to(held, ncb->ncb_lana_num);
      if (ncb->ncb_lana_num >= adapters.size()) return finish(ncb, NRC_BRIDGE);
      return finish(ncb, adapter_status(ncb, adapters[ncb->ncb_lana_num]));
    }
    default: return finish(ncb, NRC_ILLCMD);
  }
}

void compat_set_netbios_adapters_seam(const std::vector<compat_netbios_adapter>* fake) {
  adapters_seam.set(compat_seam_copy_of(fake));
  // The adapters held came from the machine that was presented before.
  std::lock_guard<std::mutex> guard(held_lock);
  held = holding{};
}

void compat_set_netbios_failures_seam(const std::vector<compat_netbios_failure>* failures) {
  failures_seam.set(compat_seam_copy_of(failures));
}
