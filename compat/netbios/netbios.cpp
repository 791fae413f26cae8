// Netbios over the link view: NCBENUM and NCBRESET take the adapter list afresh (or the
// seam's) and hold it; NCBASTAT answers from the list held.
#include "compat/netbios/netbios.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "compat/netbios/netbios_seams.h"
#include "compat/netcards/linkview.h"

namespace {

constexpr UCHAR ADAPTER_TYPE_ETHERNET = 0xFE;
constexpr UCHAR NETBIOS_REVISION = 3;

std::mutex seam_lock;
std::optional<std::vector<compat_netbios_adapter>> adapters_seam;
std::optional<std::vector<compat_netbios_failure>> failures_seam;

// The adapters of the last NCBENUM or NCBRESET.
std::mutex held_lock;
std::optional<std::vector<compat_netbios_adapter>> held;

// The forced return code for this command and LANA, when the seam has one.
std::optional<UCHAR> forced(UCHAR command, UCHAR lana) {
  std::lock_guard<std::mutex> guard(seam_lock);
  if (!failures_seam) return std::nullopt;
  for (const compat_netbios_failure& f : *failures_seam)
    if (f.command == command && (f.lana < 0 || f.lana == lana)) return f.retcode;
  return std::nullopt;
}

// Takes the adapters afresh and holds them for the commands that follow.
std::vector<compat_netbios_adapter> take_adapters() {
  std::vector<compat_netbios_adapter> adapters = compat_netbios_adapters();
  std::lock_guard<std::mutex> guard(held_lock);
  held = adapters;
  return adapters;
}

std::vector<compat_netbios_adapter> held_adapters() {
  {
    std::lock_guard<std::mutex> guard(held_lock);
    if (held) return *held;
  }
  return take_adapters();
}

UCHAR finish(NCB* ncb, UCHAR code) {
  ncb->ncb_retcode = code;
  ncb->ncb_cmd_cplt = code;
  return code;
}

UCHAR enumerate(NCB* ncb, const std::vector<compat_netbios_adapter>& adapters) {
  size_t needed = 1 + adapters.size();
  if (ncb->ncb_buffer == nullptr || ncb->ncb_length < needed) return NRC_BUFLEN;
  ncb->ncb_buffer[0] = static_cast<UCHAR>(adapters.size());
  for (size_t i = 0; i < adapters.size(); ++i) ncb->ncb_buffer[1 + i] = static_cast<UCHAR>(i);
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
  {
    std::lock_guard<std::mutex> guard(seam_lock);
    if (adapters_seam) return *adapters_seam;
  }
  std::vector<compat_netbios_adapter> out;
  compat_link_view view = compat_link_snapshot(compat_link_use::ADAPTERS);
  for (const compat_link* link : compat_link_netbios_adapters(view)) {
    if (out.size() > MAX_LANA) break;
    compat_netbios_adapter a;
    a.name = link->name;
    std::memset(a.address, 0, sizeof a.address);
    std::memcpy(a.address, link->address.data(), std::min(link->address.size(), sizeof a.address));
    out.push_back(a);
  }
  return out;
}

UCHAR Netbios(NCB* ncb) {
  if (ncb == nullptr) return NRC_INVADDRESS;
  UCHAR command = ncb->ncb_command & static_cast<UCHAR>(~ASYNCH);
  if (std::optional<UCHAR> code = forced(command, ncb->ncb_lana_num)) return finish(ncb, *code);
  switch (command) {
    case NCBENUM: return finish(ncb, enumerate(ncb, take_adapters()));
    case NCBRESET:
    case NCBASTAT: {
      std::vector<compat_netbios_adapter> adapters = command == NCBRESET ? take_adapters() : held_adapters();
      if (ncb->ncb_lana_num >= adapters.size()) return finish(ncb, NRC_BRIDGE);
      if (command == NCBRESET) return finish(ncb, NRC_GOODRET);
      return finish(ncb, adapter_status(ncb, adapters[ncb->ncb_lana_num]));
    }
    default: return finish(ncb, NRC_ILLCMD);
  }
}

void compat_set_netbios_adapters_seam(const std::vector<compat_netbios_adapter>* fake) {
  {
    std::lock_guard<std::mutex> guard(seam_lock);
    if (fake)
      adapters_seam = *fake;
    else
      adapters_seam.reset();
  }
  // The adapters held came from the machine that was presented before.
  std::lock_guard<std::mutex> guard(held_lock);
  held.reset();
}

void compat_set_netbios_failures_seam(const std::vector<compat_netbios_failure>* failures) {
  std::lock_guard<std::mutex> guard(seam_lock);
  if (failures)
    failures_seam = *failures;
  else
    failures_seam.reset();
}
