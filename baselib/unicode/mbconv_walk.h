// The walk shared by the UTF-8 and the code-page conversions (internal to baselib/unicode).
//
// A source is split at its raw-byte runs: the stretches between runs go through a stretch
// converter (a policy: measure, step, fill, chain), the runs are copied element for element.
// The policy `P` names the source and output element types S and D, its four converters and
// `bound(n)`, the most output elements n source elements can give (used for trusted outputs).
#pragma once

#include <cstddef>
#include <cstdint>

#include <cerrno>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/unicode/mbconv.h"

namespace mbconv_walk {

// A source: its elements up to its terminator or its length limit, and the first SOH in them
// (end when none).
template <typename S>
struct Source {
  const S* begin;
  const S* end;
  const S* first_open;
};

// The source at `src`, looking at most at `max` elements.
Source<char> source_of(const char* src, size_t max);
Source<char16_t> source_of(const char16_t* src, size_t max);
// The first SOH in [p, end), or end.
const char* find_open(const char* p, const char* end);
const char16_t* find_open(const char16_t* p, const char16_t* end);

// An element's value: bytes are unsigned.
inline unsigned value_of(char c) { return static_cast<unsigned char>(c); }
inline unsigned value_of(char16_t c) { return c; }

// The length of the raw-byte run that opens at p (SOH and STX counted), or 0 when p opens none.
template <typename S>
size_t run_length(const S* p, const S* end) {
  const S* q = p + 1;
  while (q < end && q - p <= RAW_RUN_MAX_BODY && value_of(*q) >= 0x20 && value_of(*q) <= 0x9F) ++q;
  return q < end && value_of(*q) == RAW_RUN_CLOSE ? static_cast<size_t>(q - p + 1) : 0;
}

// Splits [src, end) at its raw-byte runs: `stretch(from, to)` converts the text between runs
// (a pointer to the source cursor and the stretch's end), `run(at, length)` copies a run. Each
// answers a step result; a negative one ends the walk with it. After the last run, the rest is
// a stretch too.
template <typename S, typename Stretch, typename Run>
int walk(const Source<S>& source, Stretch stretch, Run run) {
  const S* end = source.end;
  const S* pending = source.begin;
  for (const S* p = source.begin;;) {
    const S* open = p == source.begin ? source.first_open : find_open(p, end);
    if (open == end) break;
    size_t length = run_length(open, end);
    if (length == 0) {
      p = open + 1;
      continue;
    }
    int r = stretch(&pending, open);
    if (r >= 0) r = run(open, length);
    if (r < 0) return r;
    p = pending = open + length;
  }
  return stretch(&pending, end);
}

// Measures the source: *count gets the elements needed (before an invalid character, its
// length up to there). The step result.
template <typename P>
int measure(const Source<typename P::S>& source, size_t* count) {
  using S = typename P::S;
  *count = 0;
  return walk(
      source, [&](const S** from, const S* to) { return P::measure(*from, to, count); },
      [&](const S*, size_t length) {
        *count += length;
        return 0;
      });
}

// Writes the source into [out, out_end) (out_end > out). `keep_one`: the length-limited shape,
// one element always kept for the terminator, which is always written. Otherwise the runtime
// shape: the output may fill completely, the terminator is written when room is left.
// *written gets the elements written before the terminator; *run_cut (when given) whether a
// raw-byte run was cut by the end of the output. The step result.
template <typename P>
int write(const Source<typename P::S>& source, typename P::D* out, typename P::D* out_end, bool keep_one,
          size_t* written, bool* run_cut = nullptr) {
  using S = typename P::S;
  using D = typename P::D;
  D* o = out;
  int r = walk(
      source,
      [&](const S** from, const S* to) {
        return keep_one ? P::fill(from, to, &o, out_end) : P::step(from, to, &o, out_end);
      },
      [&](const S* open, size_t length) {
        size_t room = static_cast<size_t>(out_end - o);
        if (length + (keep_one ? 1 : 0) <= room) {
          for (size_t i = 0; i < length; ++i) o[i] = static_cast<D>(value_of(open[i]));
          o += length;
          return 0;
        }
        // The run does not fit: closed early when at least 4 of its elements fit, else dropped.
        if (run_cut) *run_cut = true;
        if (room >= 4) {
          for (size_t i = 0; i < room - 2; ++i) o[i] = static_cast<D>(value_of(open[i]));
          o[room - 2] = static_cast<D>(RAW_RUN_CLOSE);
          o += room - 1;
        }
        return UTF_STEP_SHORT;
      });
  if (o < out_end) *o = 0;
  *written = static_cast<size_t>(o - out);
  return r;
}

// Converts the source into `chain`. The step result (UTF_STEP_NO_MEMORY when a chunk could not
// be had).
template <typename P>
int chain(const Source<typename P::S>& source, ChunkChain<typename P::D>* chain) {
  using S = typename P::S;
  using D = typename P::D;
  return walk(
      source, [&](const S** from, const S* to) { return P::chain(from, to, chain); },
      [&](const S* open, size_t length) {
        for (size_t i = 0; i < length; ++i) {
          D* o = chain->cursor();
          if (o == chain->chunk_end() && (o = chain->Next()) == nullptr) return UTF_STEP_NO_MEMORY;
          *o = static_cast<D>(value_of(open[i]));
          chain->advance_to(o + 1);
        }
        return 0;
      });
}

// The policy of a pair of encodings: source and output element types, the most output elements
// one source element can give, and the four stretch converters.
template <typename Source, typename Output, size_t Factor, auto Measure, auto Step, auto Fill, auto Chain>
struct Converters {
  using S = Source;
  using D = Output;
  static size_t bound(size_t n) { return Factor * n; }
  static constexpr auto measure = Measure;
  static constexpr auto step = Step;
  static constexpr auto fill = Fill;
  static constexpr auto chain = Chain;
};

// Converts a stretch into a chain with the policy's step converter: chunk by chunk, and a
// character that does not fit at the end of a chunk is converted aside and spread over the two.
template <typename S, typename D, int (*Step)(const S**, const S*, D**, D*)>
int chain_by_steps(const S** src, const S* end, ChunkChain<D>* chain) {
  for (;;) {
    D* o = chain->cursor();
    int r = Step(src, end, &o, chain->chunk_end());
    chain->advance_to(o);
    if (r != UTF_STEP_SHORT) return r;
    D aside[4];
    D* a = aside;
    r = Step(src, end, &a, aside + 4);
    for (D* q = aside; q < a; ++q) {
      o = chain->cursor();
      if (o == chain->chunk_end() && (o = chain->Next()) == nullptr) return UTF_STEP_NO_MEMORY;
      *o = *q;
      chain->advance_to(o + 1);
    }
    if (r < 0 && r != UTF_STEP_SHORT) return r;
  }
}

// --- The public shapes over a policy ------------------------------------------------------------

// Output sizes the caller trusts.
inline bool trusted(int size) { return size == -1 || size == 0x7FFFFFFF; }

// A new block of one element holding the terminator, or null.
template <typename D>
D* new_empty() {
  auto* block = static_cast<D*>(btk_malloc_hook(sizeof(D)));
  if (block) block[0] = 0;
  return block;
}

// Runtime shape (see btk_mbstowcs).
template <typename P>
int runtime_form(typename P::D* out, const typename P::S* src, size_t out_size) {
  if (src == nullptr || src[0] == 0) {
    if (out && out_size) out[0] = 0;
    return 0;
  }
  if (out && out_size == 0) return 0;
  auto source = source_of(src, SIZE_MAX);
  size_t n = 0;
  bool run_cut = false;
  int r;
  if (out == nullptr) {
    r = measure<P>(source, &n);
  } else {
    size_t room = P::bound(static_cast<size_t>(source.end - src)) + 1;  // more than the text can need
    r = write<P>(source, out, out + (out_size < room ? out_size : room), false, &n, &run_cut);
  }
  if (r < 0 && r != UTF_STEP_SHORT) {
    errno = EILSEQ;
    return -1;
  }
  // A run cut by the end of the output answers the output's size, although the closed run
  // left it terminated.
  return run_cut ? static_cast<int>(out_size) : static_cast<int>(n);
}

// Length-limited shape; *step gets the step result, the answer is its status.
template <typename P>
int limited_form(typename P::D* out, int out_size, int* produced, const typename P::S* src, int src_len,
                 int* step) {
  *step = 0;
  if (produced) *produced = 0;
  if (out && (out_size == 0 || (out_size < 0 && !trusted(out_size)))) return BTK_E_BAD_ARGUMENT;
  if (src == nullptr || src_len == 0 || src[0] == 0) {
    if (out) out[0] = 0;
    return BTK_OK;
  }
  auto source = source_of(src, src_len < 0 ? SIZE_MAX : static_cast<size_t>(src_len));
  size_t n = 0;
  int r;
  if (out == nullptr) {
    r = measure<P>(source, &n);
  } else {
    size_t room = P::bound(static_cast<size_t>(source.end - src)) + 1;
    if (!trusted(out_size) && static_cast<size_t>(out_size) < room) room = static_cast<size_t>(out_size);
    r = write<P>(source, out, out + room, true, &n);
  }
  *step = r;
  if (produced) *produced = static_cast<int>(n);
  return mbconv_status(r);
}

// Allocating shape with a status.
template <typename P>
int allocating_form(typename P::D** result, int* produced, const typename P::S* src, int src_len, int* step) {
  using D = typename P::D;
  *step = 0;
  if (produced) *produced = 0;
  if (src == nullptr) {
    if (result) *result = nullptr;
    return BTK_OK;
  }
  if (result == nullptr) return limited_form<P>(nullptr, 0, produced, src, src_len, step);
  int r = 0;
  if (src_len != 0 && src[0] != 0) {
    ChunkChain<D> text;
    r = chain<P>(source_of(src, src_len < 0 ? SIZE_MAX : static_cast<size_t>(src_len)), &text);
    if (r != UTF_STEP_NO_MEMORY) {
      size_t n = text.length();
      if (auto* block = static_cast<D*>(btk_malloc_hook((n + 1) * sizeof(D)))) {
        text.CopyTo(block);
        block[n] = 0;
        *result = block;
        if (produced) *produced = static_cast<int>(n);
        *step = r;
        return mbconv_status(r);
      }
      r = UTF_STEP_NO_MEMORY;
    }
  }
  *result = new_empty<D>();
  *step = r;
  return *result == nullptr ? BTK_E_OUT_OF_MEMORY : mbconv_status(r);
}

// Allocating shape with errno.
template <typename P>
typename P::D* allocating_errno_form(const typename P::S* src) {
  if (src == nullptr) return nullptr;
  typename P::D* result = nullptr;
  int step;
  int status = allocating_form<P>(&result, nullptr, src, -1, &step);
  errno = status == BTK_OK ? 0 : status == BTK_E_OUT_OF_MEMORY ? ENOMEM : EILSEQ;
  return result;
}

}  // namespace mbconv_walk
