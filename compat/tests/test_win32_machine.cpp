// The machine's identity and its drives: volume information, drive types and free space
// against this machine's own statvfs and mount table, the logical-drive mask, the computer
// name against gethostname, modules, and the debugger through its seam and under a real tracer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "compat/fs/fs_internal.h"
#include "compat/fs/fs_seams.h"
#include "compat/paths/path_model.h"
#include "compat/win32/debug.h"
#include "compat/win32/module.h"
#include "compat/win32/volumes.h"
#include "compat/base/winerror.h"
#include "compat/win32/win32_seams.h"

namespace {

namespace fs = std::filesystem;

// The file-system type of the mount at exactly `mount_point` (the last one listed wins).
std::string mount_type(const std::string& mount_point) {
  // Each line of mountinfo reads as ID, parent ID, major:minor, root and mount point, then options
  // and optional fields up to a lone "-", then the file-system type. So the type is the word right
  // after "-". A mount point with no entry gives an empty string, and a later entry for the same
  // point overwrites an earlier one.
  std::ifstream in("/proc/self/mountinfo");
  std::string line, type;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, dev, root, mp, word;
    f >> id >> parent >> dev >> root >> mp;
    // This skips the mount options and the variable number of optional fields; only the "-"
    // separator marks where they end.
    while (f >> word && word != "-") {
    }
    if (mp == mount_point) f >> type;
  }
  return type;
}

// This folds the 64-bit file-system ID into 32 bits by XOR of its halves, the same way the serial
// number is expected to be formed. For example, 0x0000000100000002 gives 2 ^ 1 = 3.
DWORD serial_of(const struct statvfs& sv) {
  const uint64_t id = sv.f_fsid;
  return static_cast<DWORD>(id & 0xFFFFFFFFu) ^ static_cast<DWORD>(id >> 32);
}

// Each test starts from a fresh path model with only C: mapped and gets its own directory under
// /tmp. TearDown undoes every seam so that later tests see the real mount table and drive settings
// again.
class Drives : public testing::Test {
 protected:
  std::string temp;

  void SetUp() override {
    compat_path_reset();
    char tmpl[] = "/tmp/morvik-machine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp = tmpl;
  }
  void TearDown() override {
    // Clearing the fake mount table and the per-letter drive settings here means a failed
    // assertion cannot leak them into the next test.
    compat_set_mount_table_seam(nullptr);
    compat_reset_drive_seams();
    compat_path_reset();
    fs::remove_all(temp);
  }
  // Maps a drive letter to a host directory. The directory need not exist, and several tests map
  // missing ones on purpose.
  void map(char letter, const std::string& dir) {
    DWORD error;
    ASSERT_TRUE(compat_path_map_drive(letter, dir.c_str(), error));
  }
};

