// The network beneath the file layer: enumeration of servers and shares over a temporary UNC
// root (small buffers first), remote clocks, the system's modules found by name, and host
// lookups through the resolver seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"
#include "compat/win32/accounts.h"
#include "compat/win32/module.h"
#include "compat/win32/netapi.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "compat/win32/wnet.h"
#include "compat/winsock/winsock.h"
#include "compat/winsock/winsock_seams.h"

namespace {

namespace fs = std::filesystem;

// Casts a function pointer to FARPROC through a plain `void (*)()` type, so lookup rows can
// compare exported addresses with the linked functions.
template <typename F>
FARPROC as_proc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}
// Reverses `as_proc`, turning a GetProcAddress result into a callable pointer of type F that can
// be called and compared with the real function.
template <typename F>
F from_proc(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Converts a NUL-terminated UTF-16 name to UTF-8 so it can be compared with std::string
// expectations; a failed conversion is recorded as a test failure but whatever was produced is
// still returned.
std::string utf8_of(const char16_t* s) {
  std::string out;
  EXPECT_TRUE(compat_utf16_to_utf8(s, std::char_traits<char16_t>::length(s), out));
  return out;
}

// Each test gets a fresh temporary folder as the UNC root: its subfolders are the servers and
// their subfolders the shares that the enumeration reports.
class Network : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/unc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    DWORD error;
    // Registering the folder is what turns it into the network; if this fails the test stops
    // before any enumeration runs.
    ASSERT_TRUE(compat_path_set_unc_root(root_.c_str(), error));
  }
  void TearDown() override {
    DWORD error;
    // The root is cleared before its folder is removed, so later tests see no network at all
    // rather than a root that no longer exists.
    compat_path_set_unc_root(nullptr, error);
    fs::remove_all(root_);
  }
  // create_directories makes every missing level, so "host/share" creates both the server folder
  // and the share inside it.
  void folder(const std::string& rel) { fs::create_directories(root_ + "/" + rel); }

  // Every record of one enumeration, through the W form with the given buffer size; the
  // sizes the calls asked for are kept in `asked`.
  std::vector<NETRESOURCEW> enumerate_w(DWORD scope, DWORD type, const char16_t* remote, size_t buffer_size,
                                        DWORD& result, std::vector<DWORD>& asked, std::vector<std::string>& names) {
    // With a null remote name the enumeration starts at the top of the root; otherwise it lists
    // what lies under the named container.
    NETRESOURCEW where{};
    where.lpRemoteName = const_cast<char16_t*>(remote);
    HANDLE h = nullptr;
    result = WNetOpenEnumW(scope, type, 0, remote ? &where : nullptr, &h);
    std::vector<NETRESOURCEW> out;
    if (result != ERROR_SUCCESS) return out;
    // Storage is held as uint64_t so records are 8-byte aligned; the extra element keeps the
    // vector non-empty for tiny sizes, e.g. a buffer_size of 8 gives two elements, 16 bytes.
    std::vector<uint64_t> storage(buffer_size / 8 + 1);
    for (;;) {
      // A count of 0xFFFFFFFF asks for as many records as fit; size is reset on each pass because
      // a refused call writes back the size it needs.
      DWORD count = 0xFFFFFFFF, size = static_cast<DWORD>(buffer_size);
      DWORD r = WNetEnumResourceW(h, &count, storage.data(), &size);
      // On ERROR_MORE_DATA the needed size is recorded, the buffer is regrown to it and the same
      // handle is asked again; the tests then expect every record still to arrive, so the one that
      // did not fit is not skipped.
      if (r == ERROR_MORE_DATA) {
        asked.push_back(size);
        buffer_size = size;
        storage.assign(buffer_size / 8 + 1, 0);
        continue;
      }
      // Any other status ends the loop and becomes the result, so a completed enumeration reports
      // ERROR_NO_MORE_ITEMS, not ERROR_SUCCESS.
      if (r != ERROR_SUCCESS) {
        result = r;
        break;
      }
      // The copied records keep pointers into storage, which is regrown or freed later, so names
      // are converted here while the buffer still holds them; callers use only the fixed fields of
      // the returned copies.
      auto* records = reinterpret_cast<NETRESOURCEW*>(storage.data());
      for (DWORD i = 0; i < count; ++i) {
        out.push_back(records[i]);
        names.push_back(utf8_of(records[i].lpRemoteName));
        // The strings lie inside the caller's buffer.
        const auto* p = reinterpret_cast<const char*>(records[i].lpRemoteName);
        EXPECT_GE(p, reinterpret_cast<const char*>(storage.data()));
        EXPECT_LT(p, reinterpret_cast<const char*>(storage.data()) + buffer_size);
      }
    }
    // The handle is closed and checked after both a normal end and an error from the enumeration.
    EXPECT_EQ(WNetCloseEnum(h), ERROR_SUCCESS);
    return out;
  }

  std::string root_;
};

