// The Microsoft runtime's small-block heap threshold. glibc has no separate small-block heap,
// so the value is only kept (and answered back), which is all its callers rely on.
#pragma once

#include <cstddef>

namespace crt {

// Returns 1 when the threshold is accepted (0 to 1016 bytes, as the Microsoft runtime allows),
// else 0 and the old value stays.
int _set_sbh_threshold(size_t threshold);
size_t _get_sbh_threshold();

}  // namespace crt
