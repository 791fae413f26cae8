// What the WinSock files share. Not for use outside compat.
#pragma once

#include <string>
#include <vector>

// The system's resolver in the form of the resolver seam (winsock_seams.h): getaddrinfo for
// IPv4 with the canonical name. Kept apart from winsock.h, whose hostent is the Windows one.
int compat_winsock_system_resolve(const char* name, std::string& canonical, std::vector<std::string>& ipv4_addresses);
