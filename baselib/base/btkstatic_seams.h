// Test seams of the global initialisers: a trace of the steps as they run, and a view of the
// statics that nothing else in the program reads. Production code never sets the trace.
#pragma once

#include "compat/base/wintypes.h"

class MT_LIBRARY_GUARD;
class thrMutex;

// Called with the initialiser's name after each of the 29 initialisers has run, and with the
// exit routine's name after each exit routine of btkstatic.h has run. To see the whole
// start-up, set it from a constructor of a priority below BTK_STATIC_INIT_PRIORITY.
using btkStaticTraceHook = void (*)(const char* step);
void btk_static_set_trace(btkStaticTraceHook hook);

struct btkStaticsView {
  HANDLE event;                  // null until built, and when its creation failed
  thrMutex* mutexes[3];          // the three plain mutexes that no one takes
  thrMutex* recursive_mutex;
  unsigned char recursive_flag;  // its companion byte
  thrMutex* event_kind_mutex;
  MT_LIBRARY_GUARD* library_guards[2];
  bool strbuf_set;               // whether the set of string buffers exists
  int event_kinds[2];            // the two kinds taken at start-up
};
btkStaticsView btk_statics_view();
