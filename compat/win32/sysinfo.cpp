// GetVersionEx answers from one version record: the machine's own (NT 5.1) or a test's.
// Nothing here allocates: base initialisation calls it before the memory manager exists.
#include "compat/win32/sysinfo.h"
#include "compat/win32/sysinfo_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/win32/win32_seams.h"

namespace {

constexpr compat_version_seam machine_version = {5, 1, 2600, VER_PLATFORM_WIN32_NT, "", true, false};

compat_seam<compat_version_seam> version(machine_version);

// Fills the members shared by all four record forms; `csd` is written by the caller's form.
template <typename Record>
bool fill_version(Record* info, DWORD plain_size, DWORD ex_size, compat_version_seam& v) {
  v = version.get();
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD size = info->dwOSVersionInfoSize;
  if (v.fail || (size != plain_size && size != ex_size) || (size == ex_size && !v.ex_supported)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform_id;
  return true;
}

// The extended tail (service pack numbers, suite, product type) of an NT workstation.
template <typename ExRecord>
void fill_ex_tail(void* record, DWORD size) {
  if (size != sizeof(ExRecord)) return;
  auto* ex = static_cast<ExRecord*>(record);
  ex->wProductType = 1;  // workstation
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  compat_version_seam v;
  if (!fill_version(info, sizeof(OSVERSIONINFOA), sizeof(OSVERSIONINFOEXA), v)) return FALSE;
  if (v.csd_version) std::strncpy(info->szCSDVersion, v.csd_version, sizeof info->szCSDVersion - 1);
  fill_ex_tail<OSVERSIONINFOEXA>(info, info->dwOSVersionInfoSize);
  return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  compat_version_seam v;
  if (!fill_version(info, sizeof(OSVERSIONINFOW), sizeof(OSVERSIONINFOEXW), v)) return FALSE;
  if (v.csd_version) {
    for (size_t i = 0; i + 1 < 128 && v.csd_version[i]; ++i)
      info->szCSDVersion[i] = static_cast<unsigned char>(v.csd_version[i]);
  }
  fill_ex_tail<OSVERSIONINFOEXW>(info, info->dwOSVersionInfoSize);
  return TRUE;
}

void compat_set_version_seam(const compat_version_seam* seam) { version.set(seam ? *seam : machine_version); }

long compat_count_cpu_list(const char* text) {
  // One number of a range; false when there is none.
  auto number = [](const char*& at, unsigned long& value) {
    if (*at < '0' || *at > '9') return false;
    for (value = 0; *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<unsigned long>(*at - '0');
    return true;
  };
  long count = 0;
  const char* at = text;
  do {
    unsigned long first, last;
    if (!number(at, first)) return 0;
    last = first;
    if (*at == '-' && !number(++at, last)) return 0;
    if (last >= first) count += static_cast<long>(last - first + 1);
    if (*at == ',') ++at;
  } while (*at != '\0' && *at != '\n');
  return count;
}

namespace {

// The processors online as the kernel lists them in the C library's first source,
// /sys/devices/system/cpu/online, counted as the library counts them; 0 when the file cannot
// be read or parsed, and the library is asked then, with its other sources. Reading it here
// spares a start-up the library's parsing machinery.
long online_processors() {
  const int fd = open("/sys/devices/system/cpu/online", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  ssize_t n;
  do n = read(fd, text, sizeof text - 1); while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  return compat_count_cpu_list(text);
}

// Read once per process (base initialisation asks twice); processors brought online later are
// not counted. Two threads asking at once both read the same file.
std::atomic<long> processors_online{0};

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
  std::memset(info, 0, sizeof *info);
  // The page size the kernel handed the process, which sysconf(_SC_PAGESIZE) answers too.
  long page = getpagesize();
  long cpus = processors_online.load(std::memory_order_relaxed);
  if (cpus == 0) {
    cpus = online_processors();
    if (cpus <= 0) cpus = sysconf(_SC_NPROCESSORS_ONLN);
    processors_online.store(cpus, std::memory_order_relaxed);
  }
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x7FFFFFFEFFFF});
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}