// Only folders are servers: the plain file at the root is left out. Servers come back sorted by
// name with a leading double backslash, so "alpha" precedes "beta" although it was created second.
TEST_F(Network, ServersAreTheFoldersOfTheUncRoot) {
  folder("beta");
  folder("alpha");
  fs::path file = root_ + "/file";
  FILE* f = fopen(file.c_str(), "w");
  fclose(f);
  DWORD result;
  std::vector<DWORD> asked;
  std::vector<std::string> names;
  // The context scope with no remote name lists the servers of the root, and each record is marked
  // as a server container.
  auto records = enumerate_w(RESOURCE_CONTEXT, RESOURCETYPE_ANY, nullptr, 16384, result, asked, names);
  EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(names, (std::vector<std::string>{"\\\\alpha", "\\\\beta"}));
  for (const NETRESOURCEW& r : records) {
    EXPECT_EQ(r.dwDisplayType, RESOURCEDISPLAYTYPE_SERVER);
    EXPECT_EQ(r.dwUsage, RESOURCEUSAGE_CONTAINER);
    EXPECT_EQ(r.dwScope, RESOURCE_CONTEXT);
  }
  names.clear();
  // The global scope with the disk type also yields the two servers; only their count is checked.
  enumerate_w(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, nullptr, 16384, result, asked, names);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(Network, SharesComeInSmallBuffersWithTheirNamesIntact) {
  // Non-ASCII share names check that names survive the UTF-8 to UTF-16 conversion unchanged.
  const std::vector<std::string> shares = {"data", "\xC3\xBC" "bung", "\xE6\x97\xA5\xE6\x9C\xAC", "zeta"};
  for (const std::string& s : shares) folder("host/" + s);
  folder("host/bad\\name");  // no Windows name can hold it
  DWORD result;
  std::vector<DWORD> asked;
  std::vector<std::string> names;
  // A buffer too small for one record: ERROR_MORE_DATA with the size, then success.
  auto records = enumerate_w(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, u"\\\\host", 8, result, asked, names);
  EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
  ASSERT_FALSE(asked.empty());
  // The first size asked for is one record plus its name in UTF-16 with a terminator; "data" sorts
  // first, and "\\host\data" has 11 characters, so the size is sizeof(NETRESOURCEW) + 12 * 2
  // bytes.
  EXPECT_EQ(asked[0], sizeof(NETRESOURCEW) + (std::strlen("\\\\host\\data") + 1) * 2);
  std::vector<std::string> want;
  for (const std::string& s : shares) want.push_back("\\\\host\\" + s);
  // The expected names are sorted bytewise, the order the enumeration returns, and leave out the
  // folder whose name holds a backslash.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  for (const NETRESOURCEW& r : records) {
    EXPECT_EQ(r.dwType, RESOURCETYPE_DISK);
    EXPECT_EQ(r.dwDisplayType, RESOURCEDISPLAYTYPE_SHARE);
    EXPECT_EQ(r.dwUsage, RESOURCEUSAGE_CONNECTABLE);
  }

  // The A form, one large buffer and a count limit of two.
  NETRESOURCEA where{};
  where.lpRemoteName = const_cast<char*>("\\\\HOST\\");
  HANDLE h;
  // The A form finds the same server with the name in upper case and a trailing backslash.
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, &where, &h), ERROR_SUCCESS);
  std::vector<uint64_t> buffer(2048);
  // A count of 2 caps the records per call even though the buffer could hold all four.
  DWORD count = 2, size = 16384;
  ASSERT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_SUCCESS);
  ASSERT_EQ(count, 2u);
  auto* a = reinterpret_cast<NETRESOURCEA*>(buffer.data());
  EXPECT_EQ(std::string(a[0].lpRemoteName), want[0]);
  EXPECT_EQ(std::string(a[1].lpRemoteName), want[1]);
  // Asking for everything now returns the 2 shares left after the first 2.
  count = 0xFFFFFFFF;
  ASSERT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(count, 2u);
  // Once the list is exhausted the call reports ERROR_NO_MORE_ITEMS and sets count to zero.
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(WNetCloseEnum(h), ERROR_SUCCESS);
  // After closing, the handle is refused with ERROR_INVALID_HANDLE by both close and enumerate.
  EXPECT_EQ(WNetCloseEnum(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer.data(), &size), ERROR_INVALID_HANDLE);
}

