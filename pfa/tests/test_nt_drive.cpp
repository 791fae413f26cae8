// The per-drive rows, the server clocks and the folder-time checks, on a temporary drive T:
// whose file-system name and type the tests choose, a fixed system clock, and servers whose
// clocks they set. A network drive is a cifs mount of the mount-table fixture, so that its
// server comes from the drive's connection name as it would on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "compat/tests/support.h"
#include "compat/win32/module.h"
#include "compat/win32/netapi.h"
#include "compat/win32/times.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t TICKS = 10000000;  // per second
constexpr int64_t UNIX_EPOCH = 11644473600LL * TICKS;

FILETIME filetime(int64_t ticks) {
  return {static_cast<DWORD>(static_cast<uint64_t>(ticks)), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}
int64_t ticks_of(const FILETIME& t) { return static_cast<int64_t>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime); }

// 2024-03-01 12:00:00 UTC, the clock of every test here.
constexpr int64_t NOW_SECONDS = 1709294400;
constexpr int64_t NOW = UNIX_EPOCH + NOW_SECONDS * TICKS;

// NetRemoteTOD counted, for the tests that ask how often a server was asked.
int tod_calls = 0;
NET_API_STATUS counted_tod(LPCWSTR server, LPBYTE* buffer) {
  ++tod_calls;
  return NetRemoteTOD(server, buffer);
}

template <typename F>
FARPROC as_proc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// Puts the system's network module back as the machine has it.
void restore_netapi() {
  compat_module_unregister("netapi32.dll");
  const compat_module_export exports[] = {{"NetRemoteTOD", as_proc(&NetRemoteTOD)},
                                          {"NetApiBufferFree", as_proc(&NetApiBufferFree)}};
  compat_module_register("netapi32.dll", exports, 2);
}

class NtDrive : public compat_test::temp_drive_test {
 protected:
  NtDrive() : temp_drive_test("morvik-ntdrive") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    nt_drive_reset();
    const FILETIME now = filetime(NOW);
    compat_set_clock_seam(&now);
    tod_calls = 0;
  }
  void TearDown() override {
    nt_drive_reset();
    compat_reset_drive_seams();
    compat_set_clock_seam(nullptr);
    compat_set_server_clocks_seam(nullptr, 0);
    compat_set_mount_table_seam(nullptr);
    restore_netapi();
    temp_drive_test::TearDown();
  }

  // T: becomes a share of server `server` (a cifs mount at its root), reported as `file_system`.
  void network_drive(const char* server, const char* file_system) {
    const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:40 / " + root_ + " rw - cifs //" + server +
                              "/share rw\n";
    compat_set_mount_table_seam(table.c_str());
    compat_set_drive_seam('T', file_system, DRIVE_REMOTE);
  }
  // The network module replaced by one that counts the clock queries.
  void count_clock_queries() {
    compat_module_unregister("netapi32.dll");
    const compat_module_export exports[] = {{"NetRemoteTOD", as_proc(&counted_tod)},
                                            {"NetApiBufferFree", as_proc(&NetApiBufferFree)}};
    ASSERT_TRUE(compat_module_register("netapi32.dll", exports, 2));
  }
};

}  // namespace

TEST_F(NtDrive, OneRowPerLetterInEitherCase) {
  compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
  nt_drive_row* lower = nt_drive_info('t');
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(nt_drive_info('T'), lower);
  EXPECT_EQ(lower->info.letter, 'T');
  EXPECT_EQ(lower->info.drive_type, static_cast<int>(DRIVE_FIXED));
  EXPECT_STREQ(lower->info.file_system, "NTFS");
  EXPECT_EQ(lower->is_ntfs, 1);
  EXPECT_EQ(lower->cacheable, 1);
  for (char c : {'1', '@', '[', '\0', ' '}) EXPECT_EQ(nt_drive_info(c), nullptr) << int(c);
}

