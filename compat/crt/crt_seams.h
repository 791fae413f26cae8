// Test seams of the runtime's code-page tables: a fresh table built each way, so that the
// table made from a recorded single-byte page and the build that converts all bytes of a page
// at once can be held against the general one that asks ICU about each byte. Production code
// never calls them.
#pragma once

#include <cstdint>
#include <memory>

#include "compat/crt/codepage.h"

namespace crt::codepage {

// A new table of the page asked of ICU, not the one get() keeps: `per_byte` builds it one byte
// at a time whatever the page, else as get() does for a page not recorded. Null when the page
// is not usable.
std::unique_ptr<Table> build_table_seam(uint32_t codepage, bool per_byte);
// A new table of a recorded page made from its record, as get() makes it; null when the page
// is not recorded.
std::unique_ptr<Table> recorded_table_seam(uint32_t codepage);

}  // namespace crt::codepage
