// The access methods of the standard file system, called directly on records named in a
// temporary drive: mode bits (against Python's stat constants), the access test's answers that
// need no other identity, times (against stat and date), size, the read-only and hidden
// attributes, owners and their change (against stat and getent), free space (against stat -f),
// the answers for paths that cannot be composed, and the registration of the methods.
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/winerror.h"
#include "compat/win32/filenames.h"
#include "pfa/crypt/pfa_utilities.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/test_access_world.h"

using access_test::Named;
using access_test::output_of;

namespace {

// The tests use access_test::World's helpers write, folder, at and root_, and name files on its
// drive T:.
class PfaAccessMethods : public access_test::World {};

// Each expected value is checked twice: against pfafs_get_mode, and against Python printing the
// same stat expression. The table's hex and the Python column must therefore agree. For example,
// 0x81B6 is 0x8000 for the regular-file bit plus 0x1B6 for 0o666.
TEST_F(PfaAccessMethods, ModeBitsMatchPythonsStatConstants) {
  write("plain.txt");
  write("ro.txt", "x", 0444);
  folder("dir");
  write("a.exe");
  ASSERT_EQ(mkfifo(at("pipe.txt").c_str(), 0666), 0);
  const struct {
    const char* name;
    int bits;
    const char* python;  // the same value from Python's stat module
  } cases[] = {
      {"T:\\plain.txt", 0x81B6, "stat.S_IFREG | 0o666"},
      {"T:\\ro.txt", 0x8124, "stat.S_IFREG | 0o444"},
      {"T:\\dir\\", 0x41B6, "stat.S_IFDIR | 0o666"},
      {"T:\\a.exe", 0x81FF, "stat.S_IFREG | 0o777"},
      {"T:\\pipe.txt", 0x1B6, "0o666"},  // the system attribute: no regular-file bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Named p(c.name);
    int bits = -1;
    EXPECT_EQ(pfafs_get_mode(p, &bits), 0);
    EXPECT_EQ(bits, c.bits);
    // The decimal text Python prints must equal bits written in decimal.
    std::string python = output_of(std::string("python3 -c 'import stat; print(") + c.python + ")'");
    EXPECT_EQ(std::to_string(bits), python);
  }
  Named missing("T:\\missing.txt");
  int bits = 12345;
  // A missing file answers 7 and leaves bits untouched; 12345 is only a marker checked afterwards.
  // A null record answers 11.
  EXPECT_EQ(pfafs_get_mode(missing, &bits), 7);
  EXPECT_EQ(bits, 12345);
  EXPECT_EQ(pfafs_get_mode(nullptr, &bits), 11);
}

// Being executable depends on the type alone, case-insensitively: exe, bat, com and dll. A
// trailing version, as in x.exe.7, still counts. Near misses such as "exe1", "ex" or a file named
// just "exe" do not. Each file is written first, so existence answers 1.
TEST_F(PfaAccessMethods, ExecutableTypesExistAndRun) {
  const struct {
    const char* file;
    int executable;
  } cases[] = {
      {"prog.exe", 1}, {"PROG.EXE", 1}, {"x.Bat", 1}, {"y.com", 1}, {"z.DlL", 1},
      {"x.exe1", 0},   {"x.ex", 0},     {"exe", 0},   {"x.txt", 0}, {"x.exe.7", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    Named p(std::string("T:\\") + c.file);
    EXPECT_EQ(pfafs_access(p, PFA_ACCESS_EXISTS, 0), 1);
    EXPECT_EQ(pfafs_access(p, PFA_ACCESS_EXECUTE, 0), c.executable);
  }
  Named missing("T:\\gone.exe");
  // For a missing file, all four modes answer 0.
  for (int mode : {0, 1, 2, 4}) EXPECT_EQ(pfafs_access(missing, mode, 0), 0) << mode;
}

TEST_F(PfaAccessMethods, DriveListIsReadableAndExistsButNotWritable) {
  Named drives("pfafs:drives");
  const int want[] = {1, 0, 0, 0, 1};  // modes 0 to 4
  // The loop covers mode 3 as well, which answers 0 here.
  for (int mode = 0; mode <= 4; ++mode) EXPECT_EQ(pfafs_access(drives, mode, 0), want[mode]) << mode;
}

TEST_F(PfaAccessMethods, UnknownModeAnswersNoAndReports) {
  write("f.txt");
  Named p("T:\\f.txt");
  int answer = -1;
  // Mode 3 is not among 0, 1, 2 and 4, so the call answers 0 and prints one report, which
  // ReportsOf captures. A null record also answers 0.
  std::string reports = ReportsOf([&] { answer = pfafs_access(p, 3, 0); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(reports, "Win32_pfa_access_work:  bad mode 3 (INFO MESSAGE)\n");
  EXPECT_EQ(pfafs_access(nullptr, 0, 0), 0);
}

// As root, whatever Linux lets root do: the read-only attribute stops writing a file but not a
// folder.
TEST_F(PfaAccessMethods, ReadOnlyFileRefusesWritingAndReadOnlyFolderDoesNot) {
  const uint32_t none = 0;
  compat_identity_seam root = {0, 0, &none, 0};
  // Every check from here on runs under the identity given to the seam, here ids 0.
  compat_set_identity_seam(&root);
  write("ro.txt", "x", 0444);
  folder("ro-dir", 0555);
  write("rw.txt");
  Named file("T:\\ro.txt");
  Named dir("T:\\ro-dir\\");
  Named plain("T:\\rw.txt");
  EXPECT_EQ(pfafs_access(file, PFA_ACCESS_WRITE, 0), 0);
  EXPECT_EQ(pfafs_access(file, PFA_ACCESS_READ, 0), 1);
  EXPECT_EQ(pfafs_access(dir, PFA_ACCESS_WRITE, 0), 1);
  EXPECT_EQ(pfafs_access(plain, PFA_ACCESS_WRITE, 0), 1);
}

// A file system that keeps no owners (FAT) has no security, and the check allows everything.
TEST_F(PfaAccessMethods, SecurityCheckAllowsAllWithoutOwners) {
  folder("fat");
  write("fat/f.txt", "x", 0600);
  write("f.txt", "x", 0600);
  const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:78 / " + at("fat") +
                            " rw - vfat /dev/sdc1 rw\n";
  // The seam takes two mountinfo lines: the root on ext4 and the fat folder on vfat. A file below
  // fat therefore lies on a file system without owners. The seam is cleared at the end so later
  // tests see the real table.
  compat_set_mount_table_seam(table.c_str());
  const uint32_t none = 0;
  compat_identity_seam stranger = {4002, 4002, &none, 0};
  compat_set_identity_seam(&stranger);
  // The stranger, ids 4002, may write the 0600 file on the vfat mount but is refused on the ext4
  // root.
  EXPECT_EQ(win32_access_check("T:\\fat\\f.txt", FILE_GENERIC_WRITE), 1);
  EXPECT_EQ(win32_access_check("T:\\f.txt", FILE_GENERIC_WRITE), 0);
  compat_set_mount_table_seam(nullptr);
}

TEST_F(PfaAccessMethods, SecurityCheckFollowsTheThreadsIdentity) {
  write("mine.txt", "x", 0600);
  const std::string path = "T:\\mine.txt";
  // other is chosen never to equal the running user's uid, whichever of 4002 and 4003 that would
  // be.
  const uint32_t me = geteuid(), other = me == 4002 ? 4003 : 4002;
  const struct {
    uint32_t uid;
    int read;
    int write;
  } cases[] = {{me, 1, 1}, {other, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    const uint32_t none = 0;
    compat_identity_seam who = {c.uid, c.uid, &none, 0};
    compat_set_identity_seam(&who);
    EXPECT_EQ(win32_access_check(path.c_str(), FILE_GENERIC_READ), c.read);
    EXPECT_EQ(win32_access_check(path.c_str(), FILE_GENERIC_WRITE), c.write);
    Named p(path);
    EXPECT_EQ(pfafs_access(p, PFA_ACCESS_READ, 0), c.read);
    EXPECT_EQ(pfafs_access(p, PFA_ACCESS_WRITE, 0), c.write);
    // The thread is itself again after each check, on every path.
    HANDLE token = nullptr;
    // OpenThreadToken failing with ERROR_NO_TOKEN shows that no impersonation token remains on the
    // thread after the checks.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  }
  // A missing file answers 0, and the token check after it shows the thread is left as it was on
  // that path too.
  EXPECT_EQ(win32_access_check("T:\\missing.txt", FILE_GENERIC_READ), 0);
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
}

TEST_F(PfaAccessMethods, FileTimesMatchStatAndDate) {
  write("t.txt");
  // access 981173106 is 2001-02-03 04:05:06 UTC, and modification 1234567890 is 2009-02-13
  // 23:31:30 UTC.
  const struct timespec times[2] = {{981173106, 0}, {1234567890, 0}};  // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, at("t.txt").c_str(), times, 0), 0);
  Named p("T:\\t.txt");
  pfa_date access{}, modification{}, creation{};
  ASSERT_EQ(pfafs_get_file_time(p, &access, &modification, &creation), 0);
  std::string stamps = output_of("stat -c '%X %Y %W %Z' " + at("t.txt"));
  if (stamps.empty()) GTEST_SKIP() << "stat cannot run";
  std::istringstream in(stamps);
  long long a = 0, m = 0, born = 0, changed = 0;
  in >> a >> m >> born >> changed;
  EXPECT_EQ(a, 981173106);
  EXPECT_EQ(m, 1234567890);
  // stat's %W is 0 where the file system keeps no birth time; the change time %Z is then what
  // creation is compared with.
  const long long created = born > 0 ? born : changed;
  const struct {
    long long seconds;
    const pfa_date& got;
  } checks[] = {{a, access}, {m, modification}, {created, creation}};
  for (const auto& c : checks) {
    // date prints second, minute, hour, day, month and year. The record counts months from 0 and
    // years from 1900, so February 2001 is month 1 and year 101.
    std::string fields = output_of("TZ=UTC date -d @" + std::to_string(c.seconds) + " '+%S %M %H %d %m %Y'");
    if (fields.empty()) GTEST_SKIP() << "date cannot run";
    std::istringstream f(fields);
    int s, mi, h, d, mo, y;
    f >> s >> mi >> h >> d >> mo >> y;
    SCOPED_TRACE(fields);
    EXPECT_EQ(c.got.seconds, s);
    EXPECT_EQ(c.got.minutes, mi);
    EXPECT_EQ(c.got.hours, h);
    EXPECT_EQ(c.got.day, d);
    EXPECT_EQ(c.got.month, mo - 1);
    EXPECT_EQ(c.got.year, y - 1900);
    EXPECT_EQ(c.got.unused, 0);
  }
  EXPECT_EQ(access.year, 101);
  EXPECT_EQ(access.month, 1);
  // Null records are left alone; a folder with its separator has times too.
  EXPECT_EQ(pfafs_get_file_time(p, nullptr, &modification, nullptr), 0);
  folder("d");
  Named dir("T:\\d\\");
  EXPECT_EQ(pfafs_get_file_time(dir, &access, nullptr, nullptr), 0);
  Named missing("T:\\missing.txt");
  // A missing file answers 1 here, where get_mode and get_file_size answer 7.
  EXPECT_EQ(pfafs_get_file_time(missing, &access, &modification, &creation), 1);
}

// A file of 2 GiB or more (sparse: no disk is used) has its times as any other file; its size,
// which the method keeps in 31 bits, is refused rather than wrapped.
TEST_F(PfaAccessMethods, LargeFilesHaveTimes) {
  // The lengths are 2147483647, which fits 31 bits and gives status 0 with the size, then
  // 2147483648 and 4294967301, which answer 7 and leave size at -1.
  for (const long long length : {(1LL << 31) - 1, 1LL << 31, (1LL << 32) + 5}) {
    SCOPED_TRACE(length);
    // write empties the file each round before ftruncate sets the new length.
    write("big.bin", "");
    const int fd = ::open(at("big.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
    const struct timespec times[2] = {{981173106, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("big.bin").c_str(), times, 0), 0);
    Named p("T:\\big.bin");
    pfa_date access{}, modification{}, creation{};
    ASSERT_EQ(pfafs_get_file_time(p, &access, &modification, &creation), 0);
    EXPECT_EQ(access.year, 101);  // 2001-02-03 04:05:06 UTC
    EXPECT_EQ(access.seconds, 6);
    EXPECT_EQ(modification.year, 109);  // 2009-02-13 23:31:30 UTC
    EXPECT_EQ(modification.minutes, 31);
    int size = -1;
    EXPECT_EQ(pfafs_get_file_size(p, &size), length < (1LL << 31) ? 0 : 7);
    EXPECT_EQ(size, length < (1LL << 31) ? length : -1);
  }
}

TEST_F(PfaAccessMethods, FileSize) {
  write("s.txt", std::string(1234, 'z'));
  write("empty.txt", "");
  const struct {
    const char* name;
    int status;
    int size;
  } cases[] = {{"T:\\s.txt", 0, 1234}, {"T:\\empty.txt", 0, 0}, {"T:\\none.txt", 7, -1}};
  for (const auto& c : cases) {
    Named p(c.name);
    int size = -1;
    EXPECT_EQ(pfafs_get_file_size(p, &size), c.status) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  // A null record answers 11 even with a null size pointer.
  EXPECT_EQ(pfafs_get_file_size(nullptr, nullptr), 11);
}

TEST_F(PfaAccessMethods, ChmodSetsOrClearsReadOnly) {
  write("c.txt");
  Named p("T:\\c.txt");
  const struct {
    int mode;
    bool writable;  // the owner's write bit left on the Linux file
  } cases[] = {{0x124, false}, {0x1B6, true}, {0x100, false}, {0x80, true}, {0x10, true}, {0x2, true}, {0x4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(pfafs_chmod(p, c.mode), 0);
    struct stat st;
    ASSERT_EQ(stat(at("c.txt").c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.writable);
    int bits = 0;
    ASSERT_EQ(pfafs_get_mode(p, &bits), 0);
    EXPECT_EQ(bits & PFA_MODE_WRITE_ALL, c.writable ? PFA_MODE_WRITE_ALL : 0);
  }
  Named missing("T:\\none.txt");
  // chmod of a missing file answers 1.
  EXPECT_EQ(pfafs_chmod(missing, 0x1B6), 1);
}

TEST_F(PfaAccessMethods, HiddenAttribute) {
  write("h.txt");
  write(".dot");
  Named p("T:\\h.txt");
  int r = pfafs_make_hidden(p);
  // The skip applies only when the method answers 1 with ERROR_NOT_SUPPORTED.
  if (r == 1 && GetLastError() == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no user attributes on this file system";
  EXPECT_EQ(r, 0);
  EXPECT_NE(w32_get_file_attributes("T:\\h.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(pfafs_make_hidden(p), 0);  // already hidden
  Named dot("T:\\.dot");
  // A dot file can be made hidden as well, answering 0.
  EXPECT_EQ(pfafs_make_hidden(dot), 0);
  // Read-only changes every other attribute back.
  EXPECT_EQ(pfafs_chmod(p, 0x1B6), 0);
  EXPECT_EQ(w32_get_file_attributes("T:\\h.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
  Named missing("T:\\none.txt");
  std::string reports = ReportsOf([&] { EXPECT_EQ(pfafs_make_hidden(missing), 1); });
  EXPECT_EQ(reports, "pfa_make_file_hidden:  Could not find attributes, 2 (INFO MESSAGE)\n");
  Named elsewhere("elsewhere-host:/dir/x.txt");  // a name of another machine
  // A name of another machine answers 8, and a null record 11.
  EXPECT_EQ(pfafs_make_hidden(elsewhere), 8);
  EXPECT_EQ(pfafs_make_hidden(nullptr), 11);
}

TEST_F(PfaAccessMethods, OwnersMatchStatAndGetent) {
  write("o.txt");
  // As root, the file is given to ids 65534, so the names checked belong to an account other than
  // root. stat's names are then compared with getent's for those ids.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(at("o.txt").c_str(), 65534, 65534), 0);
  }
  std::string reference = output_of("stat -c '%U %G' " + at("o.txt"));
  if (reference.empty()) GTEST_SKIP() << "stat cannot run";
  if (geteuid() == 0) {
    std::string user = output_of("getent passwd 65534 | cut -d: -f1");
    std::string group = output_of("getent group 65534 | cut -d: -f1");
    if (!user.empty() && !group.empty()) {
      EXPECT_EQ(reference, user + " " + group);
    }
  }
  Named p("T:\\o.txt");
  char owner[PFA_ACCOUNT_NAME_SIZE] = "", group[PFA_ACCOUNT_NAME_SIZE] = "", second[PFA_ACCOUNT_NAME_SIZE] = "";
  ASSERT_EQ(pfafs_get_owners(p, owner, group, second), 0);
  EXPECT_EQ(std::string(owner) + " " + group, reference);
  // The third buffer receives the owner's name again.
  EXPECT_STREQ(second, owner);
  // Any selection of the buffers.
  char only_group[PFA_ACCOUNT_NAME_SIZE] = "";
  // Null buffers are skipped and each given buffer is filled on its own; all three null still
  // answers 0.
  EXPECT_EQ(pfafs_get_owners(p, nullptr, only_group, nullptr), 0);
  EXPECT_STREQ(only_group, group);
  char only_second[PFA_ACCOUNT_NAME_SIZE] = "";
  EXPECT_EQ(pfafs_get_owners(p, nullptr, nullptr, only_second), 0);
  EXPECT_STREQ(only_second, owner);
  EXPECT_EQ(pfafs_get_owners(p, nullptr, nullptr, nullptr), 0);
  Named missing("T:\\none.txt");
  std::string reports = ReportsOf([&] { EXPECT_EQ(pfafs_get_owners(missing, owner, group, nullptr), 1); });
  EXPECT_EQ(reports, "pfa_get_owners:  GetFileSecurity failed: 2 (INFO MESSAGE)\n");
}

TEST_F(PfaAccessMethods, ChownByAccountName) {
  // The test skips unless it runs as root, and also when there is no account 65534.
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  std::string user = output_of("getent passwd 65534 | cut -d: -f1");
  std::string group = output_of("getent group 65534 | cut -d: -f1");
  if (user.empty() || group.empty()) GTEST_SKIP() << "no account 65534";
  write("w.txt");
  Named p("T:\\w.txt");
  // chown takes account names; stat shows the numeric ids they resolve to.
  ASSERT_EQ(pfafs_chown(p, user.data(), group.data()), 0);
  EXPECT_EQ(output_of("stat -c '%u %g' " + at("w.txt")), "65534 65534");
  ASSERT_EQ(pfafs_chown(p, const_cast<char*>("root"), const_cast<char*>("root")), 0);
  EXPECT_EQ(output_of("stat -c '%u %g' " + at("w.txt")), "0 0");
  std::string reports = ReportsOf([&] {
    // An unknown account name and a null group each answer 1 with one report, and the file keeps
    // owners 0 0.
    EXPECT_EQ(pfafs_chown(p, const_cast<char*>("no-such-account-here"), group.data()), 1);
    EXPECT_EQ(pfafs_chown(p, user.data(), nullptr), 1);
  });
  EXPECT_EQ(reports,
            "pfa_chown:  LookupAccountName failed: 1332 (INFO MESSAGE)\n"
            "pfa_chown:  LookupAccountName failed: 87 (INFO MESSAGE)\n");
  EXPECT_EQ(output_of("stat -c '%u %g' " + at("w.txt")), "0 0");
}

TEST_F(PfaAccessMethods, FreeSpaceMatchesStatF) {
  Named p("T:\\anything.txt");
  int clusters = -1, cluster_bytes = -1;
  // Free space comes as whole clusters times cluster bytes.
  ASSERT_EQ(pfafs_get_avail_blocks(p, &clusters, &cluster_bytes), 0);
  ASSERT_GT(cluster_bytes, 0);
  ASSERT_GE(clusters, 0);
  std::string reference = output_of("stat -f -c '%a %S' " + root_);
  if (reference.empty()) GTEST_SKIP() << "stat cannot run";
  std::istringstream in(reference);
  long long blocks = 0, block_size = 0;
  in >> blocks >> block_size;
  // The window is 2% either side, widened by two clusters below for rounding down. For want
  // 1,000,000,000 bytes, got may range from 980,000,000 minus two clusters up to 1,020,000,000.
  const long long want = blocks * block_size;
  const long long got = static_cast<long long>(clusters) * cluster_bytes;
  // Whole clusters, rounded down; other processes may write meanwhile.
  EXPECT_LE(got, want + want / 50);
  EXPECT_GE(got, want - want / 50 - 2LL * cluster_bytes);
  // A name without a drive takes the current directory's.
  Named relative("sub\\x.txt");
  int clusters2 = -1, bytes2 = -1;
  ASSERT_EQ(pfafs_get_avail_blocks(relative, &clusters2, &bytes2), 0);
  EXPECT_EQ(bytes2, cluster_bytes);
  Named nowhere("Q:\\x.txt");  // not mapped
  // Q: answers 1, another machine's name 8, and a null record 11.
  EXPECT_EQ(pfafs_get_avail_blocks(nowhere, &clusters, &cluster_bytes), 1);
  Named elsewhere("elsewhere-host:/dir/x.txt");  // a name of another machine
  EXPECT_EQ(pfafs_get_avail_blocks(elsewhere, &clusters, &cluster_bytes), 8);
  EXPECT_EQ(pfafs_get_avail_blocks(nullptr, &clusters, &cluster_bytes), 11);
}

// A name whose operating-system path does not fit 259 bytes: every method that composes it
// answers 4.
TEST_F(PfaAccessMethods, PathNotComposedAnswersFour) {
  // The record's text is 3 + 248 + 6 = 257 bytes, so parsing succeeds and only the composed
  // operating-system path is too long.
  Named p("T:\\" + std::string(248, 'd') + "\\f.txt");
  p->version = 9999;
  int value = 0;
  char owner[PFA_ACCOUNT_NAME_SIZE];
  pfa_date date{};
  EXPECT_EQ(pfafs_get_mode(p, &value), 4);
  EXPECT_EQ(pfafs_get_file_size(p, &value), 4);
  EXPECT_EQ(pfafs_get_file_time(p, &date, &date, &date), 4);
  EXPECT_EQ(pfafs_get_owners(p, owner, nullptr, nullptr), 4);
  EXPECT_EQ(pfafs_chmod(p, 0x1B6), 4);
  EXPECT_EQ(pfafs_chown(p, owner, owner), 4);
  EXPECT_EQ(pfafs_make_hidden(p), 4);
  // The access method answers yes or no, so here every mode answers 0 rather than 4.
  for (int mode : {0, 1, 2, 4}) EXPECT_EQ(pfafs_access(p, mode, 0), 0);
}

// The methods registered into the production types answer through the registry's dispatch
// and the stream layer's access test, for both types.
TEST_F(PfaAccessMethods, MethodsAnswerThroughTheRegistry) {
  using services_test::extra;
  // Re-registers the production types with these access methods added, replacing any method of the
  // same id. The standard and UNC types get different functions.
  services_test::register_types_with({
      extra(PfaStdFilesystem, PfaAccess, &pfafs_access),
      extra(PfaStdFilesystem, PfaGetMode, &pfafs_get_mode),
      extra(PfaStdFilesystem, PfaGetFileSize, &pfafs_get_file_size),
      extra(PfaStdFilesystem, PfaGetAvailBlocks, &pfafs_get_avail_blocks),
      extra(PfaUNC, PfaAccess, &pfafs_unc_access),
      extra(PfaUNC, PfaGetMode, &pfafs_unc_get_mode),
  });
  write("ro.exe", "abc", 0444);
  for (const char* level : {"net", "net/srv", "net/srv/share"}) folder(level);
  write("net/srv/share/f.txt");
  DWORD error = 0;
  // The UNC root is the net folder, so "//srv/share/f.txt" is net/srv/share/f.txt in the world.
  ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error));
  Named file("T:\\ro.exe");
  Named shared("//srv/share/f.txt");
  const struct {
    pfa* p;
    const char* answers;  // modes 0, 1, 2 and 4
    int bits;
  } cases[] = {{file, "1101", 0x81FF & ~PFA_MODE_WRITE_ALL}, {shared, "1011", 0x81B6}};
  for (const auto& c : cases) {
    std::string answers;
    for (int mode : {0, 1, 2, 4}) answers += pfa_access(c.p, mode) ? '1' : '0';
    EXPECT_EQ(answers, c.answers) << c.p->name;
    int bits = 0;
    // pfaloc_call_FP dispatches through the registry to the function registered for the record's
    // type.
    EXPECT_EQ(pfaloc_call_FP(c.p, PfaGetMode, &bits), 0);
    EXPECT_EQ(bits, c.bits);
  }
  int size = 0, clusters = 0, cluster_bytes = 0;
  EXPECT_EQ(pfaloc_call_FP(file, PfaGetFileSize, &size), 0);
  EXPECT_EQ(size, 3);
  pfa_loc_fn free_space = nullptr;
  // The registry returns an untyped pointer, found by method id, signature and type; it is cast
  // back to the PLM_CALL_FPP type before the call.
  ASSERT_EQ(pfaloc_get_func_low(PfaGetAvailBlocks, PLM_CALL_FPP, PfaStdFilesystem, &free_space), 1);
  EXPECT_EQ(reinterpret_cast<plm_function_t<PLM_CALL_FPP>>(free_space)(file, &clusters, &cluster_bytes), 0);
}

// The registry is built by hand: the standard type registers its access methods, then UNC inherits
// them and registers its own on top. The table expects free space and hidden to be the same
// function for both types.
TEST_F(PfaAccessMethods, MethodsRegisterForBothTypes) {
  pfaloc_reset_registry();
  pfa_loc_register_setup(PfaStdFilesystem, 1);
  pfafs_access_register(PfaStdFilesystem);
  pfa_loc_register_setup(0, 0);
  pfa_loc_register_setup(PfaUNC, 1);
  pfa_loc_type_inherit_methods(PfaUNC, PfaStdFilesystem);
  pfafs_access_register(PfaUNC);
  pfa_loc_register_setup(0, 0);
  const struct {
    int method;
    pfa_loc_fn standard;
    pfa_loc_fn unc;
  } rows[] = {
      {PfaAccess, reinterpret_cast<pfa_loc_fn>(&pfafs_access), reinterpret_cast<pfa_loc_fn>(&pfafs_unc_access)},
      {PfaGetFileTime, reinterpret_cast<pfa_loc_fn>(&pfafs_get_file_time),
       reinterpret_cast<pfa_loc_fn>(&pfafs_unc_get_file_time)},
      {PfaGetMode, reinterpret_cast<pfa_loc_fn>(&pfafs_get_mode), reinterpret_cast<pfa_loc_fn>(&pfafs_unc_get_mode)},
      {PfaGetFileSize, reinterpret_cast<pfa_loc_fn>(&pfafs_get_file_size),
       reinterpret_cast<pfa_loc_fn>(&pfafs_unc_get_file_size)},
      {PfaGetOwners, reinterpret_cast<pfa_loc_fn>(&pfafs_get_owners),
       reinterpret_cast<pfa_loc_fn>(&pfafs_unc_get_owners)},
      {PfaChmod, reinterpret_cast<pfa_loc_fn>(&pfafs_chmod), reinterpret_cast<pfa_loc_fn>(&pfafs_unc_chmod)},
      {PfaChown, reinterpret_cast<pfa_loc_fn>(&pfafs_chown), reinterpret_cast<pfa_loc_fn>(&pfafs_unc_chown)},
      {PfaGetAvailBlocks, reinterpret_cast<pfa_loc_fn>(&pfafs_get_avail_blocks),
       reinterpret_cast<pfa_loc_fn>(&pfafs_get_avail_blocks)},
      {PfaMakeHidden, reinterpret_cast<pfa_loc_fn>(&pfafs_make_hidden),
       reinterpret_cast<pfa_loc_fn>(&pfafs_make_hidden)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(pfa_loc_method_descs[row.method].name);
    pfa_loc_fn got = nullptr;
    ASSERT_EQ(pfaloc_get_func_low(row.method, pfa_loc_method_descs[row.method].signature, PfaStdFilesystem, &got), 1);
    EXPECT_EQ(got, row.standard);
    ASSERT_EQ(pfaloc_get_func_low(row.method, pfa_loc_method_descs[row.method].signature, PfaUNC, &got), 1);
    EXPECT_EQ(got, row.unc);
  }
  // Puts the production registry back, so later tests do not see this hand-built one.
  pfaloc_reset_registry();
  pfafs_register();
}

}  // namespace

namespace {

// Shares: the network is a folder of the world (servers, then their shares), and every method
// composes the whole name, host and share included.
class PfaAccessShares : public access_test::World {
 protected:
  // Nothing is built if the base SetUp failed fatally. Otherwise "//srv/share/x" names
  // net/srv/share/x.
  void SetUp() override {
    access_test::World::SetUp();
    if (HasFatalFailure()) return;
    folder("net");
    folder("net/srv");
    folder("net/srv/share");
    DWORD error = 0;
    ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error)) << error;
  }
};

TEST_F(PfaAccessShares, AccessOfFilesHostsAndTheNetwork) {
  write("net/srv/share/f.txt");
  write("net/srv/share/run.exe");
  // A host and share whose names carry non-ASCII letters, to show such hosts are found too.
  folder("net/s\u00e9rv\u00e9r");
  folder("net/s\u00e9rv\u00e9r/partage");
  const struct {
    const char* name;
    const char* answers;  // modes 0, 1, 2 and 4
  } cases[] = {
      {"//srv/share/f.txt", "1011"},
      {"\\\\srv\\share\\run.exe", "1111"},
      {"//srv/share/f.txt|private", "1011"},  // the private part names no file of the system
      {"//srv/share/none.txt", "0000"},
      {"//srv/share/", "1011"},
      {"//srv", "1001"},  // a bare host: known to the network, never written
      {"//s\u00e9rv\u00e9r", "1001"},
      {"//nobody-here", "0000"},
      {"//", "1001"},  // the network itself
  };
  for (const auto& c : cases) {
    Named p(c.name);
    ASSERT_EQ(p->loc_type, PfaUNC) << c.name;
    std::string answers;
    // An unknown host and a missing file answer 0 for all four modes, while any existing host,
    // share or file answers at least the first.
    for (int mode : {0, 1, 2, 4}) answers += pfafs_unc_access(p, mode, 0) ? '1' : '0';
    EXPECT_EQ(answers, c.answers) << c.name;
  }
  DWORD error = 0;
  // With the UNC root moved to a folder that was never made, even "//" does not exist. A null
  // record answers 0.
  ASSERT_TRUE(compat_path_set_unc_root(at("no-network").c_str(), error));
  Named network("//");
  EXPECT_EQ(pfafs_unc_access(network, PFA_ACCESS_EXISTS, 0), 0);
  EXPECT_EQ(pfafs_unc_access(nullptr, PFA_ACCESS_EXISTS, 0), 0);
}

TEST_F(PfaAccessShares, FactsOfAFileOnAShare) {
  write("net/srv/share/f.txt", std::string(77, 'q'));
  Named p("//srv/share/f.txt");
  int bits = 0, size = 0;
  EXPECT_EQ(pfafs_unc_get_mode(p, &bits), 0);
  EXPECT_EQ(bits, 0x81B6);
  EXPECT_EQ(pfafs_unc_get_file_size(p, &size), 0);
  EXPECT_EQ(size, 77);
  pfa_date written{};
  EXPECT_EQ(pfafs_unc_get_file_time(p, nullptr, &written, nullptr), 0);
  EXPECT_GE(written.year, 100);
  char owner[PFA_ACCOUNT_NAME_SIZE] = "";
  EXPECT_EQ(pfafs_unc_get_owners(p, owner, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(owner), output_of("stat -c '%U' " + at("net/srv/share/f.txt")));
  // chmod 0x124 makes the file read-only, shown as 0x8124 with writing refused, and 0x1B6 gives
  // writing back.
  EXPECT_EQ(pfafs_unc_chmod(p, 0x124), 0);
  EXPECT_EQ(pfafs_unc_get_mode(p, &bits), 0);
  EXPECT_EQ(bits, 0x8124);
  EXPECT_EQ(pfafs_unc_access(p, PFA_ACCESS_WRITE, 0), 0);
  EXPECT_EQ(pfafs_unc_chmod(p, 0x1B6), 0);
  if (geteuid() == 0) {
    // Giving the file to root is tried only when running as root.
    EXPECT_EQ(pfafs_unc_chown(p, const_cast<char*>("root"), const_cast<char*>("root")), 0);
  }
  Named missing("//srv/share/none.txt");
  // A missing file on a share answers 7, as on the drive.
  EXPECT_EQ(pfafs_unc_get_mode(missing, &bits), 7);
  EXPECT_EQ(pfafs_unc_get_file_size(missing, &size), 7);
}

// Free space and the hidden attribute are one method for both types: on a share they use the
// share's root and the whole name.
TEST_F(PfaAccessShares, FreeSpaceAndHiddenUseTheShare) {
  write("net/srv/share/h.txt");
  Named p("//srv/share/h.txt");
  int clusters = -1, cluster_bytes = -1;
  ASSERT_EQ(pfafs_get_avail_blocks(p, &clusters, &cluster_bytes), 0);
  // The same 2% window as on the drive, measured on the share's folder. The check is left out when
  // stat prints nothing.
  std::string reference = output_of("stat -f -c '%a %S' " + at("net/srv/share"));
  if (!reference.empty()) {
    std::istringstream in(reference);
    long long blocks = 0, block_size = 0;
    in >> blocks >> block_size;
    const long long want = blocks * block_size, got = static_cast<long long>(clusters) * cluster_bytes;
    EXPECT_LE(got, want + want / 50);
    EXPECT_GE(got, want - want / 50 - 2LL * cluster_bytes);
  }
  Named host("//srv");
  // A bare host has no share root for free space and answers 1.
  EXPECT_EQ(pfafs_get_avail_blocks(host, &clusters, &cluster_bytes), 1);
  int r = pfafs_make_hidden(p);
  if (r == 1 && GetLastError() == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no user attributes on this file system";
  EXPECT_EQ(r, 0);
  EXPECT_NE(w32_get_file_attributes("\\\\srv\\share\\h.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(PfaAccessShares, ProbeOnAShare) {
  folder("net/srv/share/d");
  // pfafs_write_probe counts its calls. One probe of a share folder raises the count by one and
  // leaves no write.acc in the folder.
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("\\\\srv\\share\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  EXPECT_FALSE(std::filesystem::exists(at("net/srv/share/d/write.acc")));
}

}  // namespace
