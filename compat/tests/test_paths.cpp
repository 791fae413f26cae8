// The path model: Windows names to Linux paths and back, per-drive current directories, the
// current-directory setter against real directories, and the names Windows refuses.
#include "compat/paths/path_model.h"
#include "compat/crt/files.h"  // before the system's headers, as its own tests include it

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Replaces every occurrence of from with to, resuming the search after the inserted text so it is
// never scanned again. For example, turning "/" into "\\" in "/a/b" gives "\a\b".
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A fresh process: C: at "/", the UNC root "/net", the current directory from getcwd.
class PathModelDefaults : public testing::Test {
 protected:
  // The model's state is process-wide, so resetting here keeps mappings and current directories
  // set by an earlier test from leaking into this one.
  void SetUp() override { compat_path_reset(); }
  // Resetting again on the way out leaves the defaults for whatever test runs next.
  void TearDown() override { compat_path_reset(); }
};

TEST_F(PathModelDefaults, StartsFromTheLinuxWorkingDirectoryOnC) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string expected = "C:" + replace_all(cwd, "/", "\\");
  EXPECT_EQ(compat_path_get_current(), expected);

  compat_path p;
  DWORD error;
  // Resolving "." from the default current directory must land on getcwd itself, not on a name
  // under the root.
  ASSERT_TRUE(compat_path_resolve(".", 0, p, error));
  EXPECT_EQ(p.linux_path, cwd);
}

// A working directory removed before start-up: C: has no current directory, and every name
// relative to it is ERROR_PATH_NOT_FOUND, never a name under the root; _getcwd says ENOENT. A
// child removes its own working directory and starts the model again; it writes what differs.
TEST_F(PathModelDefaults, AWorkingDirectoryGoneAtStartUpIsNoCurrentDirectory) {
  // One name to resolve in the child: the expected error, and the Linux path to check, or nullptr
  // when only the error matters.
  struct Case {
    const char* name;
    DWORD error;
    const char* linux_path;
  } const cases[] = {
      {"x", ERROR_PATH_NOT_FOUND, nullptr},       {".", ERROR_PATH_NOT_FOUND, nullptr},
      {"..\\x", ERROR_PATH_NOT_FOUND, nullptr},   {"C:x", ERROR_PATH_NOT_FOUND, nullptr},
      {"c:", ERROR_PATH_NOT_FOUND, nullptr},      {"\\x", ERROR_SUCCESS, "/x"},
      {"C:\\x", ERROR_SUCCESS, "/x"},             {"\\\\host\\share\\x", ERROR_SUCCESS, "/net/host/share/x"},
  };
  // The process id keeps the directory name apart from other runs of the test binary that share
  // the temporary directory.
  const std::string dir = testing::TempDir() + "morvik-gone-" + std::to_string(getpid());
  // The pipe carries the child's text report back. Results of gtest assertions made in the child
  // would not reach the parent's run.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // Removing the working directory must happen in a separate process, so the parent's working
  // directory and model state stay as they were.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    std::string report;
    // Appends one line per failed check, so an empty report means every check passed.
    auto expect = [&report](bool ok, const std::string& what) {
      if (!ok) report += what + "\n";
    };
    // mkdir, chdir, then rmdir leaves the process sitting in a directory that no longer exists, so
    // getcwd fails. Any step failing is reported as one message instead of running the cases.
    if (mkdir(dir.c_str(), 0700) != 0 || chdir(dir.c_str()) != 0 || rmdir(dir.c_str()) != 0) {
      report = "cannot remove the working directory";
    } else {
      // The reset must come after rmdir so that the model reads the missing working directory at
      // start-up.
      compat_path_reset();
      for (const Case& c : cases) {
        compat_path p;
        DWORD error = 0;
        const bool ok = compat_path_resolve(c.name, 0, p, error);
        // Success must match whether the case expects ERROR_SUCCESS, and the error must equal the
        // expected one, success included.
        expect(ok == (c.error == ERROR_SUCCESS) && error == c.error, std::string(c.name) + ": error " + std::to_string(error));
        if (ok && c.linux_path != nullptr) expect(p.linux_path == c.linux_path, std::string(c.name) + ": " + p.linux_path);
      }
      expect(compat_path_get_current().empty(), "current " + compat_path_get_current());
      std::string current;
      DWORD error = 0;
      expect(!compat_path_get_drive_current('C', current, error) && error == ERROR_PATH_NOT_FOUND, "drive C");
      char buffer[PATH_MAX];
      errno = 0;
      expect(crt::_getcwd(buffer, sizeof buffer) == nullptr && errno == ENOENT, "_getcwd");
      errno = 0;
      expect(crt::_getdcwd(3, buffer, sizeof buffer) == nullptr && errno == ENOENT, "_getdcwd");
      // Setting a current directory ends it.
      expect(compat_path_set_current("C:\\", error), "set C:\\");
      // After setting C:\, a relative name resolves under the root, so the missing directory no
      // longer blocks resolution.
      compat_path p;
      expect(compat_path_resolve("x", 0, p, error) && p.linux_path == "/x", "x after setting");
      expect(compat_path_get_current() == "C:\\", "current after setting " + compat_path_get_current());
    }
    (void)!write(channel[1], report.data(), report.size());
    // _exit skips atexit handlers and stdio flushing, so the child does not run the test
    // framework's shutdown a second time.
    _exit(0);
  }
  // The parent closes its copy of the write end so read sees end of file once the child has
  // written and exited.
  close(channel[1]);
  std::string report;
  char buffer[256];
  // Reads until end of file (0) or an error (-1), appending only the bytes actually read.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  // Reaps the child, then requires a normal exit with status 0. A crash in the child fails here
  // even if the report is empty.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // On failure, the report lists each name whose check failed, with the error or path the child
  // saw.
  EXPECT_EQ(report, "");
}

