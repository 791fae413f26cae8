// What the kernel says about one interface's hardware, asked in the process's own network
// namespace through an AF_INET socket: its type and current address (SIOCGIFHWADDR), its
// permanent address (ethtool ETHTOOL_GPERMADDR over SIOCETHTOOL), and the interface list in
// index order. Shared by the NDIS devices and NetBIOS; no state.
#pragma once

#include <string>
#include <vector>

#include "compat/win32/wintypes.h"

// The interface's hardware type (ARPHRD_*) and current address (the first six bytes the
// kernel gives; fewer when the type has a shorter address). False when the interface does
// not exist here or the socket cannot be made; errno is kept.
bool compat_net_hardware(const std::string& name, unsigned& type, std::vector<BYTE>& address);

// The permanent address as the driver reports it (possibly empty). False with errno when
// the request fails (EOPNOTSUPP: the driver does not answer it).
bool compat_net_permanent_address(const std::string& name, std::vector<BYTE>& address);

// The interface names of this namespace in interface-index order.
std::vector<std::string> compat_net_interfaces_by_index();
