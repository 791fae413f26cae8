// The library's global initialisers and exit routines: their order seen whole from a small
// program (programs/static_order_probe.cpp), what they build, the event kinds and the table of
// output string streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baselib/base/btkstate.h"
#include "baselib/base/btkstatic.h"
#include "baselib/base/btkstatic_seams.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "compat/win32/handles.h"

namespace {

const std::vector<std::string> start_up = {
    "btk_static_init_rtl",
    "btk_static_init_unicode_disabled",
    "btk_static_init_unicode",
    "btk_static_init_state_flags",
    "btk_static_init_abort_mutex",
    "btk_static_init_std_stream_reset",
    "btk_static_init_mutex_1",
    "btk_static_init_recursive_mutex",
    "btk_static_init_event",
    "btk_static_init_mt_safe_statics_map",
    "btk_static_init_mt_safe_statics_set",
    "btk_static_init_statics_mutex",
    "btk_static_init_converters",
    "btk_static_init_baselib",
    "btk_static_init_mutex_2",
    "btk_static_init_ostrstream_table",
    "btk_static_init_library_guard_1",
    "btk_static_init_strbuf_set",
    "btk_static_init_lazy_string_mutex",
    "btk_static_init_empty_strings",
    "btk_static_init_mutex_3",
    "btk_static_init_mbs_mode",
    "btk_static_init_string_mutex",
    "btk_static_init_event_kind_mutex",
    "btk_static_init_library_guard_2",
    "btk_static_init_library_guard_exit",
    "btk_static_init_event_kind_1",
    "btk_static_init_event_kind_2",
    "btk_socket_startup",
};

const std::vector<std::string> shut_down = {
    "btk_static_exit_sockets",
    "btk_static_exit_library_guard_touch",
    "btk_static_exit_library_guard_2",
    "btk_static_exit_event_kind_mutex",
    "btk_static_exit_string_mutex",
    "btk_static_exit_mutex_3",
    "btk_static_exit_strbuf_set",
    "btk_static_exit_library_guard_1",
    "btk_static_exit_ostrstream_table",
    "btk_static_exit_mutex_2",
    "btk_static_exit_statics_mutex",
    "btk_static_exit_mt_safe_statics_set",
    "btk_static_exit_mt_safe_statics_map",
    "btk_static_exit_event",
    "btk_static_exit_recursive_mutex",
    "btk_static_exit_mutex_1",
    "btk_static_exit_std_stream_reset",
    "btk_static_exit_abort_mutex",
};

const std::string whole_stream = "  stream -1 -1 whole\n";

// The probe's lines for the steps from `first` up to (not including) `end`, with `printed`
// inserted before the step named by `printed_before`, the probe's own remarks after the event's
// and the stream's steps, and `closed` as the event routine's remark.
std::string steps(const std::vector<std::string>& names, size_t first, size_t end, const std::string& printed_before = "",
                  const std::string& printed = "", const std::string& closed = "  closed 1, last error 0\n") {
  std::string text;
  for (size_t i = first; i < end; ++i) {
    if (names[i] == printed_before) text += printed;
    text += names[i] + "\n";
    if (names[i] == "btk_static_exit_event") text += closed;
    if (names[i] == "btk_static_exit_std_stream_reset" || names[i] == "btk_static_exit_abort_mutex")
      text += whole_stream;
  }
  return text;
}

// The program's own initialiser finds the library started; start-up took the event kinds 1 and
// 2, and the entry point's call gets 3.
std::string whole_start_up() {
  return steps(start_up, 0, start_up.size()) + "program initialiser: sockets started, event kind 2\n" +
         "main: event kind 2, next 3\n" + whole_stream;
}

ChildResult run_probe(const char* mode, bool nointeract = false) {
  return run_in_child([&] {
    nointeract ? setenv("NOINTERACT", "", 1) : unsetenv("NOINTERACT");
    char* argv[] = {const_cast<char*>(STATIC_ORDER_PROBE), const_cast<char*>(mode), nullptr};
    execve(STATIC_ORDER_PROBE, argv, environ);
    _exit(127);
  });
}

TEST(StaticOrder, StartUpAndShutDownRunInTheirOneOrder) {
  struct Case {
    const char* mode;
    std::string out;
  };
  const std::string warning =
      "thrMTSafeStaticsSet::~thrMTSafeStaticsSet: WARNING:\n\tstatic variable probe_static is still in the lock set, "
      "count=1\n";
  const Case cases[] = {
      // Nothing of the library's own is printed at a clean exit.
      {"plain", whole_start_up() + steps(shut_down, 0, shut_down.size())},
      // The check of the MT-safe statics runs while the set still exists.
      {"static", whole_start_up() + steps(shut_down, 0, shut_down.size(), "btk_static_exit_mt_safe_statics_set", warning)},
      // The WinSock report comes before any other clean-up of the library.
      {"cleanup-fails", whole_start_up() + steps(shut_down, 0, shut_down.size(), "btk_static_exit_sockets",
                                                 "WinSock error: Network sybsystem has failed\n")},
      // An event that could not be made is not closed: no handle goes and no error is left.
      {"no-event", whole_start_up() + steps(shut_down, 0, shut_down.size(), "", "", "  closed 0, last error 0\n")},
  };
  for (const Case& c : cases) {
    ChildResult r = run_probe(c.mode);
    EXPECT_TRUE(r.exited_with(0)) << c.mode << ": " << r.describe();
    EXPECT_EQ(r.out, c.out) << c.mode;
    EXPECT_EQ(r.err, "") << c.mode;
  }
}

// The socket start-up is the last initialiser: its failure ends the process with status 1 after
// the other 28 have run, and the exit routines registered so far still run in order.
TEST(StaticOrder, FailedSocketStartUpEndsWithStatusOne) {
  ChildResult r = run_probe("startup-fails");
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_EQ(r.out, steps(start_up, 0, start_up.size() - 1) + "WSAStartup error\n" + steps(shut_down, 1, shut_down.size()));
  EXPECT_EQ(r.err, "");
}

TEST(StaticOrder, FailedSocketStartUpUnderNointeractRaisesTheException) {
  ChildResult r = run_probe("startup-fails", true);
  EXPECT_TRUE(r.killed_by(SIGABRT)) << r.describe();
  EXPECT_EQ(r.out,
            steps(start_up, 0, start_up.size() - 1) + "WSAStartup error\nNointeractive mode - aborting.\n");
  EXPECT_EQ(r.err, "Unhandled exception 0xC0000025 (non-continuable)\n");
}

// ---- what the initialisers built ----

TEST(Statics, TheEventIsAnUnsignalledAutoResetEvent) {
  HANDLE event = btk_statics_view().event;
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the wait reset it
}

TEST(Statics, MutexesAndGuardsAreValidOfTheirKind) {
  btkStaticsView view = btk_statics_view();
  for (thrMutex* m : view.mutexes) {
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsValid());
    EXPECT_FALSE(m->IsRecursive());
  }
  ASSERT_NE(view.recursive_mutex, nullptr);
  EXPECT_TRUE(view.recursive_mutex->IsRecursive());
  EXPECT_EQ(view.recursive_flag, 0);
  ASSERT_NE(view.event_kind_mutex, nullptr);
  EXPECT_FALSE(view.event_kind_mutex->IsRecursive());
  for (MT_LIBRARY_GUARD* g : view.library_guards) {
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->IsRecursive());
  }
  EXPECT_TRUE(view.strbuf_set);
  ASSERT_NE(thr_statics_mutex, nullptr);
  EXPECT_TRUE(thr_statics_mutex->IsValid());
}

