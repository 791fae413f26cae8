// The operating-system path of a file-system name: the one composition that every method of the
// two types hands to the system, so that a name reaches the same file whichever method is asked.
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs_internal.h"

int pfafs_os_path(pfa* p, bool share, char* out, int elsewhere) {
  out[0] = '\0';
  if (!pfa_is_valid(p)) return PFA_INVALID;
  // The path of "host:/d/x" is a path on host: the local file of the same spelling is another
  // file, so no method may reach it.
  if (!share && pfa_is_local_host(p) != 1) return elsewhere;
  const int r = share ? pfa_get_full_name_low(pfa_lower_case_rule(p), p, out, PFA_PARTS_ALL & ~PFA_PART_PRIVATE)
                      : pfa_get_file_name(p, PFA_PARTS_OS_NAME, out);
  if (r == PFA_OK) return PFA_OK;
  out[0] = '\0';
  return PFA_TOO_LONG;
}