// With no mappings set, only C: exists (at "/"), "..": never climbs above it, and UNC names land
// under "/net".
TEST_F(PathModelDefaults, MapsCToRootAndSharesUnderNet) {
  struct Case {
    const char* name;
    DWORD error;
    const char* linux_path;
  } const cases[] = {
      {"C:\\", ERROR_SUCCESS, "/"},
      {"c:/etc/hosts", ERROR_SUCCESS, "/etc/hosts"},
      {"C:\\..\\..", ERROR_SUCCESS, "/"},
      {"\\\\host\\share\\x", ERROR_SUCCESS, "/net/host/share/x"},
      {"D:\\x", ERROR_PATH_NOT_FOUND, nullptr},
      {"Z:", ERROR_PATH_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compat_path p;
    DWORD error = 0;
    EXPECT_EQ(compat_path_resolve(c.name, 0, p, error), c.error == ERROR_SUCCESS);
    EXPECT_EQ(error, c.error);
    if (c.linux_path) {
      EXPECT_EQ(p.linux_path, c.linux_path);
    }
  }
  std::string root;
  // Drive letters are accepted in either case.
  EXPECT_TRUE(compat_path_drive_root('c', root));
  EXPECT_EQ(root, "/");
  // D: has no default mapping, so it has no root.
  EXPECT_FALSE(compat_path_drive_root('D', root));
}

// Two temporary drives and a temporary UNC root:
//   D: $D   dir/sub/, file.txt       current directory D:\dir (the current drive)
//   E: $E   work/                    current directory E:\work
//   UNC     $UNC/host/share/docs/
class PathModel : public testing::Test {
 protected:
  // Lays out two drives and a UNC root inside one mkdtemp directory, so TearDown can remove
  // everything with one call.
  void SetUp() override {
    char tmpl[] = "/tmp/morvik-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    d_ = base_ + "/d";
    e_ = base_ + "/e";
    unc_ = base_ + "/net";
    fs::create_directories(d_ + "/dir/sub");
    fs::create_directories(e_ + "/work");
    fs::create_directories(unc_ + "/host/share/docs");
    // file.txt is a regular file, used where a directory is expected and the model must answer
    // ERROR_DIRECTORY or ERROR_PATH_NOT_FOUND.
    std::ofstream(d_ + "/file.txt") << "x";

    compat_path_reset();
    DWORD error;
    // Drives must be mapped before any current directory on them can be set.
    ASSERT_TRUE(compat_path_map_drive('D', d_.c_str(), error));
    ASSERT_TRUE(compat_path_map_drive('e', e_.c_str(), error));
    ASSERT_TRUE(compat_path_set_unc_root(unc_.c_str(), error));
    // E: is set first and D: last, so D: ends up as the current drive while E: keeps its own
    // directory, \work.
    ASSERT_TRUE(compat_path_set_current("E:\\work", error));
    ASSERT_TRUE(compat_path_set_current("D:\\dir", error));
  }

  // The reset comes before the removal, so no mapping is left pointing at a deleted directory.
  void TearDown() override {
    compat_path_reset();
    fs::remove_all(base_);
  }

  // Swaps each marker for its temporary directory, e.g. "$D/dir" becomes d_ + "/dir".
  std::string expand(const std::string& s) const {
    return replace_all(replace_all(replace_all(s, "$UNC", unc_), "$D", d_), "$E", e_);
  }

  // "C:\tmp\morvik-paths-XXXXXX" style name of a Linux directory under C:.
  static std::string on_c(const std::string& linux_dir) { return "C:" + replace_all(linux_dir, "/", "\\"); }

  // base_ is the mkdtemp directory; d_, e_ and unc_ are the roots of D:, E: and the UNC names
  // under it.
  std::string base_, d_, e_, unc_;
};

// One row per name: the error, or the full Windows name and the Linux path ("dev:" and the
// device name for a device). $D, $E and $UNC stand for the temporary directories.
struct ResolveCase {
  // The name passed to compat_path_resolve.
  const char* name;
  // 0, or PAT to allow wildcards in the last component.
  unsigned flags;
  // The error expected; OK means the name resolves.
  DWORD error;
  // The full Windows name expected back, or nullptr when an error is expected.
  const char* windows;
  // The Linux path with $ markers, "dev:" plus a device name, or nullptr.
  const char* target;
};

// Short names keep the table's rows on one line.
constexpr unsigned PAT = COMPAT_PATH_PATTERN;
constexpr DWORD OK = ERROR_SUCCESS;
constexpr DWORD BAD_NAME = ERROR_INVALID_NAME;

// Checked row by row by ResolvesTheTableOfNames, with D:\dir current and E:\work as E:'s
// directory.
const ResolveCase RESOLVE_CASES[] = {
    // Drive-absolute, drive-relative, rooted and relative forms.
    {"D:\\dir\\sub", 0, OK, "D:\\dir\\sub", "$D/dir/sub"},
    {"d:/dir/sub", 0, OK, "D:\\dir\\sub", "$D/dir/sub"},
    {"D:\\dir\\\\sub//x", 0, OK, "D:\\dir\\sub\\x", "$D/dir/sub/x"},
    {"D:\\", 0, OK, "D:\\", "$D"},
    {"D:", 0, OK, "D:\\dir", "$D/dir"},
    {"D:sub", 0, OK, "D:\\dir\\sub", "$D/dir/sub"},
    {"E:x", 0, OK, "E:\\work\\x", "$E/work/x"},
    {"e:..\\y", 0, OK, "E:\\y", "$E/y"},
    {"E:", 0, OK, "E:\\work", "$E/work"},
    {"sub\\x", 0, OK, "D:\\dir\\sub\\x", "$D/dir/sub/x"},
    {".", 0, OK, "D:\\dir", "$D/dir"},
    {"..", 0, OK, "D:\\", "$D"},
    {"\\x", 0, OK, "D:\\x", "$D/x"},
    {"/x/y/", 0, OK, "D:\\x\\y\\", "$D/x/y/"},
    {"sub\\", 0, OK, "D:\\dir\\sub\\", "$D/dir/sub/"},
    {"C:\\usr\\lib", 0, OK, "C:\\usr\\lib", "/usr/lib"},
    {"c:/", 0, OK, "C:\\", "/"},
    {"D:\\Case\\MiXed", 0, OK, "D:\\Case\\MiXed", "$D/Case/MiXed"},
    {"D:\\dir\\\xC3\xA9t\xC3\xA9", 0, OK, "D:\\dir\\\xC3\xA9t\xC3\xA9", "$D/dir/\xC3\xA9t\xC3\xA9"},

    // "." and "..", never above the root; trailing dots and spaces.
    {"D:\\a\\.\\b\\..\\c", 0, OK, "D:\\a\\c", "$D/a/c"},
    {"D:\\..\\..\\x", 0, OK, "D:\\x", "$D/x"},
    {"..\\..\\..\\x", 0, OK, "D:\\x", "$D/x"},
    {"D:\\dir\\.", 0, OK, "D:\\dir", "$D/dir"},
    {"D:\\dir\\..", 0, OK, "D:\\", "$D"},
    {"D:\\dir\\..\\", 0, OK, "D:\\", "$D"},
    {"D:\\file.txt.", 0, OK, "D:\\file.txt", "$D/file.txt"},
    {"D:\\name. . ", 0, OK, "D:\\name", "$D/name"},
    {"D:\\dir.\\sub ", 0, OK, "D:\\dir\\sub", "$D/dir/sub"},
    {"D:\\a\\...\\b", 0, OK, "D:\\a\\b", "$D/a/b"},
    {"D:\\ lead", 0, OK, "D:\\ lead", "$D/ lead"},

    // UNC names.
    {"\\\\host\\share\\docs", 0, OK, "\\\\host\\share\\docs", "$UNC/host/share/docs"},
    {"//host/share/a/../../..", 0, OK, "\\\\host\\share", "$UNC/host/share"},
    {"\\\\host\\share\\", 0, OK, "\\\\host\\share\\", "$UNC/host/share"},
    {"\\\\host\\share\\x. ", 0, OK, "\\\\host\\share\\x", "$UNC/host/share/x"},
    {"\\\\host\\share\\nul", 0, OK, "\\\\host\\share\\nul", "$UNC/host/share/nul"},
    // A share's host is its folder's, matched without case; the rest keeps its case.
    {"\\\\HOST\\share\\docs", 0, OK, "\\\\HOST\\share\\docs", "$UNC/host/share/docs"},
    {"//Host/share/x", 0, OK, "\\\\Host\\share\\x", "$UNC/host/share/x"},
    {"\\\\hOsT\\SHARE\\x", 0, OK, "\\\\hOsT\\SHARE\\x", "$UNC/host/SHARE/x"},
    {"\\\\?\\UNC\\HOST\\share\\x", 0, OK, "\\\\?\\UNC\\HOST\\share\\x", "$UNC/host/share/x"},
    {"\\\\Elsewhere\\share\\x", 0, OK, "\\\\Elsewhere\\share\\x", "$UNC/Elsewhere/share/x"},
    {"\\\\host", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\host\\", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\..\\share\\x", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\host\\..\\x", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\ho|st\\share", 0, BAD_NAME, nullptr, nullptr},

    // \\.\ names: devices of the layer, or files when they name a drive or a share.
    {"\\\\.\\eth0", 0, OK, "\\\\.\\eth0", "dev:eth0"},
    {"//./NUL", 0, OK, "\\\\.\\NUL", "dev:NUL"},
    {"\\\\.\\C:", 0, OK, "\\\\.\\C:", "dev:C:"},
    {"\\\\.\\pipe\\a\\..\\b", 0, OK, "\\\\.\\pipe\\b", "dev:pipe\\b"},
    {"\\\\.\\eth0\\..\\..", 0, OK, "\\\\.\\eth0", "dev:eth0"},
    {"\\\\.\\D:\\dir\\..\\..\\x", 0, OK, "\\\\.\\D:\\x", "$D/x"},
    {"\\\\.\\D:\\nul", 0, OK, "\\\\.\\D:\\nul", "$D/nul"},
    {"\\\\.\\UNC\\host\\share\\x", 0, OK, "\\\\.\\UNC\\host\\share\\x", "$UNC/host/share/x"},
    {"//?/D:/a./../b", 0, OK, "\\\\.\\D:\\b", "$D/b"},
    {"\\\\.", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\.\\", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\.\\..\\x", 0, BAD_NAME, nullptr, nullptr},

    // \\?\ names: taken as they are.
    {"\\\\?\\COM1", 0, OK, "\\\\?\\COM1", "dev:COM1"},
    {"\\\\?\\D:", 0, OK, "\\\\?\\D:", "dev:D:"},
    {"\\\\?\\D:\\", 0, OK, "\\\\?\\D:\\", "$D"},
    {"\\\\?\\D:\\a. \\nul", 0, OK, "\\\\?\\D:\\a. \\nul", "$D/a. /nul"},
    {"\\\\?\\D:\\a/b", 0, OK, "\\\\?\\D:\\a\\b", "$D/a/b"},
    {"\\\\?\\UNC\\host\\share\\x.", 0, OK, "\\\\?\\UNC\\host\\share\\x.", "$UNC/host/share/x."},
    {"\\\\?\\D:\\a\\..\\b", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\?\\D:\\a\\.", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\?\\unc\\host", 0, ERROR_BAD_PATHNAME, nullptr, nullptr},
    {"\\\\?\\D:\\a|b", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\?\\Q:\\x", 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},

    // Drives without a mapping.
    {"Q:\\x", 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},
    {"q:x", 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},
    {"Q:", 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},

    // Characters Windows refuses; wildcards only in a search pattern's last component.
    {"", 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},
    {"D:\\a<b", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a>b", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a\"b", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a|b", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a\x01" "b", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a\x1F", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a:b", 0, BAD_NAME, nullptr, nullptr},
    {"1:\\x", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\\xC0\x80", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a*", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\a?.txt", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\dir\\*.txt", PAT, OK, "D:\\dir\\*.txt", "$D/dir/*.txt"},
    {"D:\\dir\\*.", PAT, OK, "D:\\dir\\*.", "$D/dir/*."},
    {"sub\\?x*", PAT, OK, "D:\\dir\\sub\\?x*", "$D/dir/sub/?x*"},
    {"D:\\*\\x", PAT, BAD_NAME, nullptr, nullptr},
    {"D:\\dir\\*\\", PAT, BAD_NAME, nullptr, nullptr},
    {"D:\\a<b", PAT, BAD_NAME, nullptr, nullptr},
    {"D:\\a*\\..\\b", 0, OK, "D:\\b", "$D/b"},

    // DOS device names, as any component of a DOS-form name.
    {"D:\\nul", 0, BAD_NAME, nullptr, nullptr},
    {"NUL", 0, BAD_NAME, nullptr, nullptr},
    {"con", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\dir\\Com1.txt", 0, BAD_NAME, nullptr, nullptr},
    {"lpt9.tar.gz", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\aux\\x", 0, BAD_NAME, nullptr, nullptr},
    {"prn  .log", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\nul.", 0, BAD_NAME, nullptr, nullptr},
    {"D:\\CON ", 0, BAD_NAME, nullptr, nullptr},
    {"\\\\?\\D:\\con", 0, OK, "\\\\?\\D:\\con", "$D/con"},
    {"D:\\nulx", 0, OK, "D:\\nulx", "$D/nulx"},
    {"D:\\com10", 0, OK, "D:\\com10", "$D/com10"},
    {"D:\\com0", 0, OK, "D:\\com0", "$D/com0"},
    {"D:\\lpt", 0, OK, "D:\\lpt", "$D/lpt"},
    {"D:\\x.nul", 0, OK, "D:\\x.nul", "$D/x.nul"},
    {"D:\\console", 0, OK, "D:\\console", "$D/console"},
};

// Each row is resolved against the fixture's drives. Only rows that succeed go on to check the
// name, kind and target.
TEST_F(PathModel, ResolvesTheTableOfNames) {
  for (const ResolveCase& c : RESOLVE_CASES) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    compat_path p;
    // 0xDEAD is not any expected error, so the check below also proves that resolve writes the
    // error on success.
    DWORD error = 0xDEAD;
    const bool ok = compat_path_resolve(c.name, c.flags, p, error);
    EXPECT_EQ(error, c.error);
    // ASSERT stops this case's checks before fields of a failed result are read.
    ASSERT_EQ(ok, c.error == OK);
    if (!ok) continue;
    EXPECT_EQ(p.windows_path, c.windows);
    const std::string target = c.target;
    // rfind with position 0 only matches at the start, so this is a prefix test for "dev:".
    if (target.rfind("dev:", 0) == 0) {
      EXPECT_EQ(p.kind, compat_path_kind::DEVICE);
      EXPECT_EQ(p.device, target.substr(4));
      // A device carries only its device name; a file carries only its Linux path, never both.
      EXPECT_EQ(p.linux_path, "");
    } else {
      EXPECT_EQ(p.kind, compat_path_kind::FILE);
      EXPECT_EQ(p.linux_path, expand(target));
      EXPECT_EQ(p.device, "");
    }
  }
}

TEST_F(PathModel, TheUtf16EntryResolvesLikeTheUtf8One) {
  compat_path p;
  DWORD error;
  // The UTF-16 name holds a character above U+FFFF as a surrogate pair. The Linux path must hold
  // the UTF-8 bytes of both characters.
  ASSERT_TRUE(compat_path_resolve_w(u"D:\\dir\\\u65E5\\\U0001F600", 0, p, error));
  EXPECT_EQ(p.linux_path, d_ + "/dir/\xE6\x97\xA5/\xF0\x9F\x98\x80");
  ASSERT_TRUE(compat_path_resolve_w(u"\\\\.\\eth0", 0, p, error));
  EXPECT_EQ(p.device, "eth0");
  // UTF-16 names go through the same device-name rule, so "nul.txt" is refused.
  EXPECT_FALSE(compat_path_resolve_w(u"nul.txt", 0, p, error));
  EXPECT_EQ(error, ERROR_INVALID_NAME);

  // A high surrogate followed by the terminator has no partner, so the name is not valid UTF-16
  // and is refused as ERROR_INVALID_NAME.
  const char16_t lone_surrogate[] = {u'D', u':', u'\\', 0xD800, 0};
  EXPECT_FALSE(compat_path_resolve_w(lone_surrogate, 0, p, error));
  EXPECT_EQ(error, ERROR_INVALID_NAME);
  // A null name from either entry point is ERROR_INVALID_PARAMETER, not a name error.
  EXPECT_FALSE(compat_path_resolve_w(nullptr, 0, p, error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(compat_path_resolve(nullptr, 0, p, error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
}

// MAX_PATH counts UTF-16 units of the full name, terminator included; \\?\ lifts it.
TEST_F(PathModel, RefusesNamesPastMaxPath) {
  const std::string e_acute = "\xC3\xA9";        // one unit
  const std::string smiley = "\xF0\x9F\x98\x80";  // two units
  // Concatenates n copies of s.
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  };
  // Lengths in units: "D:\" is 3, so 256 characters give 259, plus the terminator 260, the limit.
  // The current directory prefix "D:\dir\" is 7, so 252 more gives 259. "\\host\share\" is 13, so
  // 246 gives 259. "\\.\" is 4, so 255 gives 259. "\\?\D:\" is 7, so 32760 gives the 32767 allowed
  // there.
  struct Case {
    std::string name;
    DWORD error;
  } const cases[] = {
      {"D:\\" + repeat("a", 256), OK},                         // 259 units
      {"D:\\" + repeat("a", 257), ERROR_FILENAME_EXCED_RANGE},  // 260
      {"D:\\" + repeat(e_acute, 256), OK},
      {"D:\\" + repeat(e_acute, 257), ERROR_FILENAME_EXCED_RANGE},
      {"D:\\" + repeat(smiley, 128), OK},
      {"D:\\" + repeat(smiley, 128) + "b", ERROR_FILENAME_EXCED_RANGE},
      {repeat("a", 252), OK},  // after the current directory "D:\dir\": 259
      {repeat("a", 253), ERROR_FILENAME_EXCED_RANGE},
      {"D:\\" + repeat("a\\..\\", 100) + "b", OK},  // what counts is the full name
      {"\\\\host\\share\\" + repeat("a", 246), OK},
      {"\\\\host\\share\\" + repeat("a", 247), ERROR_FILENAME_EXCED_RANGE},
      {"\\\\.\\" + repeat("a", 255), OK},
      {"\\\\.\\" + repeat("a", 256), ERROR_FILENAME_EXCED_RANGE},
      {"\\\\?\\D:\\" + repeat("abcdefgh\\", 300), OK},
      {"\\\\?\\D:\\" + repeat("a", 32760), OK},  // 32767 units with the prefix
      {"\\\\?\\D:\\" + repeat("a", 32761), ERROR_FILENAME_EXCED_RANGE},
  };
  // Both the boolean result and the error are checked, so a wrong error code on an accepted name
  // also fails.
  for (const Case& c : cases) {
    // Only the first 20 bytes and the length are traced, so long names don't flood the failure
    // output.
    SCOPED_TRACE(c.name.substr(0, 20) + "... (" + std::to_string(c.name.size()) + " bytes)");
    compat_path p;
    DWORD error = 0xDEAD;
    EXPECT_EQ(compat_path_resolve(c.name.c_str(), 0, p, error), c.error == OK);
    EXPECT_EQ(error, c.error);
  }
}

// The names of a directory judged at once agree with resolving each whole name: for many
// directory forms and random names near every rule (trailing dots and spaces, device names,
// reserved and control characters, text that is not UTF-8, lengths about MAX_PATH and the
// verbatim limit).
TEST_F(PathModel, NamesInADirectoryAreJudgedAsTheirWholeNames) {
  // 224 units, so a name of only a few dozen units takes the whole name past MAX_PATH.
  const std::string deep = "D:\\" + std::string(120, 'x') + "\\" + std::string(100, 'y');
  // 32607 units, so names of a couple of hundred units cross the verbatim limit.
  const std::string deep_verbatim = "\\\\?\\D:\\" + std::string(32600, 'v');
  const std::string dirs[] = {
      "D:", "D:\\dir", "D:\\dir\\sub", "C:", "C:\\usr", "\\\\host\\share", "\\\\host\\share\\docs",
      "\\\\?\\D:", "\\\\?\\D:\\dir", "\\\\?\\UNC\\host\\share", "\\\\.\\D:", "\\\\.\\D:\\dir",
      "\\\\.\\UNC\\host\\share\\docs", deep, deep_verbatim, "Q:", "Q:\\dir", "D:\\dir\\nul",
      "\\\\?\\D:\\con", "\\\\.\\eth0",
  };
  // Fragments joined at random to build names that hit the rules: device names, dots and spaces,
  // refused characters, incomplete or invalid UTF-8, and wildcards.
  const std::vector<std::string> pieces = {"a", "B", ".", " ", "nul", "CON", "com1", "Lpt9", "aux", "prn",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80", ":", "*", "?", "<", "|", "\"",
                                           "\x01", "\x1f", "\xff", "\xC3", "x", "0", "~", "$"};
  // A fixed seed gives the same names on every run, so a failure can be reproduced.
  std::mt19937 rng(41);
  std::vector<std::string> names = {".", "..", "...", "nul", "NUL.txt", "com1 .log", "a.", "a ", "a. .", " a",
                                    std::string(255, 'n'), std::string(200, 'n'), std::string(140, 'n')};
  // Every length from 1 to 260 is tried, so each directory meets its exact MAX_PATH boundary.
  for (size_t length = 1; length <= 260; ++length) names.push_back(std::string(length, 'z'));
  // The list is filled to 4000 names of 1 to 6 fragments. About one name in eight gets up to 199
  // 'l' characters in front to push it toward the length limits.
  while (names.size() < 4000) {
    std::string n;
    for (size_t i = rng() % 6 + 1; i > 0; --i) n += pieces[rng() % pieces.size()];
    if (rng() % 8 == 0) n = std::string(rng() % 200, 'l') + n;
    names.push_back(n);
  }
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir.substr(0, 40));
    // Where the names are, from resolving the shortest one.
    compat_path p;
    DWORD error;
    std::string base = "(none)";
    // Resolving dir\a and dropping the final "a" leaves the Linux directory with its trailing
    // separator. For example, "$D/dir/a" becomes "$D/dir/". A device or failure leaves "(none)".
    if (compat_path_resolve((dir + "\\a").c_str(), 0, p, error) && p.kind == compat_path_kind::FILE)
      base = p.linux_path.substr(0, p.linux_path.size() - 1);
    compat_path_children children;
    // children_of succeeds exactly when the directory can hold names, judged by the same
    // resolution.
    ASSERT_EQ(compat_path_children_of(dir, children), base != "(none)");
    if (base != "(none)") {
      EXPECT_EQ(children.linux_dir, base);
    }
    size_t reached = 0;
    for (const std::string& name : names) {
      // A name counts as reaching only when the whole name is a file directly in base with the
      // name unchanged. So trimmed dots and spaces, "..", devices and length failures all count as
      // not reaching.
      const bool whole = compat_path_resolve((dir + "\\" + name).c_str(), 0, p, error) &&
                         p.kind == compat_path_kind::FILE && p.linux_path == base + name;
      // child_reaches must give the same answer as resolving the whole name.
      EXPECT_EQ(compat_path_child_reaches(children, name), whole) << name.substr(0, 40) << " (" << name.size() << ")";
      reached += whole;
    }
    // Both answers are asked for wherever names can be.
    if (base != "(none)") {
      // Requiring at least one name in and one out keeps a directory where every name answers the
      // same way from passing unnoticed.
      EXPECT_GT(reached, 0u);
      EXPECT_LT(reached, names.size());
    }
  }
  // The directory's Linux form is where its names are.
  compat_path_children children;
  // linux_dir ends in "/", so a child's path is linux_dir plus its name.
  ASSERT_TRUE(compat_path_children_of("D:", children));
  EXPECT_EQ(children.linux_dir, d_ + "/");
  ASSERT_TRUE(compat_path_children_of("\\\\?\\UNC\\host\\share", children));
  EXPECT_EQ(children.linux_dir, unc_ + "/host/share/");
  ASSERT_TRUE(compat_path_children_of("\\\\HOST\\share", children));  // the host's folder, found without case
  EXPECT_EQ(children.linux_dir, unc_ + "/host/share/");
  EXPECT_FALSE(compat_path_children_of("Q:\\dir", children));
  // After a failed children_of, child_reaches on the result reaches nothing.
  EXPECT_FALSE(compat_path_child_reaches(children, "a"));
}

// Each drive keeps its own current directory; switching drives or resolving drive-relative names
// uses the directory of the drive named.
TEST_F(PathModel, KeepsOneCurrentDirectoryPerDrive) {
  DWORD error;
  std::string current;
  compat_path p;
  EXPECT_EQ(compat_path_get_current(), "D:\\dir");

  ASSERT_TRUE(compat_path_set_current("E:", error));  // to E: and its own current directory
  EXPECT_EQ(compat_path_get_current(), "E:\\work");
  // Moving to E: leaves D:'s directory untouched.
  ASSERT_TRUE(compat_path_get_drive_current('d', current, error));
  EXPECT_EQ(current, "D:\\dir");

  struct Case {
    const char* name;
    const char* linux_path;
  } const on_e[] = {
      {"x", "$E/work/x"}, {"\\x", "$E/x"}, {"D:x", "$D/dir/x"}, {"D:\\x", "$D/x"}, {"E:x", "$E/work/x"},
  };
  for (const Case& c : on_e) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(compat_path_resolve(c.name, 0, p, error));
    EXPECT_EQ(p.linux_path, expand(c.linux_path));
  }

  ASSERT_TRUE(compat_path_set_current("D:sub", error));  // relative to D:'s directory, not E:'s
  EXPECT_EQ(compat_path_get_current(), "D:\\dir\\sub");
  ASSERT_TRUE(compat_path_get_drive_current('E', current, error));
  EXPECT_EQ(current, "E:\\work");
  ASSERT_TRUE(compat_path_set_current("..\\..", error));
  EXPECT_EQ(compat_path_get_current(), "D:\\");

  // On a share, rooted names stay on the share; drive-relative ones still use the drive's.
  ASSERT_TRUE(compat_path_set_current("\\\\host\\share\\docs\\", error));
  // The trailing backslash is dropped from the stored current directory.
  EXPECT_EQ(compat_path_get_current(), "\\\\host\\share\\docs");
  // On a share, rooted names go to the share's root and ".." stops there. E:x still uses E:'s
  // \work.
  const Case on_share[] = {
      {"x", "$UNC/host/share/docs/x"}, {"\\x", "$UNC/host/share/x"},
      {"..\\..\\..", "$UNC/host/share"}, {"E:x", "$E/work/x"},
  };
  for (const Case& c : on_share) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(compat_path_resolve(c.name, 0, p, error));
    EXPECT_EQ(p.linux_path, expand(c.linux_path));
  }

  // Unlike resolve, which answers ERROR_PATH_NOT_FOUND for an unmapped drive, asking for a drive's
  // directory gives ERROR_INVALID_DRIVE for an unmapped letter and a non-letter alike.
  EXPECT_FALSE(compat_path_get_drive_current('Q', current, error));
  EXPECT_EQ(error, ERROR_INVALID_DRIVE);
  EXPECT_FALSE(compat_path_get_drive_current('#', current, error));
  EXPECT_EQ(error, ERROR_INVALID_DRIVE);
}

// The cases run in order, each relative to the directory the previous one left. A refused name
// leaves the current directory where it was.
TEST_F(PathModel, SetsTheCurrentDirectoryOnlyToExistingDirectories) {
  // D:\dir\sub\deep exists so that the relative name "deep" is found from D:\dir\sub.
  fs::create_directories(d_ + "/dir/sub/deep");
  struct Case {
    std::string name;
    DWORD error;
    const char* current;  // the current directory afterwards
  } const cases[] = {
      {"D:\\dir\\sub\\", OK, "D:\\dir\\sub"},
      {"deep", OK, "D:\\dir\\sub\\deep"},
      {"D:\\", OK, "D:\\"},
      {"\\\\?\\D:\\dir", OK, "D:\\dir"},
      {"\\\\.\\E:\\work\\..", OK, "E:\\"},
      {"\\\\host\\share", OK, "\\\\host\\share"},
      {"D:\\file.txt", ERROR_DIRECTORY, "\\\\host\\share"},
      {"D:\\file.txt\\", ERROR_DIRECTORY, "\\\\host\\share"},
      {"D:\\missing", ERROR_FILE_NOT_FOUND, "\\\\host\\share"},
      {"D:\\missing\\sub", ERROR_PATH_NOT_FOUND, "\\\\host\\share"},
      {"D:\\file.txt\\sub", ERROR_PATH_NOT_FOUND, "\\\\host\\share"},
      {"\\\\host\\nosuch", ERROR_BAD_NETPATH, "\\\\host\\share"},
      {"Q:\\", ERROR_PATH_NOT_FOUND, "\\\\host\\share"},
      {"\\\\.\\eth0", ERROR_DIRECTORY, "\\\\host\\share"},
      {"D:\\dir\\nul", ERROR_INVALID_NAME, "\\\\host\\share"},
      {"D:\\dir\\*", ERROR_INVALID_NAME, "\\\\host\\share"},
      {"", ERROR_PATH_NOT_FOUND, "\\\\host\\share"},
      {"E:\\work", OK, "E:\\work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD error = 0xDEAD;
    // A 0xDEAD error before each call proves the setter writes ERROR_SUCCESS too.
    EXPECT_EQ(compat_path_set_current(c.name.c_str(), error), c.error == OK);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(compat_path_get_current(), c.current);
  }
  DWORD error;
  // The UTF-16 setter accepts the same names.
  EXPECT_TRUE(compat_path_set_current_w(u"D:\\dir", error));
  EXPECT_EQ(compat_path_get_current(), "D:\\dir");
}

// A current directory must leave room for its trailing backslash: 258 units at most.
TEST_F(PathModel, RefusesACurrentDirectoryPastMaxPath) {
  // "D:\" (3) plus 200, "\" and 54 is 258 units. With the trailing backslash and terminator that
  // is 260. Both directories exist, so the 55-character one is refused for its length alone.
  const std::string a(200, 'a');
  fs::create_directories(d_ + "/" + a + "/" + std::string(54, 'b'));
  fs::create_directories(d_ + "/" + a + "/" + std::string(55, 'b'));
  const std::string longest = "D:\\" + a + "\\" + std::string(54, 'b');  // 258 units
  DWORD error;
  EXPECT_TRUE(compat_path_set_current((longest + "\\").c_str(), error));
  EXPECT_EQ(compat_path_get_current(), longest);
  compat_path p;
  // At 259 units the name still resolves as a file name, yet it is too long to become the current
  // directory.
  ASSERT_TRUE(compat_path_resolve((longest + "b").c_str(), 0, p, error));  // a name, but no current directory
  EXPECT_FALSE(compat_path_set_current((longest + "b").c_str(), error));
  EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
  // The refused call leaves the previous current directory in place.
  EXPECT_EQ(compat_path_get_current(), longest);
}

// F: lies inside D:'s tree, G: at a share, and H: at the same directory as E:, so the
// longest-mapping and tie rules can be checked.
TEST_F(PathModel, MapsLinuxPathsBackToWindowsNames) {
  DWORD error;
  // F: sits inside D:'s tree.
  ASSERT_TRUE(compat_path_map_drive('F', (d_ + "/dir").c_str(), error));
  // G: sits at a share under the UNC root.
  ASSERT_TRUE(compat_path_map_drive('G', (unc_ + "/host/share").c_str(), error));
  // H: shares E:'s directory.
  ASSERT_TRUE(compat_path_map_drive('H', e_.c_str(), error));  // same directory as E:
  struct Case {
    std::string linux_path;
    DWORD error;
    std::string windows;
  } const cases[] = {
      {d_ + "/file.txt", OK, "D:\\file.txt"},
      {d_, OK, "D:\\"},
      {d_ + "/", OK, "D:\\"},
      {d_ + "/dir/sub", OK, "F:\\sub"},  // the longer mapping wins
      {d_ + "/dirx", OK, "D:\\dirx"},     // whole components only
      {d_ + "//dir/./sub/../../x", OK, "D:\\x"},
      {e_ + "/work", OK, "E:\\work"},  // the lower letter wins a tie
      {unc_ + "/host/share/docs", OK, "G:\\docs"},  // a drive wins a tie with the UNC root
      {unc_ + "/host/other/x", OK, "\\\\host\\other\\x"},
      {unc_ + "/host", OK, on_c(unc_) + "\\host"},
      {"/usr/lib", OK, "C:\\usr\\lib"},
      {"/", OK, "C:\\"},
      {"relative/x", ERROR_INVALID_PARAMETER, ""},
      {"", ERROR_INVALID_PARAMETER, ""},
      {d_ + "/a\\b", BAD_NAME, ""},
      {d_ + "/\xFF", BAD_NAME, ""},
      // Names a plain Windows name would read differently come back verbatim.
      {d_ + "/dir./x", OK, "\\\\?\\D:\\dir.\\x"},
      {d_ + "/a /nul.txt", OK, "\\\\?\\D:\\a \\nul.txt"},
      {unc_ + "/host/other/x.", OK, "\\\\?\\UNC\\host\\other\\x."},
      {d_ + "/a:b", BAD_NAME, ""},  // no Windows name holds it
      {d_ + "/a*", BAD_NAME, ""},
  };
  // Checked in table order. The error is preset to 0xDEAD so success must write ERROR_SUCCESS.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linux_path);
    std::string windows;
    error = 0xDEAD;
    EXPECT_EQ(compat_path_to_windows(c.linux_path.c_str(), windows, error), c.error == OK);
    EXPECT_EQ(error, c.error);
    if (c.error == OK) {
      EXPECT_EQ(windows, c.windows);
    }
  }

  std::string windows;
  // With C: unmapped, "/usr/lib" lies under no drive or UNC root and has no Windows name.
  ASSERT_TRUE(compat_path_map_drive('C', nullptr, error));
  EXPECT_FALSE(compat_path_to_windows("/usr/lib", windows, error));
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

// Each name resolves, maps back to exactly the same text, and resolves again to the same Linux
// path. This includes a verbatim name that must come back verbatim.
TEST_F(PathModel, RoundTripsBetweenTheTwoForms) {
  const char* const names[] = {
      "D:\\dir\\sub", "D:\\", "E:\\work\\a b\\c.d", "C:\\usr\\lib", "\\\\host\\share\\docs",
      "\\\\host\\share", "D:\\dir\\\xE6\x97\xA5\xE6\x9C\xAC", "\\\\?\\D:\\dir.\\con",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    compat_path p, again;
    std::string windows;
    DWORD error;
    ASSERT_TRUE(compat_path_resolve(name, 0, p, error));
    ASSERT_TRUE(compat_path_to_windows(p.linux_path.c_str(), windows, error));
    EXPECT_EQ(windows, name);
    ASSERT_TRUE(compat_path_resolve(windows.c_str(), 0, again, error));
    EXPECT_EQ(again.linux_path, p.linux_path);
  }
}

TEST_F(PathModel, MapsAndUnmapsDrives) {
  DWORD error;
  compat_path p;
  std::string root;
  // The Linux root is normalised when mapped: repeated slashes, "." and ".." are removed, giving
  // d_.
  ASSERT_TRUE(compat_path_map_drive('k', (base_ + "//d/./dir/../").c_str(), error));
  ASSERT_TRUE(compat_path_drive_root('K', root));
  EXPECT_EQ(root, d_);
  ASSERT_TRUE(compat_path_resolve("k:\\dir", 0, p, error));
  EXPECT_EQ(p.linux_path, d_ + "/dir");

  // A new mapping puts the drive's current directory back at its root.
  ASSERT_TRUE(compat_path_map_drive('E', d_.c_str(), error));
  ASSERT_TRUE(compat_path_resolve("E:x", 0, p, error));
  EXPECT_EQ(p.linux_path, d_ + "/x");

  // A null root unmaps the drive.
  ASSERT_TRUE(compat_path_map_drive('K', nullptr, error));
  EXPECT_FALSE(compat_path_drive_root('K', root));
  EXPECT_FALSE(compat_path_resolve("K:\\dir", 0, p, error));
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

  // The current drive itself can go away: relative names then have nowhere to go.
  ASSERT_TRUE(compat_path_map_drive('D', nullptr, error));
  EXPECT_FALSE(compat_path_resolve("x", 0, p, error));
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

  // Only letters name drives; a Linux root must be absolute, and so must the UNC root.
  EXPECT_FALSE(compat_path_map_drive('1', "/tmp", error));
  EXPECT_EQ(error, ERROR_INVALID_DRIVE);
  EXPECT_FALSE(compat_path_map_drive('K', "tmp", error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(compat_path_set_unc_root("net", error));
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
  // A null UNC root restores the default "/net".
  ASSERT_TRUE(compat_path_set_unc_root(nullptr, error));
  ASSERT_TRUE(compat_path_resolve("\\\\h\\s", 0, p, error));
  EXPECT_EQ(p.linux_path, "/net/h/s");
}

// Resolution, mapping and the current directory from several threads at once. Each thread
// works on its own drive letter; the shared current directory only moves between two values.
TEST_F(PathModel, StaysConsistentAcrossThreads) {
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads ever write the same element.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Letters M through T, apart from D: and E:, which the threads all use as current
      // directories.
      const char letter = static_cast<char>('M' + t);
      const std::string name = std::string(1, letter) + ":\\x";
      for (int i = 0; i < 500; ++i) {
        DWORD error;
        compat_path p;
        // Odd passes map to d_ and even ones to e_; the resolve must match the mapping this thread
        // just made.
        const std::string& dir = i % 2 ? d_ : e_;
        if (!compat_path_map_drive(letter, dir.c_str(), error)) ++failures[t];
        if (!compat_path_resolve(name.c_str(), 0, p, error) || p.linux_path != dir + "/x") ++failures[t];
        if (!compat_path_set_current(i % 2 ? "D:\\dir" : "E:\\work", error)) ++failures[t];
        const std::string current = compat_path_get_current();
        // Every thread only ever sets these two values, so any other reading is a torn or lost
        // update.
        if (current != "D:\\dir" && current != "E:\\work") ++failures[t];
      }
    });
  }
  // All threads are joined before their counters are read.
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
