// The careful replace of the file layer, as a save (a replacing runtime stream) and as a move
// across file systems meet it: what the new file is at its first byte, what a save keeps of the
// file it replaces, where it writes in place, and what a kill or a failure leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "compat/crt/streams.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/fs_seams.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;
using compat_test::write_file;

const compat_fs_syscalls& kernel() { return compat_fs_kernel_syscalls(); }

// What the table saw: the first write's file, the modes new files were created with, and the
// order of renames, links and syncs.
struct seen_t {
  bool wrote = false;
  struct stat first_write {};
  std::string first_write_note;  // the "user.note" attribute of the file at its first write
  std::vector<unsigned> create_modes;
  std::vector<std::string> events;  // "rename", "link", "sync file", "sync folder"
  int writes = 0;
  int kill_at = 0;  // the write that kills the process, 0 none
} seen;

int watch_open(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) seen.create_modes.push_back(mode);
  return kernel().open(path, flags, mode);
}
ssize_t watch_write(int fd, const void* data, size_t size) {
  if (++seen.writes == seen.kill_at) raise(SIGKILL);
  if (!seen.wrote) {
    seen.wrote = true;
    fstat(fd, &seen.first_write);
    char note[64] = "";
    const ssize_t n = fgetxattr(fd, "user.note", note, sizeof note - 1);
    seen.first_write_note = n > 0 ? std::string(note, static_cast<size_t>(n)) : "";
  }
  return kernel().write(fd, data, size);
}
int watch_fsync(int fd) {
  struct stat st;
  fstat(fd, &st);
  seen.events.push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file");
  return kernel().fsync(fd);
}
int watch_rename(const char* from, const char* to) {
  seen.events.push_back("rename");
  return kernel().rename(from, to);
}
int watch_linkat(int a, const char* from, int b, const char* to, int flags) {
  seen.events.push_back("link");
  return kernel().linkat(a, from, b, to, flags);
}

