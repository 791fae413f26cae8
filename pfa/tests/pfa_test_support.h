// Helpers of the file layer's tests: the record invariant check, the capture of the reports
// that the diagnostics print, and processes that race each other.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pfa/handle/pfa_internal.h"
#include "platform/diag/diag_seams.h"

// The components tile the text in order, the NUL stands at the end of the last one and the
// text fits 259 bytes.
inline ::testing::AssertionResult RecordTiles(const pfa* p) {
  if (p->components[0].start != 0) return ::testing::AssertionFailure() << "component 0 starts at " << p->components[0].start;
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
    if (p->components[i].start > p->components[i].end)
      return ::testing::AssertionFailure() << "component " << i << " ends before it starts";
    if (i > 0 && p->components[i].start != p->components[i - 1].end)
      return ::testing::AssertionFailure() << "component " << i << " does not follow " << i - 1;
  }
  const size_t length = strnlen(p->name, PFA_NAME_SIZE);
  if (length > PFA_NAME_SIZE - 1) return ::testing::AssertionFailure() << "name not terminated";
  if (static_cast<int>(length) != p->components[PFA_PRIVATE].end)
    return ::testing::AssertionFailure() << "text length " << length << ", last component ends at "
                                         << p->components[PFA_PRIVATE].end;
  return ::testing::AssertionSuccess();
}

// Runs `body` with the reports open (continuing after a serious error) and returns what they
// printed: one "who:  message" line per report, without the "continuing" lines.
template <class Body>
std::string ReportsOf(Body body, int debug_id = 1) {
  diag_globals.report_gate = 1;
  diag_globals.debug_id = debug_id;
  diag_globals.crash_mode = 0;
  diag_globals.ask_mode = 0;
  ::testing::internal::CaptureStdout();
  body();
  std::string out = ::testing::internal::GetCapturedStdout();
  diag_seam_reset();
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind("dbg_err_crash() -- continuing", 0) != 0) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// A record allocated for one test and released after it.
struct ScopedPfa {
  pfa* p = nullptr;
  ScopedPfa() { EXPECT_EQ(pfa_alloc_zem_file(&p), 0); }
  ~ScopedPfa() {
    if (p != nullptr && pfa_is_valid(p)) {
      p->flags &= ~(PFA_F_OPEN | PFA_F_BORROWED);
      p->stream = nullptr;
      pfa_free_zem_file(&p);
    }
  }
  ScopedPfa(const ScopedPfa&) = delete;
  ScopedPfa& operator=(const ScopedPfa&) = delete;
  pfa* operator->() const { return p; }
  operator pfa*() const { return p; }
};

// Runs `body` in `count` forked processes (each given its index) that all start at the same
// moment, and waits for them: true when every one ended with the status 0 that `body` answered.
inline ::testing::AssertionResult RunProcessesAtOnce(int count, const std::function<int(int)>& body) {
  int start[2];
  if (pipe(start) != 0) return ::testing::AssertionFailure() << "no pipe";
  std::vector<pid_t> processes;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      char go;
      (void)!read(start[0], &go, 1);  // the end of the pipe starts every process at once
      _exit(body(i));
    }
    if (pid > 0) processes.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  int failed = count - static_cast<int>(processes.size());
  for (pid_t pid : processes) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  if (failed == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failed << " of " << count << " processes failed";
}
