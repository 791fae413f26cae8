// File times and the clock: FILETIME arithmetic against date(1) and Python's datetime counted
// from 1601, GetFileTime and SetFileTime against stat(1), the clock seam, and the local offset
// against the C library's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/fs/fs_seams.h"
#include "compat/tests/support.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/times.h"
#include "compat/win32/win32_seams.h"

namespace {

std::string run(const std::string& command) { return compat_test::command_output(command); }

// FILETIME holds 100-ns ticks since 1601 split into two 32-bit halves; ft puts the low half in
// dwLowDateTime and ticks joins the halves back, so ticks(ft(t)) == t for every t.
FILETIME ft(uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }
uint64_t ticks(const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; }

// Prints a SYSTEMTIME in the same shape as the date format string and the Python script below, so
// results compare as text; %04u is a minimum width, so year 30828 prints in full.
std::string format(const SYSTEMTIME& s) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u %u", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
           s.wSecond, s.wMilliseconds, s.wDayOfWeek);
  return buf;
}

TEST(FileTimes, SystemTimesAgreeWithDateForUnixSeconds) {
  // Includes -11644473600, which maps to FILETIME zero, and the values on both sides of the signed
  // 32-bit limit.
  const std::vector<int64_t> seconds = {0, 1, 86399, 951782400, 1234567890, 2147483647, 2147483648, 4102444800,
                                        -1, -11644473600, 253402300799};
  for (const int64_t n : seconds) {
    SCOPED_TRACE(n);
    // 11644473600 seconds separate 1601 from 1970, and 10^7 ticks make a second; the added 4560000
    // ticks are 0.456 s, which date appends as the literal ".456". For example, n = 0 gives
    // 116444736004560000.
    const FILETIME f = ft(static_cast<uint64_t>(n + 11644473600) * 10000000u + 4560000);
    SYSTEMTIME s;
    ASSERT_TRUE(FileTimeToSystemTime(&f, &s));
    // date's %w is 0 for Sunday, as wDayOfWeek.
    std::string expected = run("date -u -d @" + std::to_string(n) + " '+%Y-%m-%d %H:%M:%S.456 %w'");
    // Drops the newline that date prints after its output.
    expected.pop_back();
    EXPECT_EQ(format(s), expected);
  }
}

