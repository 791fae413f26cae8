// The ways a change reaches the directory cache: a changed path, a directory text, and the
// runtime open of the file layer. Observed through the debug switch, which names every key that
// is dropped; on a temporary drive T: of the standard file system.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkstreams.h"
#include "compat/fs/fs_seams.h"
#include "compat/tests/support.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/dircache/dircache.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/messages/msgout.h"

namespace {

void set_debug(bool on) {
  btk_putenv(on ? "___DIR_CACHE_DEBUG=1" : "___DIR_CACHE_DEBUG=");
  dir_cache_forget_debug();
}

// What `body` makes the cache print.
template <class Body>
std::string nuked(Body body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

std::string line(const std::string& key) { return "dir_cache> nuked " + key + "\n"; }

void close_stream(crt::FILE* file) {
  btk_detach_file(file);
  crt::fclose(file);
}

class DirCacheInvalidate : public compat_test::temp_drive_test {
 protected:
  DirCacheInvalidate() : temp_drive_test("dircache", 'T') {}
  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    pfaloc_reset_registry();
    pfafs_register();
    std::filesystem::create_directory(at("sub"));
    // The current-directory record is kept for the process: built again from the drive's root.
    pfa_init_cur_dir(nullptr);
    char key[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_cache_dir_name(pfa_cur_dir(), key), 0);
    current_ = key;
    set_debug(true);
  }
  void TearDown() override {
    set_debug(false);
    temp_drive_test::TearDown();
  }
  std::string current_;  // the cache key of the current directory
};

}  // namespace

TEST_F(DirCacheInvalidate, AChangedPathDropsItsDirectory) {
  struct Case {
    const char* path;
    std::string key;  // empty: the current directory
  } cases[] = {
      {"T:\\f.txt", "T:\\"},
      {"T:\\sub\\f.txt", "T:\\sub\\"},
      {"T:\\sub", "T:\\"},    // a folder: its parent's listing changed
      {"T:\\sub\\", "T:\\"},  // written as a directory
      {"T:\\gone", "T:\\"},   // no longer there: a file of T:\ as far as anyone can tell
      {"f.txt", ""},
  };
  for (const Case& c : cases) {
    const std::string key = c.key.empty() ? current_ : c.key;
    EXPECT_EQ(nuked([&] { EXPECT_EQ(pfa_dir_cache_note_change(c.path), 0); }), line(key)) << c.path;
  }
  EXPECT_EQ(nuked([] { pfa_dir_cache_note_change(nullptr); }), "");
  // Which listing changed follows from the path's text: the file system is not asked.
  {
    compat_fs_fault asked({compat_fs_entry::stat, compat_fs_entry::lstat, compat_fs_entry::statx,
                           compat_fs_entry::getxattr},
                          0, 0);
    EXPECT_EQ(nuked([] { pfa_dir_cache_note_change("T:\\sub"); }), line("T:\\"));
    EXPECT_EQ(asked.calls(), 0);
  }
  const std::string reports = ReportsOf([] { pfa_dir_cache_note_change("T:\\f.txt"); }, 9998);
  EXPECT_NE(reports.find("pfa_get_obj_type:  Getting the object type"), std::string::npos) << reports;
}

TEST_F(DirCacheInvalidate, ADirectoryTextIsMadeAbsoluteUnlessItIsAlready) {
  struct Case {
    const char* text;
    std::string key;  // appended to the current directory's key when `relative`
    bool relative;
  } cases[] = {
      {nullptr, "", true},          {"", "", true},
      {".\\", "", true},            {"\\\\host\\share\\d\\", "\\\\host\\share\\d\\", false},
      {"T:\\sub\\", "T:\\sub\\", false}, {"T:/sub/", "T:/sub/", false},  // absolute: dropped as written
      {"x\\y", "x\\y\\", true},     {"sub/", "sub\\", true},
  };
  for (const Case& c : cases) {
    const std::string key = c.relative ? current_ + c.key : c.key;
    EXPECT_EQ(nuked([&] { EXPECT_EQ(pfa_dir_cache_invalidate_path(c.text), 0); }), line(key))
        << (c.text != nullptr ? c.text : "null");
  }
}

TEST_F(DirCacheInvalidate, TheRuntimeOpenTellsTheCacheOfEveryOpenThatMayWrite) {
  struct Case {
    const char* name;
    const char* mode;
    bool opens;
    const char* key;  // null: the cache is not told
  } cases[] = {
      {"T:\\sub\\new.txt", "w", true, "T:\\sub\\"},
      {"T:\\sub\\new.txt", "r", true, nullptr},
      {"T:\\sub\\new.txt", "a+", true, "T:\\sub\\"},
      {"T:\\nowhere\\new.txt", "w", false, "T:\\nowhere\\"},  // told even when the open fails
      {"T:\\nowhere\\new.txt", "r", false, nullptr},
  };
  for (const Case& c : cases) {
    crt::FILE* file = nullptr;
    const std::string printed = nuked([&] { file = pfa_rtl_fopen(c.name, c.mode); });
    EXPECT_EQ(printed, c.key != nullptr ? line(c.key) : "") << c.name << " " << c.mode;
    EXPECT_EQ(file != nullptr, c.opens) << c.name << " " << c.mode;
    if (file != nullptr) close_stream(file);
  }
  EXPECT_TRUE(std::filesystem::exists(at("sub/new.txt")));
}

// The console output redirected to "std.out" opens that file through the runtime open on its
// first message; when that first message is the cache's own report, the nested open must not
// report again (each report would open the file once more).
TEST_F(DirCacheInvalidate, TheRedirectedOutputFileOpenedFromTheCachesReportIsNotReported) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    msg_set_redirect(1);
    crt::FILE* file = pfa_rtl_fopen("x.txt", "w");
    _exit(file != nullptr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(compat_test::read_file(at("std.out")), line(current_));
}
