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

constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
constexpr short AF_INET_WINSOCK = 2;

// The host record of gethostbyname: the canonical name, its aliases and its IPv4 addresses
// (four bytes each, network order), the lists ended by null.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
using HOSTENT = hostent;

int WSAStartup(WORD version_requested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// Looks a host name up through the system's resolver (getaddrinfo, IPv4 only, with the
// canonical name). Linux sockets need no start-up, so the call works without WSAStartup.
// The record lives in storage of the calling thread until its next call, as on Windows. A
// dotted IPv4 address is answered as itself. Null with WSAGetLastError: WSAHOST_NOT_FOUND for
// an unknown name (and a null or empty one), WSATRY_AGAIN for a temporary failure, WSANO_DATA
// for a name without IPv4 addresses, WSANO_RECOVERY otherwise.
hostent* gethostbyname(const char* name);