TEST_F(NtDrive, RowsKeepTheFactsOfTheirFirstLookup) {
  compat_set_drive_seam('T', "FAT32", DRIVE_REMOVABLE);
  const nt_drive_row* row = nt_drive_info('T');
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->cacheable, 0);
  compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
  EXPECT_EQ(nt_drive_info('T'), row);
  EXPECT_EQ(row->cacheable, 0);
}

TEST_F(NtDrive, CacheableFollowsTheFileSystemName) {
  const struct {
    const char* file_system;
    UINT type;
    int ntfs;
  } cases[] = {{"NTFS", DRIVE_FIXED, 1},  {"NTFS", DRIVE_REMOTE, 1}, {"NTFS", DRIVE_RAMDISK, 1},
               {"ntfs", DRIVE_FIXED, 0},  {"FAT32", DRIVE_FIXED, 0}, {"Samba", DRIVE_REMOTE, 0},
               {"NFS", DRIVE_REMOTE, 0},  {"NTFS5", DRIVE_FIXED, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file_system) + " " + std::to_string(c.type));
    nt_drive_reset();
    compat_set_drive_seam('T', c.file_system, c.type);
    const nt_drive_row* row = nt_drive_info('T');
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->is_ntfs, c.ntfs);
    EXPECT_EQ(row->cacheable, c.ntfs);
    EXPECT_EQ(nt_drive_is_remote('T'), c.type == DRIVE_REMOTE ? 1 : 0);
    EXPECT_EQ(nt_drive_is_samba('T'), std::string(c.file_system) == "Samba" ? 1 : 0);
  }
}

// The real file system of a Linux disk reports "NTFS", so listings on it may be cached.
TEST_F(NtDrive, LinuxDiskIsCacheable) {
  const nt_drive_row* row = nt_drive_info('C');
  ASSERT_NE(row, nullptr);
  char name[32] = "";
  ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name));
  EXPECT_STREQ(row->info.file_system, name);
  EXPECT_EQ(row->cacheable, std::string(name) == "NTFS" ? 1 : 0);
}

TEST_F(NtDrive, UnreadableDriveHasNoRowAndIsAskedAgain) {
  EXPECT_EQ(nt_drive_info('Q'), nullptr);  // Q: maps nowhere
  EXPECT_EQ(nt_add_drive_info('Q'), -1);
  EXPECT_EQ(nt_drive_is_remote('Q'), 0);
  EXPECT_EQ(nt_drive_is_samba('Q'), 0);
  int cacheable = -1;
  FILETIME time{};
  EXPECT_EQ(nt_cache_check_dir("Q:\\dir", &cacheable, &time), 0);
  EXPECT_EQ(cacheable, 0);
  DWORD error = 0;
  ASSERT_TRUE(compat_path_map_drive('Q', root_.c_str(), error));
  compat_set_drive_seam('Q', "NTFS", DRIVE_FIXED);
  const nt_drive_row* row = nt_drive_info('Q');
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->info.letter, 'Q');
}

TEST_F(NtDrive, RowsAreMadeInTheOrderAsked) {
  DWORD error = 0;
  for (char letter : {'U', 'V', 'W'}) ASSERT_TRUE(compat_path_map_drive(letter, root_.c_str(), error));
  EXPECT_EQ(nt_add_drive_info('V'), 0);
  EXPECT_EQ(nt_add_drive_info('U'), 1);
  EXPECT_EQ(nt_add_drive_info('V'), 0);  // a letter that has a row keeps it
  const nt_drive_row* v = nt_drive_info('V');
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(nt_add_drive_info('W'), 2);
  EXPECT_EQ(nt_drive_info('V'), v);  // rows never move
}

TEST_F(NtDrive, SambaShare) {
  network_drive("srv", "Samba");
  const nt_drive_row* row = nt_drive_info('T');
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->info.server, "srv");
  EXPECT_STREQ(row->info.share, "share");
  EXPECT_EQ(nt_drive_is_samba('T'), 1);
  EXPECT_EQ(nt_drive_is_remote('T'), 1);
  EXPECT_EQ(row->cacheable, 0);
}

