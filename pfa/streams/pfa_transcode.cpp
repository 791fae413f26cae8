// The transcoding layer's settling of encodings, its states, positions and pivot.
//
// Everything a stream holds lives in its pfa_stream record (the converters, the state, the
// mark's length, the pivot block); the two environment switches are process-wide, read on first
// use and kept.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/unicode/uni_tables.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_internal.h"
#include "pfa/streams/transcode_seams.h"
#include "platform/diag/diag.h"

namespace {

// -1 until read from the environment.
int always_transcode = -1;  // PFA_ALWAYS_TRANSCODE present
// Like always_transcode, each switch becomes 1 or 0 once read and stays so until
// pfa_transcode_switches_reset sets it back to -1, so later changes to the environment or to the
// Unicode setting go unseen until then.
int unicode_files = -1;     // new files are UTF-8

// Reads PFA_ALWAYS_TRANSCODE on the first call only; its presence, whatever its value, turns the
// switch on.
bool always_transcode_on() {
  if (always_transcode < 0) {
    AbortIfInMTSafeSet("pfa_always_transcode");
    always_transcode = btk_getenv("PFA_ALWAYS_TRANSCODE") != nullptr ? 1 : 0;
  }
  return always_transcode != 0;
}

// The layer ids 1..5 are the Unicode forms that carry byte-order marks; 0 and the negative ids
// count as forms without one.
bool is_unicode_form(int encoding) { return encoding >= 1 && encoding <= 5; }

// Opens both converters from normalized ids, so -2, -1 or 0 become concrete table ids first;
// PFA_OK only when both open.
int open_converters(pfa_stream* s) {
  const int file_id = pfa_normalize_encoding(static_cast<int>(s->encoding));
  const int caller_id = pfa_normalize_encoding(pfa_internal_encoding());
  const int a = btk_uconv_open(&s->file_conv, file_id, 1);
  const int b = btk_uconv_open(&s->caller_conv, caller_id, 1);
  if (a == 0 && b == 0) return PFA_OK;
  // One converter alone would convert in one direction only: the stream keeps neither.
  dbg_err_crash("pfa_prepare_encoding", "no converter for %s (%d) or %s (%d)", btk_encoding_name(file_id), a,
                btk_encoding_name(caller_id), b);
  // Both are released whichever open failed, so a settled stream that needs conversion is left
  // with neither converter.
  btk_uconv_release(&s->caller_conv);
  btk_uconv_release(&s->file_conv);
  return PFA_FAILURE;
}

// The logical position of a transcoded stream with a pivot, in 64 bits.
int64_t pivot_position(pfa_stream* s) {
  // pivot_file_pos is the file offset of the pivot's first unit and pivot_bytes_read the bytes
  // decoded since then; each unit's offset counts from pivot_file_pos.
  const int64_t base = s->pivot_file_pos;
  if (s->pivot_read < s->pivot_write) {
    // Units remain undelivered, so the next one's offset gives the position: pivot_file_pos 100
    // and offset 7 give 107.
    const int32_t offset = s->offsets[s->pivot_read - s->pivot];
    // An offset beyond the bytes decoded cannot belong to them; it is reported and the pivot's
    // start is returned instead.
    if (offset > s->pivot_bytes_read) {
      dbg_err_crash("pfa_get_file_position", "offset %d too large for %d fread", offset,
                    static_cast<int>(s->pivot_bytes_read));
      return base;
    }
    return base + offset;
  }
  // Everything decoded is delivered: what the file converter still holds is a character that
  // began before the bytes not yet decoded.
  return base + s->pivot_bytes_read - btk_uconv_pending_bytes(s->file_conv);
}

}  // namespace

