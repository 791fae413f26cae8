// Listings, folders, moves and attributes by name: FindFirstFileW against the real folder as
// find(1) prints it, its wildcards against Python's fnmatch where the two rule sets agree,
// CreateDirectoryW and MoveFileExW (a cross-device move in a private mount namespace), the
// hidden mark, and failures injected through the file layer's system-call table.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/fs_seams.h"
#include "compat/tests/support.h"
#include "compat/text/utf16.h"
#include "compat/win32/filenames.h"
#include "compat/win32/files.h"
#include "compat/win32/find.h"
#include "compat/win32/handles.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;
using compat_test::write_file;

std::string run(const std::string& command) { return compat_test::command_output(command); }

std::u16string u16(const std::string& s) {
  std::u16string w;
  EXPECT_TRUE(compat_utf8_to_utf16(s.data(), s.size(), w)) << s;
  return w;
}
std::string u8(const char16_t* w) {
  std::string s;
  compat_utf16_to_utf8(w, std::char_traits<char16_t>::length(w), s);
  return s;
}
uint64_t ticks(const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; }

struct found_entry {
  std::string name;
  DWORD attributes;
  uint64_t size;
  uint64_t write;
};

// Everything a search hands out, in order; the error it ended with.
std::vector<found_entry> list(const std::u16string& pattern, DWORD& end_error) {
  std::vector<found_entry> out;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(pattern.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) {
    end_error = GetLastError();
    return out;
  }
  do {
    out.push_back({u8(d.cFileName), d.dwFileAttributes, uint64_t{d.nFileSizeHigh} << 32 | d.nFileSizeLow,
                   ticks(d.ftLastWriteTime)});
  } while (FindNextFileW(h, &d));
  end_error = GetLastError();
  EXPECT_TRUE(FindClose(h));
  return out;
}

// Everything that can be read from `fd` until its end.
std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// Descriptors the process holds.
std::ptrdiff_t open_descriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

class Listings : public compat_test::temp_drive_test {
 protected:
  Listings() : temp_drive_test("morvik-listings") {}

  // What a Python program (run with "python3 -c") prints for `input`, given as the file
  // sys.argv[1].
  std::string python_over(const std::string& program, const std::string& input) {
    const std::string file = root_ + ".input";
    write_file(file, input);
    const std::string output = run("python3 -c \"" + program + "\" '" + file + "'");
    fs::remove(file);
    return output;
  }

  // The names after "." and ".." are in Python's order on (upper case, name).
  void expect_python_order(const std::vector<found_entry>& got) {
    std::string input;
    for (size_t i = 2; i < got.size(); ++i) input += got[i].name + "\n";
    EXPECT_EQ(python_over("import sys; n=open(sys.argv[1],encoding='utf-8').read().split('\\n')[:-1]; "
                          "print('\\n'.join(sorted(n, key=lambda s: (s.upper(), s))))",
                          input),
              input);
  }
};

