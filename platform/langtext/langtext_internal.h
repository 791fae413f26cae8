// What the units of platform/langtext share and nobody else needs.
#pragma once

#include <cstddef>
#include <type_traits>

// Whether `c` lies in [low, high].
inline bool langtext_in_range(unsigned c, unsigned low, unsigned high) { return c >= low && c <= high; }

// Copies the raw-byte run that starts at `run` to `out` one element per element, a UTF-16 unit
// as the byte of its value and a byte as the unit of the same value. The run is 0x01 and what
// follows it up to and including the first 0x02, or up to the terminator; a UTF-16 unit above
// 0xFF ends it before that unit, since it has no byte of its own to be written as (its low byte
// could be a terminator or the start of a character that was never there). Moves *position past
// the run and returns the elements written.
template <typename From, typename To>
size_t langtext_copy_raw_run(const From* run, To* out, size_t* position) {
  using Unsigned = std::make_unsigned_t<From>;
  size_t n = 0;
  do {
    out[n] = static_cast<To>(static_cast<Unsigned>(run[n]));
    ++n;
  } while (run[n] != 0 && run[n - 1] != 0x02 && static_cast<Unsigned>(run[n]) <= 0xFF);
  *position += n;
  return n;
}
