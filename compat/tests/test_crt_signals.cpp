// The runtime's raise: each Windows signal number ends a child process with the Linux signal
// of the same meaning (never Linux's own 21 and 22, which would stop it); other numbers are
// refused with EINVAL.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "compat/crt/signals.h"

namespace {

// How a child that raises `signal` ends: the wait status.
int status_after_raise(int signal) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The default action, whatever a sanitizer installed for the fault signals.
    std::signal(crt::linux_signal_of(signal), SIG_DFL);
    crt::raise(signal);
    _exit(100);  // the raise returned
  }
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
  if (WIFSTOPPED(status)) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  return status;
}

TEST(CrtSignals, WindowsNumbersEndTheProcessWithTheirLinuxSignal) {
  const struct {
    int windows;
    int linux_signal;
  } cases[] = {
      {2, SIGINT}, {4, SIGILL}, {6, SIGABRT}, {8, SIGFPE}, {11, SIGSEGV}, {15, SIGTERM}, {21, SIGQUIT}, {22, SIGABRT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.linux_signal, crt::linux_signal_of(c.windows)) << c.windows;
    const int status = status_after_raise(c.windows);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.windows << " status " << status;
    EXPECT_EQ(c.linux_signal, WTERMSIG(status)) << c.windows;
  }
}

TEST(CrtSignals, OtherNumbersAreRefused) {
  for (int n : {-1, 0, 1, 3, 5, 9, 13, 17, 19, 20, 23, 64}) {
    errno = 0;
    EXPECT_EQ(-1, crt::raise(n)) << n;
    EXPECT_EQ(EINVAL, errno) << n;
    EXPECT_EQ(0, crt::linux_signal_of(n)) << n;
  }
}

TEST(CrtSignals, AHandlerRunsAndRaiseReturnsZero) {
  static volatile sig_atomic_t seen = 0;
  struct sigaction action {}, old {};
  action.sa_handler = [](int s) { seen = s; };
  sigaction(SIGTERM, &action, &old);
  EXPECT_EQ(0, crt::raise(15));
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(SIGTERM, seen);
}

}  // namespace