TEST_F(Drives, VolumeInformationOfCMatchesStatvfsOfRoot) {
  struct statvfs sv;
  ASSERT_EQ(statvfs("/", &sv), 0);
  // The label buffer starts as "x" so that the empty-label check below proves the call actually
  // wrote the buffer.
  char volume[261] = "x", fs_name[261] = {};
  DWORD serial = 0, max_len = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", volume, sizeof volume, &serial, &max_len, &flags, fs_name, sizeof fs_name));
  EXPECT_EQ(serial, serial_of(sv));
  EXPECT_EQ(max_len, sv.f_namemax);
  // The expected name comes from the same translation of the mount type that the code under test
  // uses, so this checks which mount was consulted, not the translation itself.
  EXPECT_EQ(std::string(fs_name), compat_fs_windows_fs_name(mount_type("/")));
  EXPECT_STREQ(volume, "");
  EXPECT_EQ((flags & FILE_READ_ONLY_VOLUME) != 0, (sv.f_flag & ST_RDONLY) != 0);
  EXPECT_TRUE(flags & FILE_CASE_PRESERVED_NAMES);

  char16_t wvolume[261], wfs[261];
  DWORD wserial = 0, wmax = 0, wflags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"c:/", wvolume, 261, &wserial, &wmax, &wflags, wfs, 261));
  EXPECT_EQ(wserial, serial);
  EXPECT_EQ(wmax, max_len);
  EXPECT_EQ(wflags, flags);
  // The comparison narrows each UTF-16 unit to a char, which matches exactly only while the
  // file-system name is ASCII.
  std::string narrow(wfs, wfs + std::char_traits<char16_t>::length(wfs));
  EXPECT_EQ(narrow, fs_name);
  EXPECT_EQ(std::string(wvolume, wvolume + std::char_traits<char16_t>::length(wvolume)), volume);

  // Only what is asked for is written; null is the current directory's root (on C: here).
  DWORD again = 0;
  ASSERT_TRUE(GetVolumeInformationA(nullptr, nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(again, serial);
}

TEST_F(Drives, VolumeInformationOfATmpfsDriveAndRefusedRoots) {
  struct statvfs sv;
  if (mount_type("/dev/shm") != "tmpfs" || statvfs("/dev/shm", &sv) != 0) GTEST_SKIP() << "no tmpfs at /dev/shm";
  // The mapping is made only after the skip check, because it needs tmpfs to be mounted at
  // /dev/shm.
  map('M', "/dev/shm");
  char fs_name[32];
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationA("M:\\", nullptr, 0, &serial, nullptr, nullptr, fs_name, sizeof fs_name));
  // tmpfs has no name of its own here and is reported as "NTFS", as the mount-table test below
  // also expects.
  EXPECT_STREQ(fs_name, "NTFS");
  EXPECT_EQ(serial, serial_of(sv));

  // N: is mapped to a directory that does not exist, so it fails like the unmapped Q:. Both give
  // ERROR_PATH_NOT_FOUND, not a name error.
  map('N', temp + "/missing");
  struct Case {
    const char* root;
    DWORD error;
  } const cases[] = {
      {"M:", ERROR_INVALID_NAME},     {"C:\\etc\\", ERROR_DIR_NOT_ROOT}, {"Q:\\", ERROR_PATH_NOT_FOUND},
      {"N:\\", ERROR_PATH_NOT_FOUND}, {"\\\\.\\NUL", ERROR_DIR_NOT_ROOT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_FALSE(GetVolumeInformationA(c.root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A name that does not fit, terminator included.
  EXPECT_FALSE(GetVolumeInformationA("M:\\", nullptr, 0, nullptr, nullptr, nullptr, fs_name, 4));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_TRUE(GetVolumeInformationA("M:\\", nullptr, 0, nullptr, nullptr, nullptr, fs_name, 5));
}

TEST_F(Drives, DriveTypesOfMappedLetters) {
  const std::string root_type = mount_type("/");
  // C: maps to "/", so its expected type follows the type of the root mount: RAM disk for tmpfs,
  // fixed otherwise.
  const UINT c_type = root_type == "tmpfs" ? DRIVE_RAMDISK : DRIVE_FIXED;
  map('M', "/dev/shm");
  map('N', temp + "/missing");
  map('P', temp);
  // The share directory and a file inside it give the UNC cases below something real to resolve
  // once the UNC root points at temp/unc.
  fs::create_directories(temp + "/unc/host/share");
  fs::create_directories(temp + "/sub");
  std::ofstream(temp + "/unc/host/share/f") << "f";
  DWORD error;
  // After this call, \\host\share resolves to temp/unc/host/share.
  ASSERT_TRUE(compat_path_set_unc_root((temp + "/unc").c_str(), error));
  struct Case {
    const char* root;
    UINT type;
  } const cases[] = {
      {"C:\\", c_type},
      {"c:", c_type},
      {"M:\\", mount_type("/dev/shm") == "tmpfs" ? DRIVE_RAMDISK : DRIVE_FIXED},
      {"P:\\", mount_type("/tmp") == "tmpfs" ? DRIVE_RAMDISK : DRIVE_FIXED},
      {"N:\\", DRIVE_NO_ROOT_DIR},
      {"Q:\\", DRIVE_NO_ROOT_DIR},
      // Any existing name answers the type of the volume holding it.
      {"C:\\no-such-folder\\", DRIVE_NO_ROOT_DIR},
      {"P:\\sub", mount_type("/tmp") == "tmpfs" ? DRIVE_RAMDISK : DRIVE_FIXED},
      {"P:\\sub\\none", DRIVE_NO_ROOT_DIR},
      {"\\\\host\\share\\", DRIVE_REMOTE},
      {"\\\\host\\share\\f", DRIVE_REMOTE},
      {"\\\\host\\nothing\\", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // Both bare letters and paths below a root are accepted. A path that does not exist gives
    // DRIVE_NO_ROOT_DIR, not the type of its drive.
    EXPECT_EQ(GetDriveTypeA(c.root), c.type);
  }
  EXPECT_EQ(GetDriveTypeW(u"M:\\"), GetDriveTypeA("M:\\"));
  // A null root means the current directory's root, which is C: in a fresh path model.
  EXPECT_EQ(GetDriveTypeA(nullptr), c_type);
}

TEST_F(Drives, DriveTypeFollowsTheMountTableType) {
  struct Case {
    const char* dir;
    const char* type;
    UINT expected;
    const char* windows_type;
  } const cases[] = {
      {"nfs", "nfs4", DRIVE_REMOTE, "NFS"},     {"smb", "cifs", DRIVE_REMOTE, "Samba"},
      {"ram", "tmpfs", DRIVE_RAMDISK, "NTFS"},  {"cd", "iso9660", DRIVE_CDROM, "CDFS"},
      {"disk", "xfs", DRIVE_FIXED, "NTFS"},     {"with space", "nfs", DRIVE_REMOTE, "NFS"},
  };
  // The fake table lists canonical paths so its entries match the mapped directories however temp
  // was spelled.
  const std::string real = fs::canonical(temp).string();
  // A root entry of type ext4 gives any path that no other line covers a mount, and so a known
  // type.
  std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  for (const Case& c : cases) {
    fs::create_directory(temp + "/" + c.dir);
    std::string mp = real + "/" + c.dir;
    const size_t blank = mp.find(' ');
    // mountinfo writes a blank in a mount point as \040, so the "with space" case checks that the
    // table is unescaped before matching.
    if (blank != std::string::npos) mp.replace(blank, 1, "\\040");
    table += "2 1 0:40 / " + mp + " rw,relatime - " + c.type + " server:/x rw\n";
  }
  compat_set_mount_table_seam(table.c_str());
  // The cases take the letters D: through I: in turn, one per directory.
  char letter = 'D';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    map(letter, temp + "/" + c.dir);
    const std::string root = std::string(1, letter) + ":\\";
    EXPECT_EQ(GetDriveTypeA(root.c_str()), c.expected);
    char fs_name[32];
    ASSERT_TRUE(GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs_name, sizeof fs_name));
    EXPECT_STREQ(fs_name, c.windows_type);
    ++letter;
  }
  // temp itself has no line of its own, so it falls under the "/" ext4 entry.
  map('Z', temp);  // held by "/" in the fake table
  EXPECT_EQ(GetDriveTypeA("Z:\\"), DRIVE_FIXED);
  compat_set_mount_table_seam("");
  // With an empty table no mount holds the path, and the type becomes DRIVE_UNKNOWN rather than an
  // error.
  EXPECT_EQ(GetDriveTypeA("Z:\\"), DRIVE_UNKNOWN);
}

// stat -f as the reference: fundamental block size, blocks free to this user, total blocks.
TEST_F(Drives, DiskFreeSpaceAgreesWithStatF) {
  // The format prints the fundamental block size (%S), the blocks available to an unprivileged
  // user (%a) and the total blocks (%b) of "/".
  FILE* p = popen("stat -f -c '%S %a %b' /", "r");
  ASSERT_NE(p, nullptr);
  unsigned long long block = 0, avail = 0, blocks = 0;
  ASSERT_EQ(fscanf(p, "%llu %llu %llu", &block, &avail, &blocks), 3);
  pclose(p);
  DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(bps, 512u);
  // For example, 4096-byte blocks with 512-byte sectors give 8 sectors per cluster when the counts
  // already fit.
  const uint64_t cluster = uint64_t{spc} * bps;
  // The smallest cluster (a block, doubled) that keeps both counts within 31 bits.
  EXPECT_EQ(cluster % block, 0u);
  EXPECT_LE(total, 0x7FFFFFFFu);
  EXPECT_LE(free_clusters, 0x7FFFFFFFu);
  // The cluster is doubled only when needed, so half of any larger cluster must have overflowed 31
  // bits.
  if (cluster > block) {
    EXPECT_GT(blocks * block / (cluster / 2), 0x7FFFFFFFu);
  }
  EXPECT_EQ(total, blocks * block / cluster);
  // Other processes write to this file system meanwhile.
  EXPECT_NEAR(static_cast<double>(free_clusters), static_cast<double>(avail * block / cluster),
              static_cast<double>(total) / 20);

  DWORD wspc = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &wspc, nullptr, nullptr, nullptr));
  EXPECT_EQ(wspc, spc);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // "C:" without a separator is not a root here. It gives ERROR_INVALID_NAME, while an unmapped
  // letter gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(GetDiskFreeSpaceA("C:", &spc, &bps, &free_clusters, &total));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// Volumes of every size, through the system-call table: clusters double until both counts fit.
TEST_F(Drives, DiskFreeSpaceDoublesClustersOfLargeVolumes) {
  struct Case {
    unsigned long block;
    uint64_t blocks, avail;
    DWORD spc, free_clusters, total;
  } const cases[] = {
      {4096, 1000, 10, 8, 10, 1000},
      {1024, 1000, 10, 2, 10, 1000},
      {256, 1000, 10, 1, 5, 500},
      {4096, 0x7FFFFFFF, 1, 8, 1, 0x7FFFFFFF},
      {4096, 0x80000000, 1, 16, 0, 0x40000000},
      {4096, uint64_t{1} << 40, uint64_t{1} << 39, 8192, 0x20000000, 0x40000000},
  };
  // The fake statvfs must be a capture-less lambda to fit the syscall table, so it reads the
  // current case through this thread-local pointer.
  static thread_local const Case* current = nullptr;
  // The table starts as a copy of the real syscalls, and only statvfs is replaced.
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  t.statvfs = [](const char*, struct statvfs* out) -> int {
    *out = {};
    out->f_frsize = out->f_bsize = current->block;
    out->f_blocks = current->blocks;
    out->f_bavail = out->f_bfree = current->avail;
    return 0;
  };
  // The scope installs the table for the rest of the test and puts the previous one back when it
  // ends.
  compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
  // Worked numbers: 256-byte blocks still get one 512-byte sector per cluster, so 1000 blocks make
  // 500 clusters and 10 free blocks make 5. With 2^31 blocks of 4096, an 8-sector cluster would
  // count 2^31 clusters, one too many, so clusters double to 16 sectors: 2^30 clusters, and 1 free
  // block rounds down to 0. With 2^40 blocks, clusters grow to 2^22 bytes (8192 sectors), giving
  // 2^30 total and 2^29 free.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    current = &c;
    DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &spc, &bps, &free_clusters, &total));
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(spc, c.spc);
    EXPECT_EQ(free_clusters, c.free_clusters);
    EXPECT_EQ(total, c.total);
  }
}

