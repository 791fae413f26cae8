// SetErrorMode and GetErrorMode: the process's error mode is kept and answered, and nothing
// else: this system shows no critical-error or fault dialogs whatever the mode says.
#pragma once

#include "compat/base/wintypes.h"

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Sets the mode and answers the one it replaces.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();
