// The library's global initialisers in their one order, the exit routines they register, and the
// statics that exist only for them.
//
// The order lives in one table run by one constructor of a fixed priority, so that neither the
// link order of the library's objects nor the program's own initialisers can move a step: the
// exit routines run in exactly the reverse order of their registration. The statics that nothing
// in this program uses are built all the same; each costs one small allocation.
#include "baselib/base/btkstatic.h"

#include <cstdlib>
#include <new>

#include "baselib/base/baselib_init.h"
#include "baselib/base/btkabort.h"
#include "baselib/base/btkenv.h"
#include "baselib/base/btkstate.h"
#include "baselib/base/btkstatic_seams.h"
#include "baselib/containers/btkcontainers.h"
#include "baselib/srcnet/btksocket.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/strings/btkstring.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/crt/environ.h"
#include "compat/win32/handles.h"

// The string buffers of the set below; nothing in this program makes one.
class btkStrBuf;

constinit int btkEvent::CurrentKind = 0;
constinit btkOStrStream** btk_ostrstream_table = nullptr;

namespace {

constinit btkStaticTraceHook trace_hook = nullptr;

void trace(const char* step) {
  if (trace_hook) trace_hook(step);
}

// Built here and destroyed by their exit routines; no user unless said.
constinit thrMutex* plain_mutexes[3] = {nullptr, nullptr, nullptr};
constinit thrMutex* recursive_mutex = nullptr;
constinit unsigned char recursive_mutex_flag = 0;
constinit thrMutex* event_kind_mutex = nullptr;  // guards btkEvent::CurrentKind
// The second guard's one user is its exit routine, which takes it once.
constinit MT_LIBRARY_GUARD* library_guards[2] = {nullptr, nullptr};
constinit HANDLE event = nullptr;
constinit btkSet<btkStrBuf*>* strbuf_set = nullptr;
constinit int event_kinds[2] = {0, 0};

void destroy(thrMutex*& mutex) {
  delete mutex;
  mutex = nullptr;
}

void destroy(MT_LIBRARY_GUARD*& guard) {
  delete guard;
  guard = nullptr;
}

using btkStaticInitialiser = void (*)();

struct btkStaticStep {
  const char* name;
  btkStaticInitialiser run;
};

#define BTK_STATIC_STEP(function) {#function, function}
constexpr btkStaticStep initialisers[] = {
    BTK_STATIC_STEP(btk_static_init_rtl),
    BTK_STATIC_STEP(btk_static_init_unicode_disabled),
    BTK_STATIC_STEP(btk_static_init_unicode),
    BTK_STATIC_STEP(btk_static_init_state_flags),
    BTK_STATIC_STEP(btk_static_init_abort_mutex),
    BTK_STATIC_STEP(btk_static_init_std_stream_reset),
    BTK_STATIC_STEP(btk_static_init_mutex_1),
    BTK_STATIC_STEP(btk_static_init_recursive_mutex),
    BTK_STATIC_STEP(btk_static_init_event),
    BTK_STATIC_STEP(btk_static_init_mt_safe_statics_map),
    BTK_STATIC_STEP(btk_static_init_mt_safe_statics_set),
    BTK_STATIC_STEP(btk_static_init_statics_mutex),
    BTK_STATIC_STEP(btk_static_init_converters),
    BTK_STATIC_STEP(btk_static_init_baselib),
    BTK_STATIC_STEP(btk_static_init_mutex_2),
    BTK_STATIC_STEP(btk_static_init_ostrstream_table),
    BTK_STATIC_STEP(btk_static_init_library_guard_1),
    BTK_STATIC_STEP(btk_static_init_strbuf_set),
    BTK_STATIC_STEP(btk_static_init_lazy_string_mutex),
    BTK_STATIC_STEP(btk_static_init_empty_strings),
    BTK_STATIC_STEP(btk_static_init_mutex_3),
    BTK_STATIC_STEP(btk_static_init_mbs_mode),
    BTK_STATIC_STEP(btk_static_init_string_mutex),
    BTK_STATIC_STEP(btk_static_init_event_kind_mutex),
    BTK_STATIC_STEP(btk_static_init_library_guard_2),
    BTK_STATIC_STEP(btk_static_init_library_guard_exit),
    BTK_STATIC_STEP(btk_static_init_event_kind_1),
    BTK_STATIC_STEP(btk_static_init_event_kind_2),
    BTK_STATIC_STEP(btk_socket_startup),
};
#undef BTK_STATIC_STEP
static_assert(sizeof initialisers / sizeof initialisers[0] == 29);

__attribute__((constructor(BTK_STATIC_INIT_PRIORITY))) void btk_static_run_initialisers() {
  for (const btkStaticStep& step : initialisers) {
    step.run();
    trace(step.name);
  }
}

}  // namespace

