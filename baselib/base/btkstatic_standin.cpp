// TEMPORARY STAND-IN for the library's table of global initialisers: runs, in their table
// order, the initialisers that exist so far (the dispatch table, the start-up switches, the
// abort mutex, the set of MT-safe statics, the statics mutex, the multibyte-string mutex, the
// shared empty strings, the multibyte mode, the socket start-up). The full
// ordered table with every static of the library replaces this file.
#include "baselib/base/btkabort.h"
#include "baselib/base/btkstate.h"
#include "baselib/srcnet/btksocket.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/strings/btkstring.h"
#include "baselib/threadlibsrc/threadlib.h"

namespace {

struct btkStaticInitialisers {
  btkStaticInitialisers() {
    btk_static_init_rtl();
    btk_static_init_state_flags();
    btk_static_init_abort_mutex();
    btk_static_init_mt_safe_statics_map();
    btk_static_init_mt_safe_statics_set();
    btk_static_init_statics_mutex();
    btk_mbs_mutex();
    btk_empty_string();
    btk_empty_wstring();
    btk_mbs_mode_init();
    btk_socket_startup();
  }
};

btkStaticInitialisers run_at_start_up;

}  // namespace