// Tests set the file-system name and drive type per letter.
TEST_F(Drives, TheDriveSeamSetsNameAndTypePerLetter) {
  map('P', temp);
  fs::create_directories(temp + "/sub");
  // Seam letters ignore case: 'p' is set here and 'P' is cleared below.
  compat_set_drive_seam('p', "FAT32", DRIVE_REMOVABLE);
  char16_t name[32];
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"P:\\", nullptr, 0, nullptr, nullptr, &flags, name, 32));
  EXPECT_EQ(std::u16string(name), u"FAT32");
  // A FAT32 name comes with flags that lack FILE_CASE_SENSITIVE_SEARCH.
  EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
  EXPECT_EQ(GetDriveTypeW(u"P:\\"), DRIVE_REMOVABLE);
  // The seam type covers any existing path on the drive, but volume information still accepts only
  // the root itself.
  EXPECT_EQ(GetDriveTypeW(u"P:\\sub"), DRIVE_REMOVABLE);
  EXPECT_FALSE(GetVolumeInformationW(u"P:\\sub\\", nullptr, 0, nullptr, nullptr, nullptr, name, 32));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);
  // A null name with DRIVE_UNKNOWN clears this letter's setting, so the real mount decides again.
  compat_set_drive_seam('P', nullptr, DRIVE_UNKNOWN);
  ASSERT_TRUE(GetVolumeInformationW(u"P:\\", nullptr, 0, nullptr, nullptr, nullptr, name, 32));
  EXPECT_EQ(std::u16string(name), u"NTFS");
  compat_set_drive_seam('P', "NFS", DRIVE_REMOTE);
  // After this reset, no letter keeps a seam, including the one just set.
  compat_reset_drive_seams();
  EXPECT_NE(GetDriveTypeW(u"P:\\"), DRIVE_REMOTE);
}

