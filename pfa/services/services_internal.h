// What the units of the services share: their process-wide state and the step that makes a
// record the directory its name lies in.
#pragma once

#include "baselib/threadlibsrc/threadlib.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/services/pfa_services.h"

// All state of the services but the current-directory record (pfa_cur_dir_record, kept with the
// handle because release refuses it) and the "ctpfa" row (shared with the stream layer).
struct pfa_services_state {
  pfa home;                       // magic 0 until built
  pfa* standard_error;            // the shared standard-error pfa, null until made
  bool standard_error_tried;      // a failed creation is not repeated
  bool machine_name_known;
  char machine_name[64];          // this computer's name, at most 63 bytes
  char* machine_canonical;        // the canonical name of that name, whole; null until found
  pfa_parent_hook parent_hook;    // null: none
  // Recursive, since making the standard-error pfa parses a name, which may build the home
  // directory. Taken through thrLazyMutexGuard: it locks only while threads are in use.
  thrMutex* mutex;
};
extern pfa_services_state pfa_services;

// Makes p the directory its name lies in: name, type, version and private part dropped (with
// their attached data), the instance flag cleared, the object type a directory with the
// directory row's extension, as a parse of the directory's own name leaves it. 0, or the
// setter's failure.
int pfa_services_become_directory(pfa* p);