// The length of `encoding`'s own mark when `bytes` begins with it, else 0; also 0 when the
// encoding has no mark or `length` is shorter than it. UTF-16LE requested on FF FE 00 00 gives 2,
// not the 4 of the UTF-32LE mark.
int pfa_own_mark_length(int encoding, const unsigned char* bytes, int length) {
  unsigned char mark[4];
  const int n = static_cast<int>(btk_write_bom(mark, sizeof mark, static_cast<unsigned>(encoding)));
  return n > 0 && length >= n && std::memcmp(mark, bytes, static_cast<size_t>(n)) == 0 ? n : 0;
}

void pfa_transcode_switches_reset() {
  always_transcode = -1;
  unicode_files = -1;
}

// ---- settling ----------------------------------------------------------------------------------

int pfa_normalize_encoding(int encoding) {
  // 0 maps to language encoding A, -1 to B, -2 to UTF-8 with Unicode on else B; -4 is reported and
  // then handled as -2 through the fall-throughs. Every other id, including -3 and 1..5, comes
  // back unchanged.
  switch (encoding) {
    case 0:
      return uni_language_encoding_a(0);
    case PFA_ENC_UNKNOWN:
      dbg_err_crash("pfa_normalize_encoding", "ENC_T_UNKNOWN not allowed");
      [[fallthrough]];
    case PFA_ENC_INTERNAL:
      if (btk_unicode_enabled()) return UNI_ENC_UTF8;
      [[fallthrough]];
    case PFA_ENC_NATIVE:
      return uni_language_encoding_b(0);
    default:
      return encoding;
  }
}

int pfa_write_unicode() {
  if (unicode_files < 0) {
    AbortIfInMTSafeSet("pfa_write_unicode");
    // Decided once: after a 1 new files stay UTF-8 even if Unicode is turned off later; after a 0,
    // encoding B is looked up again on each call.
    unicode_files = btk_unicode_enabled() || btk_getenv("PFA_WRITE_UNICODE") != nullptr ? 1 : 0;
  }
  return unicode_files != 0 ? UNI_ENC_UTF8 : uni_language_encoding_b(0);
}

int pfa_internal_encoding() { return btk_unicode_enabled() ? UNI_ENC_UTF8 : uni_language_encoding_b(0); }

bool pfa_conversion_required(int encoding) {
  // Raw streams are never converted, even with PFA_ALWAYS_TRANSCODE present.
  if (encoding == PFA_ENC_RAW) return false;
  if (always_transcode_on()) return true;
  const int internal = pfa_internal_encoding();
  // Ids are compared as given first, then normalized: with Unicode on, -2 and the internal 1
  // differ as ids but both normalize to 1, so nothing is converted.
  return encoding != internal && pfa_normalize_encoding(encoding) != pfa_normalize_encoding(internal);
}

bool pfa_stream_broken(const pfa_stream* s) {
  // Settled and needing conversion, yet not transcoded: the state left when the converters could
  // not be opened.
  return s->prepared != 0 && !pfa_stream_transcoded(s) && pfa_conversion_required(static_cast<int>(s->encoding));
}

