// The Win32 core: version records and their seam, system information, critical sections,
// TLS slots, interlocked operations, events and the handle table, the last error and the errno
// table.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "compat/win32/errormode.h"
#include "compat/win32/handles.h"
#include "compat/win32/sync.h"
#include "compat/win32/sysinfo.h"
#include "compat/win32/sysinfo_internal.h"
#include "compat/base/winerror.h"
#include "compat/win32/win32_seams.h"

namespace {

// Clears the version seam at scope exit so a seam set by a test cannot affect later tests.
struct VersionSeamGuard {
  ~VersionSeamGuard() { compat_set_version_seam(nullptr); }
};

TEST(Version, MachineReportsNt51InEveryRecordForm) {
  OSVERSIONINFOEXW exw{};
  exw.dwOSVersionInfoSize = sizeof exw;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&exw)));
  EXPECT_EQ(exw.dwMajorVersion, 5u);
  EXPECT_EQ(exw.dwMinorVersion, 1u);
  EXPECT_EQ(exw.dwPlatformId, VER_PLATFORM_WIN32_NT);
  // The call leaves the size field as the caller set it, and 284 checks that the extended record's
  // size matches the Windows layout.
  EXPECT_EQ(exw.dwOSVersionInfoSize, 284u);

  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(w.dwMajorVersion, 5u);

  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

TEST(Version, WrongRecordSizeIsRefused) {
  OSVERSIONINFOW w{};
  // 100 matches no record size, so the call refuses the record with the buffer error.
  w.dwOSVersionInfoSize = 100;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(&w));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Version, SeamPresentsOlderSystems) {
  VersionSeamGuard guard;
  // The seam fields are positional: major 4, minor 0, build 950, the 9x platform id, an empty CSD
  // text, and two flags left clear. Under it only the extended record is refused.
  compat_version_seam win95{4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", false, false};
  compat_set_version_seam(&win95);
  OSVERSIONINFOEXW exw{};
  exw.dwOSVersionInfoSize = sizeof exw;
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&exw)));
  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(w.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(w.dwMajorVersion, 4u);

  // With both flags set, this seam makes even the basic record fail.
  compat_version_seam broken{0, 0, 0, 0, nullptr, true, true};
  compat_set_version_seam(&broken);
  EXPECT_FALSE(GetVersionExW(&w));

  // The seam's CSD text reaches the narrow record unchanged.
  compat_version_seam nt351{3, 51, 1057, VER_PLATFORM_WIN32_NT, "Service Pack 5", false, false};
  compat_set_version_seam(&nt351);
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMinorVersion, 51u);
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 5");
}

TEST(SystemInfo, ReportsThisMachine) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // Page size and allocation granularity are fixed values; only the processor count is taken from
  // the machine, and it must match both the C++ and sysconf online counts.
  EXPECT_EQ(si.dwPageSize, 4096u);
  EXPECT_EQ(si.dwNumberOfProcessors, std::thread::hardware_concurrency());
  EXPECT_EQ(si.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(si.dwAllocationGranularity, 65536u);
}

