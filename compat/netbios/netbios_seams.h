// Test seams of NetBIOS: a fake adapter list in place of the machine's, and forced return
// codes. Production code never sets them; below them the link view has its own
// (compat/netcards/netcards_seams.h).
#pragma once

#include <vector>

#include "compat/netbios/netbios.h"

// A non-null list replaces the machine's adapters (LANA i is entry i); null looks at the
// machine again. The list is copied; the adapters held since the last NCBENUM or NCBRESET are
// dropped.
void compat_set_netbios_adapters_seam(const std::vector<compat_netbios_adapter>* fake);

// A forced failure: `command` (without ASYNCH) on `lana` (-1: any LANA) answers `retcode`
// before anything else is checked.
struct compat_netbios_failure {
  UCHAR command;
  int lana;
  UCHAR retcode;
};
// A non-null list is consulted by every command (first match wins); null clears it. Copied.
void compat_set_netbios_failures_seam(const std::vector<compat_netbios_failure>* failures);
