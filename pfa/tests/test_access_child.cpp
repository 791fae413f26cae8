// The access test as a table, answered by a child process that dropped root (CI runs as root,
// and root may read and write nearly everything): files and folders of several owners and modes
// on a fixed NTFS drive, a remote NFS drive and a Samba drive, and drive-relative names whose
// own drive differs from the current one.
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pfa/tests/test_access_world.h"

namespace {

using access_test::Named;

constexpr uid_t NOBODY = 65534;

class PfaAccessChild : public access_test::World {
 protected:
  // A file or folder (a name ending in '/') of the world with its owner and mode.
  void make(const std::string& rel, uid_t owner, mode_t mode) {
    if (!rel.empty() && rel.back() == '/')
      folder(rel.substr(0, rel.size() - 1), mode);
    else
      write(rel, "x", mode);
    ASSERT_EQ(chown(at(rel).c_str(), owner, owner), 0) << rel;
  }
};

// Gives `path` an access list that denies `uid` everything, the mode bits left as they are
// (system.posix_acl_access, as the kernel reads it); false where the file system keeps none.
bool deny_by_access_list(const std::string& path, uid_t uid) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const unsigned mode = st.st_mode;
  struct entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  constexpr uint32_t ANY = 0xFFFFFFFF;
  const entry entries[] = {
      {0x01, static_cast<uint16_t>((mode >> 6) & 7), ANY},  // the owner
      {0x02, 0, uid},                                      // the user denied
      {0x04, static_cast<uint16_t>((mode >> 3) & 7), ANY},  // the owning group
      {0x10, static_cast<uint16_t>((mode >> 3) & 7), ANY},  // the mask
      {0x20, static_cast<uint16_t>(mode & 7), ANY},         // others
  };
  std::string value(4, '\0');
  value[0] = 2;  // version 2, little-endian
  for (const entry& e : entries) value.append(reinterpret_cast<const char*>(&e), sizeof e);
  return setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

struct access_row {
  const char* name;
  char current_drive;
  const char* answers;  // modes 0, 1, 2 and 4, in this order
};

// What a child that became `uid` answers for each row: four characters per row, or "" when it
// could not drop root.
std::string answers_as(uid_t uid, const std::vector<access_row>& rows) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return "";
  pid_t child = fork();
  if (child < 0) return "";
  if (child == 0) {
    close(pipe_fd[0]);
    std::string out;
    if (setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0) {
      for (const access_row& row : rows) {
        DWORD error = 0;
        const char root[] = {row.current_drive, ':', '\\', '\0'};
        compat_path_set_current(root, error);
        pfa_init_cur_dir(nullptr);
        pfa* p = nullptr;
        pfa_alloc_zem_file(&p);
        bool named = pfa_set_name_string(p, row.name) == 0;
        for (int mode : {0, 1, 2, 4}) out += !named ? '?' : pfafs_access(p, mode, 0) ? '1' : '0';
        pfa_free_zem_file(&p);
      }
    }
    ssize_t written = write(pipe_fd[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(pipe_fd[1]);
  std::string answers;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fd[0], buffer, sizeof buffer)) > 0) answers.append(buffer, n);
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answers;
}

