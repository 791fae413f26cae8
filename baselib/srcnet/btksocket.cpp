// WinSock for the whole program: started once by a global initialiser, ended by an exit routine
// that reports a failed clean-up on standard output.
#include "baselib/srcnet/btksocket.h"

#include <cstdlib>

#include "baselib/base/btkabort.h"
#include "baselib/base/btkstatic.h"
#include "baselib/intinc/btkprintf.h"
#include "compat/winsock/winsock.h"

namespace {
bool started = false;
}

bool btk_sockets_started() { return started; }

void btk_socket_startup() {
  if (!started) {
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) btk_abort("WSAStartup error", "baselib/srcnet/btksocket", 668);
    started = true;  // also after a dismissed failure
  }
  std::atexit(btk_static_exit_sockets);
}

void btk_socket_cleanup() {
  if (!started) return;
  if (WSACleanup() == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error != WSANOTINITIALISED) {
      btk_printf("WinSock error: ");
      if (error == WSAEINPROGRESS)
        btk_printf("Blocking operation is in progress");
      else if (error == WSAENETDOWN)
        btk_printf("Network sybsystem has failed");
      else
        btk_printf("UNKNOWN");
      btk_printf("\n");
    }
  }
  started = false;
}