TEST_F(Listings, AFolderAsFindPrintsItInTheOrderNtfsKeeps) {
  const std::vector<std::string> names = {"b.txt", "A.txt", "a.txt", "Zeta", "zz.log", ".hidden", "émigré.doc",
                                          "sub", "ÄBC", "big.bin"};
  // A folder below the root, which lists "." and ".." first (a root has neither).
  fs::create_directories(at("l/sub"));
  for (const std::string& n : names)
    if (n != "sub") write_file(at("l/" + n), std::string(n.size() * 37, 'x'));
  // A sparse file past 4 GiB: both halves of the size.
  fs::resize_file(at("l/big.bin"), (uint64_t{5} << 30) + 123);
  // Names Windows cannot hold are never listed.
  write_file(at("l/a:b"), "");
  write_file(at("l/bad\xff"), "");

  DWORD end = 0;
  const std::vector<found_entry> got = list(u"T:\\l\\*", end);
  EXPECT_EQ(end, ERROR_NO_MORE_FILES);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].name, ".");
  EXPECT_EQ(got[1].name, "..");

  // find(1) as the oracle: name, size and modification time in seconds with nanoseconds.
  std::map<std::string, std::pair<uint64_t, std::string>> oracle;
  std::istringstream lines(run("find '" + at("l") + "' -mindepth 1 -maxdepth 1 -printf '%f\\t%s\\t%T@\\n'"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t a = line.find('\t'), b = line.rfind('\t');
    const std::string name = line.substr(0, a);
    if (name == "a:b" || name == "bad\xff") continue;
    oracle[name] = {std::stoull(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
  }
  std::set<std::string> listed;
  for (size_t i = 2; i < got.size(); ++i) {
    const found_entry& e = got[i];
    SCOPED_TRACE(e.name);
    listed.insert(e.name);
    ASSERT_TRUE(oracle.count(e.name));
    const bool dir = e.name == "sub";
    EXPECT_EQ(e.size, dir ? 0 : oracle[e.name].first);
    EXPECT_EQ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, dir);
    EXPECT_EQ((e.attributes & FILE_ATTRIBUTE_HIDDEN) != 0, e.name[0] == '.');
    // "%T@" is seconds.nanoseconds; FILETIME counts 100 ns from 1601.
    const std::string& t = oracle[e.name].second;
    const uint64_t sec = std::stoull(t.substr(0, t.find('.')));
    const uint64_t frac = std::stoull(t.substr(t.find('.') + 1, 7));
    EXPECT_EQ(e.write, (sec + 11644473600ull) * 10000000ull + frac);
  }
  std::set<std::string> expected;
  for (const auto& [name, info] : oracle) expected.insert(name);
  EXPECT_EQ(listed, expected);

  // The order: by upper case, then by the name itself, as Python sorts on that key.
  expect_python_order(got);
}

// Many names that share their beginnings, differ in case or end where others go on: the
// order is still Python's on (upper case, name), whichever part of the names decides it.
TEST_F(Listings, NamesSharingTheirBeginningsComeInOrder) {
  std::mt19937 rng(7);
  const std::vector<std::string> units = {"a", "A", "b", "B", "0", "-", ".", "\xC3\xA9", "\xC3\x89", "\xC3\x84"};
  std::set<std::string> made;
  for (const std::string& beginning : {std::string("shared-beginning"), std::string("sh"), std::string()}) {
    fs::create_directory(at("s"));
    while (made.size() < 300) {
      std::string name = beginning;
      for (size_t i = rng() % 7; i > 0; --i) name += units[rng() % units.size()];
      name += units[rng() % 6];  // no trailing dot, which Windows names cannot keep
      if (made.insert(name).second) write_file(at("s/" + name), "");
    }
    if (!beginning.empty()) write_file(at("s/" + beginning), "");  // a key that others extend
    DWORD end = 0;
    const std::vector<found_entry> got = list(u"T:\\s\\*", end);
    ASSERT_EQ(got.size(), made.size() + 2 + !beginning.empty()) << beginning;
    SCOPED_TRACE(beginning);
    expect_python_order(got);
    fs::remove_all(at("s"));
    made.clear();
  }
}

TEST_F(Listings, ErrorsOfASearch) {
  write_file(at("one.txt"), "1");
  DWORD end = 0;
  struct Case {
    std::u16string pattern;
    DWORD error;
  } const cases[] = {
      {u"T:\\missing\\*", ERROR_PATH_NOT_FOUND},
      {u"T:\\*.none", ERROR_FILE_NOT_FOUND},
      {u"T:\\one.txt\\*", ERROR_PATH_NOT_FOUND},
      {u"T:\\", ERROR_FILE_NOT_FOUND},
      {u"Q:\\*", ERROR_PATH_NOT_FOUND},
      {u"T:\\" + std::u16string(300, u'a') + u"*", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.pattern.c_str()));
    EXPECT_TRUE(list(c.pattern, end).empty());
    EXPECT_EQ(end, c.error);
  }
  // One match, then the end; a closed handle is no handle.
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"T:\\ONE.*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(u8(d.cFileName), "one.txt");
  EXPECT_EQ(d.nFileSizeLow, 1u);
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Listings, AFileRemovedDuringASearchIsPassedOver) {
  for (const char* n : {"a", "b", "c"}) write_file(at(n), n);
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"T:\\?", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(u8(d.cFileName), "a");
  fs::remove(at("b"));
  ASSERT_TRUE(FindNextFileW(h, &d));
  EXPECT_EQ(u8(d.cFileName), "c");
  FindClose(h);
}