TEST_F(PfaAccessChild, TableWithoutRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "the table needs files of other owners, which only root can make";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  make("open/", 0, 0777);
  make("open/mine.txt", NOBODY, 0644);
  make("open/ro.txt", NOBODY, 0444);
  make("open/root.txt", 0, 0600);
  make("open/shared.txt", 0, 0644);
  make("open/run.exe", 0, 0755);
  make("open/ro-dir/", NOBODY, 0555);
  make("shut/", 0, 0755);
  make("shut/any.txt", 0, 0666);
  make("root.txt", 0, 0600);
  add_drive('R', "NFS", DRIVE_REMOTE);
  make("drive-R/root.txt", 0, 0600);
  make("drive-R/shut/", 0, 0755);
  make("drive-R/shut/f.txt", 0, 0666);
  add_drive('S', "Samba", DRIVE_REMOTE);
  make("drive-S/w/", 0, 0777);
  make("drive-S/w/f.txt", 0, 0666);
  make("drive-S/shut/", 0, 0755);
  make("drive-S/shut/f.txt", 0, 0666);
  make("open/d772/", 0, 0772);
  add_drive('M', "NTFS", DRIVE_RAMDISK);
  make("drive-M/root.txt", 0, 0644);
  make("drive-M/mine.txt", NOBODY, 0644);
  make("open/acl.txt", 0, 0666);
  const bool acl = deny_by_access_list(at("open/acl.txt"), NOBODY);
  std::vector<access_row> rows = {
      // A fixed disk: the security check, as Linux would answer for nobody.
      {"T:\\open\\mine.txt", 'T', "1011"},
      {"T:\\open\\ro.txt", 'T', "1001"},  // read-only: not writable without asking further
      {"T:\\open\\root.txt", 'T', "1000"},
      {"T:\\open\\shared.txt", 'T', "1001"},
      {"T:\\open\\run.exe", 'T', "1101"},
      {"T:\\open\\none.txt", 'T', "0000"},
      {"T:\\open\\", 'T', "1011"},
      {"T:\\open\\ro-dir\\", 'T', "1001"},
      {"T:\\open\\d772\\", 'T', "1000"},  // writable bits without search: nothing can be made in it
      {"T:\\shut\\", 'T', "1001"},
      {"T:\\shut\\any.txt", 'T', "1011"},  // the file's own rights decide, not its folder's
      {"pfafs:drives", 'T', "1001"},
      // A remote drive: readable without a check; writable when its folder opens for writing.
      {"R:\\root.txt", 'T', "1011"},
      {"R:\\shut\\f.txt", 'T', "1001"},
      // Drive-relative names are judged by their own drive, whatever the current one.
      {"R:root.txt", 'T', "1011"},
      {"T:root.txt", 'R', "1000"},
      {"T:open\\root.txt", 'R', "1000"},
      // A Samba drive: the write probe.
      {"S:\\w\\f.txt", 'T', "1011"},
      {"S:\\shut\\f.txt", 'T', "1001"},
      // A RAM disk answers as the kernel does, as every local drive: its folder is open to all.
      {"M:\\root.txt", 'T', "1001"},
      {"M:\\mine.txt", 'T', "1011"},
  };
  // An access list that denies nobody what the mode bits give everyone.
  if (acl) rows.push_back({"T:\\open\\acl.txt", 'T', "1000"});
  std::string answers = answers_as(NOBODY, rows);
  if (answers.empty()) GTEST_SKIP() << "the child could not drop root";
  ASSERT_EQ(answers.size(), rows.size() * 4);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(answers.substr(4 * i, 4), rows[i].answers) << rows[i].name << " from " << rows[i].current_drive << ":";
  // The probe left nothing behind, and root still reads what nobody could not.
  EXPECT_FALSE(std::filesystem::exists(at("drive-S/w/write.acc")));
  EXPECT_FALSE(std::filesystem::exists(at("drive-S/shut/write.acc")));
  access_test::Named root_file("T:\\open\\root.txt");
  EXPECT_EQ(pfafs_access(root_file, PFA_ACCESS_READ, 0), 1);
}

// A read-only mount, in a private mount namespace of a child that stays root: root may write
// nearly everything, but not there; a folder and a file of it are not writable, and still
// readable. Exits 77 where no such namespace can be made.
TEST_F(PfaAccessChild, AReadOnlyMountIsNotWritableEvenForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  folder("ro");
  write("ro/f.txt", "x", 0666);
  Named file("T:\\ro\\f.txt");
  Named dir("T:\\ro\\");
  ASSERT_EQ(pfafs_access(file, PFA_ACCESS_WRITE, 0), 1);
  ASSERT_EQ(pfafs_access(dir, PFA_ACCESS_WRITE, 0), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string where = at("ro");
    if (!compat_test::enter_private_mount_namespace() ||
        mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(77);
    int code = 0;
    if (pfafs_access(file, PFA_ACCESS_WRITE, 0) != 0) code |= 1;
    if (pfafs_access(dir, PFA_ACCESS_WRITE, 0) != 0) code |= 2;
    if (pfafs_access(file, PFA_ACCESS_READ, 0) != 1) code |= 4;
    _exit(code);
  }
  const int code = compat_test::exit_code_of(child);
  if (code == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(code, 0);
}

}  // namespace