TEST_F(Network, RefusalsOfTheEnumeration) {
  folder("host/share");
  // Each row pairs a scope and a remote name with the error that WNetOpenEnumA must return and
  // also leave in GetLastError.
  struct refusal {
    DWORD scope;
    const char* remote;
    DWORD error;
  };
  // The rows are an unknown server, a share (which is not a container), a name without leading
  // backslashes, and the connected scope, which is not supported.
  const refusal refusals[] = {
      {RESOURCE_GLOBALNET, "\\\\nohost", ERROR_BAD_NETPATH},
      {RESOURCE_GLOBALNET, "\\\\host\\share", ERROR_NOT_CONTAINER},
      {RESOURCE_GLOBALNET, "host", ERROR_NOT_CONTAINER},
      {RESOURCE_CONNECTED, nullptr, ERROR_NOT_SUPPORTED},
  };
  for (const refusal& r : refusals) {
    NETRESOURCEA where{};
    where.lpRemoteName = const_cast<char*>(r.remote);
    HANDLE h = nullptr;
    EXPECT_EQ(WNetOpenEnumA(r.scope, RESOURCETYPE_DISK, 0, r.remote ? &where : nullptr, &h), r.error)
        << (r.remote ? r.remote : "(none)");
    EXPECT_EQ(GetLastError(), r.error);
  }
  // No printers.
  NETRESOURCEA where{};
  where.lpRemoteName = const_cast<char*>("\\\\host");
  HANDLE h;
  // Opening a print enumeration succeeds, yet the first call already reports ERROR_NO_MORE_ITEMS.
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, &where, &h), ERROR_SUCCESS);
  BYTE buffer[512];
  DWORD count = 0xFFFFFFFF, size = sizeof buffer;
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer, &size), ERROR_NO_MORE_ITEMS);
  WNetCloseEnum(h);
  // Without a UNC root folder there is no network.
  DWORD error;
  // Setting a root that does not exist is accepted, and only the enumeration then reports
  // ERROR_NO_NETWORK; TearDown clears this root afterwards.
  ASSERT_TRUE(compat_path_set_unc_root((root_ + "/missing").c_str(), error));
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, nullptr, &h), ERROR_NO_NETWORK);
}

