// The system resolver behind gethostbyname.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "compat/winsock/winsock_internal.h"

namespace {
// The WinSock codes of the resolver (winsock.h holds the same values).
constexpr int HOST_NOT_FOUND_ERROR = 11001;
constexpr int TRY_AGAIN_ERROR = 11002;
constexpr int NO_RECOVERY_ERROR = 11003;
constexpr int NO_DATA_ERROR = 11004;
}  // namespace

// Asks only for IPv4 addresses and the canonical name; returns 0 or a WinSock resolver code,
// appending to the caller's list.
int compat_winsock_system_resolve(const char* name, std::string& canonical, std::vector<std::string>& ipv4_addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  switch (getaddrinfo(name, nullptr, &hints, &found)) {
    case 0: break;
    case EAI_NONAME: return HOST_NOT_FOUND_ERROR;
    case EAI_AGAIN: return TRY_AGAIN_ERROR;
#ifdef EAI_NODATA
    // EAI_NODATA exists on only some systems; both cases mean the name has no IPv4 address.
    case EAI_NODATA:
#endif
    case EAI_ADDRFAMILY: return NO_DATA_ERROR;
    default: return NO_RECOVERY_ERROR;
  }
  // Without a canonical name the queried name stands in.
  canonical = found->ai_canonname ? found->ai_canonname : name;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    // The four bytes in network order, as s_addr holds them.
    std::string bytes(reinterpret_cast<const char*>(&in->sin_addr.s_addr), 4);
    bool seen = false;
    // The same address can come back in several results; later copies are dropped.
    for (const std::string& b : ipv4_addresses) seen |= b == bytes;
    if (!seen) ipv4_addresses.push_back(bytes);
  }
  freeaddrinfo(found);
  // Results that all fail the IPv4 check count as no data.
  return ipv4_addresses.empty() ? NO_DATA_ERROR : 0;
}
