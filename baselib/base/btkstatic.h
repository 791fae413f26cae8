// The library's global initialisers and the exit routines they register, the statics that exist
// only for them, and the library's event kinds and table of output string streams.
//
// The 29 initialisers run once, in the fixed order of one table (btkstatic.cpp), before any
// dynamic initialiser of the program's own: the table runs as a constructor of priority
// BTK_STATIC_INIT_PRIORITY, so its order depends on no link order. Each initialiser that
// creates something registers its exit routine with atexit, so exit runs those routines in
// exactly the reverse order: the WinSock clean-up first (its report still reaches an open
// standard output), the reset of the default process stream and the abort mutex last, the MT-safe
// statics check while the set still exists. The clean-ups that the first initialiser registers
// inside (the dispatch table's and the Unicode start-up's) run after all of them.
//
// Every other static of the library is constant-initialised (no code runs to build it): a
// dynamic initialiser elsewhere in the library would run after this table, over state that the
// table's steps may already have set.
//
// Every mutex is valid from its initialiser to its exit routine; a user that locks before or
// after finds it null or invalid, and locking then does nothing.
#pragma once

// Constructors of a lower priority run before the library's initialisers (test programs use
// one to act before start-up); the program's ordinary initialisers run after them.
#define BTK_STATIC_INIT_PRIORITY 200

// The initialisers, in table order.
void btk_static_init_rtl();                    // 1: calls cell 0 of the dispatch table
void btk_static_init_unicode_disabled();       // 2: re-reads BTK_UNICODE_DISABLED
void btk_static_init_unicode();                // 3: the Unicode start-up cell (already done)
void btk_static_init_state_flags();            // 4: NOINTERACT, HARDMEMDEBUG, NOEXIT, in that order
void btk_static_init_abort_mutex();            // 5
void btk_static_init_std_stream_reset();       // 6
void btk_static_init_mutex_1();                // 7
void btk_static_init_recursive_mutex();        // 8
void btk_static_init_event();                  // 9
void btk_static_init_mt_safe_statics_map();    // 10
void btk_static_init_mt_safe_statics_set();    // 11
void btk_static_init_statics_mutex();          // 12
void btk_static_init_converters();             // 13: the converter-selection cell (already done)
void btk_static_init_baselib();                // 14: the base-initialisation cell (already done)
void btk_static_init_mutex_2();                // 15
void btk_static_init_ostrstream_table();       // 16
void btk_static_init_library_guard_1();        // 17
void btk_static_init_strbuf_set();             // 18
void btk_static_init_lazy_string_mutex();      // 19: btk_mbs_mutex
void btk_static_init_empty_strings();          // 20: the narrow and the wide empty-string cells
void btk_static_init_mutex_3();                // 21
void btk_static_init_mbs_mode();               // 22: btk_mbs_mode_init
void btk_static_init_string_mutex();           // 23: btk_refstring_mutex
void btk_static_init_event_kind_mutex();       // 24
void btk_static_init_library_guard_2();        // 25
void btk_static_init_library_guard_exit();     // 26
void btk_static_init_event_kind_1();           // 27: btkEvent::NewKind() (1)
void btk_static_init_event_kind_2();           // 28: btkEvent::NewKind() (2)
// 29 is btk_socket_startup (btksocket.h).

// The exit routines, in the order exit runs them.
void btk_static_exit_sockets();
void btk_static_exit_library_guard_touch();  // locks and unlocks the second guard once
void btk_static_exit_library_guard_2();
void btk_static_exit_event_kind_mutex();
void btk_static_exit_string_mutex();
void btk_static_exit_mutex_3();
void btk_static_exit_strbuf_set();
void btk_static_exit_library_guard_1();
void btk_static_exit_ostrstream_table();  // btk_free_ostrstream_table
void btk_static_exit_mutex_2();
void btk_static_exit_statics_mutex();
void btk_static_exit_mt_safe_statics_set();  // the exit check: a warning per remaining name
void btk_static_exit_mt_safe_statics_map();  // frees the set
void btk_static_exit_event();                // closes the event unless the handle is null or invalid
void btk_static_exit_recursive_mutex();
void btk_static_exit_mutex_1();
void btk_static_exit_std_stream_reset();  // leaves btkProcess::StdStream whole (btkprocess.h)
void btk_static_exit_abort_mutex();

// Event kinds: process-wide numbers handed out in turn. The start-up takes 1 and 2.
class btkEvent {
 public:
  // The last kind handed out; 0 at load.
  static int CurrentKind;
  // Under the event-kind mutex, raises CurrentKind by one and returns the new value.
  static int NewKind();
};

// An output string stream held by the library's table. Deleting one destroys its stream base
// and then the object.
class btkOStrStream {
 public:
  virtual ~btkOStrStream() = default;
};

inline constexpr int BTK_OSTRSTREAM_TABLE_SIZE = 32;
// A table (new[]) of BTK_OSTRSTREAM_TABLE_SIZE stream pointers (each null or made with new),
// null at load; nothing in this program fills it.
extern btkOStrStream** btk_ostrstream_table;
// When the table exists: deletes each entry that is not null, then the table, leaving the
// pointer null. Without a table it does nothing.
void btk_free_ostrstream_table();
