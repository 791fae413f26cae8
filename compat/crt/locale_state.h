// The state behind setlocale, read by the other locale-bound runtime functions of compat/crt:
// one immutable record per distinct category name, interned for the life of the process, and
// one atomic pointer per category, so a reader never sees a half-changed category.
// Internal to compat/crt.
#pragma once

#include <cstdint>
#include <string>

#include "compat/crt/codepage.h"
#include "compat/crt/locale_table.h"

namespace crt::locale_state {

struct Category {
  std::string name;                        // "C" or "Language_Country.CodePage"
  const locale_table::Entry* entry;        // null in "C"
  uint32_t codepage;                       // 0 in "C"
  const codepage::Table* table;            // never null
  bool is_c() const { return entry == nullptr; }
};

// The record of a category (CRT_LC_COLLATE..CRT_LC_TIME).
const Category& current(int category);

}  // namespace crt::locale_state