TEST_F(Drives, LogicalDrivesAreTheMappedLetters) {
  // Bit n stands for the letter 'A' + n, so bit 2 is C:.
  EXPECT_EQ(GetLogicalDrives(), 1u << 2);  // C: alone in a fresh process
  map('T', temp);
  map('A', temp + "/missing");
  // A: counts although its directory is missing, because the mask follows mappings, not existing
  // directories. T: is bit 19.
  EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 19));
  DWORD error;
  // Mapping a letter to null removes that mapping.
  ASSERT_TRUE(compat_path_map_drive('T', nullptr, error));
  EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2));
}

// ---- computer name

struct HostSeamGuard {
  // The destructor restores the real host name even when an assertion ends the test early.
  ~HostSeamGuard() { compat_set_host_name_seam(nullptr); }
};

TEST(ComputerName, IsTheHostNamesFirstLabelUpperCased) {
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last zero as a terminator, even if the name
  // fills the buffer.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  // The expected name is the part before the first dot, cut to 15 characters, upper-cased, or
  // "LOCALHOST" when it is empty.
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (expected.empty()) expected = "LOCALHOST";

  char name[16] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  // On success the size is the length without the terminator.
  EXPECT_EQ(size, expected.size());

  char16_t wname[16] = {};
  DWORD wsize = 16;
  ASSERT_TRUE(GetComputerNameW(wname, &wsize));
  EXPECT_EQ(wsize, expected.size());
  EXPECT_EQ(std::string(wname, wname + wsize), expected);
}

