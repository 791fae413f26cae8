// Kernel-file objects and devices: CreateFile's dispositions and errors on real files of a
// temporary drive, reading, writing, seeking and sizes through handles, the \\.\ device table
// with NUL and devices registered here, DeviceIoControl and DefineDosDevice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/paths/path_model.h"
#include "compat/win32/devices.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/base/winerror.h"
#include "compat/tests/support.h"

namespace {

using compat_test::write_file;

namespace fs = std::filesystem;

// Reads the whole file in binary through the stream buffer. A missing file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


// A temporary directory mapped as drive T: (the current drive), holding
//   file.txt "hello"    ro.txt "ro" (no write bits)    dir/ with inner.txt
class TempDrive : public compat_test::temp_drive_test {
 protected:
  TempDrive() : temp_drive_test("morvik-win32files") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    // Stops if the base fixture failed, so no files are written into a missing directory.
    if (HasFatalFailure()) return;
    write_file(root_ + "/file.txt", "hello");
    write_file(root_ + "/ro.txt", "ro");
    // 0444 makes ro.txt read-only, and the dispositions table checks that this holds for root too.
    chmod((root_ + "/ro.txt").c_str(), 0444);
    fs::create_directory(root_ + "/dir");
    write_file(root_ + "/dir/inner.txt", "inner");
  }
};

