// The test whether a name is on this machine. This computer's name and the canonical name a host
// lookup gives for it are fetched once (a failed lookup is tried again at the next need) and kept
// whole in the services' state, without a lock.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "compat/winsock/winsock.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "platform/messages/msgout.h"

namespace {

// The canonical name of this computer's name, looked up on first need; null when the lookup
// fails.
const char* machine_canonical() {
  if (pfa_services.machine_canonical != nullptr) return pfa_services.machine_canonical;
  const char* own = pfa_local_host_name();
  if (own[0] == '\0') return nullptr;
  const hostent* entry = gethostbyname(own);
  if (entry == nullptr || entry->h_name == nullptr) return nullptr;
  size_t n = std::strlen(entry->h_name);
  auto* copy = static_cast<char*>(memmgr_getmem(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, entry->h_name, n + 1);
  pfa_services.machine_canonical = copy;
  return copy;
}

// 1 when one of the entry's IPv4 addresses is a loopback address (127.0.0.0/8).
bool has_loopback_address(const hostent* entry) {
  if (entry->h_addr_list == nullptr || entry->h_length != 4) return false;
  for (char** address = entry->h_addr_list; *address != nullptr; ++address)
    if (static_cast<unsigned char>((*address)[0]) == 127) return true;
  return false;
}

}  // namespace

const char* pfa_local_host_name() {
  if (!pfa_services.machine_name_known) {
    if (!sys_get_computer_name(pfa_services.machine_name, sizeof pfa_services.machine_name))
      pfa_services.machine_name[0] = '\0';
    pfa_services.machine_name_known = true;
  }
  return pfa_services.machine_name;
}

int pfa_is_local_host(pfa* p) {
  if (!pfa_is_valid(p)) return -1;
  if (p->loc_type != NoLocation && p->loc_type != PfaStdFilesystem) return 1;
  char host[PFA_WORD_SIZE];
  if (pfa_get_host_string(host, p) != PFA_OK || host[0] == '\0') return 1;
  const char* own = pfa_local_host_name();
  if ((own[0] != '\0' && btk_stricmp(host, own) == 0) || host[1] == '\0') return 1;
  // This machine's canonical name first: the host's record lives only until the next lookup.
  const char* canonical = machine_canonical();
  const hostent* entry = gethostbyname(host);
  if (entry == nullptr) return 0;
  if (has_loopback_address(entry)) return 1;
  if (canonical == nullptr || entry->h_name == nullptr) return 0;
  return btk_stricmp(entry->h_name, canonical) == 0 ? 1 : 0;
}