TEST(ComputerName, SeamCasesAndBufferSizes) {
  HostSeamGuard guard;
  struct Case {
    const char* host;
    const char* name;
  } const cases[] = {
      {"myhost.example.com", "MYHOST"},
      {"averyveryverylonghostname", "AVERYVERYVERYLO"},
      {"Mixed-Case_9", "MIXED-CASE_9"},
      {"", "LOCALHOST"},
      {"exactly15chars0.lan", "EXACTLY15CHARS0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    compat_set_host_name_seam(c.host);
    const DWORD len = static_cast<DWORD>(std::strlen(c.name));
    char buf[32];
    // On failure the size is set to the space needed, len + 1. The next call reuses that value and
    // succeeds.
    DWORD size = len;  // one short: the terminator does not fit
    EXPECT_FALSE(GetComputerNameA(buf, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, len + 1);
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    EXPECT_EQ(size, len);
    EXPECT_STREQ(buf, c.name);
    char16_t wbuf[32];
    // A size of zero fails the same way as a size that is one short, and it reports the length
    // plus one.
    DWORD wsize = 0;
    EXPECT_FALSE(GetComputerNameW(wbuf, &wsize));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(wsize, len + 1);
    ASSERT_TRUE(GetComputerNameW(wbuf, &wsize));
    EXPECT_EQ(std::string(wbuf, wbuf + wsize), c.name);
  }
  // Null buffer and size pointers fail with ERROR_INVALID_PARAMETER rather than reporting a size.
  EXPECT_FALSE(GetComputerNameA(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- modules

INT_PTR answer_42() { return 42; }

TEST(Modules, OwnModuleAndRegisteredModules) {
  HMODULE own = GetModuleHandleA(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), own);
  EXPECT_EQ(GetModuleHandleA(nullptr), own);
  const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
  // The program's own file name matches its module both with ".exe" and with a trailing dot.
  EXPECT_EQ(GetModuleHandleA((exe + ".exe").c_str()), own);
  EXPECT_EQ(GetModuleHandleA((exe + ".").c_str()), own);
  // The program's module exports nothing by name, not even the real API names.
  EXPECT_EQ(GetProcAddress(own, "GetProcAddress"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  for (const char* name : {"nosuch32.dll", "NOSUCH32", "kernel33.dll"}) {
    SCOPED_TRACE(name);
    // The error is cleared first, so ERROR_MOD_NOT_FOUND must come from the failed lookup.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }

  const compat_module_export exports[] = {{"Answer", answer_42}};
  ASSERT_TRUE(compat_module_register("TestMod.dll", exports, 1));
  // Names are compared without case, with ".dll" assumed, so "testmod" counts as a second
  // registration of "TestMod.dll".
  EXPECT_FALSE(compat_module_register("testmod", exports, 1));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HMODULE mod = GetModuleHandleA("TESTMOD");
  ASSERT_NE(mod, nullptr);
  EXPECT_NE(mod, own);
  // Only the final path component is matched, so a full path finds the module.
  EXPECT_EQ(GetModuleHandleA("C:\\Windows\\System32\\testmod.DLL"), mod);
  EXPECT_EQ(GetModuleHandleW(u"testmod.dll"), mod);
  EXPECT_EQ(GetModuleHandleA("testmod."), nullptr);  // "no extension" is another name
  FARPROC p = GetProcAddress(mod, "Answer");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p(), 42);
  EXPECT_EQ(GetProcAddress(mod, "answer"), nullptr);  // exports keep their case
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A pointer value this small asks by ordinal; registered modules export only by name, so it is
  // not found.
  EXPECT_EQ(GetProcAddress(mod, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  ASSERT_TRUE(compat_module_unregister("testmod.dll"));
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);
  // Once the module is unregistered, its old handle is no longer valid, and lookups through it
  // fail with ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetProcAddress(mod, "Answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(compat_module_unregister("testmod.dll"));
  ASSERT_TRUE(compat_module_register("testmod.dll", nullptr, 0));
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), mod);  // the same handle again
  EXPECT_TRUE(compat_module_unregister("testmod.dll"));
  int not_a_module;
  // An address that was never a module handle fails the same way as a stale handle.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "Answer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// ---- debugger

struct DebuggerSeamGuard {
  // The destructor puts the real check back, so a failed assertion cannot leave a faked debugger
  // for later tests.
  ~DebuggerSeamGuard() { compat_set_debugger_seam(compat_debugger_seam::REAL); }
};

// Runs `body` with standard error sent to a temporary file and answers what it wrote.
template <typename Body>
std::string capture_stderr(Body body) {
  char path[] = "/tmp/morvik-stderr-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Flushing first sends any pending error output to the real stream, not into the capture.
  fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  body();
  // Restoring fd 2 before reading back means nothing written later can reach the file.
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path);
  return s.str();
}

bool status_shows_tracer() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  return false;
}

TEST(Debugger, SeamPresentsOrHidesADebugger) {
  DebuggerSeamGuard guard;
  compat_set_debugger_seam(compat_debugger_seam::PRESENT);
  EXPECT_TRUE(IsDebuggerPresent());
  EXPECT_EQ(capture_stderr([] {
              OutputDebugStringA("to the debugger\n");
              OutputDebugStringW(u"wide \u00e9");
              const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
              OutputDebugStringW(lone);
              // A null narrow string adds nothing, so the expected output ends with the characters
              // of the lone-surrogate call.
              OutputDebugStringA(nullptr);
            }),
            "to the debugger\nwide \xc3\xa9" "a\xef\xbf\xbd" "b");
  compat_set_debugger_seam(compat_debugger_seam::ABSENT);
  EXPECT_FALSE(IsDebuggerPresent());
  EXPECT_EQ(capture_stderr([] {
              OutputDebugStringA("nobody listens");
              OutputDebugStringW(u"nobody");
            }),
            "");
  compat_set_debugger_seam(compat_debugger_seam::REAL);
  EXPECT_EQ(IsDebuggerPresent() != FALSE, status_shows_tracer());
}

TEST(Debugger, RealTracerIsSeen) {
  if (status_shows_tracer()) GTEST_SKIP() << "this process is traced already";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    // The longest name the status can show ahead of the tracer: fifteen characters that are
    // each written escaped.
    prctl(PR_SET_NAME, "\n\t\\\n\t\\\n\t\\\n\t\\\n\t\\");
    const BOOL before = IsDebuggerPresent();
    // The child asks to be traced by its parent, and exit code 77 reports that the system refused.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    // Debug output now goes into the pipe, where the parent reads it after the child exits.
    dup2(pipe_fds[1], 2);
    OutputDebugStringA("traced");
    // One message in a scope: the check and the output read the status once between them.
    const unsigned long checks = compat_debugger_system_checks();
    {
      compat_debugger_message one;
      if (IsDebuggerPresent()) OutputDebugStringA(" once");
    }
    const bool once = compat_debugger_system_checks() - checks == 1;
    // The exit codes 3, 1 and 2 name the first failed check, and the parent prints their meaning.
    _exit(before ? 3 : !IsDebuggerPresent() ? 1 : !once ? 2 : 0);
  }
  close(pipe_fds[1]);
  int status = 0;
  // Each stop of the traced child is continued with its own signal, until the child exits instead
  // of stopping.
  for (;;) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) break;
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(WSTOPSIG(status))));
  }
  char buf[32] = {};
  const ssize_t n = read(pipe_fds[0], buf, sizeof buf - 1);
  close(pipe_fds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3: seen before tracing; 1: not seen under the tracer; 2: a scoped message read twice";
  // "traced" comes from the unscoped call and " once" from the scoped one, so both must see the
  // tracer.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "traced once");
}