TEST(Statics, ExportedPlatformNames) {
  EXPECT_STREQ(ZEM_MACHINE_TYPE, "i486_nt");
  EXPECT_STREQ(ZEM_OS_TYPE, "WIN32");
}

// ---- event kinds ----

TEST(EventKinds, StartUpTakesOneAndTwoAndLaterKindsFollow) {
  btkStaticsView view = btk_statics_view();
  EXPECT_EQ(view.event_kinds[0], 1);
  EXPECT_EQ(view.event_kinds[1], 2);
  int last = btkEvent::CurrentKind;
  EXPECT_GE(last, 2);
  EXPECT_EQ(btkEvent::NewKind(), last + 1);
  EXPECT_EQ(btkEvent::NewKind(), last + 2);
  EXPECT_EQ(btkEvent::CurrentKind, last + 2);
}

// ---- the table of output string streams ----

struct CountedStream : btkOStrStream {
  static int destroyed;
  ~CountedStream() override { ++destroyed; }
};
int CountedStream::destroyed = 0;

TEST(OStrStreamTable, WithoutATableFreeingDoesNothing) {
  ASSERT_EQ(btk_ostrstream_table, nullptr);
  btk_free_ostrstream_table();
  EXPECT_EQ(btk_ostrstream_table, nullptr);
}

TEST(OStrStreamTable, FreeingDeletesEachStreamAndTheTable) {
  CountedStream::destroyed = 0;
  btk_ostrstream_table = new btkOStrStream*[BTK_OSTRSTREAM_TABLE_SIZE]();
  btk_ostrstream_table[0] = new CountedStream;
  btk_ostrstream_table[7] = new CountedStream;
  btk_ostrstream_table[BTK_OSTRSTREAM_TABLE_SIZE - 1] = new CountedStream;
  btk_free_ostrstream_table();
  EXPECT_EQ(CountedStream::destroyed, 3);
  EXPECT_EQ(btk_ostrstream_table, nullptr);
  btk_free_ostrstream_table();  // a second call finds no table
  EXPECT_EQ(CountedStream::destroyed, 3);
}

}  // namespace
