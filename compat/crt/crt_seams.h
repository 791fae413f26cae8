// Test seams of the runtime's code-page tables: a fresh table built either way, so that the
// build that converts all bytes of a single-byte page at once can be held against the
// general one that asks ICU about each byte. Production code never calls them.
#pragma once

#include <cstdint>
#include <memory>

#include "compat/crt/codepage.h"

namespace crt::codepage {

// A new table of the page, not the one get() keeps: `per_byte` builds it one byte at a time
// whatever the page, else as get() does. Null when the page is not usable.
std::unique_ptr<Table> build_table_seam(uint32_t codepage, bool per_byte);

}  // namespace crt::codepage
