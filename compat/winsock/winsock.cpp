// WinSock bookkeeping without sockets to start: a start-up count and a per-thread last error.
#include "compat/winsock/winsock.h"
#include "compat/base/seam.h"
#include "compat/winsock/winsock_seams.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> startups{0};
compat_seam<int> fail_startup(0);
compat_seam<int> fail_cleanup(0);
thread_local int last_error = 0;
}  // namespace

int WSAStartup(WORD requested, LPWSADATA data) {
  if (int e = fail_startup.get()) return e;
  BYTE major = requested & 0xFF, minor = requested >> 8;
  if (major == 0 || (major == 1 && minor == 0)) return WSAVERNOTSUPPORTED;
  if (data == nullptr) return 10014;  // WSAEFAULT
  std::memset(data, 0, sizeof *data);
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
