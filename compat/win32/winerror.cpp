// The last-error value lives per thread, as on Windows.
#include "compat/win32/winerror.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }
