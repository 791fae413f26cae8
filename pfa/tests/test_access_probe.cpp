// The write probe behind the access test on Samba drives and on drives whose folders do not open
// for writing: the file it makes and removes, the files it never touches, processes probing one
// folder at once, the folder times it puts back, and the answers it keeps per folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "compat/fs/fs_seams.h"

#include "pfa/tests/test_access_world.h"

using access_test::Named;

namespace {

class PfaAccessProbe : public access_test::World {
 protected:
  void SetUp() override {
    access_test::World::SetUp();
    if (HasFatalFailure()) return;
    samba_ = add_drive('S', "Samba", DRIVE_REMOTE);
  }

  // Sets the folder's access and modification times to fixed past values.
  void age(const std::string& rel) {
    const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at(rel).c_str(), times, 0), 0);
  }
  std::pair<long, long> times_of(const std::string& rel) {
    struct stat st;
    EXPECT_EQ(stat(at(rel).c_str(), &st), 0);
    return {st.st_atim.tv_sec, st.st_mtim.tv_sec};
  }
  std::string entries(const std::string& rel) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(at(rel))) names += entry.path().filename().string() + " ";
    return names;
  }

  std::string samba_;
};

TEST_F(PfaAccessProbe, SambaFolderIsProbedOnceAndLeftAsItWas) {
  folder("drive-S/d");
  write("drive-S/d/f.txt");
  age("drive-S/d");
  Named p("S:\\d\\f.txt");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_access(p, PFA_ACCESS_WRITE, 0), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  // (The times first: reading the folder may update its access time.)
  EXPECT_EQ(times_of("drive-S/d"), (std::pair<long, long>{1000000000, 1100000000}));
  EXPECT_EQ(entries("drive-S/d"), "f.txt ");
  // The answer is kept: the second test does not touch the disk.
  EXPECT_EQ(pfafs_access(p, PFA_ACCESS_WRITE, 0), 1);
  Named folder_itself("S:\\d\\");
  EXPECT_EQ(pfafs_access(folder_itself, PFA_ACCESS_WRITE, 0), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  // A change of the folder makes its row stale.
  write("drive-S/d/g.txt");
  EXPECT_EQ(pfafs_access(p, PFA_ACCESS_WRITE, 0), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 2);
}

// The name of this process's probe file with the serial `serial`.
std::string probe_name(unsigned serial) {
  return "write_" + std::to_string(getpid()) + "_" + std::to_string(serial) + ".acc";
}

TEST_F(PfaAccessProbe, ExistingProbeFilesAreNeverTouched) {
  folder("drive-S/d");
  // Names of older probes, of another process's, and one that this process left behind.
  const std::set<std::string> names = {"write.acc", "write.acc.937", "write_1_0.acc",
                                       probe_name(pfafs_write_probe_next_serial())};
  for (const std::string& name : names) write("drive-S/d/" + name, "keep " + name);
  age("drive-S/d");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  for (const std::string& name : names) EXPECT_EQ(compat_test::read_file(at("drive-S/d/" + name)), "keep " + name);
  EXPECT_EQ(times_of("drive-S/d"), (std::pair<long, long>{1000000000, 1100000000}));
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(at("drive-S/d"))) left.insert(entry.path().filename());
  EXPECT_EQ(left, names);
}

TEST_F(PfaAccessProbe, EveryProbeNameTakenTellsNothingAndKeepsNothing) {
  folder("drive-S/d");
  const unsigned first = pfafs_write_probe_next_serial();
  for (unsigned serial = first; serial < first + 8; ++serial) write("drive-S/d/" + probe_name(serial), "taken");
  age("drive-S/d");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 0);
  EXPECT_EQ(pfafs_write_probe_count(), before);
  for (unsigned serial = first; serial < first + 8; ++serial)
    EXPECT_EQ(compat_test::read_file(at("drive-S/d/" + probe_name(serial))), "taken");
  // No answer was kept: the next test probes again, under a name that is free.
  age("drive-S/d");
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
}

// Processes that probe one writable folder at the same time never take each other's probe file
// for someone else's.
TEST_F(PfaAccessProbe, ProcessesProbingOneFolderAtOnceAllFindItWritable) {
  constexpr int PROCESSES = 4;
  constexpr int PROBES = 300;
  folder("drive-S/d");
  const auto prober = [](int) {
    int refused = 0;
    for (int probe = 0; probe < PROBES; ++probe) {
      pfafs_write_probe_forget();
      if (pfafs_write_probe("S:\\d\\") != 1) ++refused;
    }
    return refused > 0 ? 1 : 0;
  };
  EXPECT_TRUE(RunProcessesAtOnce(PROCESSES, prober)) << "a prober found the folder not writable";
  EXPECT_EQ(entries("drive-S/d"), "");
}

// A folder whose times this caller may not set (one of someone else's): the probe's answer is
// kept under the time the probe left, so the next test finds it.
TEST_F(PfaAccessProbe, AnswerIsKeptWhenTheFoldersTimesCannotBePutBack) {
  folder("drive-S/d");
  age("drive-S/d");
  compat_fs_syscalls refusing = compat_fs_kernel_syscalls();
  refusing.utimensat = [](int, const char*, const struct timespec*, int) {
    errno = EPERM;
    return -1;
  };
  compat_seam_scope scope(compat_fs_syscalls_seam(), &refusing);
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_NE(times_of("drive-S/d").second, 1100000000);  // moved by the probe, and left so
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  // A change of the folder still makes the answer stale.
  write("drive-S/d/g.txt");
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 2);
}

TEST_F(PfaAccessProbe, FolderThatCannotBeReadIsNotWritable) {
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\missing\\"), 0);
  EXPECT_EQ(pfafs_write_probe("Q:\\"), 0);  // a drive that maps nowhere
  EXPECT_EQ(pfafs_write_probe(nullptr), 0);
  EXPECT_EQ(pfafs_write_probe(std::string(300, 'x').c_str()), 0);
  EXPECT_EQ(pfafs_write_probe_count(), before);
}

TEST_F(PfaAccessProbe, DirectoryTextForms) {
  folder("drive-S/d");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d"), 1);  // no closing separator
  EXPECT_EQ(pfafs_write_probe("S:\\"), 1);   // a drive's root keeps its separator
  change_drive('S');
  EXPECT_EQ(pfafs_write_probe("S:"), 1);  // the drive's current folder
  EXPECT_EQ(pfafs_write_probe_count(), before + 3);
  EXPECT_EQ(entries("drive-S/d"), "");
}

// A drive that is neither a fixed disk nor Samba is asked by opening the folder for writing;
// only when that fails does the probe run.
TEST_F(PfaAccessProbe, OtherRemoteDriveOpensTheFolderFirst) {
  add_drive('R', "NFS", DRIVE_REMOTE);
  write("drive-R/f.txt");
  Named p("R:\\f.txt");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_access(p, PFA_ACCESS_WRITE, 0), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before);
}

}  // namespace
