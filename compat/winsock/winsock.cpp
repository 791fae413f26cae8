// WinSock bookkeeping without sockets to start: a start-up count and a per-thread last error.
#include "compat/winsock/winsock.h"
#include "compat/base/seam.h"
#include "compat/winsock/winsock_seams.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compat/winsock/winsock_internal.h"

namespace {
std::atomic<int> startups{0};
compat_seam<int> fail_startup(0);
compat_seam<int> fail_cleanup(0);
thread_local int last_error = 0;
constinit compat_seam<compat_winsock_resolver> resolver(nullptr);

// The record gethostbyname answers, and the storage behind its pointers, per thread.
struct host_storage {
  std::string name;
  std::vector<std::string> addresses;
  std::vector<char*> address_list;
  char* aliases[1] = {nullptr};
  hostent record{};
};
thread_local host_storage host;

// A dotted IPv4 address "a.b.c.d" (each part 0-255, decimal): its four bytes.
bool dotted_address(const char* name, std::string& bytes) {
  unsigned parts[4];
  char end;
  if (std::sscanf(name, "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) return false;
  bytes.clear();
  for (unsigned p : parts) {
    if (p > 255) return false;
    bytes.push_back(static_cast<char>(p));
  }
  return true;
}
}  // namespace

hostent* gethostbyname(const char* name) {
  if (name == nullptr || *name == '\0') {
    last_error = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  std::string canonical, dotted;
  std::vector<std::string> addresses;
  if (dotted_address(name, dotted)) {
    canonical = name;
    addresses.push_back(dotted);
  } else {
    // A resolver set through the test seam takes precedence over the system's resolver.
    compat_winsock_resolver resolve = resolver.get();
    int e = resolve ? resolve(name, canonical, addresses) : compat_winsock_system_resolve(name, canonical, addresses);
    // Only four-byte entries count as IPv4 addresses. If the resolver reports success but nothing
    // is left after filtering, the result becomes WSANO_DATA.
    std::erase_if(addresses, [](const std::string& a) { return a.size() != 4; });
    if (e == 0 && addresses.empty()) e = WSANO_DATA;
    if (e != 0) {
      last_error = e;
      return nullptr;
    }
  }
  // Each call overwrites the calling thread's record, so pointers returned by an earlier call on
  // the same thread now see the new data.
  host.name = canonical;
  host.addresses = addresses;
  host.address_list.clear();
  // The pointers are taken only after host.addresses has been assigned, because that assignment
  // may move the strings. The list ends with a null entry.
  for (std::string& a : host.addresses) host.address_list.push_back(a.data());
  host.address_list.push_back(nullptr);
  // The aliases list holds only its null terminator.
  host.record = {host.name.data(), host.aliases, AF_INET_WINSOCK, 4, host.address_list.data()};
  return &host.record;
}

void compat_winsock_set_resolver(compat_winsock_resolver r) { resolver.set(r); }

int WSAStartup(WORD requested, LPWSADATA data) {
  // A forced error returns before the count changes, so the failed start-up needs no matching
  // clean-up.
  if (int e = fail_startup.get()) return e;
  // The low byte is the major version and the high byte the minor. For example, 0x0101 is 1.1 and
  // is accepted, while 0x0001 is 1.0 and is refused.
  BYTE major = requested & 0xFF, minor = requested >> 8;
  if (major == 0 || (major == 1 && minor == 0)) return WSAVERNOTSUPPORTED;
  if (data == nullptr) return 10014;  // WSAEFAULT
  std::memset(data, 0, sizeof *data);
  // A request above 2.2, such as 0x0003 (3.0), is answered with 0x0202. A request of 2.2 or below
  // keeps the requested version.
  data->wVersion = major > 2 || (major == 2 && minor > 2) ? 0x0202 : requested;
  data->wHighVersion = 0x0202;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++startups;
  return 0;
}

int WSACleanup() {
  if (int e = fail_cleanup.get()) {
    last_error = e;
    return SOCKET_ERROR;
  }
  int n = startups.load();
  // The count is decremented only while it is positive. A failed exchange reloads n and the loop
  // tries again, so concurrent clean-ups never push the count below zero.
  while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) {
    last_error = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  return 0;
}

int WSAGetLastError() { return last_error; }
void WSASetLastError(int error) { last_error = error; }

void compat_winsock_set_failures(int startup_error, int cleanup_error) {
  fail_startup.set(startup_error);
  fail_cleanup.set(cleanup_error);
}

int compat_winsock_startup_count() { return startups.load(); }