TEST(RemoteTime, ThisMachineAnswersItsClockOthersAreUnreachable) {
  char computer[64];
  DWORD computer_size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &computer_size));
  // The name is widened byte by byte, which only holds for ASCII names; on success computer_size
  // holds the length without the terminator.
  std::u16string me(computer, computer + computer_size);
  // The clock the system time is read from: time() reads a coarser one, which may still show
  // the second before.
  const auto now = [] {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  // Every name for this machine answers with the current clock: empty (passed as null), dot,
  // localhost, the dotted address, and the computer name with and without backslashes.
  for (const std::u16string& server : std::vector<std::u16string>{u"", u".", u"localhost", u"\\\\127.0.0.1", u"\\\\" + me, me}) {
    LPBYTE buffer = nullptr;
    const time_t before = now();
    ASSERT_EQ(NetRemoteTOD(server.empty() ? nullptr : server.c_str(), &buffer), NERR_Success);
    const time_t after = now();
    auto* tod = reinterpret_cast<TIME_OF_DAY_INFO*>(buffer);
    // tod_elapsedt counts whole seconds since 1970, so it must lie between the two readings taken
    // around the call.
    EXPECT_GE(static_cast<time_t>(tod->tod_elapsedt), before);
    EXPECT_LE(static_cast<time_t>(tod->tod_elapsedt), after);
    struct tm utc;
    const time_t at = tod->tod_elapsedt;
    gmtime_r(&at, &utc);
    // The broken-down fields must match gmtime of the same seconds, so they are UTC; tod_year is
    // the full year, while tm_year counts from 1900.
    EXPECT_EQ(tod->tod_year, static_cast<DWORD>(utc.tm_year + 1900));
    EXPECT_EQ(tod->tod_hours, static_cast<DWORD>(utc.tm_hour));
    EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);
  }
  LPBYTE buffer = nullptr;
  // An unknown server fails with ERROR_BAD_NETPATH and leaves the buffer null, so there is nothing
  // to free.
  EXPECT_EQ(NetRemoteTOD(u"\\\\elsewhere", &buffer), ERROR_BAD_NETPATH);
  EXPECT_EQ(buffer, nullptr);

  // A server clock presented by the test: 2001-09-09 01:46:40.250 UTC.
  const compat_server_clock_seam servers[] = {{"Elsewhere", 1000000000250, 60}};
  compat_set_server_clocks_seam(servers, 1);
  ASSERT_EQ(NetRemoteTOD(u"\\\\ELSEWHERE", &buffer), NERR_Success);
  auto* tod = reinterpret_cast<TIME_OF_DAY_INFO*>(buffer);
  // 1000000000250 ms splits into 1000000000 whole seconds and 250 ms, and 250 ms is 25 hundredths
  // in tod_hunds; the zone value 60 is passed through unchanged.
  EXPECT_EQ(tod->tod_elapsedt, 1000000000u);
  EXPECT_EQ(tod->tod_year, 2001u);
  EXPECT_EQ(tod->tod_month, 9u);
  EXPECT_EQ(tod->tod_day, 9u);
  EXPECT_EQ(tod->tod_hours, 1u);
  EXPECT_EQ(tod->tod_mins, 46u);
  EXPECT_EQ(tod->tod_secs, 40u);
  EXPECT_EQ(tod->tod_hunds, 25u);
  EXPECT_EQ(tod->tod_timezone, 60);
  EXPECT_EQ(tod->tod_weekday, 0u);  // a Sunday
  NetApiBufferFree(buffer);
  // With the seam cleared, the same server is unknown again.
  compat_set_server_clocks_seam(nullptr, 0);
  EXPECT_EQ(NetRemoteTOD(u"\\\\elsewhere", &buffer), ERROR_BAD_NETPATH);

  // This machine answers the clock its file times read: 2001-09-09 01:46:40.250 UTC again.
  const FILETIME set = {static_cast<DWORD>((1000000000250ull + 11644473600000ull) * 10000),
                        static_cast<DWORD>(((1000000000250ull + 11644473600000ull) * 10000) >> 32)};
  // The FILETIME encodes the same instant: the 11644473600000 ms between 1601 and 1970 are added,
  // the sum times 10000 gives 100-ns units, and the result is split into low and high 32-bit
  // halves. The local answer must then report 1000000000 s and 25 hundredths, so it reads this
  // clock and not clock_gettime.
  compat_set_clock_seam(&set);
  ASSERT_EQ(NetRemoteTOD(nullptr, &buffer), NERR_Success);
  tod = reinterpret_cast<TIME_OF_DAY_INFO*>(buffer);
  EXPECT_EQ(tod->tod_elapsedt, 1000000000u);
  EXPECT_EQ(tod->tod_hunds, 25u);
  NetApiBufferFree(buffer);
  // Clearing the clock seam returns later tests to the real clock.
  compat_set_clock_seam(nullptr);
}

