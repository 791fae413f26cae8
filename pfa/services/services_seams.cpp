// The test seams of the services (services_seams.h).
#include "pfa/services/services_seams.h"

#include "baselib/memory/memmgr.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_open.h"

void pfa_services_set_parent_hook(pfa_parent_hook hook) { pfa_services.parent_hook = hook; }

// Each value goes back to its fresh-process state, so the services build it again on their next
// use.
void pfa_services_test_reset() {
  if (pfa_cur_dir_record != nullptr) {
    pfa* record = pfa_cur_dir_record;
    pfa_cur_dir_record = nullptr;  // release refuses the current-directory record
    pfa_close_and_free(&record);
  }
  // The home record is cleared only once it has been built; an unbuilt one (magic 0) is left
  // untouched.
  if (pfa_is_valid(&pfa_services.home)) pfa_clear(&pfa_services.home);
  pfa_close_and_free(&pfa_services.standard_error);
  pfa_services.standard_error = nullptr;
  // With the flag cleared, the next request tries again to create the standard-error pfa.
  pfa_services.standard_error_tried = false;
  pfa_services.machine_name_known = false;
  pfa_services.machine_name[0] = '\0';
  memmgr_freemem(pfa_services.machine_canonical);
  pfa_services.machine_canonical = nullptr;
  pfa_services.parent_hook = nullptr;
  pfa_ctpfa_row = -1;
}
