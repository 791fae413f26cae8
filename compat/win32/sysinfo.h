// Version and system information: GetVersionExA/W and GetSystemInfo.
// The machine reports itself as Windows NT 5.1 (platform id 2). Tests present other versions
// (NT 3.51, 4.0, Windows 95, a failing call) through the in-process seam below; nothing in the
// environment changes what a production program sees.
#pragma once

#include "compat/win32/wintypes.h"

BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExW(OSVERSIONINFOW* info);
// The processor count is the number online at the first call, kept for the process.
void GetSystemInfo(SYSTEM_INFO* info);

// Test seam: the version the process reports. `ex_supported` false answers the extended record
// sizes (156/284) with ERROR_INSUFFICIENT_BUFFER, as Windows 95 and NT before 4.0 SP6 did;
// `fail` makes every call fail.
struct compat_version_seam {
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform_id;
  const char* csd_version;  // ASCII service-pack text, may be null
  bool ex_supported;
  bool fail;
};
// Null restores the machine's own answer.
void compat_set_version_seam(const compat_version_seam* seam);
