// The runtime's raise over Linux signals (signals.h).
#include "compat/crt/signals.h"

#include <cerrno>
#include <csignal>

namespace crt {

// Both runtime abort numbers, 6 and 22, give Linux SIGABRT, and 21 gives SIGQUIT. Any unlisted
// number gives 0, which raise takes as a refusal.
int linux_signal_of(int signal) {
  switch (signal) {
    case 2:
      return SIGINT;
    case 4:
      return SIGILL;
    case 6:   // SIGABRT_COMPAT
    case 22:  // SIGABRT
      return SIGABRT;
    case 8:
      return SIGFPE;
    case 11:
      return SIGSEGV;
    case 15:
      return SIGTERM;
    case 21:  // SIGBREAK
      return SIGQUIT;
    default:
      return 0;
  }
}

int raise(int signal) {
  const int linux_signal = linux_signal_of(signal);
  // A refused number raises nothing and sets EINVAL.
  if (linux_signal == 0) {
    errno = EINVAL;
    return -1;
  }
  // Any nonzero result from std::raise becomes -1, and errno is left as std::raise left it.
  return std::raise(linux_signal) == 0 ? 0 : -1;
}

}  // namespace crt
