// The knobs of the stream tests' fakes (open_fakes.h). The neighbours they stood in for (the
// services, the transcoding layer, the directory cache and the per-drive rows) are the real ones now.
#include <cstring>

#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/streams/open_pending.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/fakes/open_fakes.h"

namespace open_fakes {
std::vector<std::string> noted_changes;
int cache_debug = 0;

void reset() {
  noted_changes.clear();
  cache_debug = 0;
}

}  // namespace open_fakes
