// Socket start-up and clean-up of the library, with failures made by the WinSock seam.
#include <gtest/gtest.h>

#include "baselib/base/btkstate.h"
#include "baselib/srcnet/btksocket.h"
#include "baselib/tests/child.h"
#include "compat/winsock/winsock.h"
#include "compat/winsock/winsock_seams.h"

namespace {

TEST(Sockets, StartedBeforeTheProgramRuns) { EXPECT_TRUE(btk_sockets_started()); }

TEST(Sockets, FailedStartupIsFatal) {
  ChildResult r = run_in_child([] {
    btk_socket_cleanup();
    // Clearing the flag makes a failed start-up end the process with status 1 instead of raising
    // the non-continuable exception.
    theCTState.nointeract = false;
    compat_winsock_set_failures(WSASYSNOTREADY, 0);
    btk_socket_startup();
    // Printed only if start-up returned after failing, so any such output breaks the expected
    // text.
    printf("not reached");
  });
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_EQ(r.out, "WSAStartup error\n");
}

TEST(Sockets, CleanupFailuresAreReportedByCode) {
  struct Case {
    int error;
    const char* out;
  };
  // WSANOTINITIALISED is reported silently, and a code the clean-up has no text for, such as
  // WSASYSNOTREADY, prints UNKNOWN.
  const Case cases[] = {
      {WSANOTINITIALISED, ""},
      {WSAEINPROGRESS, "WinSock error: Blocking operation is in progress\n"},
      {WSAENETDOWN, "WinSock error: Network sybsystem has failed\n"},
      {WSASYSNOTREADY, "WinSock error: UNKNOWN\n"},
  };
  for (const Case& c : cases) {
    ChildResult r = run_in_child([&c] {
      compat_winsock_set_failures(0, c.error);
      btk_socket_cleanup();
      // The flag is cleared by any failure, so a second clean-up does nothing.
      if (btk_sockets_started()) printf("still started");
      btk_socket_cleanup();
    });
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.out, c.out) << c.error;
  }
}

TEST(Sockets, CleanupAtExitPrintsNothingWhenAllIsWell) {
  // std::exit runs the exit routines, so the library's socket clean-up happens here and must stay
  // quiet.
  ChildResult r = run_in_child([] { std::exit(0); });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "");
}

}  // namespace