// ---- server clocks ----------------------------------------------------------------------------------

TEST_F(NtDrive, ServerClockOffset) {
  const compat_server_clock_seam servers[] = {{"ahead", (NOW_SECONDS + 60) * 1000, 0},
                                              {"behind", (NOW_SECONDS - 3600) * 1000, -60}};
  compat_set_server_clocks_seam(servers, 2);
  int64_t offset = 0;
  ASSERT_EQ(nt_remote_time("ahead", &offset), 1);
  EXPECT_EQ(offset, 60 * TICKS);
  ASSERT_EQ(nt_remote_time("behind", &offset), 1);
  EXPECT_EQ(offset, -3600 * TICKS);  // the clock in UTC: its time zone does not count
  offset = 7;
  EXPECT_EQ(nt_remote_time("nobody", &offset), 0);
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(nt_remote_time("ahead", nullptr), 1);
  EXPECT_EQ(nt_remote_time(nullptr, &offset), 0);
  EXPECT_EQ(nt_remote_time(std::string(300, 's').c_str(), &offset), 0);
}

TEST_F(NtDrive, ThisMachineAnswersWithItsOwnClock) {
  int64_t offset = 1;
  ASSERT_EQ(nt_remote_time("localhost", &offset), 1);
  // The local clock is the seam's; this machine's time of day comes in whole seconds.
  EXPECT_EQ(offset, 0);
}

TEST_F(NtDrive, EachServerIsAskedOnce) {
  count_clock_queries();
  const compat_server_clock_seam servers[] = {{"srv", NOW_SECONDS * 1000, 0}};
  compat_set_server_clocks_seam(servers, 1);
  EXPECT_EQ(nt_remote_time("srv", nullptr), 1);
  EXPECT_EQ(nt_remote_time("srv", nullptr), 1);
  EXPECT_EQ(tod_calls, 1);
  EXPECT_EQ(nt_remote_time("gone", nullptr), 0);
  EXPECT_EQ(nt_remote_time("gone", nullptr), 0);
  EXPECT_EQ(tod_calls, 2);  // a server that did not answer is not asked again
  // A later answer is not looked for: the facts of the first question stay.
  const compat_server_clock_seam more[] = {{"srv", NOW_SECONDS * 1000, 0}, {"gone", NOW_SECONDS * 1000, 0}};
  compat_set_server_clocks_seam(more, 2);
  EXPECT_EQ(nt_remote_time("gone", nullptr), 0);
  EXPECT_EQ(tod_calls, 2);
}

TEST_F(NtDrive, ServersAreKeptInByteOrder) {
  count_clock_queries();
  const char* names[] = {"m", "b", "z", "B", "a", "mm"};
  for (const char* name : names) nt_remote_time(name, nullptr);
  EXPECT_EQ(tod_calls, 6);
  for (const char* name : names) nt_remote_time(name, nullptr);
  EXPECT_EQ(tod_calls, 6);  // every one found again by the binary search
  nt_server_time_row a{}, b{};
  std::strcpy(a.server, "a");
  std::strcpy(b.server, "B");
  EXPECT_GT(nt_compare_server_names("a", &b, nullptr), 0);
  EXPECT_LT(nt_compare_server_names("B", &a, nullptr), 0);
  EXPECT_EQ(nt_compare_server_names("a", &a, nullptr), 0);
}