// ---- initialisers ----

void btk_static_init_rtl() { btk_rtl_table.init(); }

void btk_static_init_unicode_disabled() { uni_unicode_disabled = crt::getenv("BTK_UNICODE_DISABLED") != nullptr; }

void btk_static_init_unicode() { btk_unicode_init_cell(); }

void btk_static_init_state_flags() {
  theCTState.nointeract = btk_getenv("NOINTERACT") != nullptr;
  theCTState.hardmemdebug = btk_getenv("HARDMEMDEBUG") != nullptr;
  theCTState.noexit = btk_getenv("NOEXIT") != nullptr;
}

void btk_static_init_abort_mutex() {
  btk_abort_mutex = thr_new_mutex();
  std::atexit(btk_static_exit_abort_mutex);
}

// btkProcess::StdStream is built by the compiler; only its exit routine is registered here.
void btk_static_init_std_stream_reset() { std::atexit(btk_static_exit_std_stream_reset); }

void btk_static_init_mutex_1() {
  plain_mutexes[0] = thr_new_mutex();
  std::atexit(btk_static_exit_mutex_1);
}

void btk_static_init_recursive_mutex() {
  recursive_mutex = thr_new_recursive_mutex();
  recursive_mutex_flag = 0;
  std::atexit(btk_static_exit_recursive_mutex);
}

void btk_static_init_event() {
  event = btk_CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atexit(btk_static_exit_event);
}

void btk_static_init_mt_safe_statics_map() {
  thr_mt_safe_statics_build();
  std::atexit(btk_static_exit_mt_safe_statics_map);
}

void btk_static_init_mt_safe_statics_set() { std::atexit(btk_static_exit_mt_safe_statics_set); }

void btk_static_init_statics_mutex() {
  thr_statics_mutex = thr_new_mutex();
  std::atexit(btk_static_exit_statics_mutex);
}

void btk_static_init_converters() { btk_select_converters_entry(); }

void btk_static_init_baselib() { btk_baselib_init_cell(); }

void btk_static_init_mutex_2() {
  plain_mutexes[1] = thr_new_mutex();
  std::atexit(btk_static_exit_mutex_2);
}

void btk_static_init_ostrstream_table() { std::atexit(btk_static_exit_ostrstream_table); }

void btk_static_init_library_guard_1() {
  library_guards[0] = new (std::nothrow) MT_LIBRARY_GUARD;
  std::atexit(btk_static_exit_library_guard_1);
}

void btk_static_init_strbuf_set() {
  strbuf_set = new (std::nothrow) btkSet<btkStrBuf*>;
  std::atexit(btk_static_exit_strbuf_set);
}

void btk_static_init_lazy_string_mutex() { btk_mbs_mutex(); }

void btk_static_init_empty_strings() {
  btk_empty_string();
  btk_empty_wstring();
}

void btk_static_init_mutex_3() {
  plain_mutexes[2] = thr_new_mutex();
  std::atexit(btk_static_exit_mutex_3);
}

void btk_static_init_mbs_mode() { btk_mbs_mode_init(); }

void btk_static_init_string_mutex() {
  btk_refstring_mutex = thr_new_mutex();
  std::atexit(btk_static_exit_string_mutex);
}

