// What the targets over pfa records share: the record's invariants as fuzz checks.
#pragma once

#include <cstring>

#include "fuzz/fuzz_check.h"
#include "pfa/handle/pfa_internal.h"

// The record is valid and its six ranges tile its text, which ends where the last one ends.
inline void fuzz_check_tiles(const pfa* p) {
  FUZZ_CHECK(p->magic == PFA_MAGIC);
  FUZZ_CHECK(p->components[0].start == 0);
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
    FUZZ_CHECK(p->components[i].start <= p->components[i].end);
    if (i > 0) FUZZ_CHECK(p->components[i].start == p->components[i - 1].end);
  }
  FUZZ_CHECK(strnlen(p->name, PFA_NAME_SIZE) == static_cast<size_t>(p->components[PFA_PRIVATE].end));
  FUZZ_CHECK(p->components[PFA_PRIVATE].end < PFA_NAME_SIZE);
}
