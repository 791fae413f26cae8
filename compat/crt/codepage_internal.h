// The single-byte pages recorded while the project is built: defined by the source that the
// generator compat/generators/single_byte_pages.cpp writes into the build tree, read through
// recorded_page() and recorded_page_named() (codepage.h).
#pragma once

#include <cstddef>

#include "compat/crt/codepage.h"

namespace crt::codepage {

// Sorted by code page, no page twice.
extern const SingleBytePage recorded_pages[];
extern const size_t recorded_page_count;

}  // namespace crt::codepage