TEST_F(NtDrive, WithoutTheNetworkModuleNoClockIsKnown) {
  ASSERT_TRUE(compat_module_unregister("netapi32.dll"));
  EXPECT_EQ(nt_load_netapi(), 0);
  EXPECT_EQ(nt_remote_time("localhost", nullptr), 0);
  network_drive("srv", "NTFS");
  const FILETIME old = filetime(NOW - 3600 * TICKS);
  EXPECT_EQ(nt_cache_time_ok("T:\\dir", &old), 1);  // every remote folder is too recent
  // The look-up is not repeated: the module coming back later is not seen.
  restore_netapi();
  EXPECT_EQ(nt_load_netapi(), 0);
  nt_drive_reset();
  EXPECT_EQ(nt_load_netapi(), 1);
}

// ---- folder times -------------------------------------------------------------------------------------

TEST_F(NtDrive, LocalFolderAge) {
  compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
  const struct {
    int64_t age;  // ticks before now
    int too_recent;
  } cases[] = {{1 * TICKS, 1},    {2 * TICKS, 1},      {2 * TICKS + 1, 0}, {3 * TICKS, 0}, {0, 1},
               {-1 * TICKS, 0},  // a time stamp in the future counts as old enough
               {3600 * TICKS, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    const FILETIME recorded = filetime(NOW - c.age);
    EXPECT_EQ(nt_cache_time_ok("T:\\dir\\", &recorded), c.too_recent);
  }
}

TEST_F(NtDrive, RemoteFolderAgeByTheServersClock) {
  network_drive("srv", "NTFS");
  const compat_server_clock_seam servers[] = {{"srv", (NOW_SECONDS + 60) * 1000, 0}};
  compat_set_server_clocks_seam(servers, 1);
  const int64_t server_now = NOW + 60 * TICKS;
  const struct {
    int64_t age;  // seconds before the server's now
    int too_recent;
  } cases[] = {{1, 1}, {20, 1}, {30, 1}, {31, 0}, {40, 0}, {-5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    const FILETIME recorded = filetime(server_now - c.age * TICKS);
    EXPECT_EQ(nt_cache_time_ok("T:\\dir", &recorded), c.too_recent);
  }
}

TEST_F(NtDrive, FoldersWithoutAKnownServerAreTooRecent) {
  const FILETIME old = filetime(NOW - 3600 * TICKS);
  EXPECT_EQ(nt_cache_time_ok("\\\\srv\\share\\dir", &old), 1);
  network_drive("unknown", "NTFS");
  EXPECT_EQ(nt_cache_time_ok("T:\\dir", &old), 1);
}

// A relative path names no drive: its first character is not taken for one.
TEST_F(NtDrive, RelativePathsNameNoDrive) {
  network_drive("unknown", "NTFS");
  const FILETIME old = filetime(NOW - 3600 * TICKS);
  EXPECT_EQ(nt_cache_time_ok("T:dir", &old), 1);  // drive-relative: T's own row
  EXPECT_EQ(nt_cache_time_ok("tdir\\sub", &old), 0);
  int cacheable = -1;
  EXPECT_EQ(nt_cache_check_dir("tdir", &cacheable, nullptr), 0);
  EXPECT_EQ(cacheable, 0);
}

TEST_F(NtDrive, RecordingAFolder) {
  compat_set_drive_seam('T', "NTFS", DRIVE_FIXED);
  fs::create_directory(at("old"));
  fs::create_directory(at("new"));
  const auto at_seconds = [](int64_t s) { return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(s))); };
  fs::last_write_time(at("old"), at_seconds(NOW_SECONDS - 60));
  fs::last_write_time(at("new"), at_seconds(NOW_SECONDS - 1));
  int cacheable = -1;
  FILETIME time{};
  EXPECT_EQ(nt_cache_check_dir("T:\\old", &cacheable, &time), 1);
  EXPECT_EQ(cacheable, 1);
  EXPECT_EQ(ticks_of(time), NOW - 60 * TICKS);
  EXPECT_EQ(nt_cache_check_dir("T:\\new", &cacheable, &time), 0);
  EXPECT_EQ(cacheable, 1);
  EXPECT_EQ(ticks_of(time), NOW - 1 * TICKS);
  EXPECT_EQ(nt_cache_check_dir("T:\\missing", &cacheable, &time), 0);
  EXPECT_EQ(cacheable, 1);

  FILETIME written{};
  ASSERT_EQ(nt_dir_write_time("T:\\old", &written), 1);
  EXPECT_EQ(ticks_of(written), NOW - 60 * TICKS);
  EXPECT_EQ(nt_dir_write_time("T:\\missing", &written), 0);
  EXPECT_EQ(nt_cache_unchanged("T:\\old", &written), 1);
  fs::last_write_time(at("old"), at_seconds(NOW_SECONDS - 30));
  EXPECT_EQ(nt_cache_unchanged("T:\\old", &written), 0);
  EXPECT_EQ(nt_cache_unchanged("T:\\missing", &written), 0);
}