TEST(FileTimes, SystemTimesAgreeWithPythonFrom1601) {
  // Tick counts spread over the whole range, the edges included.
  std::vector<uint64_t> values = {0, 1, 9999, 10000, 0x7FFFFFFFFFFFFFFFull, 116444736000000000ull,
                                  0x01D0000000000000ull};
  // xorshift64 with a fixed seed gives the same 200 values on every run. Masking off the top bit
  // keeps each value below 2^63, the range that the checks at the end show FileTimeToSystemTime
  // accepts.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 200; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    values.push_back(x & 0x7FFFFFFFFFFFFFFFull);
  }
  std::string list;
  for (uint64_t v : values) list += std::to_string(v) + " ";
  // Python's datetime ends at 9999: beyond it only our own arithmetic speaks (checked below).
  const std::string script =
      "import sys,datetime\n"
      "for v in sys.argv[1:]:\n"
      " v=int(v); d=datetime.timedelta(microseconds=v//10)\n"
      " try: t=datetime.datetime(1601,1,1)+d\n"
      " except OverflowError: print('-'); continue\n"
      " print('%04d-%02d-%02d %02d:%02d:%02d.%03d %d'%(t.year,t.month,t.day,t.hour,t.minute,t.second,"
      "t.microsecond//1000,(t.weekday()+1)%7))\n";
  // Each value is one argument, and the script prints one line per argument in order, which the
  // loop reads back with getline. weekday() counts from Monday = 0, so (weekday()+1)%7 gives
  // Sunday = 0 as wDayOfWeek does. v//10 and microsecond//1000 truncate as millisecond precision
  // does.
  std::istringstream answers(run("python3 -c \"" + script + "\" " + list));
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected));
    const FILETIME f = ft(v);
    SYSTEMTIME s;
    ASSERT_TRUE(FileTimeToSystemTime(&f, &s));
    // A "-" means Python overflowed past year 9999. There, only the success of the conversion is
    // checked.
    if (expected != "-") {
      EXPECT_EQ(format(s), expected);
    }
  }
  // The largest value, year 30828; one past it is refused.
  FILETIME f = ft(0x7FFFFFFFFFFFFFFFull);
  SYSTEMTIME s;
  ASSERT_TRUE(FileTimeToSystemTime(&f, &s));
  // Here 2^63-1 ticks is the last value accepted.
  EXPECT_EQ(format(s), "30828-09-14 02:48:05.477 4");
  f = ft(0x8000000000000000ull);
  EXPECT_FALSE(FileTimeToSystemTime(&f, &s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FileTimes, CompareIsOnTheWhole64Bits) {
  struct Case {
    uint64_t a, b;
    LONG result;
  } const cases[] = {
      {1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {0xFFFFFFFFull, 0x100000000ull, -1}, {0x8000000000000000ull, 1, 1},
  };
  for (const Case& c : cases) {
    const FILETIME a = ft(c.a), b = ft(c.b);
    EXPECT_EQ(CompareFileTime(&a, &b), c.result) << c.a << " " << c.b;
  }
}

TEST(FileTimes, TheClockAndItsSeamAndTheLocalOffset) {
  FILETIME before, now;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  GetSystemTimeAsFileTime(&now);
  // The C library time is read first, so the converted clock must be at least as late as it. The
  // test allows up to 60 s (60 * 10^7 ticks) of difference.
  const uint64_t real = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000u + ts.tv_nsec / 100;
  EXPECT_GE(ticks(now), real);
  EXPECT_LT(ticks(now) - real, 10000000u * 60);
  before = ft(0x01D0000000000000ull);
  compat_set_clock_seam(&before);
  // The destructor clears the seam even when an ASSERT below returns early, so later tests see the
  // real clock.
  struct clock_back {
    ~clock_back() { compat_set_clock_seam(nullptr); }
  } restore;
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(ticks(now), ticks(before));
  // The offset in force at the clock's now, as the C library computes it.
  const time_t at = static_cast<time_t>(ticks(before) / 10000000u - 11644473600ull);
  struct tm local;
  ASSERT_NE(localtime_r(&at, &local), nullptr);
  const FILETIME utc = ft(116444736000000000ull);
  FILETIME shifted;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &shifted));
  // utc is the 1970 epoch, yet the expected shift is the offset in force at the seamed now, not at
  // utc. The cast to int64_t turns an unsigned wrap back into a negative offset west of UTC.
  EXPECT_EQ(static_cast<int64_t>(ticks(shifted) - ticks(utc)), int64_t{local.tm_gmtoff} * 10000000);
}

class HandleTimes : public compat_test::temp_drive_test {
 protected:
  HandleTimes() : temp_drive_test("morvik-times") {}
};