// Failures put in through the system-call table while a folder is listed: where the kernel
// has no getxattrat the hidden mark is read by path; a name removed meanwhile is passed over,
// while one that cannot be looked at ends the search with ERROR_ACCESS_DENIED; a folder the
// caller may not open is ERROR_ACCESS_DENIED; a folder whose reading fails lists what was read.
TEST_F(Listings, InjectedFailuresOfASearch) {
  const auto descriptors = open_descriptors();
  for (const char* n : {"a", "b", "c"}) write_file(at(n), n);
  const bool user_attributes = setxattr(at("a").c_str(), "user.hidden", "1", 1, 0) == 0;
  const auto names_of = [](const std::vector<found_entry>& found) {
    std::vector<std::string> names;
    for (const found_entry& e : found) names.push_back(e.name);
    return names;
  };
  DWORD end = 0;
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  t.getxattrat = [](int, const char*, int, const char*, void*, size_t) -> ssize_t {
    errno = ENOSYS;
    return -1;
  };
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    const std::vector<found_entry> got = list(u"T:\\*", end);
    ASSERT_EQ(names_of(got), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(got[0].attributes, FILE_ATTRIBUTE_ARCHIVE | (user_attributes ? FILE_ATTRIBUTE_HIDDEN : 0));
    EXPECT_EQ(got[1].attributes, FILE_ATTRIBUTE_ARCHIVE);
  }
  // With neither way to read it, no mark is seen.
  t.getxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
    errno = ENOTSUP;
    return -1;
  };
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    const std::vector<found_entry> got = list(u"T:\\*", end);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].attributes, FILE_ATTRIBUTE_ARCHIVE);
  }
  static int statx_error;
  static const char* statx_refused;
  t = compat_fs_kernel_syscalls();
  t.statx = [](int dir, const char* path, int flags, unsigned mask, struct statx* out) -> int {
    if (std::string(path) == statx_refused) {
      errno = statx_error;
      return -1;
    }
    return compat_fs_kernel_syscalls().statx(dir, path, flags, mask, out);
  };
  const struct {
    int linux_error;
    const char* refused;
    std::vector<std::string> names;
    DWORD end;
  } refusals[] = {
      {ENOENT, "b", {"a", "c"}, ERROR_NO_MORE_FILES},
      {EACCES, "b", {"a"}, ERROR_ACCESS_DENIED},
      {EPERM, "b", {"a"}, ERROR_ACCESS_DENIED},
      {EACCES, "a", {}, ERROR_ACCESS_DENIED},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.refused) + " " + std::to_string(r.linux_error));
    statx_error = r.linux_error;
    statx_refused = r.refused;
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    EXPECT_EQ(names_of(list(u"T:\\?", end)), r.names);
    EXPECT_EQ(end, r.end);
  }
  for (int refusal : {EACCES, EPERM}) {
    static int open_error;
    open_error = refusal;
    t = compat_fs_kernel_syscalls();
    t.open = [](const char*, int, mode_t) -> int {
      errno = open_error;
      return -1;
    };
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    EXPECT_TRUE(list(u"T:\\*", end).empty());
    EXPECT_EQ(end, ERROR_ACCESS_DENIED) << refusal;
  }
  t = compat_fs_kernel_syscalls();
  t.getdents64 = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    EXPECT_TRUE(list(u"T:\\*", end).empty());
    EXPECT_EQ(end, ERROR_FILE_NOT_FOUND);
  }
  t = compat_fs_kernel_syscalls();
  t.open = [](const char*, int, mode_t) -> int {
    errno = ENOENT;
    return -1;
  };
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    EXPECT_TRUE(list(u"T:\\*", end).empty());
    EXPECT_EQ(end, ERROR_PATH_NOT_FOUND);
  }
  // Each search let its folder go, failed or not.
  EXPECT_EQ(open_descriptors(), descriptors);
}

