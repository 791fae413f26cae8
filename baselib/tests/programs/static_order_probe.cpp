// A small program on the library that prints each step of the library's start-up and shut-down
// as it runs, one name a line, with what the library itself prints in between. Its argument
// chooses a world, set up before the library's first initialiser runs:
//   plain          nothing changed
//   static         a name is left in the set of MT-safe statics
//   cleanup-fails  WSACleanup fails (WSAENETDOWN)
//   startup-fails  WSAStartup fails
//   no-event       the event cannot be created
// An initialiser of the program's own prints what it finds; its entry point prints the current event kind and the next one. At the event's exit routine it prints how many handles that routine closed and the last
// error it left; at the default process stream's exit routine and at the last one, what the
// stream's operations answer and whether it is still a whole DefaultStream.
#include <cstring>

#include "baselib/base/btkstatic.h"
#include "baselib/base/btkstatic_seams.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/srcnet/btksocket.h"
#include "baselib/srcrtl/btkprocess.h"
#include "baselib/srcrtl/btkstreams.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/win32/handles.h"
#include "compat/base/winerror.h"
#include "compat/winsock/winsock.h"
#include "compat/winsock/winsock_seams.h"

namespace {

size_t handles_before_event_exit = 0;

HANDLE refuse_event(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

void print_stream() {
  btkProcess::IStream& in = btkProcess::StdStream;
  btkProcess::OStream& out = btkProcess::StdStream;
  bool whole = dynamic_cast<btkProcess::DefaultStream*>(&in) == &btkProcess::StdStream;
  btk_printf("  stream %d %d %s\n", in.Read(), out.Write(), whole ? "whole" : "torn down");
}

void print_step(const char* step) {
  btk_printf("%s\n", step);
  if (std::strcmp(step, "btk_static_exit_mt_safe_statics_map") == 0) {
    handles_before_event_exit = compat_handle_count();
    SetLastError(0);
  } else if (std::strcmp(step, "btk_static_exit_event") == 0) {
    btk_printf("  closed %d, last error %u\n", static_cast<int>(handles_before_event_exit - compat_handle_count()),
               static_cast<unsigned>(GetLastError()));
  } else if (std::strcmp(step, "btk_static_exit_std_stream_reset") == 0 ||
             std::strcmp(step, "btk_static_exit_abort_mutex") == 0) {
    print_stream();
  }
  btk_fflush(btk_stdout());
}

bool is(const char* mode, int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], mode) == 0; }

// glibc hands the program's arguments to its constructors.
__attribute__((constructor(BTK_STATIC_INIT_PRIORITY - 1))) void before_start_up(int argc, char** argv, char**) {
  btk_static_set_trace(print_step);
  if (is("cleanup-fails", argc, argv)) compat_winsock_set_failures(0, WSAENETDOWN);
  if (is("startup-fails", argc, argv)) compat_winsock_set_failures(WSASYSNOTREADY, 0);
  if (is("no-event", argc, argv)) btk_win32w.CreateEventW = refuse_event;
}

// An ordinary initialiser of the program runs after the library's, whatever the link order.
struct ProgramInitialiser {
  ProgramInitialiser() {
    btk_printf("program initialiser: sockets %s, event kind %d\n", btk_sockets_started() ? "started" : "not started",
               btkEvent::CurrentKind);
    btk_fflush(btk_stdout());
  }
} program_initialiser;

}  // namespace

int main(int argc, char** argv) {
  int current = btkEvent::CurrentKind;
  int next = btkEvent::NewKind();
  btk_printf("main: event kind %d, next %d\n", current, next);
  print_stream();
  if (is("static", argc, argv)) thr_mt_safe_static_add("probe_static");
  btk_fflush(btk_stdout());
  return 0;
}