TEST(Debugger, AMessageScopeLendsItsCheckToTheOutputOnly) {
  // Every case expects no output, so the test is skipped when a tracer is already attached.
  if (status_shows_tracer()) GTEST_SKIP() << "this process is traced already";
  DebuggerSeamGuard guard;
  compat_set_debugger_seam(compat_debugger_seam::REAL);
  struct Case {
    const char* what;
    void (*body)();
    unsigned long reads;
  } cases[] = {
      {"each service asks without a scope", [] {
         (void)IsDebuggerPresent();
         // Without a scope, the check and the output each read the process status once.
         OutputDebugStringA("x");
       }, 2},
      {"the output trusts the scope's check", [] {
         compat_debugger_message one;
         (void)IsDebuggerPresent();
         OutputDebugStringA("x");
         // Both outputs reuse the answer of the scope's check, so the whole scope reads the status
         // only once.
         OutputDebugStringW(u"y");
       }, 1},
      {"the check itself always asks", [] {
         compat_debugger_message one;
         (void)IsDebuggerPresent();
         (void)IsDebuggerPresent();
       }, 2},
      {"a scope without a check asks at the output", [] {
         compat_debugger_message one;
         // The output itself asks here, since the scope has no check to lend.
         OutputDebugStringA("x");
       }, 1},
      {"a closed scope forgets its answer", [] {
         { compat_debugger_message one; (void)IsDebuggerPresent(); }
         // The answer dies with the scope, so the later output asks again.
         OutputDebugStringA("x");
       }, 2},
      {"an inner scope does not lend to the outer", [] {
         compat_debugger_message outer;
         { compat_debugger_message inner; (void)IsDebuggerPresent(); }
         // The outer scope made no check of its own, and it does not take over the inner scope's
         // answer.
         OutputDebugStringA("x");
       }, 2},
  };
  for (const Case& c : cases) {
    const unsigned long before = compat_debugger_system_checks();
    // Without a tracer, the real check finds no debugger, and nothing may reach stderr.
    EXPECT_EQ(capture_stderr(c.body), "") << c.what;  // no debugger here
    EXPECT_EQ(compat_debugger_system_checks() - before, c.reads) << c.what;
  }
  // Another thread's scope lends nothing to this one.
  compat_debugger_message mine;
  (void)IsDebuggerPresent();
  unsigned long before = compat_debugger_system_checks();
  // The other thread has no scope, so its output reads the status exactly once, and this thread's
  // scope does not lend to it.
  std::thread([] { OutputDebugStringA("x"); }).join();
  EXPECT_EQ(compat_debugger_system_checks() - before, 1u);
}

}  // namespace
