// The access test as a table, answered by a child process that dropped root (CI runs as root,
// and root may read and write nearly everything): files and folders of several owners and modes
// on a fixed NTFS drive, a remote NFS drive and a Samba drive, and drive-relative names whose
// own drive differs from the current one.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pfa/tests/test_access_world.h"

namespace {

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
  const std::vector<access_row> rows = {
      // A fixed disk: the security check, as Linux would answer for nobody.
      {"T:\\open\\mine.txt", 'T', "1011"},
      {"T:\\open\\ro.txt", 'T', "1001"},  // read-only: not writable without asking further
      {"T:\\open\\root.txt", 'T', "1000"},
      {"T:\\open\\shared.txt", 'T', "1001"},
      {"T:\\open\\run.exe", 'T', "1101"},
      {"T:\\open\\none.txt", 'T', "0000"},
      {"T:\\open\\", 'T', "1011"},
      {"T:\\open\\ro-dir\\", 'T', "1001"},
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
  };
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

}  // namespace
