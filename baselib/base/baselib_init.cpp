// Base initialisation and the base-library lock cell.
//
// The first run is started by the first allocation through the hooks. It starts the memory
// manager, whose first lock is itself allocated through a hook that still holds its start-up
// stub; the stub calls through the cell, which still holds baselib_init, so a nested run
// installs the hook targets and serves that allocation. The outer run then finishes the same
// steps again. Everything here is constant-initialised for that reason.
#include "baselib/base/baselib_init.h"

#include <cstring>
#include <new>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "compat/win32/sysinfo.h"

constinit btkLazyCell btk_baselib_init_cell = baselib_init;
constinit int btk_baselib_init_status = BTK_E_NOT_INITIALIZED;

constinit baselibPlatform btk_platform = {0, 0, 4096, 1, 65536, 0, {}};

namespace {

constexpr int fixed_limits[14] = {-1, -1, -1, 0, 64, 259, 32767, 259, 15, 63, 255, 15, 32767, 8};

CRITICAL_SECTION* baselib_locks[2];
// The pair made by the nested run, once the outer run has replaced it. Nothing takes it; it
// stays referenced so that it is not mistaken for a leak. Nothing reads it either, so the
// stores are volatile: an optimiser would otherwise drop them, and with them the only
// reference a leak checker can find.
CRITICAL_SECTION* volatile replaced_locks[2];

CRITICAL_SECTION* baselib_lock_init_stub() {
  btk_baselib_init_cell();
  btk_baselib_lock_cell = baselib_lock;
  return baselib_lock();
}

void record_version() {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  auto* plain = reinterpret_cast<OSVERSIONINFOW*>(&info);
  BOOL ok = GetVersionExW(plain);
  if (!ok) {
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    ok = GetVersionExW(plain);
  }
  if (ok && info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    btk_platform.major_version = static_cast<int>(info.dwMajorVersion);
    btk_platform.minor_version = static_cast<int>(info.dwMinorVersion);
  } else {
    btk_platform.major_version = 5;
    btk_platform.minor_version = 1;
  }
}

CRITICAL_SECTION* new_critical_section() {
  auto* cs = new (std::nothrow) CRITICAL_SECTION;
  if (cs) InitializeCriticalSection(cs);
  return cs;
}

}  // namespace

constinit btkLockCell btk_baselib_lock_cell = baselib_lock_init_stub;

int baselib_init() {
  record_version();
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  std::memcpy(btk_platform.limits, fixed_limits, sizeof fixed_limits);
  btk_platform.page_size = static_cast<int>(si.dwPageSize);
  btk_platform.processors = static_cast<int>(si.dwNumberOfProcessors);
  btk_platform.allocation_unit = 65536;
  btk_platform.large_size = 1048576;
  memmgr_init();
  btk_install_alloc_hooks();
  CRITICAL_SECTION* first = new_critical_section();
  CRITICAL_SECTION* second = new_critical_section();
  if (baselib_locks[0] || baselib_locks[1]) {
    replaced_locks[0] = baselib_locks[0];
    replaced_locks[1] = baselib_locks[1];
  }
  baselib_locks[0] = first;
  baselib_locks[1] = second;
  btk_baselib_init_cell = baselib_init_done;
  btk_baselib_init_status = BTK_OK;
  return BTK_OK;
}

int baselib_init_done() { return btk_baselib_init_status; }

CRITICAL_SECTION* baselib_lock() { return baselib_locks[0]; }
