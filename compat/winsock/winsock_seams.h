// WinSock's test seams: forced start-up and clean-up failures and the start-up count. Only the
// module's own sources and the tests include this header.
#pragma once

// Test seam: a non-zero `startup_error` is returned by the next WSAStartup calls; a non-zero
// `cleanup_error` makes WSACleanup fail with that last error. Zeros restore normal behaviour.
void compat_winsock_set_failures(int startup_error, int cleanup_error);
// The current start-up count, for tests.
int compat_winsock_startup_count();

#include <string>
#include <vector>

// Test seam: the resolver behind gethostbyname, so that tests never wait on DNS. It answers 0
// with the canonical name and the IPv4 addresses (network order, four bytes each), or a
// WinSock error (WSAHOST_NOT_FOUND, ...). Null restores the system's resolver.
using compat_winsock_resolver = int (*)(const char* name, std::string& canonical,
                                        std::vector<std::string>& ipv4_addresses);
void compat_winsock_set_resolver(compat_winsock_resolver resolver);
