// The write probe behind the access test on Samba drives and on drives whose folders do not open
// for writing: the file it makes and removes, the files it never touches, the folder times it
// puts back, and the answers it keeps per folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

TEST_F(PfaAccessProbe, ExistingProbeFileIsNeverTouched) {
  folder("drive-S/d");
  write("drive-S/d/write.acc", "keep me");
  age("drive-S/d");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);  // through its version 937
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
  EXPECT_EQ(compat_test::read_file(at("drive-S/d/write.acc")), "keep me");
  EXPECT_EQ(times_of("drive-S/d"), (std::pair<long, long>{1000000000, 1100000000}));
  EXPECT_EQ(entries("drive-S/d"), "write.acc ");
}

TEST_F(PfaAccessProbe, BothProbeNamesTakenTellsNothingAndKeepsNothing) {
  folder("drive-S/d");
  write("drive-S/d/write.acc", "first");
  write("drive-S/d/write.acc.937", "second");
  age("drive-S/d");
  const int before = pfafs_write_probe_count();
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 0);
  EXPECT_EQ(pfafs_write_probe_count(), before);
  EXPECT_EQ(compat_test::read_file(at("drive-S/d/write.acc")), "first");
  EXPECT_EQ(compat_test::read_file(at("drive-S/d/write.acc.937")), "second");
  // No answer was kept: with the name free again (and the folder's times as they were), the
  // probe runs.
  std::filesystem::remove(at("drive-S/d/write.acc.937"));
  age("drive-S/d");
  EXPECT_EQ(pfafs_write_probe("S:\\d\\"), 1);
  EXPECT_EQ(pfafs_write_probe_count(), before + 1);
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
