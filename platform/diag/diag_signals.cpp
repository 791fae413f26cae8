// Raising signals of the Microsoft runtime's numbering, with a line on standard error before
// and after (raise_signal), and the status of the raise alone (raise_signal_status).
#include "baselib/srcrtl/btkstreams.h"
#include "compat/crt/signals.h"
#include "platform/diag/diag.h"
#include "platform/messages/msgout.h"

namespace {

// The statuses of raise_signal_status.
enum { RAISED = 0, BAD_ARGS = 1, SYSTEM_ERROR = 2, APPLICATION_ERROR = 3, NOT_SUPPORTED = 4 };

}  // namespace

int raise_signal_status(int signal) {
  if (signal == -1) return NOT_SUPPORTED;
  return crt::raise(signal) != 0 ? APPLICATION_ERROR : RAISED;
}

int raise_signal(int signal) {
  if (signal == -1) return 0;
  msg_fprintf(btk_stderr(), "RAISING SIGNAL : Signal number : %d\n", signal);
  const int status = raise_signal_status(signal);
  static const char* const messages[] = {"Raised Signal number : %d\n", "BAD ARGS\n", "SYSTEM ERROR\n",
                                         "APPLICATION ERROR\n", "OPERATION NOT SUPPORTED\n"};
  msg_fprintf(btk_stderr(), messages[status], signal);
  return status == RAISED || status == NOT_SUPPORTED ? 1 : 0;
}