// The same refusals from the kernel, for a child that dropped root: a folder it may not read,
// and one it may read but not search, which holds names all the same.
TEST_F(Listings, FoldersTheCallerMayNotReadOrSearchAreAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make the folders and drop to another user";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  for (const char* folder : {"noread", "nosearch", "open"}) {
    fs::create_directory(at(folder));
    write_file(at(std::string(folder) + "/x.txt"), "x");
  }
  ASSERT_EQ(chmod(at("noread").c_str(), 0700), 0);
  ASSERT_EQ(chmod(at("nosearch").c_str(), 0744), 0);
  ASSERT_EQ(chmod(at("open").c_str(), 0755), 0);
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fd[0]);
    std::string out;
    if (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
      for (const char16_t* pattern : {u"T:\\noread\\*", u"T:\\nosearch\\*", u"T:\\open\\*"}) {
        DWORD end = 0;
        const std::vector<found_entry> found = list(pattern, end);
        out += std::to_string(found.size()) + ":" + std::to_string(end) + " ";
      }
    }
    const ssize_t written = write(pipe_fd[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(pipe_fd[1]);
  const std::string answers = read_all(pipe_fd[0]);
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (answers.empty()) GTEST_SKIP() << "could not drop root here";
  const std::string denied = std::to_string(ERROR_ACCESS_DENIED), more = std::to_string(ERROR_NO_MORE_FILES);
  EXPECT_EQ(answers, "0:" + denied + " 0:" + denied + " 3:" + more + " ");
}

// A search holds its folder open while names remain, and lets it go at the end of the listing,
// so that one run to its end and never closed holds no descriptor.
TEST_F(Listings, ASearchHoldsItsFolderOnlyWhileNamesRemain) {
  for (const char* n : {"a", "b"}) write_file(at(n), n);
  const auto before = open_descriptors();
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(u"T:\\*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_descriptors(), before + 1);
  ASSERT_TRUE(FindNextFileW(h, &d));
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_FALSE(FindNextFileW(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
}

// Wildcards against fnmatch, on the patterns where FindFirstFile's rules and fnmatch's agree:
// '*' and literals, no '?' (which never takes a dot) and no '.' before a '*' or at the end
// (which may match nothing). Case is ignored by upper-casing both for fnmatch.
TEST_F(Listings, WildcardsAgreeWithFnmatchOnTheirSharedDomain) {
  std::mt19937 rng(23);
  const std::string pattern_units = "aAb.*", name_units = "aBb.";
  std::vector<std::pair<std::string, std::string>> pairs;
  while (pairs.size() < 3000) {
    std::string p, n;
    for (size_t i = rng() % 6 + 1; i > 0; --i) p += pattern_units[rng() % pattern_units.size()];
    for (size_t i = rng() % 7 + 1; i > 0; --i) n += name_units[rng() % name_units.size()];
    bool shared = true;
    for (size_t i = 0; i < p.size(); ++i)
      if (p[i] == '.' && (i + 1 == p.size() || p[i + 1] == '*')) shared = false;
    if (shared) pairs.push_back({p, n});
  }
  std::string input;
  for (const auto& [p, n] : pairs) input += p + " " + n + "\n";
  const std::string answers = python_over(
      "import sys,fnmatch\nfor l in open(sys.argv[1]):\n p,n=l.split()\n "
      "print(int(fnmatch.fnmatchcase(n.upper(),p.upper())),end='')",
      input);
  ASSERT_EQ(answers.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [p, n] = pairs[i];
    EXPECT_EQ(compat_fs_name_matches(u16(p), u16(n)), answers[i] == '1') << p << " " << n;
  }
  // "*.*" matches every name, dots or none.
  for (const char* n : {"a", "a.b", ".a", "a.", "a.b.c", "..."})
    EXPECT_TRUE(compat_fs_name_matches(u"*.*", u16(n))) << n;
}

class Folders : public compat_test::temp_drive_test {
 protected:
  Folders() : temp_drive_test("morvik-folders") {}
};

TEST_F(Folders, CreateDirectoryAnswersExistingAndMissingParent) {
  EXPECT_TRUE(CreateDirectoryW(u"T:\\new", nullptr));
  EXPECT_TRUE(fs::is_directory(at("new")));
  write_file(at("file"), "");
  struct Case {
    const char16_t* name;
    DWORD error;
  } const cases[] = {
      {u"T:\\new", ERROR_ALREADY_EXISTS},
      {u"T:\\file", ERROR_ALREADY_EXISTS},
      {u"T:\\none\\x", ERROR_PATH_NOT_FOUND},
      {u"T:\\file\\x", ERROR_PATH_NOT_FOUND},
      {u"Q:\\x", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    EXPECT_FALSE(CreateDirectoryW(c.name, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(fs::exists(at("none")));
}

TEST_F(Folders, MovesNeverReplaceWithoutTheFlagNorAFolderNorAReadOnlyFile) {
  const auto reset = [&] {
    fs::remove_all(at("w"));
    fs::create_directories(at("w/dir"));
    fs::create_directories(at("w/full/x"));
    write_file(at("w/src"), "src");
    write_file(at("w/dst"), "dst");
    write_file(at("w/ro"), "ro");
    chmod(at("w/ro").c_str(), 0444);
  };
  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD flags;
    DWORD error;  // ERROR_SUCCESS: moved
  } const cases[] = {
      {u"T:\\w\\src", u"T:\\w\\new", 0, ERROR_SUCCESS},
      {u"T:\\w\\src", u"T:\\w\\dst", 0, ERROR_ALREADY_EXISTS},
      {u"T:\\w\\src", u"T:\\w\\dst", MOVEFILE_REPLACE_EXISTING, ERROR_SUCCESS},
      {u"T:\\w\\src", u"T:\\w\\dir", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"T:\\w\\dir", u"T:\\w\\full", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"T:\\w\\dir", u"T:\\w\\full", 0, ERROR_ALREADY_EXISTS},
      {u"T:\\w\\src", u"T:\\w\\ro", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"T:\\w\\ro", u"T:\\w\\moved", 0, ERROR_SUCCESS},  // a read-only file may move
      {u"T:\\w\\dir", u"T:\\w\\dir\\in", 0, ERROR_ACCESS_DENIED},
      {u"T:\\w\\none", u"T:\\w\\x", 0, ERROR_FILE_NOT_FOUND},
      {u"T:\\w\\src", u"T:\\w\\no\\x", 0, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.from) + " -> " + u8(c.to) + " " + std::to_string(c.flags));
    reset();
    const std::string before_from = fs::exists(at("w/src")) ? read_file(at("w/src")) : "";
    EXPECT_EQ(MoveFileExW(c.from, c.to, c.flags), c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error != ERROR_SUCCESS) {
      EXPECT_EQ(read_file(at("w/src")), "src");
      EXPECT_EQ(read_file(at("w/dst")), "dst");
      EXPECT_EQ(read_file(at("w/ro")), "ro");
      EXPECT_TRUE(fs::is_directory(at("w/dir")));
    }
  }
  reset();
  ASSERT_TRUE(MoveFileExW(u"T:\\w\\src", u"T:\\w\\dst", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(read_file(at("w/dst")), "src");
  EXPECT_FALSE(fs::exists(at("w/src")));
}

// A tmpfs mounted in a private mount namespace of a child: the move across it answers
// ERROR_NOT_SAME_DEVICE and leaves both sides alone; with MOVEFILE_COPY_ALLOWED it copies.
TEST_F(Folders, NoMoveAcrossFileSystemsWithoutCopying) {
  fs::create_directory(at("mnt"));
  write_file(at("src"), "across");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!compat_test::enter_private_mount_namespace() || mount("tmpfs", at("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    int code = 0;
    if (MoveFileExW(u"T:\\src", u"T:\\mnt\\dst", 0) || GetLastError() != ERROR_NOT_SAME_DEVICE) code |= 1;
    if (read_file(at("src")) != "across" || fs::exists(at("mnt/dst"))) code |= 2;
    fs::create_directory(at("dir"));
    if (MoveFileExW(u"T:\\dir", u"T:\\mnt\\dir", MOVEFILE_COPY_ALLOWED) || GetLastError() != ERROR_NOT_SAME_DEVICE)
      code |= 4;
    if (!MoveFileExW(u"T:\\src", u"T:\\mnt\\dst", MOVEFILE_COPY_ALLOWED)) code |= 8;
    if (read_file(at("mnt/dst")) != "across" || fs::exists(at("src"))) code |= 16;
    _exit(code);
  }
  const int code = compat_test::exit_code_of(child);
  if (code == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(code, 0);
  // The copy removed the source; the target lives in the child's mount only.
  EXPECT_FALSE(fs::exists(at("src")));
  EXPECT_FALSE(fs::exists(at("mnt/dst")));
}

TEST_F(Folders, HiddenIsADotNameOrTheMark) {
  write_file(at("plain"), "");
  write_file(at(".dot"), "");
  EXPECT_EQ(GetFileAttributesW(u"T:\\plain"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(u"T:\\.dot"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  const bool user_attributes = setxattr(at("plain").c_str(), "user.probe", "1", 1, 0) == 0;
  if (user_attributes) removexattr(at("plain").c_str(), "user.probe");
  const BOOL set = SetFileAttributesW(u"T:\\plain", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  if (!user_attributes) {
    EXPECT_FALSE(set);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GetFileAttributesW(u"T:\\plain"), FILE_ATTRIBUTE_ARCHIVE);  // nothing changed
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  ASSERT_TRUE(set);
  EXPECT_EQ(GetFileAttributesW(u"T:\\plain"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  EXPECT_GE(getxattr(at("plain").c_str(), "user.hidden", nullptr, 0), 0);
  DWORD end;
  const auto listed = list(u"T:\\plain", end);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesW(u"T:\\plain", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"T:\\plain"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_LT(getxattr(at("plain").c_str(), "user.hidden", nullptr, 0), 0);
  // A dot name stays hidden whatever is asked.
  ASSERT_TRUE(SetFileAttributesW(u"T:\\.dot", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"T:\\.dot"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
}

// Failures put in through the system-call table: each answers its Windows error, and nothing
// else changes.
TEST_F(Folders, InjectedFailuresAnswerTheirErrorAndChangeNothing) {
  write_file(at("f"), "data");
  fs::create_directory(at("d"));
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  t.mkdir = [](const char*, mode_t) -> int {
    errno = ENOSPC;
    return -1;
  };
  t.setxattr = [](const char*, const char*, const void*, size_t, int) -> int {
    errno = ENOTSUP;
    return -1;
  };
  t.chmod = [](const char*, mode_t) -> int {
    errno = EPERM;
    return -1;
  };
  t.faccessat = [](int, const char*, int, int) -> int {
    errno = EACCES;
    return -1;
  };
  // Another file system, then a write that stops short and a disk that fills.
  t.renameat2 = [](int, const char*, int, const char*, unsigned) -> int {
    errno = EXDEV;
    return -1;
  };
  t.write = [](int fd, const void* b, size_t n) -> ssize_t {
    if (n > 1) return compat_fs_kernel_syscalls().write(fd, b, n / 2);
    errno = ENOSPC;
    return -1;
  };
  {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
    EXPECT_FALSE(CreateDirectoryW(u"T:\\x", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_FALSE(SetFileAttributesW(u"T:\\f", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetFileAttributesW(u"T:\\f", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileW(u"T:\\d", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExW(u"T:\\f", u"T:\\g", 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_FALSE(MoveFileExW(u"T:\\f", u"T:\\g", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
  EXPECT_FALSE(fs::exists(at("x")));
  EXPECT_FALSE(fs::exists(at("g")));
  EXPECT_EQ(read_file(at("f")), "data");
  EXPECT_EQ(GetFileAttributesW(u"T:\\f"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(fs::status(at("f")).permissions() & fs::perms::owner_write, fs::perms::none);
  // Without the failures, a folder opened for writing is one entries may be made in.
  HANDLE h = CreateFileW(u"T:\\d", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