TEST_F(NtDrive, NotCacheableDriveIsNotRead) {
  compat_set_drive_seam('T', "FAT32", DRIVE_FIXED);
  fs::create_directory(at("d"));
  int cacheable = -1;
  FILETIME time = filetime(12345);
  EXPECT_EQ(nt_cache_check_dir("T:\\d", &cacheable, &time), 0);
  EXPECT_EQ(cacheable, 0);
  EXPECT_EQ(ticks_of(time), 12345);
}

TEST_F(NtDrive, FiletimeToSeconds) {
  const struct {
    int64_t ticks;
    int seconds;
  } cases[] = {{UNIX_EPOCH, 0},
               {UNIX_EPOCH + TICKS - 1, 0},
               {UNIX_EPOCH + 1234567890 * TICKS + 5, 1234567890},
               {UNIX_EPOCH - 1, -1},
               {UNIX_EPOCH + 2147483647LL * TICKS, 2147483647},
               {UNIX_EPOCH + 2147483648LL * TICKS, 2147483647},  // held, never wrapped
               {0, INT32_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    const FILETIME t = filetime(c.ticks);
    int stored = 42;
    EXPECT_EQ(nt_filetime_to_seconds(&t, &stored), c.seconds);
    EXPECT_EQ(stored, c.seconds);
    EXPECT_EQ(nt_filetime_to_seconds(&t, nullptr), c.seconds);
  }
}

// The debug line shows the time in local time, as Windows converts it (the offset in force now);
// date(1) in a time zone without summer time is the reference.
TEST_F(NtDrive, DebugTimeLineAgreesWithDate) {
  // The C library's TZ, which the local offset follows, put back at the end.
  struct SavedZone {
    const char* before = std::getenv("TZ");
    std::string saved = before != nullptr ? before : "";
    ~SavedZone() {
      if (before != nullptr) {
        setenv("TZ", saved.c_str(), 1);
      } else {
        unsetenv("TZ");
      }
      tzset();
    }
  } zone;
  const struct {
    const char* zone;
    int64_t seconds;
    int millis;
  } cases[] = {{"UTC0", 0, 0},           {"XST-5:30", 1709294400, 123}, {"XST+3", 951782400, 999},
               {"XST-14", 4102444799, 5}, {"XST+11", 86399, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    setenv("TZ", c.zone, 1);
    tzset();
    std::string expected = compat_test::command_output("TZ=" + std::string(c.zone) + " date -d @" +
                                                       std::to_string(c.seconds) + " '+%-m/%-d/%Y %H:%M:%S'");
    if (expected.empty()) GTEST_SKIP() << "date is not available";
    expected.pop_back();
    char millis[8];
    std::snprintf(millis, sizeof millis, ":%03d", c.millis);
    const FILETIME t = filetime(UNIX_EPOCH + c.seconds * TICKS + c.millis * 10000 + 9999);
    ::testing::internal::CaptureStdout();
    nt_cache_debug_time(&t, "T:\\dir", "OK");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "nt_cache> T:\\dir OK " + expected + millis + "\n");
  }
}