TEST(SystemModules, FunctionsAreFoundByNameInTheirModules) {
  using tod_fn = NET_API_STATUS (*)(LPCWSTR, LPBYTE*);
  using free_fn = NET_API_STATUS (*)(LPVOID);
  // Module names match regardless of case or a ".dll" suffix: "NETAPI32" and "netapi32.dll" give
  // the same handle.
  HMODULE netapi = GetModuleHandleA("NETAPI32");
  ASSERT_NE(netapi, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"netapi32.dll"), netapi);
  auto tod = from_proc<tod_fn>(GetProcAddress(netapi, "NetRemoteTOD"));
  auto release = from_proc<free_fn>(GetProcAddress(netapi, "NetApiBufferFree"));
  // The exports are the linked functions themselves, so a call through them behaves like a direct
  // call.
  ASSERT_EQ(tod, &NetRemoteTOD);
  ASSERT_EQ(release, &NetApiBufferFree);
  LPBYTE buffer = nullptr;
  ASSERT_EQ(tod(nullptr, &buffer), NERR_Success);
  EXPECT_EQ(release(buffer), NERR_Success);

  struct lookup {
    const char* module;
    const char* function;
    FARPROC expected;
  };
  // Each row spells a module differently (case, with or without ".dll") and gives an export whose
  // address must equal the linked function's.
  const lookup lookups[] = {
      {"KERNEL32", "GetProcAddress", as_proc(&GetProcAddress)},
      {"kernel32.dll", "GetModuleHandleW", as_proc(&GetModuleHandleW)},
      {"WS2_32", "gethostbyname", as_proc(&gethostbyname)},
      {"mpr", "WNetOpenEnumA", as_proc(&WNetOpenEnumA)},
      {"ADVAPI32.DLL", "LookupAccountSidA", as_proc(&LookupAccountSidA)},
  };
  for (const lookup& l : lookups) {
    HMODULE m = GetModuleHandleA(l.module);
    ASSERT_NE(m, nullptr) << l.module;
    EXPECT_EQ(GetProcAddress(m, l.function), l.expected) << l.function;
  }
  // A name the module does not export returns null and sets ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetProcAddress(netapi, "NetShareEnum"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A machine without the module: the caller goes without.
  ASSERT_TRUE(compat_module_unregister("netapi32.dll"));
  // Once unregistered, the module lookup fails with ERROR_MOD_NOT_FOUND, the path a caller takes
  // on a machine without it.
  EXPECT_EQ(GetModuleHandleA("NETAPI32"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Registering the two exports again restores the module, and the test expects the same handle as
  // before, so later tests find it as they did.
  const compat_module_export exports[] = {{"NetRemoteTOD", as_proc(&NetRemoteTOD)},
                                          {"NetApiBufferFree", as_proc(&NetApiBufferFree)}};
  ASSERT_TRUE(compat_module_register("netapi32.dll", exports, 2));
  EXPECT_EQ(GetModuleHandleA("NETAPI32"), netapi);
}

// This resolver is installed for gethostbyname. For "far" it fills a canonical name and two raw
// 4-byte addresses and returns 0; for "later" it returns WSATRY_AGAIN; for any other name it
// returns WSAHOST_NOT_FOUND.
int test_resolver(const char* name, std::string& canonical, std::vector<std::string>& addresses) {
  if (std::strcmp(name, "far") == 0) {
    canonical = "far.example.test";
    // The explicit length of 4 keeps the embedded zero bytes, which a C-string constructor would
    // stop at.
    addresses = {std::string("\x0A\x00\x00\x01", 4), std::string("\xC0\xA8\x01\x02", 4)};
    return 0;
  }
  if (std::strcmp(name, "later") == 0) return WSATRY_AGAIN;
  return WSAHOST_NOT_FOUND;
}

TEST(HostLookup, AnswersThroughTheResolver) {
  compat_winsock_set_resolver(test_resolver);
  hostent* h = gethostbyname("far");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "far.example.test");
  // Type 2 with length 4 is the IPv4 family, AF_INET.
  EXPECT_EQ(h->h_addrtype, 2);
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  EXPECT_EQ(std::string(h->h_addr_list[0], 4), std::string("\x0A\x00\x00\x01", 4));
  ASSERT_NE(h->h_addr_list[1], nullptr);
  // Both resolver addresses are listed. The address list and the empty alias list both end with a
  // null entry.
  EXPECT_EQ(h->h_addr_list[2], nullptr);
  EXPECT_EQ(h->h_aliases[0], nullptr);

  // A dotted address answers itself without asking the resolver.
  h = gethostbyname("127.0.0.1");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "127.0.0.1");
  EXPECT_EQ(std::string(h->h_addr_list[0], 4), std::string("\x7F\x00\x00\x01", 4));

  struct failure {
    const char* name;
    int error;
  };
  // An empty name and a dotted form with an octet above 255 are not taken as addresses and fail as
  // not found. The resolver's temporary failure comes back as WSATRY_AGAIN through
  // WSAGetLastError.
  for (failure f : {failure{"nowhere", WSAHOST_NOT_FOUND}, failure{"later", WSATRY_AGAIN}, failure{"", WSAHOST_NOT_FOUND},
                    failure{"256.1.1.1", WSAHOST_NOT_FOUND}}) {
    EXPECT_EQ(gethostbyname(f.name), nullptr) << f.name;
    EXPECT_EQ(WSAGetLastError(), f.error) << f.name;
  }
  // Clearing the resolver keeps later tests from reaching test_resolver.
  compat_winsock_set_resolver(nullptr);
}

}  // namespace