int pfa_prepare_encoding_n(int* mark, pfa_stream* s, int requested, int sniff, unsigned char* bytes, int length,
                           bool at_start) {
  // Zeroed first so every early return leaves *mark at 0, including the one for an already settled
  // stream.
  if (mark != nullptr) *mark = 0;
  if (s == nullptr) return PFA_BAD_ARGUMENT;
  if (s->prepared != 0) return PFA_OK;
  // Raw: requested -3, or -4 on a binary stream; no mark is looked for and no converters are
  // opened.
  if (requested == PFA_ENC_RAW || (requested == PFA_ENC_UNKNOWN && s->binary != 0)) {
    s->encoding = PFA_ENC_RAW;
    s->prepared = 1;
    return PFA_OK;
  }
  // Called only so the switch is fixed at settling; its answer is used through
  // pfa_conversion_required below.
  always_transcode_on();
  int encoding = requested;
  int mark_length = 0;
  if (sniff != 0) {
    // Only a request of -4 or 1..5 looks for a mark; any other encoding is kept as requested with
    // nothing skipped.
    if (requested == PFA_ENC_UNKNOWN || is_unicode_form(requested)) {
      // Without bytes nothing is settled, so a later call that has them can still settle the
      // stream.
      if (bytes == nullptr) return PFA_OK;
      int kind = PFA_ENC_NATIVE;
      const int found = at_start && length > 0 ? static_cast<int>(btk_detect_bom(&kind, bytes, static_cast<unsigned>(length))) : 0;
      if (requested == PFA_ENC_UNKNOWN) {
        encoding = found > 0 ? kind : PFA_ENC_NATIVE;
        mark_length = found;
      } else if (found > 0 && kind == requested) {
        mark_length = found;
      } else if (at_start) {
        // FF FE 00 00 is a UTF-32LE mark, and also the UTF-16LE mark before U+0000: a request
        // for the form whose mark is there skips that mark only.
        mark_length = pfa_own_mark_length(requested, bytes, length);
        // A mismatch is only reported: the requested encoding stays and no mark is skipped.
        if (mark_length == 0)
          dbg_info_message("pfa_prepare_encoding", "file encoding seems to be %s, but app requested %s",
                           btk_encoding_name(found > 0 ? kind : PFA_ENC_NATIVE), btk_encoding_name(requested));
      }
    }
  } else {
    // Writing: -4 takes the encoding for new files; only 1..5 produce a mark, placed in `bytes`
    // for the caller to write.
    if (encoding == PFA_ENC_UNKNOWN) encoding = pfa_write_unicode();
    if (is_unicode_form(encoding)) {
      if (bytes == nullptr) return PFA_OK;
      mark_length = static_cast<int>(btk_write_bom(bytes, 4, static_cast<unsigned>(encoding)));
    }
  }
  if (mark != nullptr) *mark = mark_length;
  s->bom_length = mark_length;
  s->encoding = encoding;
  // Settled before the converters are opened, so a failure below still leaves the stream settled
  // and thus broken.
  s->prepared = 1;
  if (!pfa_conversion_required(encoding)) return PFA_OK;
  // Only reading streams get a pivot here; a writing stream works without one.
  if (sniff != 0 && s->pivot == nullptr) pfa_stream_alloc_pivot(s);
  return open_converters(s);
}

int pfa_prepare_encoding(int* mark, pfa_stream* s, int requested, int sniff, unsigned char* bytes) {
  return pfa_prepare_encoding_n(mark, s, requested, sniff, bytes, 4, true);
}

int pfa_needs_transcoding(pfa* p) {
  if (!pfa_is_valid(p) || p->stream == nullptr) return 0;
  const pfa_stream* s = p->stream;
  // Settled: converted, or needing a conversion that failed. Unsettled: any encoding but raw sends
  // the read to the probe in pfa_read_and_convert.
  if (s->prepared != 0) return pfa_stream_transcoded(s) || pfa_stream_broken(s) ? 1 : 0;
  return p->encoding != PFA_ENC_RAW ? 1 : 0;
}

// ---- the pivot ---------------------------------------------------------------------------------

int pfa_stream_alloc_pivot(pfa_stream* s) {
  if (s == nullptr) return PFA_BAD_ARGUMENT;
  if (s->pivot != nullptr) return PFA_OK;
  auto* block = static_cast<pfa_pivot_block*>(memmgr_getmem(sizeof(pfa_pivot_block)));
  if (block == nullptr) return PFA_NO_MEMORY;
  block->carry = 0;
  block->tail = false;
  // Units and offsets share the one block; read equal to write marks an empty pivot, which holds
  // PFA_PIVOT_UNITS units.
  s->pivot = block->units;
  s->offsets = block->offsets;
  s->pivot_read = s->pivot_write = s->pivot;
  s->pivot_end = s->pivot + PFA_PIVOT_UNITS;
  return PFA_OK;
}

