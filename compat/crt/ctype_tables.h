// Per-code-page narrow class and case tables, built once from the code page's byte table and
// the wide classes, and the wide class bits of one unit. Internal to compat/crt.
#pragma once

#include <cstdint>

#include "compat/crt/codepage.h"

namespace crt::ctype_tables {

struct Narrow {
  uint16_t mask[256];
  unsigned char lower[256];
  unsigned char upper[256];
};

// The tables of a code page (codepage 0: the C tables). Never freed.
const Narrow& narrow(const codepage::Table& t);

// All class bits of a unit (wide rules, see ctype.h).
int wide_mask(char16_t unit);

}  // namespace crt::ctype_tables
