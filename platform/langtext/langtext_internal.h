// What the units of platform/langtext share and nobody else needs.
#pragma once

#include <cstddef>
#include <type_traits>

// Copies the raw-byte run that starts at `run` (0x01, then everything up to and including the
// first 0x02, or up to the terminator) to `out` one element per element, a UTF-16 unit as its
// low byte and a byte as the unit of the same value. Moves *position past the run and returns
// the elements written.
template <typename From, typename To>
size_t langtext_copy_raw_run(const From* run, To* out, size_t* position) {
  using Unsigned = std::make_unsigned_t<From>;
  size_t n = 0;
  do {
    out[n] = static_cast<To>(static_cast<Unsigned>(run[n]) & 0xFF);
    ++n;
  } while (run[n] != 0 && run[n - 1] != 0x02);
  *position += n;
  return n;
}