void pfa_stream_free_pivot(pfa_stream* s) {
  if (s == nullptr) return;
  memmgr_freemem(s->pivot);
  s->pivot = s->pivot_read = s->pivot_write = s->pivot_end = nullptr;
  s->offsets = nullptr;
  s->pivot_file_pos = 0;
  s->pivot_bytes_read = 0;
  // Pending probe bytes live in the block's chunk (keep_pending), so they must be forgotten along
  // with it.
  pfa_pending_clear(s);
}

// ---- the methods -------------------------------------------------------------------------------

int pfa_method_get_position(pfa* p, int32_t* position) {
  // Starts at -1 so a method that reports success without setting the position still fails here;
  // *position is written even on failure.
  int32_t at = -1;
  const int status = pfaloc_call_FLP(p, PfaGetFilePosition, &at);
  *position = at;
  if (status != 0) return status;
  return at < 0 ? PFA_FAILURE : PFA_OK;
}

int pfa_method_set_position(pfa* p, int32_t position) { return pfaloc_call_FLP(p, PfaSetFilePosition, &position); }

int pfa_method_read(pfa* p, int method, char* buffer, int* count, int size) {
  *count = 0;
  return pfaloc_call_FLPPI(p, method, buffer, count, size);
}

int pfa_method_write(pfa* p, const void* data, int size, int remote) {
  return pfaloc_call_FLPII(p, const_cast<void*>(data), size, remote);
}

int pfa_stream_check(pfa* p, pfa_stream** s) {
  // Directories are rejected before the open flag is checked, so they answer 11, not 10.
  if (!pfa_is_valid(p) || p->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  if ((p->flags & PFA_F_OPEN) == 0 || p->stream == nullptr) return PFA_NOT_OPEN;
  *s = p->stream;
  return PFA_OK;
}

// ---- states ------------------------------------------------------------------------------------

int pfa_set_stream_state(int state, pfa* p) {
  if (!pfa_is_valid(p) || p->stream == nullptr) return 0;
  pfa_stream* s = p->stream;
  // Returns 1 without flushing or re-positioning; every other path returns 0.
  if (s->state == state) return 1;
  const intptr_t old = s->state;
  // Leaving writing writes out what the converters hold before anything else, so a partial
  // character is not lost to the reset below.
  if (old == PFA_STREAM_WRITING) pfa_flush_conversion_low(p, s);
  if (!pfa_stream_transcoded(s)) {
    // A stream without converters only records the state: no pivot and no re-positioning.
    s->state = state;
    return 0;
  }
  if (state == PFA_STREAM_READING) pfa_stream_alloc_pivot(s);
  // Only a direct change between reading and writing re-positions; going to or from idle leaves
  // the file where it is.
  if (s->pivot != nullptr && old != PFA_STREAM_IDLE && state != PFA_STREAM_IDLE) {
    // Entering reading the pivot is new, so the file's own position is the logical one;
    // entering writing, the logical position is that of the next character not delivered.
    int32_t at = -1;
    const int known = state == PFA_STREAM_READING ? pfa_method_get_position(p, &at) : pfa_get_file_position(p, &at);
    // Set to idle first so the reset inside pfa_set_file_position does not flush a second time;
    // that reset empties the pivot and starts it at `at`. An unknown position leaves the file as
    // it is.
    s->state = PFA_STREAM_IDLE;
    if (known == 0) pfa_set_file_position(at, p);
  }
  s->state = state;
  // Freed only after the re-positioning above, which, when entering writing, read the logical
  // position from it.
  if (state == PFA_STREAM_WRITING) pfa_stream_free_pivot(s);
  return 0;
}

int pfa_reset_conversion(pfa* p, int32_t position) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (!pfa_stream_transcoded(s)) {
    pfa_pending_clear(s);
    return PFA_OK;
  }
  // Flushed before the converters are reset, since the reset would drop what they hold.
  if (s->state == PFA_STREAM_WRITING) pfa_flush_conversion_low(p, s);
  btk_uconv_reset(s->file_conv);
  btk_uconv_reset(s->caller_conv);
  s->pivot_bytes_read = 0;
  pfa_pending_clear(s);
  if (s->pivot != nullptr) {
    s->pivot_read = s->pivot_write = s->pivot;
    pfa_pivot_block_of(s)->carry = 0;
    pfa_pivot_block_of(s)->tail = false;
    // A negative position means the file's own; when that is unknown too, the pivot starts at 0.
    if (position < 0 && pfa_method_get_position(p, &position) != 0) position = 0;
    s->pivot_file_pos = position;
  }
  s->state = PFA_STREAM_IDLE;
  return PFA_OK;
}