TEST_F(TempDrive, DispositionsAndErrorsAsWindowsGivesThem) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD BACKUP = FILE_FLAG_BACKUP_SEMANTICS, DOC = FILE_FLAG_DELETE_ON_CLOSE;
  struct Case {
    const char* name;
    DWORD access;
    DWORD disposition;
    DWORD flags;
    bool opens;
    DWORD last_error;       // after the call, success or not
    const char* file;       // checked afterwards (relative to the drive), or null
    long size_after;        // -1: the file must not exist
  } const cases[] = {
      {"T:\\new.txt", W, CREATE_NEW, 0, true, ERROR_SUCCESS, "new.txt", 0},
      {"T:\\file.txt", W, CREATE_NEW, 0, false, ERROR_FILE_EXISTS, "file.txt", 5},
      {"T:\\dir", R, CREATE_NEW, BACKUP, false, ERROR_FILE_EXISTS, nullptr, 0},
      {"T:\\file.txt", W, CREATE_ALWAYS, 0, true, ERROR_ALREADY_EXISTS, "file.txt", 0},
      {"T:\\made.txt", R, CREATE_ALWAYS, 0, true, ERROR_SUCCESS, "made.txt", 0},
      {"T:\\file.txt", R, OPEN_EXISTING, 0, true, ERROR_SUCCESS, "file.txt", 5},
      {"t:/FILE.TXT", R, OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND, nullptr, 0},  // Linux names keep case
      {"T:\\missing.txt", R, OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND, "missing.txt", -1},
      {"T:\\nodir\\x.txt", R, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND, nullptr, 0},
      {"T:\\nodir\\x.txt", W, CREATE_NEW, 0, false, ERROR_PATH_NOT_FOUND, "nodir", -1},
      {"T:\\file.txt\\x", R, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND, nullptr, 0},
      {"T:\\file.txt\\", R, OPEN_EXISTING, 0, false, ERROR_INVALID_NAME, nullptr, 0},
      {"T:\\file.txt", R, OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS, "file.txt", 5},
      {"T:\\fresh.txt", R, OPEN_ALWAYS, 0, true, ERROR_SUCCESS, "fresh.txt", 0},
      {"T:\\file.txt", W, TRUNCATE_EXISTING, 0, true, ERROR_SUCCESS, "file.txt", 0},
      {"T:\\file.txt", R, TRUNCATE_EXISTING, 0, false, ERROR_INVALID_PARAMETER, "file.txt", 5},
      {"T:\\missing.txt", W, TRUNCATE_EXISTING, 0, false, ERROR_FILE_NOT_FOUND, "missing.txt", -1},
      {"T:\\file.txt", R, 0, 0, false, ERROR_INVALID_PARAMETER, nullptr, 0},
      {"T:\\file.txt", R, 6, 0, false, ERROR_INVALID_PARAMETER, nullptr, 0},
      {"T:\\file.txt", 0, OPEN_EXISTING, 0, true, ERROR_SUCCESS, "file.txt", 5},
      // The read-only attribute holds for root too.
      {"T:\\ro.txt", R, OPEN_EXISTING, 0, true, ERROR_SUCCESS, "ro.txt", 2},
      {"T:\\ro.txt", W, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED, "ro.txt", 2},
      {"T:\\ro.txt", RW, OPEN_ALWAYS, 0, false, ERROR_ACCESS_DENIED, "ro.txt", 2},
      {"T:\\ro.txt", R, CREATE_ALWAYS, 0, false, ERROR_ACCESS_DENIED, "ro.txt", 2},
      {"T:\\ro.txt", W, TRUNCATE_EXISTING, 0, false, ERROR_ACCESS_DENIED, "ro.txt", 2},
      {"T:\\ro.txt", R, OPEN_EXISTING, DOC, false, ERROR_ACCESS_DENIED, "ro.txt", 2},
      // Directories need backup semantics.
      {"T:\\dir", R, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED, nullptr, 0},
      {"T:\\dir\\", 0, OPEN_EXISTING, BACKUP, true, ERROR_SUCCESS, nullptr, 0},
      {"T:\\dir", R, OPEN_ALWAYS, BACKUP, true, ERROR_ALREADY_EXISTS, nullptr, 0},
      {"T:\\dir", W, CREATE_ALWAYS, BACKUP, false, ERROR_ACCESS_DENIED, nullptr, 0},
      // Names refused by the path model.
      {"Q:\\x.txt", R, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND, nullptr, 0},
      {"T:\\a<b", W, CREATE_NEW, 0, false, ERROR_INVALID_NAME, nullptr, 0},
      {"T:\\nul.txt", W, CREATE_NEW, 0, false, ERROR_INVALID_NAME, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the drive for every case, so each row starts from a 5-byte file.txt no matter what
    // earlier rows created or truncated.
    TearDown();
    SetUp();
    // A handle that opens must add exactly one to the count, and closing it must restore the
    // count. A refusal must leave no handle behind.
    const size_t before = compat_handle_count();
    // The sentinel 12345 makes a successful open prove it set ERROR_SUCCESS, instead of leaving
    // the old error.
    SetLastError(12345);
    HANDLE h = CreateFileA(c.name, c.access, FILE_SHARE_READ, nullptr, c.disposition, c.flags, nullptr);
    // Success can carry ERROR_ALREADY_EXISTS, as CREATE_ALWAYS and OPEN_ALWAYS do on an existing
    // name.
    EXPECT_EQ(GetLastError(), c.last_error);
    if (c.opens) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(compat_handle_count(), before + 1);
      EXPECT_TRUE(CloseHandle(h));
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(compat_handle_count(), before);
    if (c.file) {
      struct stat sb;
      // at() turns a drive-relative name into its Linux path. A size_after of -1 requires the file
      // to be absent.
      const bool exists = stat(at(c.file).c_str(), &sb) == 0;
      EXPECT_EQ(exists, c.size_after >= 0);
      if (exists) {
        EXPECT_EQ(sb.st_size, c.size_after);
      }
    }
  }
}

