// The threshold is only recorded; see heap.h.
#include "compat/crt/heap.h"

#include <atomic>

namespace crt {
namespace {
std::atomic<size_t> sbh_threshold{0};
}

int _set_sbh_threshold(size_t threshold) {
  if (threshold > 1016) return 0;
  sbh_threshold = threshold;
  return 1;
}

size_t _get_sbh_threshold() { return sbh_threshold; }

}  // namespace crt