void btk_static_init_event_kind_mutex() {
  event_kind_mutex = thr_new_mutex();
  std::atexit(btk_static_exit_event_kind_mutex);
}

void btk_static_init_library_guard_2() {
  library_guards[1] = new (std::nothrow) MT_LIBRARY_GUARD;
  std::atexit(btk_static_exit_library_guard_2);
}

void btk_static_init_library_guard_exit() { std::atexit(btk_static_exit_library_guard_touch); }

void btk_static_init_event_kind_1() { event_kinds[0] = btkEvent::NewKind(); }

void btk_static_init_event_kind_2() { event_kinds[1] = btkEvent::NewKind(); }

// ---- exit routines ----

void btk_static_exit_sockets() {
  btk_socket_cleanup();
  trace(__func__);
}

void btk_static_exit_library_guard_touch() {
  { thrMutexLocker once(library_guards[1]); }
  trace(__func__);
}

void btk_static_exit_library_guard_2() {
  destroy(library_guards[1]);
  trace(__func__);
}

void btk_static_exit_event_kind_mutex() {
  destroy(event_kind_mutex);
  trace(__func__);
}

void btk_static_exit_string_mutex() {
  destroy(btk_refstring_mutex);
  trace(__func__);
}

void btk_static_exit_mutex_3() {
  destroy(plain_mutexes[2]);
  trace(__func__);
}

void btk_static_exit_strbuf_set() {
  delete strbuf_set;
  strbuf_set = nullptr;
  trace(__func__);
}

void btk_static_exit_library_guard_1() {
  destroy(library_guards[0]);
  trace(__func__);
}

void btk_static_exit_ostrstream_table() {
  btk_free_ostrstream_table();
  trace(__func__);
}

void btk_static_exit_mutex_2() {
  destroy(plain_mutexes[1]);
  trace(__func__);
}

void btk_static_exit_statics_mutex() {
  destroy(thr_statics_mutex);
  trace(__func__);
}

void btk_static_exit_mt_safe_statics_set() {
  { thrMTSafeStaticsSet check; }
  trace(__func__);
}

void btk_static_exit_mt_safe_statics_map() {
  thr_mt_safe_statics_destroy();
  trace(__func__);
}

// A failed creation leaves a null handle: neither it nor the invalid handle is ever closed.
void btk_static_exit_event() {
  if (event != nullptr && event != INVALID_HANDLE_VALUE) CloseHandle(event);
  event = nullptr;
  trace(__func__);
}

void btk_static_exit_recursive_mutex() {
  destroy(recursive_mutex);
  trace(__func__);
}

void btk_static_exit_mutex_1() {
  destroy(plain_mutexes[0]);
  trace(__func__);
}

// The stream is not destroyed: its operations must still answer -1 for callers at exit, and
// its storage is never freed (btkprocess.cpp), so there is nothing to reset.
void btk_static_exit_std_stream_reset() { trace(__func__); }

void btk_static_exit_abort_mutex() {
  destroy(btk_abort_mutex);
  trace(__func__);
}

// ---- event kinds and the string-stream table ----

int btkEvent::NewKind() {
  thrMutexLocker locker(event_kind_mutex);
  return ++CurrentKind;
}

void btk_free_ostrstream_table() {
  if (btk_ostrstream_table == nullptr) return;
  for (int i = 0; i < BTK_OSTRSTREAM_TABLE_SIZE; ++i) delete btk_ostrstream_table[i];
  delete[] btk_ostrstream_table;
  btk_ostrstream_table = nullptr;
}

// ---- seams ----

void btk_static_set_trace(btkStaticTraceHook hook) { trace_hook = hook; }

btkStaticsView btk_statics_view() {
  return {event,
          {plain_mutexes[0], plain_mutexes[1], plain_mutexes[2]},
          recursive_mutex,
          recursive_mutex_flag,
          event_kind_mutex,
          {library_guards[0], library_guards[1]},
          strbuf_set != nullptr,
          {event_kinds[0], event_kinds[1]}};
}