class CarefulReplace : public compat_test::temp_drive_test {
 protected:
  CarefulReplace() : temp_drive_test("morvik-replace") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    seen = seen_t{};
    watched.open = watch_open;
    watched.write = watch_write;
    watched.fsync = watch_fsync;
    watched.rename = watch_rename;
    watched.linkat = watch_linkat;
  }

  // Saves `text` as T:\<name> through a replacing stream, the watching table in force: the
  // close's answer (0 or EOF), or -2 when the stream could not be opened.
  int save(const char16_t* name, const std::string& text) {
    compat_seam_scope scope(compat_fs_syscalls_seam(), &watched);
    crt::FILE* f = compat_replacing_wfopen(name);
    if (f == nullptr) return -2;
    // In pieces, each flushed, so that a long text takes many writes.
    for (size_t at = 0; at < text.size(); at += 8192) {
      crt::fwrite(text.data() + at, 1, std::min<size_t>(8192, text.size() - at), f);
      crt::fflush(f);
    }
    return crt::fclose(f);
  }
  // Runs `work` in a child that the nth write through the watching table kills: the signal that
  // ended the child, 0 when it ended on its own.
  template <typename Work>
  int signal_at_write(int n, Work work) {
    seen.kill_at = n;
    const pid_t child = fork();
    if (child == 0) {
      work();
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  std::set<std::string> leaves(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  static bool root() { return geteuid() == 0; }

  compat_fs_syscalls watched = kernel();
};

// A raw POSIX access ACL: the owner rw, user 1234 r, the group r, mask r, others nothing.
std::string access_acl() {
  std::string acl;
  const auto put32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    put32(id);
  };
  put32(2);
  entry(0x01, 6, UINT32_MAX);
  entry(0x02, 4, 1234);
  entry(0x04, 4, UINT32_MAX);
  entry(0x10, 4, UINT32_MAX);
  entry(0x20, 0, UINT32_MAX);
  return acl;
}

// A save keeps the file its user's: the new file is created for its owner only and has the
// target's owner, group, mode and attributes before its first byte; the saved file has them all.
TEST_F(CarefulReplace, ASaveKeepsTheOwnerGroupModeAndAttributes) {
  if (!root()) GTEST_SKIP() << "giving a file another owner needs root";
  const std::string t = at("t.txt");
  write_file(t, "old");
  ASSERT_EQ(chown(t.c_str(), 1000, 1000), 0);
  ASSERT_EQ(chmod(t.c_str(), 0640), 0);
  if (setxattr(t.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const std::string acl = access_acl();
  const bool has_acl = setxattr(t.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

  ASSERT_EQ(save(u"T:\\t.txt", "new content"), 0);
  EXPECT_EQ(read_file(t), "new content");
  ASSERT_TRUE(seen.wrote);
  EXPECT_EQ(seen.first_write.st_uid, 1000u);
  EXPECT_EQ(seen.first_write.st_gid, 1000u);
  EXPECT_EQ(seen.first_write.st_mode & 07777, 0640u);
  EXPECT_EQ(seen.first_write_note, "kept");
  EXPECT_EQ(seen.create_modes, (std::vector<unsigned>{0600}));
  struct stat st;
  ASSERT_EQ(stat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 1000u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char note[16] = "";
  EXPECT_EQ(getxattr(t.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  if (has_acl) {
    std::string got(64, '\0');
    const ssize_t n = getxattr(t.c_str(), "system.posix_acl_access", got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, acl);
  }
  EXPECT_EQ(leaves(root_), (std::set<std::string>{"t.txt"}));
}

// The new file is written unnamed, synced, named and closed, renamed over the target, and then
// the folder is synced, so that an answered save lasts.
TEST_F(CarefulReplace, ASaveSyncsTheNewFileThenItsFolderAfterTheRename) {
  write_file(at("t.txt"), "old");
  ASSERT_EQ(save(u"T:\\t.txt", "new"), 0);
  EXPECT_EQ(read_file(at("t.txt")), "new");
  const std::vector<std::string> unnamed = {"sync file", "link", "rename", "sync folder"};
  const std::vector<std::string> named = {"sync file", "rename", "sync folder"};
  EXPECT_TRUE(seen.events == unnamed || seen.events == named) << testing::PrintToString(seen.events);
  // Where the file system makes unnamed files, the new one has no name at its first byte.
  if (seen.events == unnamed) {
    EXPECT_EQ(seen.first_write.st_nlink, 0u);
  }
}

// Through a symbolic link the file it names is replaced, and the link stays a link.
TEST_F(CarefulReplace, ASaveThroughALinkReplacesTheFileItNames) {
  fs::create_directory(at("real"));
  write_file(at("real/t.txt"), "old");
  fs::create_symlink("real/t.txt", at("t.txt"));
  fs::create_symlink(at("t.txt"), at("u.txt"));  // a link to the link, by its whole path
  ASSERT_EQ(save(u"T:\\t.txt", "first"), 0);
  ASSERT_EQ(save(u"T:\\u.txt", "second"), 0);
  EXPECT_TRUE(fs::is_symlink(at("t.txt")));
  EXPECT_TRUE(fs::is_symlink(at("u.txt")));
  EXPECT_EQ(read_file(at("real/t.txt")), "second");
  EXPECT_EQ(leaves(at("real")), (std::set<std::string>{"t.txt"}));
  EXPECT_EQ(leaves(root_), (std::set<std::string>{"real", "t.txt", "u.txt"}));
}

// A file with another hard link is written in place, so that every name sees the new content;
// a write that fails puts the old content back. No copy is left either way.
TEST_F(CarefulReplace, AFileWithOtherLinksIsWrittenInPlaceAndRestoredOnAFailure) {
  write_file(at("t.txt"), "old");
  fs::create_hard_link(at("t.txt"), at("other.txt"));
  const auto links = [&] { return fs::hard_link_count(at("t.txt")); };
  ASSERT_EQ(save(u"T:\\t.txt", "new"), 0);
  EXPECT_EQ(read_file(at("t.txt")), "new");
  EXPECT_EQ(read_file(at("other.txt")), "new");
  EXPECT_EQ(links(), 2u);
  EXPECT_EQ(leaves(root_), (std::set<std::string>{"t.txt", "other.txt"}));

  const std::string big(100000, 'b');
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    int told;
    bool fired;
    {
      // The copy's write and syncs come first, then the new content's writes and sync.
      compat_fs_fault fault({compat_fs_entry::write, compat_fs_entry::fsync}, n, ENOSPC);
      crt::FILE* f = compat_replacing_wfopen(u"T:\\t.txt");
      told = f == nullptr ? -2 : (crt::fwrite(big.data(), 1, big.size(), f), crt::fclose(f));
      fired = fault.fired();
    }
    EXPECT_EQ(leaves(root_), (std::set<std::string>{"t.txt", "other.txt"}));
    EXPECT_EQ(links(), 2u);
    if (!fired) {
      EXPECT_EQ(told, 0);
      EXPECT_TRUE(read_file(at("other.txt")) == big);
      break;
    }
    EXPECT_NE(told, 0);
    EXPECT_EQ(read_file(at("t.txt")), "new");
    EXPECT_EQ(read_file(at("other.txt")), "new");
  }
}

// As a user who may write a file but does not own it, or whose folder takes no new file, a save
// writes the file in place (its owner stays); the old content's copy goes beside it or, where
// the folder refuses, to the temporary folder, and is removed at the end.
TEST_F(CarefulReplace, WhereANewFileCannotTakeThePlaceTheFileIsWrittenInPlace) {
  if (!root()) GTEST_SKIP() << "another user's child needs root";
  struct Case {
    const char* what;
    mode_t folder_mode;
  } const cases[] = {{"a file of another owner", 0777}, {"a folder that takes no new file", 0755}};
  fs::permissions(root_, fs::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = at("d");
    fs::remove_all(folder);
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    write_file(folder + "/t.txt", "old");
    ASSERT_EQ(chmod((folder + "/t.txt").c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
      crt::FILE* f = compat_replacing_wfopen(u"T:\\d\\t.txt");
      if (f == nullptr) _exit(91);
      crt::fwrite("new", 1, 3, f);
      _exit(crt::fclose(f) == 0 ? 0 : 92);
    }
    EXPECT_EQ(compat_test::exit_code_of(child), 0);
    EXPECT_EQ(read_file(folder + "/t.txt"), "new");
    struct stat st;
    ASSERT_EQ(stat((folder + "/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(leaves(folder), (std::set<std::string>{"t.txt"}));
  }
}

// A kill at any write of a save leaves the target whole (old) and no file beside it, where the
// file system makes unnamed files.
TEST_F(CarefulReplace, AKillDuringASaveLeavesNothingHalfMade) {
  const std::string old(50000, 'o');
  const std::string text(200000, 'n');
  write_file(at("t.txt"), old);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(signal_at_write(n, [&] { save(u"T:\\t.txt", text); }), SIGKILL);
    EXPECT_TRUE(read_file(at("t.txt")) == old);
    const int unnamed = open(root_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (unnamed < 0) continue;  // a named new file is left where the file system has no other
    close(unnamed);
    EXPECT_EQ(leaves(root_), (std::set<std::string>{"t.txt"}));
  }
}

// A kill while a file with other links is written in place loses nothing: the file holds its old
// content, or the copy of it that is left beside the file does.
TEST_F(CarefulReplace, AKillDuringASaveInPlaceLeavesTheOldContentWhole) {
  const std::string old(50000, 'o');
  const std::string text(200000, 'n');
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    write_file(at("t.txt"), old);
    fs::create_hard_link(at("t.txt"), at("other.txt"));
    ASSERT_EQ(signal_at_write(n, [&] { save(u"T:\\t.txt", text); }), SIGKILL);
    bool kept = read_file(at("t.txt")) == old;
    for (const std::string& leaf : leaves(root_)) {
      if (leaf == "t.txt" || leaf == "other.txt") continue;
      EXPECT_EQ(leaf.rfind(".t.txt~", 0), 0u) << leaf;
      kept = kept || read_file(at(leaf)) == old;
      fs::remove(at(leaf));
    }
    EXPECT_TRUE(kept);
    fs::remove(at("t.txt"));
    fs::remove(at("other.txt"));
  }
}

// The source of a move that the rename cannot take to its target's file system.
std::string cross_source;
int cross_rename(const char* from, const char* to) {
  if (cross_source == from) {
    errno = EXDEV;
    return -1;
  }
  return kernel().rename(from, to);
}
int cross_renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  if (cross_source == from) {
    errno = EXDEV;
    return -1;
  }
  return kernel().renameat2(a, from, b, to, flags);
}
int refuse_source_unlink(const char* path) {
  if (cross_source == path) {
    errno = EACCES;
    return -1;
  }
  return kernel().unlink(path);
}

// A replacing move across file systems whose source cannot be removed once the target is whole
// succeeds and leaves the source, as a move made of a copy and a delete does on Windows.
TEST_F(CarefulReplace, AMoveAcrossFileSystemsSucceedsWhenOnlyItsSourceStays) {
  cross_source = at("s.txt");
  watched.rename = cross_rename;
  watched.renameat2 = cross_renameat2;
  watched.unlink = refuse_source_unlink;
  for (unsigned flags : {COMPAT_FS_MOVE_COPY | COMPAT_FS_MOVE_REPLACE, COMPAT_FS_MOVE_COPY}) {
    SCOPED_TRACE(flags);
    write_file(cross_source, "moved");
    fs::remove(at("t.txt"));
    if ((flags & COMPAT_FS_MOVE_REPLACE) != 0) write_file(at("t.txt"), "old");
    compat_seam_scope scope(compat_fs_syscalls_seam(), &watched);
    EXPECT_EQ(compat_fs_move(cross_source, at("t.txt"), flags), 0);
    EXPECT_EQ(read_file(at("t.txt")), "moved");
    EXPECT_EQ(read_file(cross_source), "moved");
  }
}

// A move across file systems that may not replace copies under no name of the target's: a kill
// during the copy leaves no file under the target's name, and the move tried again succeeds;
// a file that took the name meanwhile is never replaced.
TEST_F(CarefulReplace, AMoveThatMayNotReplaceTakesTheNameOnlyWhenComplete) {
  cross_source = at("s.txt");
  watched.rename = cross_rename;
  watched.renameat2 = cross_renameat2;
  const std::string data(300000, 'm');
  write_file(cross_source, data);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const auto move = [&] {
      compat_seam_scope scope(compat_fs_syscalls_seam(), &watched);
      compat_fs_move(cross_source, at("t.txt"), COMPAT_FS_MOVE_COPY);
    };
    ASSERT_EQ(signal_at_write(n, move), SIGKILL);
    EXPECT_FALSE(fs::exists(at("t.txt")));
    EXPECT_TRUE(read_file(cross_source) == data);
  }
  seen.kill_at = 0;
  compat_seam_scope scope(compat_fs_syscalls_seam(), &watched);
  write_file(at("taken.txt"), "someone else's");
  EXPECT_EQ(compat_fs_move(cross_source, at("taken.txt"), COMPAT_FS_MOVE_COPY), EEXIST);
  EXPECT_EQ(read_file(at("taken.txt")), "someone else's");
  EXPECT_EQ(compat_fs_move(cross_source, at("t.txt"), COMPAT_FS_MOVE_COPY), 0);
  EXPECT_TRUE(read_file(at("t.txt")) == data);
  EXPECT_FALSE(fs::exists(cross_source));
}

// Across real file systems (the shared-memory one and the drive's), when they differ.
TEST_F(CarefulReplace, AMoveBetweenRealFileSystemsCopiesWhole) {
  struct stat shm, drive;
  if (stat("/dev/shm", &shm) != 0 || stat(root_.c_str(), &drive) != 0 || shm.st_dev == drive.st_dev)
    GTEST_SKIP() << "no second file system";
  char pattern[] = "/dev/shm/morvik-replace-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string source = std::string(pattern) + "/s.txt";
  write_file(source, "across");
  // A moved file stays its owner's (as root, the copy can be given a user's file).
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(source.c_str(), 1000, 1000), 0);
  }
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  write_file(at("t.txt"), "old");
  EXPECT_EQ(compat_fs_move(source, at("t.txt"), COMPAT_FS_MOVE_COPY), EEXIST);
  EXPECT_EQ(compat_fs_move(source, at("t.txt"), COMPAT_FS_MOVE_COPY | COMPAT_FS_MOVE_REPLACE), 0);
  EXPECT_EQ(read_file(at("t.txt")), "across");
  struct stat moved;
  ASSERT_EQ(stat(at("t.txt").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(std::make_pair(moved.st_uid, moved.st_gid), std::make_pair(uid_t{1000}, gid_t{1000}));
  }
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(leaves(root_), (std::set<std::string>{"t.txt"}));
  fs::remove_all(pattern);
}

}  // namespace