TEST(SystemInfo, CpuListsCountAsTheCLibraryCountsThem) {
  const struct {
    const char* list;
    long count;
  } cases[] = {
      {"0", 1},        {"0-7\n", 8},      {"0-3,6,8-9\n", 7}, {"5", 1},    {"0-1,1-0", 2}, {"0-3\n4-7", 4},
      {"12-15,0", 5},  {"", 0},           {"\n", 0},          {"x", 0},    {"0-", 0},      {"0-3,x", 0},
      {"-1", 0},       {"0,,1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compat_count_cpu_list(c.list), c.count) << c.list;
}

TEST(CriticalSection, IsRecursiveAndTracksOwner) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A second enter by the owner only raises the recursion count.
  EXPECT_EQ(cs.RecursionCount, 2);
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());
  bool other_got_it = true;
  std::thread([&] { other_got_it = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other_got_it);
  std::thread([&] { LeaveCriticalSection(&cs); }).join();  // not the owner: nothing happens
  EXPECT_EQ(cs.RecursionCount, 2);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  // After the two matching leaves, the owner is cleared.
  EXPECT_EQ(cs.OwningThread, 0u);
  LeaveCriticalSection(&cs);  // not held at all
  EXPECT_EQ(cs.RecursionCount, 0);
  // Once released, another thread can take and release it.
  std::thread([&] {
    other_got_it = TryEnterCriticalSection(&cs);
    if (other_got_it) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other_got_it);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  // Four threads making 10000 increments each reach 40000 only if the section lets none of them
  // interleave.
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

// The kernel's id of the calling thread, asked directly.
DWORD kernel_thread_id() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// A child forked by the calling thread answers its own id, not the forking thread's.
bool forked_child_answers_its_own_id() {
  // The forking thread's id is read before the fork, to compare against the child's.
  const DWORD parent = GetCurrentThreadId();
  const pid_t child = fork();
  if (child == 0) {
    const DWORD id = GetCurrentThreadId();
    // The child's id must equal its pid and its kernel thread id and differ from the forking
    // thread's, so an id held over from before the fork fails. The result travels in the exit
    // status because expectations raised in the child never reach the parent, and _exit skips the
    // child's exit handlers.
    _exit(id == static_cast<DWORD>(getpid()) && id == kernel_thread_id() && id != parent ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ThreadId, IsTheKernelsInEveryThreadAndEveryForkedChild) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(mine, kernel_thread_id());
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0, other_kernel = 0;
  bool other_forks_right = false;
  std::thread([&] {
    other = GetCurrentThreadId();
    other_kernel = kernel_thread_id();
    // Forking from a second thread checks the case where the forking thread's id is not the
    // process id.
    other_forks_right = forked_child_answers_its_own_id();
  }).join();
  EXPECT_EQ(other, other_kernel);
  EXPECT_NE(other, mine);
  EXPECT_TRUE(other_forks_right);
  EXPECT_TRUE(forked_child_answers_its_own_id());
}

TEST(Tls, ValuesArePerThreadAndFreedIndexIsRefused) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int here = 1, there = 2;
  ASSERT_TRUE(TlsSetValue(index, &here));
  std::thread([&] {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    // ERROR_SUCCESS shows that the null is the slot's unset value, not a failure.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    TlsSetValue(index, &there);
    EXPECT_EQ(TlsGetValue(index), &there);
  }).join();
  EXPECT_EQ(TlsGetValue(index), &here);
  EXPECT_TRUE(TlsFree(index));
  // TLS_OUT_OF_INDEXES is never a valid slot, so freeing it fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(TlsFree(TLS_OUT_OF_INDEXES));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Interlocked, ReturnsWindowsResults) {
  LONG v = 5;
  // Increment and decrement return the new value; exchange, exchange-add and compare-exchange
  // return the value held before.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  int a, b;
  PVOID p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
}

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  std::thread([] {
    // A new thread starts with last error 0, and what it sets does not reach the thread that
    // created it.
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(5);
  }).join();
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(LastError, ErrnoValuesMapOntoWindowsCodes) {
  struct Case {
    int linux_errno;
    DWORD code;
  };
  const Case cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {ELOOP, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {ETXTBSY, ERROR_ACCESS_DENIED},
      {EROFS, ERROR_WRITE_PROTECT},
      {ENOSPC, ERROR_DISK_FULL},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {EEXIST, ERROR_FILE_EXISTS},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {EBADF, ERROR_INVALID_HANDLE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOEXEC, ERROR_BAD_EXE_FORMAT},
      {E2BIG, ERROR_BAD_ENVIRONMENT},
      {EPROTO, ERROR_INVALID_FUNCTION},  // not named: the generic failure
  };
  // Several errno values share one Windows code: ENOTDIR and ELOOP both give the path error, and
  // four values give access denied.
  for (const Case& c : cases) EXPECT_EQ(compat_win32_error_from_errno(c.linux_errno), c.code) << c.linux_errno;
}

TEST(Events, AutoAndManualResetAndClose) {
  size_t before = compat_handle_count();
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_NE(automatic, INVALID_HANDLE_VALUE);
  // Each event takes one handle-table slot, and closing both returns the count to where it
  // started.
  EXPECT_EQ(compat_handle_count(), before + 2);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // auto reset

  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  std::thread setter([&] { SetEvent(automatic); });
  // The infinite wait returns once the other thread sets the event; the auto-reset event was clear
  // before the thread started.
  EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
  setter.join();

  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_EQ(compat_handle_count(), before);
  // A closed handle is refused with ERROR_INVALID_HANDLE, as are null and INVALID_HANDLE_VALUE,
  // and SetEvent on it fails too.
  EXPECT_FALSE(CloseHandle(automatic));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(SetEvent(automatic));
}

TEST(Events, NamedEventsAreRefused) {
  // Any name is refused, since only unnamed events are made.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(ErrorMode, IsKeptAndTheOldOneAnswered) {
  // SetErrorMode returns the previous mode, and restoring first at the end leaves the process mode
  // as the test found it.
  const UINT first = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(GetErrorMode(), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(first), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(GetErrorMode(), first);
}

}  // namespace
