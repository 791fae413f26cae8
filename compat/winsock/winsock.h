// Windows Sockets start-up and clean-up (version 1.1 and later). Linux sockets need no start-up,
// so this keeps the Windows bookkeeping honestly: a start-up count, WSANOTINITIALISED from a
// clean-up without start-up, and a per-thread last error. Tests make either call fail through
// the seam in winsock_seams.h.
#pragma once

#include "compat/base/wintypes.h"

constexpr int SOCKET_ERROR = -1;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENETDOWN = 10050;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

int WSAStartup(WORD version_requested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