TEST_F(TempDrive, ReadOnlyAttributeOnCreation) {
  // FILE_ATTRIBUTE_READONLY is applied to the new file, but the creating handle still writes:
  // "abc" lands and all three write bits end up cleared.
  HANDLE h = CreateFileA("T:\\made-ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));  // the creating handle may write
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(CloseHandle(h));
  struct stat sb;
  ASSERT_EQ(stat(at("made-ro.txt").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0222, 0u);
  EXPECT_EQ(slurp(at("made-ro.txt")), "abc");
  // After creation a new write open is refused, as for any read-only file.
  EXPECT_EQ(CreateFileA("T:\\made-ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  h = CreateFileA("T:\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_EQ(stat(at("plain.txt").c_str(), &sb), 0);
  // FILE_ATTRIBUTE_NORMAL leaves the owner write bit set.
  EXPECT_NE(sb.st_mode & 0200, 0u);
}

TEST_F(TempDrive, DeleteOnCloseRemovesTheName) {
  HANDLE h = CreateFileA("T:\\scratch.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "temp", 4, &n, nullptr));
  // The name exists and holds the written bytes until CloseHandle. Only then does the file go.
  EXPECT_TRUE(fs::exists(at("scratch.tmp")));
  EXPECT_EQ(slurp(at("scratch.tmp")), "temp");
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(fs::exists(at("scratch.tmp")));

  // An existing file opened with the flag goes too.
  h = CreateFileA("T:\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(fs::exists(at("file.txt")));
}

TEST_F(TempDrive, ReadWriteSeekAndSizeThroughTheHandle) {
  HANDLE h = CreateFileA("T:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(slurp(at("data.bin")), "0123456789");

  // The table is run in order, and each row starts from the previous row's position. In the
  // 10-byte file: 3, +2 gives 5, -1 gives 4, END-2 gives 8. -9 from 8 would be -1, so it is
  // refused and the position stays 8. Method 3 is invalid. Seeking to 20, past the end, is
  // allowed.
  struct Seek {
    LONG distance;
    DWORD method;
    DWORD position;  // INVALID_SET_FILE_POINTER: refused
    DWORD error;
  } const seeks[] = {
      {3, FILE_BEGIN, 3, ERROR_SUCCESS},       {2, FILE_CURRENT, 5, ERROR_SUCCESS},
      {-1, FILE_CURRENT, 4, ERROR_SUCCESS},    {-2, FILE_END, 8, ERROR_SUCCESS},
      {-9, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
      {0, FILE_CURRENT, 8, ERROR_SUCCESS},     {0, 3, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
      {20, FILE_BEGIN, 20, ERROR_SUCCESS},     {0, FILE_BEGIN, 0, ERROR_SUCCESS},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(testing::Message() << s.distance << " from " << s.method);
    // The sentinel 777 makes each successful seek prove it set ERROR_SUCCESS.
    SetLastError(777);
    EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.position);
    EXPECT_EQ(GetLastError(), s.error);
  }

  char buf[16] = {};
  ASSERT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Reading 4 bytes from 3 leaves the pointer at 7, so only "789" remains for the next read.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // short read at the end
  EXPECT_EQ(n, 3u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing
  EXPECT_EQ(n, 0u);

  // Overlapped positions on a synchronous handle.
  OVERLAPPED o{};
  o.Offset = 1;
  // The offset is taken from the OVERLAPPED, and the pointer then moves to offset plus count: 1 +
  // 2 = 3.
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, &o));
  EXPECT_EQ(std::string(buf, 2), "12");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
  o.Offset = 8;
  // Writing at offset 8 overwrites "89" with "xy" without growing the file.
  ASSERT_TRUE(WriteFile(h, "xy", 2, &n, &o));
  EXPECT_EQ(slurp(at("data.bin")), "01234567xy");

  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);

  // Positions past 4 GiB need the high part (the file stays sparse).
  LONG hi = 1;
  EXPECT_EQ(SetFilePointer(h, 0x40000000, &hi, FILE_BEGIN), 0x40000000u);
  EXPECT_EQ(hi, 1);
  ASSERT_TRUE(WriteFile(h, "z", 1, &n, nullptr));
  EXPECT_EQ(GetFileSize(h, &high), 0x40000001u);
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(fs::file_size(at("data.bin")), 0x140000001ull);
  // Without a high pointer the end position does not fit in 32 bits. The call fails with
  // ERROR_INVALID_PARAMETER, and the next check shows the pointer did not move.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  hi = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_CURRENT), 0x40000001u);  // did not move
  EXPECT_EQ(hi, 1);

  // Cut it back.
  ASSERT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  // Truncates at the current position, 10, which drops the sparse tail and the byte written past 4
  // GiB.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(slurp(at("data.bin")), "01234567xy");
}

TEST_F(TempDrive, AccessIsCheckedPerHandle) {
  // Four handles on the same objects: read-only, write-only, query-only (access 0), and a folder.
  // Each is checked against its own access.
  HANDLE r = CreateFileA("T:\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE w = CreateFileA("T:\\file.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE q = CreateFileA("T:\\file.txt", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE d = CreateFileA("T:\\dir", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  for (HANDLE h : {r, w, q, d}) ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8];
  // 42 shows that a refused transfer resets the count to 0.
  DWORD n = 42;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ReadFile(q, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A query handle cannot read, but it can still tell the size.
  EXPECT_EQ(GetFileSize(q, nullptr), 5u);  // a query handle still tells the size
  EXPECT_FALSE(ReadFile(d, buf, 1, &n, nullptr));
  // A folder handle fails to read with ERROR_INVALID_FUNCTION, not an access error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  for (HANDLE h : {r, w, q, d}) EXPECT_TRUE(CloseHandle(h));

  // Handles of other kinds, closed handles.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(ReadFile(event, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(event, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  // r was closed above, so its value no longer names a handle.
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetFilePointer(INVALID_HANDLE_VALUE, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TempDrive, WideNamesReachLinuxAsUtf8) {
  // The UTF-16 name reaches Linux as UTF-8. The byte literals below are split wherever the next
  // character (c, d, e) is a hex digit, so each escape ends where it should.
  HANDLE h = CreateFileW(u"T:\\dir\\\u00fcn\u00efc\u00f6de \u65e5.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  WriteFile(h, "w", 1, &n, nullptr);
  CloseHandle(h);
  EXPECT_EQ(slurp(at("dir/\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "de \xe6\x97\xa5.txt")), "w");
  // A lone high surrogate (0xD800) has no UTF-8 form, so the name is refused as invalid.
  const char16_t lone[] = {u'T', u':', u'\\', 0xD800, u'x', 0};
  EXPECT_EQ(CreateFileW(lone, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// ---- devices

// A device registered by the tests: control code 0x222004 answers its input reversed;
// 0x222008 answers the name the factory was given.
constexpr DWORD IOCTL_REVERSE = 0x222004;
constexpr DWORD IOCTL_NAME = 0x222008;

// Answers only two codes. Every other code goes to the base compat_device::io_control, which these
// tests expect to fail with ERROR_INVALID_FUNCTION.
struct test_device final : compat_device {
  std::string name;
  explicit test_device(std::string n) : name(std::move(n)) {}
  bool io_control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD& returned,
                  DWORD& error) override {
    // The reply is the input bytes for the reverse code and the stored name otherwise. It is built
    // before the code check but used only for the two handled codes.
    const std::string answer = code == IOCTL_REVERSE ? std::string(static_cast<const char*>(in), in_size) : name;
    if (code != IOCTL_REVERSE && code != IOCTL_NAME) return compat_device::io_control(code, in, in_size, out, out_size,
                                                                                      returned, error);
    // A reply that does not fit writes nothing: reversing "abc" into 2 bytes fails with
    // ERROR_INSUFFICIENT_BUFFER.
    if (out_size < answer.size()) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return false;
    }
    std::string text = answer;
    if (code == IOCTL_REVERSE) text.assign(answer.rbegin(), answer.rend());
    std::copy(text.begin(), text.end(), static_cast<char*>(out));
    returned = static_cast<DWORD>(text.size());
    return true;
  }
};

struct factory_log {
  // Tags such as "card:cardx" let a test check which factories were asked, and in what order.
  std::vector<std::string> names;  // what each factory was asked for, tagged
};

// Accepts every name it is given and keeps the name's spelling as written ("TestDev" stays
// "TestDev").
compat_device* make_exact(const char* name, DWORD, DWORD, void* context, DWORD&) {
  static_cast<factory_log*>(context)->names.push_back(std::string("exact:") + name);
  return new test_device(name);
}

// The "card" prefix: only names of digits after it exist.
compat_device* make_card(const char* name, DWORD, DWORD, void* context, DWORD& error) {
  static_cast<factory_log*>(context)->names.push_back(std::string("card:") + name);
  // Skips the 4 characters of the prefix. Matching ignores case ("CARD12" arrives here), so the
  // check runs on the tail only. A non-digit tail such as "x" declines with ERROR_FILE_NOT_FOUND,
  // and the lookup moves on.
  for (const char* p = name + 4; *p; ++p)
    if (*p < '0' || *p > '9') {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
  return new test_device(name);
}

// The empty prefix: everything but names starting with "deny", which are refused outright.
compat_device* make_any(const char* name, DWORD, DWORD, void* context, DWORD& error) {
  static_cast<factory_log*>(context)->names.push_back(std::string("any:") + name);
  // rfind at position 0 tests whether the name starts with "deny". This refusal ends the lookup
  // with ERROR_ACCESS_DENIED (error 5).
  if (std::string(name).rfind("deny", 0) == 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return new test_device(name);
}

class Devices : public TempDrive {
 protected:
  factory_log log;

  void SetUp() override {
    TempDrive::SetUp();
    // Clears definitions left by DefineDosDevice in earlier tests before the factories are
    // registered.
    compat_dos_devices_reset();
    // The empty prefix is these tests' own: a registration left by another suite (the NDIS
    // layer's, which registers again whenever it is used) is removed first.
    compat_device_unregister("", compat_device_match::PREFIX);
    ASSERT_TRUE(compat_device_register("TESTDEV", compat_device_match::EXACT, make_exact, &log));
    ASSERT_TRUE(compat_device_register("card", compat_device_match::PREFIX, make_card, &log));
  }
  void TearDown() override {
    // Unregisters all three registrations, including an empty prefix that a test may have added,
    // so later suites start without them.
    compat_device_unregister("TESTDEV", compat_device_match::EXACT);
    compat_device_unregister("card", compat_device_match::PREFIX);
    compat_device_unregister("", compat_device_match::PREFIX);
    compat_dos_devices_reset();
    TempDrive::TearDown();
  }

  std::string name_of(HANDLE h) {
    char out[64];
    DWORD n = 0;
    // "?" marks a device that did not answer the name query.
    if (!DeviceIoControl(h, IOCTL_NAME, nullptr, 0, out, sizeof out, &n, nullptr)) return "?";
    return std::string(out, n);
  }

  // Opens \\.\name and answers the device's own name, or "error N".
  std::string open_name(const std::string& name) {
    HANDLE h = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The error number is folded into the string, so a failure compares as, for example, "error 2"
    // or "error 5".
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    std::string n = name_of(h);
    CloseHandle(h);
    return n;
  }
};

TEST_F(Devices, NulSwallowsWritesAndReadsNothing) {
  // NUL opens in upper, lower and mixed case, and with forward slashes as well as backslashes.
  for (const char* name : {"\\\\.\\NUL", "\\\\.\\nul", "//./Nul"}) {
    SCOPED_TRACE(name);
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "gone", 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    char buf[4];
    // Setting n to 9 shows that a read from NUL resets the count to 0. Writes report the full
    // count, and the size is always 0.
    n = 9;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    n = 9;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_REVERSE, buf, 1, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(h));
  }
  HANDLE w = CreateFileW(u"\\\\.\\NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(w, INVALID_HANDLE_VALUE);
  CloseHandle(w);
}

TEST_F(Devices, RegisteredDevicesAnswerDeviceIoControl) {
  HANDLE h = CreateFileA("\\\\.\\TestDev", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char out[8] = {};
  DWORD n = 0;
  char in[] = "abc";
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_REVERSE, in, 3, out, sizeof out, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(out, n), "cba");
  // Two bytes cannot hold the 3-byte reply, so the call fails instead of truncating.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_REVERSE, in, 3, out, 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DeviceIoControl(h, 0x00170002, in, 4, out, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(name_of(h), "TestDev");  // the factory gets the name as written
  char buf[2];
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));  // this device does not read
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(h));
  // After CloseHandle the same value is refused as an invalid handle.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_REVERSE, in, 3, out, sizeof out, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Not a device.
  HANDLE file = CreateFileA("T:\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file handle is not a device, so DeviceIoControl refuses it as an invalid handle, not as an
  // unknown function.
  EXPECT_FALSE(DeviceIoControl(file, IOCTL_REVERSE, in, 3, out, sizeof out, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(file);
}

// An exact name is tried first. Then prefixes are tried from the longest ("card") to the shortest
// (""). A factory that declines with ERROR_FILE_NOT_FOUND passes the name on. Any other refusal,
// like "deny-me", stops the lookup.
TEST_F(Devices, LookupOrderExactThenLongestPrefix) {
  ASSERT_TRUE(compat_device_register("", compat_device_match::PREFIX, make_any, &log));
  struct Case {
    const char* name;
    const char* result;
    const char* asked;  // the factories asked, in order
  } const cases[] = {
      {"TESTDEV", "TESTDEV", "exact:TESTDEV"},
      {"card0", "card0", "card:card0"},
      {"CARD12", "CARD12", "card:CARD12"},
      {"cardx", "cardx", "card:cardx any:cardx"},  // card declines, the empty prefix takes it
      {"eth0", "eth0", "any:eth0"},
      {"deny-me", "error 5", "any:deny-me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.names.clear();
    EXPECT_EQ(open_name(c.name), c.result);
    std::string asked;
    // Joins the logged tags with spaces to match the "asked" column.
    for (const std::string& a : log.names) asked += (asked.empty() ? "" : " ") + a;
    EXPECT_EQ(asked, c.asked);
  }
  ASSERT_TRUE(compat_device_unregister("", compat_device_match::PREFIX));
  // With the empty prefix gone, nothing accepts "eth0", and "cardx" ends with card's
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(open_name("eth0"), "error 2");
  EXPECT_EQ(open_name("cardx"), "error 2");
}

TEST_F(Devices, RegistrationErrors) {
  // Exact names compare without case, so "testdev" collides with the "TESTDEV" registered in
  // SetUp. Registering it as a prefix is a separate kind, so that succeeds.
  EXPECT_FALSE(compat_device_register("testdev", compat_device_match::EXACT, make_exact, &log));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(compat_device_register("testdev", compat_device_match::PREFIX, make_exact, &log));
  EXPECT_TRUE(compat_device_unregister("testdev", compat_device_match::PREFIX));
  // An empty exact name or a null factory is a parameter error. Unregistering an unknown name is
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(compat_device_register("", compat_device_match::EXACT, make_exact, &log));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(compat_device_register("x", compat_device_match::EXACT, nullptr, &log));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(compat_device_unregister("nothing", compat_device_match::EXACT));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(open_name("nothing"), "error 2");
}

TEST_F(Devices, DefineDosDeviceRedirectsAndRemoves) {
  // What Windows NT 3.51 needs for a network card's driver.
  EXPECT_EQ(open_name("Dos_card7"), "error 2");
  // A raw target under "\\Device\\" opens the device named after that part through the device
  // table: here "card7", taken by the card prefix. Looking up the defined name ignores case.
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Dos_card7", "\\Device\\card7"));
  EXPECT_EQ(open_name("Dos_card7"), "card7");
  EXPECT_EQ(open_name("DOS_CARD7"), "card7");
  ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH | DDD_EXACT_MATCH_ON_REMOVE, "Dos_card7",
                               "\\Device\\card7"));
  EXPECT_EQ(open_name("Dos_card7"), "error 2");

  // Definitions stack; removal without a target drops the newest.
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "X", "\\Device\\card1"));
  ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, u"X", u"\\Device\\card2"));
  EXPECT_EQ(open_name("X"), "card2");
  ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "X", nullptr));
  EXPECT_EQ(open_name("X"), "card1");
  // Exact match refuses a prefix; without it the prefix removes.
  EXPECT_FALSE(DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "X", "\\Device\\"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "X", "\\device\\"));
  EXPECT_EQ(open_name("X"), "error 2");
  EXPECT_FALSE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "X", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A definition hides the device table; non-raw targets are Windows names.
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "TESTDEV", "\\Device\\card3"));
  EXPECT_EQ(open_name("TESTDEV"), "card3");
  // Without DDD_RAW_TARGET_PATH the target is a Windows name. A device path and a file path both
  // work, and "Hello" reads file.txt's "hello".
  ASSERT_TRUE(DefineDosDeviceA(0, "Bit", "\\\\.\\NUL"));
  HANDLE h = CreateFileA("\\\\.\\Bit", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  CloseHandle(h);
  ASSERT_TRUE(DefineDosDeviceA(0, "Hello", "T:\\file.txt"));
  h = CreateFileA("\\\\.\\Hello", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello");
  CloseHandle(h);

  // Raw targets outside \Device\ and loops name nothing.
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Other", "\\Elsewhere\\card1"));
  EXPECT_EQ(open_name("Other"), "error 2");
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Loop", "\\??\\Loop"));
  EXPECT_EQ(open_name("Loop"), "error 2");
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Alias", "\\DosDevices\\Dos2"));
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Dos2", "\\Device\\card9"));
  EXPECT_EQ(open_name("Alias"), "card9");

  // Refused calls.
  struct Bad {
    DWORD flags;
    const char* name;
    const char* target;
  } const bad[] = {{0x10, "Y", "\\Device\\card1"}, {0, "", "\\Device\\card1"}, {0, nullptr, "x"}, {0, "Y", nullptr}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(DefineDosDeviceA(b.flags, b.name, b.target));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