TEST_F(HandleTimes, GetFileTimeAgreesWithStat) {
  compat_test::write_file(at("f"), "x");
  std::filesystem::create_directory(at("d"));
  // Access and modification get different times so that a swap of a and w would show.
  run("touch -a -d @1000000000 '" + at("f") + "'; touch -m -d @1100000000 '" + at("f") + "'");
  for (const char* name : {"f", "d"}) {
    SCOPED_TRACE(name);
    const std::string path = at(name);
    // Builds "T:\f" or "T:\d"; the test expects these to name the same entries as at("f") and
    // at("d"). FILE_FLAG_BACKUP_SEMANTICS lets the directory open, and access 0 is enough to read
    // times.
    std::u16string wide = u"T:\\";
    wide += static_cast<char16_t>(name[0]);
    HANDLE h = CreateFileW(wide.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, nullptr));
    CloseHandle(h);
    // %X %Y %W: access, modification and birth (0 where the file system keeps none).
    std::istringstream times(run("stat -c '%X %Y %W %Z' '" + path + "'"));
    uint64_t x, y, birth, change;
    times >> x >> y >> birth >> change;
    const auto seconds = [](const FILETIME& t) { return ticks(t) / 10000000u - 11644473600ull; };
    EXPECT_EQ(seconds(a), x);
    EXPECT_EQ(seconds(w), y);
    // Creation time matches the birth time where stat reports one, otherwise the status change
    // time (%Z).
    EXPECT_EQ(seconds(c), birth != 0 ? birth : change);
  }
  FILETIME w;
  // A handle value that CreateFileW never returned.
  EXPECT_FALSE(GetFileTime(reinterpret_cast<HANDLE>(0x12345), nullptr, nullptr, &w));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HandleTimes, SetFileTimeAgreesWithStat) {
  compat_test::write_file(at("f"), "x");
  chmod(at("f").c_str(), 0444);  // read-only refuses data, not attributes
  std::filesystem::create_directory(at("d"));
  // 2001-09-09 01:46:40.1234567 and 2004-11-09 11:33:20.0000001 UTC, and one before 1970.
  const FILETIME access = ft((1000000000ull + 11644473600ull) * 10000000u + 1234567);
  const FILETIME write = ft((1100000000ull + 11644473600ull) * 10000000u + 1);
  // One day before 1970, which stat reports as -86400.
  const FILETIME early = ft((11644473600ull - 86400) * 10000000u);
  for (const char16_t* name : {u"T:\\f", u"T:\\d"}) {
    HANDLE h = CreateFileW(name, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, &write));
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(ticks(a), ticks(access));
    EXPECT_EQ(ticks(w), ticks(write));
    // name[3] is the letter after "T:\".
    const std::string path = at(name[3] == u'f' ? "f" : "d");
    EXPECT_EQ(run("stat -c '%.7X %.7Y' '" + path + "'"), "1000000000.1234567 1100000000.0000001\n");
    // Nothing, zero and all ones change nothing; the own creation time is accepted, another not.
    const FILETIME zero = ft(0), ones = ft(~0ull);
    EXPECT_TRUE(SetFileTime(h, nullptr, &zero, &ones));
    EXPECT_TRUE(SetFileTime(h, &c, nullptr, nullptr));
    const FILETIME other = ft(ticks(c) + 10000000);
    // A creation time other than the file's own makes the whole call fail. The checks that follow
    // show that access and write keep their earlier values, even though early was given for both.
    EXPECT_FALSE(SetFileTime(h, &other, &early, &early));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    ASSERT_TRUE(GetFileTime(h, nullptr, &a, &w));
    EXPECT_EQ(ticks(a), ticks(access));
    EXPECT_EQ(ticks(w), ticks(write));
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &early));
    EXPECT_EQ(run("stat -c '%Y' '" + path + "'"), "-86400\n");
    CloseHandle(h);
  }
  // A handle without the right to write attributes.
  HANDLE query = CreateFileW(u"T:\\d", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(query, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetFileTime(query, nullptr, &access, &write));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(query);
  EXPECT_FALSE(SetFileTime(reinterpret_cast<HANDLE>(0x12345), nullptr, &access, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Linux lets only the owner set explicit times: its refusal is Windows' access denied.
TEST_F(HandleTimes, SetFileTimeRefusedByTheSystem) {
  compat_test::write_file(at("f"), "x");
  HANDLE h = CreateFileW(u"T:\\f", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The table is a copy of the kernel table with only utimensat replaced. A lambda without
  // captures converts to the function pointer the table holds.
  compat_fs_syscalls table = compat_fs_kernel_syscalls();
  table.utimensat = [](int, const char*, const struct timespec*, int) -> int {
    errno = EPERM;
    return -1;
  };
  const FILETIME write = ft((1100000000ull + 11644473600ull) * 10000000u);
  {
    // The scope installs the table only until the block ends, so the same call afterwards succeeds
    // through the real utimensat.
    compat_seam_scope scope(compat_fs_syscalls_seam(), &table);
    EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &write));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &write));
  CloseHandle(h);
}

TEST_F(HandleTimes, SeekAndEndOfFile) {
  HANDLE h = CreateFileW(u"T:\\f", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  // A move of -11 from offset 10 would land at -1, so it is refused. The pointer stays at 10,
  // which SetEndOfFile then turns into the file's size.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(std::filesystem::file_size(at("f")), 10u);
  CloseHandle(h);
}

}  // namespace
