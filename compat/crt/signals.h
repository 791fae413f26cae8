// The Microsoft runtime's raise, with the runtime's signal numbers: 2 SIGINT, 4 SIGILL,
// 6 SIGABRT_COMPAT, 8 SIGFPE, 11 SIGSEGV, 15 SIGTERM, 21 SIGBREAK, 22 SIGABRT.
//
// Choices, where Windows and Linux differ:
// - Each number is raised as the Linux signal of the same meaning, never passed through as it
//   is: Linux's 21 and 22 are SIGTTIN and SIGTTOU, which would stop the process instead of
//   ending it. SIGABRT and SIGABRT_COMPAT are SIGABRT (6). SIGBREAK, the console's break key,
//   is SIGQUIT, Linux's keyboard break (Ctrl-\); its default action ends the process, as on
//   Windows (with a core image where the system makes one).
// - Whatever handler the process holds for the Linux signal runs (there is no runtime-own
//   signal table); with the default action the process ends as Linux ends it.
// - Any other number is refused: -1 with errno EINVAL, nothing raised (the runtime's
//   parameter check, with no handler that ends the process).
#pragma once

namespace crt {

// 0 once the signal was raised and its handler (if any) returned; -1 as above.
int raise(int signal);

// The Linux signal the runtime's number stands for, or 0 for a number the runtime refuses.
int linux_signal_of(int signal);

}  // namespace crt
