// Version and system information: GetVersionExA/W and GetSystemInfo.
// The machine reports itself as Windows NT 5.1 (platform id 2). Tests present other versions
// (NT 3.51, 4.0, Windows 95, a failing call) through the in-process seam in win32_seams.h; nothing in the
// environment changes what a production program sees.
#pragma once

#include "compat/base/wintypes.h"

BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExW(OSVERSIONINFOW* info);
// The processor count is the number online at the first call, kept for the process.
void GetSystemInfo(SYSTEM_INFO* info);