int pfa_flush_conversion(pfa* p) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  return pfa_flush_conversion_low(p, s);
}

// ---- positions ---------------------------------------------------------------------------------

int pfa_get_file_position(pfa* p, int32_t* position) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (position == nullptr) return PFA_BAD_ARGUMENT;
  int64_t at;
  // With a pivot the position comes from the units not yet delivered; without one, from the file
  // position minus pending probe bytes, so a file at 4 with 3 pending gives 1.
  if (pfa_stream_transcoded(s) && s->pivot != nullptr) {
    at = pivot_position(s);
  } else {
    int32_t file_at = -1;
    if (const int status = pfa_method_get_position(p, &file_at); status != 0) return status;
    at = static_cast<int64_t>(file_at) - pfa_pending_count(s);
  }
  // Computed in 64 bits so a position past INT32_MAX fails instead of wrapping.
  if (at < 0 || at > INT32_MAX) return PFA_FAILURE;
  *position = static_cast<int32_t>(at);
  return PFA_OK;
}

int pfa_set_file_position(int32_t position, pfa* p) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (position < 0) return PFA_BAD_ARGUMENT;
  // The mark is no text: the text begins after it. Position 0 is what a stream reports before
  // its first read has found the mark.
  if (s->prepared != 0 && s->encoding != PFA_ENC_RAW && position < s->bom_length)
    position = static_cast<int32_t>(s->bom_length);
  // With a 3-byte mark, a request of 0 lands at 3. The reset's own status is ignored: its checks
  // already passed above.
  pfa_reset_conversion(p, position);
  return pfa_method_set_position(p, position);
}

int pfa_rewind(pfa* p) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  // Written out first, because both ways of rewinding below reset the converters.
  pfa_flush_conversion_low(p, s);
  const int32_t start = static_cast<int32_t>(s->bom_length);
  // With a mark, the stream is positioned just after it, which also resets; without one, the
  // location type's rewind is used.
  const int status = start > 0 ? pfa_set_file_position(start, p) : pfaloc_call_FL(p, PfaRewindFile);
  // The pivot starts at the text's start, or at the file's own position when the positioning
  // failed.
  pfa_reset_conversion(p, status == 0 ? start : -1);
  return status;
}

int pfa_set_raw_encoding(pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  pfa_stream* s = p->stream;
  if (s != nullptr && pfa_stream_transcoded(s)) {
    // The raw reader goes on from the logical position, not from the read-ahead.
    int32_t at = -1;
    // A reading stream goes back to its logical position, which also resets the conversion; any
    // other transcoded stream writes out what its converters hold.
    if (s->state == PFA_STREAM_READING && s->pivot != nullptr && pfa_get_file_position(p, &at) == 0)
      pfa_set_file_position(at, p);
    else
      pfa_flush_conversion_low(p, s);
    s->state = PFA_STREAM_IDLE;
    btk_uconv_release(&s->caller_conv);
    btk_uconv_release(&s->file_conv);
    pfa_stream_free_pivot(s);
  }
  // A stream that was never transcoded also takes -3; `prepared` is left as it is.
  if (s != nullptr) s->encoding = PFA_ENC_RAW;
  p->encoding = PFA_ENC_RAW;
  return PFA_OK;
}
