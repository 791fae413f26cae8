// Runs a piece of a test in a forked child with its standard output and error captured, for the
// paths that end the process (fatal errors, forced faults) or change process-wide state for
// good (the start-up cells, the out-of-memory flag).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ChildResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = 0;   // as from waitpid

  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool killed_by(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
  std::string describe() const {
    std::string s = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
    return s + "\nstdout: [" + out + "]\nstderr: [" + err + "]";
  }
};

#if defined(__SANITIZE_ADDRESS__)
// A forked child holds a copy of the parent's whole heap: the leak check that LeakSanitizer
// runs when the child ends through exit() (as the fatal-error path ends it) would walk all of
// it, for seconds, and could only report what the parent holds. LeakSanitizer asks this
// function before that check; a child of run_in_child answers that it is off. The parent keeps
// its own check, and so does a program the child starts (run_fresh).
inline bool child_leak_check_off = false;
extern "C" __attribute__((used)) inline int __lsan_is_turned_off() { return child_leak_check_off ? 1 : 0; }
#endif

// The body runs in the child; returning from it ends the child with _exit(0), skipping the
// exit handlers (so that only what the body itself does is seen). Call std::exit inside the
// body to run them.
inline ChildResult run_in_child(const std::function<void()>& body) {
  fflush(stdout);
  fflush(stderr);
  char out_name[] = "/tmp/morvik-child-out-XXXXXX";
  char err_name[] = "/tmp/morvik-child-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  pid_t pid = fork();
  if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
    child_leak_check_off = true;
#endif
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  ChildResult r;
  waitpid(pid, &r.status, 0);
  auto slurp = [](int fd) {
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  r.out = slurp(out_fd);
  r.err = slurp(err_fd);
  unlink(out_name);
  unlink(err_name);
  return r;
}

// Runs one test of this binary in a fresh process (so that the start-up runs again) with the
// environment changed as given; a null value removes the variable.
inline ChildResult run_fresh(const char* test, const std::vector<std::pair<std::string, const char*>>& changes) {
  return run_in_child([&] {
    for (auto& [name, value] : changes) value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {const_cast<char*>("fresh"), filter.data(), nullptr};
    execve("/proc/self/exe", argv, environ);
    _exit(127);
  });
}

// True when a fresh run ran exactly one test and it passed (not skipped).
inline bool passed_one(const ChildResult& r) {
  return r.exited_with(0) && r.out.find("[  PASSED  ] 1 test") != std::string::npos &&
         r.out.find("SKIPPED") == std::string::npos;
}
