// The directory cache under threads: eight threads open, read and close the listing of one
// folder of the standard file system while another process adds and removes its entries, so
// that rows are lent, given back, found stale and dropped between the threads all the time.
// The threads run in a fresh process of their own (the locking switches stay on for good).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/names/pfa_names.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/versions/pfa_versions.h"

namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 500;

// Adds and removes an entry of `folder` for ever, each time dating the folder's last write a
// little further in the past, so that each change is seen as one and the listing counts as old
// enough to be cached in between.
[[noreturn]] void change_entries(const std::string& folder) {
  for (long i = 0;; ++i) {
    const std::string entry = folder + "/e" + std::to_string(i % 7);
    if (i % 2 == 0)
      std::ofstream(entry) << i;
    else
      ::unlink(entry.c_str());
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 100 - i % 50, 0}};
    ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
    ::usleep(200);
  }
}

// One reader: opens the folder, walks its listing, closes it, `rounds` times; the failures it met.
int read_listings(const std::string& dos_folder, int rounds) {
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    pfa* directory = nullptr;
    if (pfa_alloc_zem_file(&directory) != 0 || pfa_set_from_string(directory, nullptr, dos_folder.c_str(), 0) != 0) {
      ++failures;
      pfa_free_zem_file(&directory);
      continue;
    }
    if (pfa_open_dir_subset(directory, nullptr, 0, 0) == 0) {
      int highest[2] = {-1, -1};
      pfa_dir_read_entries("e", directory, &pfa_version_max_cb, highest);
      if (pfa_close(directory) != 0) ++failures;
    } else {
      ++failures;
    }
    pfa_free_zem_file(&directory);
  }
  return failures;
}

TEST(DirCacheThreadsProbe, EightReadersOfOneFolder) {
  const char* dos_folder = std::getenv("MORVIK_DIRCACHE_THREADS");
  if (dos_folder == nullptr) GTEST_SKIP() << "run by DirCacheThreads.EightReadersWhileAnotherProcessChangesTheFolder";
  thr_set_locking(true, GetCurrentThreadId());
  thr_set_multithreaded(true);
  memmgr_state.pool_locking = true;  // the memory manager's pools lock under a switch of their own
  // One round first: what the first open registers (the notification row, the drive's facts)
  // is made before the threads start.
  std::atomic<int> failures{read_listings(dos_folder, 1)};
  std::vector<std::thread> readers;
  for (int i = 0; i < THREADS; ++i) readers.emplace_back([&] { failures += read_listings(dos_folder, ROUNDS); });
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(DirCacheThreads, EightReadersWhileAnotherProcessChangesTheFolder) {
  char tmpl[] = "/tmp/morvik-dircache-threads-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  std::string dos_folder = "C:" + folder + "\\";
  for (char& c : dos_folder)
    if (c == '/') c = '\\';
  const pid_t changer = fork();
  ASSERT_GE(changer, 0);
  if (changer == 0) change_entries(folder);
  const ChildResult r = run_fresh("DirCacheThreadsProbe.EightReadersOfOneFolder",
                                  {{"MORVIK_DIRCACHE_THREADS", dos_folder.c_str()}});
  ::kill(changer, SIGKILL);
  ::waitpid(changer, nullptr, 0);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(passed_one(r)) << r.describe();
}

}  // namespace
