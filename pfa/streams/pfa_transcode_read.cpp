// Reading through the transcoding layer: raw files straight through the location type's read
// methods; converted files chunk by chunk through the file converter into the stream's pivot
// and out through the caller converter.
//
// The first read of an unsettled stream is a probe: it reads the first bytes (4 in line mode
// or for a tiny buffer, so that little is read past a line), settles the encoding from them and
// then either decodes them or, for a raw stream, delivers them. Probe bytes that a raw read
// cannot deliver are given back to the file by re-positioning it, or, on a stream without
// positioning, kept as pending bytes that the next reads hand out first.
//
// Between calls the stream keeps the undelivered pivot units, the file bytes read but not yet
// decoded (the carry, in the pivot block) and whatever the converters hold (a partial character
// in the file converter, output that did not fit in the caller converter), so text read in any
// pieces is the text converted whole.
#include <algorithm>
#include <cstring>

#include "baselib/unicode/uni_tables.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_internal.h"
#include "platform/diag/diag.h"
#include "platform/locale/lang_code.h"

namespace {

constexpr int GO_ON_CONVERTING = -100;  // the probe's answer for a transcoded stream
constexpr char16_t LINE_FEED = 0x000A;

bool byte_oriented(intptr_t encoding) { return encoding < 2 || encoding > 5; }

// Copies from [*from, from_end) to [*out, out_end), in line mode through the first newline
// only; true when a newline was copied.
bool copy_text(const char** from, const char* from_end, char** out, char* out_end, bool line) {
  size_t n = static_cast<size_t>(std::min(from_end - *from, out_end - *out));
  bool ended = false;
  if (line && n > 0) {
    if (const void* newline = std::memchr(*from, '\n', n); newline != nullptr) {
      n = static_cast<size_t>(static_cast<const char*>(newline) - *from) + 1;
      ended = true;
    }
  }
  if (n > 0) std::memcpy(*out, *from, n);
  *from += n;
  *out += n;
  return ended;
}

// Keeps probe bytes that a stream without positioning cannot take back.
void keep_pending(pfa_stream* s, const char* bytes, int count) {
  if (pfa_stream_alloc_pivot(s) != 0) {
    dbg_err_crash("pfa_read_raw_finish", "no memory to keep %d bytes", count);
    return;
  }
  char* chunk = pfa_pivot_block_of(s)->chunk;
  std::memmove(chunk, bytes, static_cast<size_t>(count));
  s->pending_begin = chunk;
  s->pending_end = chunk + count;
}

// Decodes the carried chunk bytes into the pivot, offsets relative to pivot_file_pos. The file
// converter is never left holding bytes between reads: a character (or an escape, a run) cut by
// the end of the bytes read so far stays in the chunk, and is decoded whole once the next bytes
// are read in behind it. So the offset of every unit is that of its own character in the file.
int decode_chunk(pfa_stream* s, pfa_pivot_block* block, bool flush) {
  const char* src = block->chunk;
  const char* const src_end = block->chunk + block->carry;
  char16_t* const first = s->pivot_write;
  const int32_t base = static_cast<int32_t>(s->pivot_bytes_read);
  const int status = btk_uconv_to_unicode(s->file_conv, &s->pivot_write, s->pivot_end, &src, src_end,
                                          s->offsets + (first - s->pivot), flush ? 1 : 0);
  // Units without an offset are the rest of the character whose first units the last decoding
  // gave (output the pivot had no room for).
  int32_t* const offsets = s->offsets + (first - s->pivot);
  const int written = static_cast<int>(s->pivot_write - first);
  const int32_t rest = static_cast<int32_t>(block->last_position - s->pivot_file_pos);
  for (int i = 0; i < written; ++i) offsets[i] = offsets[i] < 0 ? rest : base + offsets[i];
  if (written > 0) block->last_position = s->pivot_file_pos + offsets[written - 1];
  const char* decoded = src;
  block->tail = false;
  if (status == BTK_OK && !flush) {
    if (const int held = btk_uconv_pending_bytes(s->file_conv); held > 0 && held <= src - block->chunk) {
      btk_uconv_reset(s->file_conv);
      decoded = src - held;
      block->tail = true;
    }
  }
  s->pivot_bytes_read += decoded - block->chunk;
  block->carry = static_cast<int32_t>(src_end - decoded);
  if (status != BTK_OK && status != BTK_E_BUFFER_OVERFLOW) {
    dbg_err_crash("pfa_read_and_convert", "unexpected result %d", status);
    block->carry = 0;  // never decoded: dropped rather than tried for ever
    block->tail = false;
  }
  if (block->carry > 0) std::memmove(block->chunk, decoded, static_cast<size_t>(block->carry));
  return status;
}

// The first read of an unsettled stream. Raw: the result for the caller. Transcoded:
// GO_ON_CONVERTING, with the bytes after the mark carried for decoding and the read status in
// *read_status.
int probe(pfa* p, pfa_stream* s, int size, int* count, char* buffer, bool line, int* read_status) {
  pfa_set_stream_state(PFA_STREAM_READING, p);
  int32_t position = -1;
  const bool positioned = pfa_method_get_position(p, &position) == 0;
  if (!positioned) position = -1;
  char chunk[PFA_CHUNK_BYTES + 1];
  const int request = line || size < 4 ? 4 : std::min(size, PFA_CHUNK_BYTES);
  s->read_method = PfaReadFile;
  int n = 0;
  const int status = pfa_method_read(p, PfaReadFile, chunk, &n, request);
  if (status != 0 || n < 0) n = 0;
  n = std::min(n, request);
  int mark = 0;
  // A mark is looked for only at the start of the file (a stream without positioning is at its
  // own start).
  const bool at_start = !positioned || position == 0;
  if (pfa_prepare_encoding_n(&mark, s, p->encoding, 1, reinterpret_cast<unsigned char*>(chunk), n, at_start) != 0 ||
      pfa_stream_broken(s))
    return PFA_FAILURE;
  if (!pfa_stream_transcoded(s))
    return pfa_read_raw_finish(p, line, position, size, n, mark, status, chunk, buffer, count);
  if (pfa_stream_alloc_pivot(s) != 0) return PFA_NO_MEMORY;
  pfa_pivot_block* block = pfa_pivot_block_of(s);
  block->carry = n - mark;
  std::memcpy(block->chunk, chunk + mark, static_cast<size_t>(block->carry));
  s->pivot_read = s->pivot_write = s->pivot;
  s->pivot_bytes_read = 0;
  s->pivot_file_pos = (positioned ? position : 0) + mark;
  *read_status = status;
  return GO_ON_CONVERTING;
}

// The byte length of the character starting at `text` (`available` bytes there), as far as its
// lead byte tells; in UTF-8 a lead byte whose next bytes cannot follow it stands alone.
int lead_length(const unsigned char* text, int available, bool unicode) {
  const unsigned char c = text[0];
  if (c < 0x80) return 1;
  if (!unicode) return c == 0x8F ? 3 : 2;
  const int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  for (int k = 1; k < length && k < available; ++k)
    if ((text[k] & 0xC0) != 0x80) return 1;
  return length;
}

// Whether raw lines must end on a whole character: the multibyte languages, and the generic
// single-byte one while the internal encoding is UTF-8.
bool lines_keep_whole_characters() {
  const int language = lang_get_language();
  if (language == JAPANESE || language == GENERIC_LANG) return true;
  return language == GENERIC_LANG_SB && btk_unicode_enabled();
}

// The rest of a read from the file itself: pending probe bytes first, then the location type's
// line or block read into the remaining room.
int read_raw(pfa* p, pfa_stream* s, bool line, int size, char* buffer, int* count) {
  char* out = buffer + *count;
  char* const out_end = buffer + (line ? size - 1 : size);
  if (pfa_pending_count(s) > 0) {
    const bool ended = pfa_drain_overflow(s, &out, out_end, line);
    *count = static_cast<int>(out - buffer);
    if (ended || out >= out_end) return PFA_OK;
  }
  const int room = size - *count;  // the methods' own size: a line read keeps a byte for its NUL
  if (room <= 0 || (line && room <= 1)) return PFA_OK;
  const bool whole = line && lines_keep_whole_characters();
  int32_t position = -1;
  const bool positioned = whole && pfa_method_get_position(p, &position) == 0;
  const int before = *count;
  int n = 0;
  const int status = pfa_method_read(p, line ? PfaFgets : PfaReadFile, out, &n, room);
  if (status == PFA_OK && n > 0) *count += std::min(n, room);
  if (status == PFA_OK && positioned) {
    int trimmed = PFA_OK;
    pfa_trim_partial_char(p, position, before, room, buffer, count, &trimmed);
    if (trimmed != PFA_OK) return trimmed;
  }
  return status;
}

}  // namespace

bool pfa_drain_overflow(pfa_stream* s, char** out, char* end, bool line) {
  const char* from = s->pending_begin;
  const bool ended = copy_text(&from, s->pending_end, out, end, line);
  s->pending_begin = const_cast<char*>(from);
  if (s->pending_begin == s->pending_end) pfa_pending_clear(s);
  return ended;
}

int pfa_read_raw_finish(pfa* p, bool line, int32_t position, int size, int read, int mark, int read_status,
                        const char* chunk, char* buffer, int* count) {
  pfa_stream* s = p->stream;
  const char* from = chunk + mark;
  const char* const end = chunk + read;
  char* out = buffer;
  char* const out_end = buffer + (line ? size - 1 : size);
  const bool ended = copy_text(&from, end, &out, out_end, line);
  *count = static_cast<int>(out - buffer);
  if (from < end) {
    // The file goes on just after what was delivered.
    const int64_t after = static_cast<int64_t>(position) + (from - chunk);
    if (position < 0 || after > INT32_MAX || pfa_method_set_position(p, static_cast<int32_t>(after)) != 0)
      keep_pending(s, from, static_cast<int>(end - from));
  }
  if (ended || out == out_end) return PFA_OK;
  if (read_status != PFA_OK) return read_status;
  return PFA_PARTIAL_READ;
}

void pfa_trim_partial_char(pfa* p, int32_t position, int before, int room, char* buffer, int* count, int* status) {
  const int n = *count;
  // A line that ends with its newline, or that stopped short of its room (the end of the file),
  // holds no cut character.
  if (n == 0 || buffer[n - 1] == '\n' || n - before < room - 1) return;
  const bool unicode = btk_unicode_enabled() != 0;
  const auto* text = reinterpret_cast<const unsigned char*>(buffer);
  int at = 0;
  while (at < n && text[at] != 0) {
    const int length = lead_length(text + at, n - at, unicode);
    if (at + length > n) break;
    at += length;
  }
  if (at >= n || text[at] == 0) return;
  // buffer[at..n) is the beginning of a character cut by the room: the file goes back to it.
  const int64_t target = static_cast<int64_t>(position) - before + at;
  if (target < 0 || pfa_method_set_position(p, static_cast<int32_t>(target)) != 0) return;
  *count = at;
  if (at == 0) {
    buffer[0] = '\0';
    *status = PFA_INVALID;
  }
}

void pfa_convert_pivot_to_output(pfa* p, int stop_at_newline, char** out, char* end, int flush, int* status) {
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  *status = PFA_OK;
  if (!pfa_is_valid(p) || p->stream == nullptr || out == nullptr) return;
  pfa_stream* s = p->stream;
  if (!pfa_stream_transcoded(s) || s->pivot == nullptr) return;
  const char16_t* limit = s->pivot_write;
  bool line_end = false;
  if (stop_at_newline != 0) {
    for (const char16_t* unit = s->pivot_read; unit < s->pivot_write; ++unit) {
      if (*unit == LINE_FEED || *unit == 0) {
        limit = unit + 1;
        line_end = true;
        break;
      }
    }
  }
  const char16_t* from = s->pivot_read;
  int converted = btk_uconv_from_unicode(s->caller_conv, out, end, &from, limit, flush != 0 && limit == s->pivot_write);
  s->pivot_read = const_cast<char16_t*>(from);
  if (converted != BTK_OK && converted != BTK_E_BUFFER_OVERFLOW)
    dbg_err_crash("pfa_convert_pivot_to_output", "uerr = %d", converted);
  if (s->pivot_read == s->pivot_write) {
    s->pivot_read = s->pivot_write = s->pivot;
    s->pivot_file_pos += s->pivot_bytes_read;
    s->pivot_bytes_read = 0;
  }
  if (converted == BTK_OK && line_end && from == limit) converted = BTK_E_BUFFER_OVERFLOW;
  *status = converted;
}

int pfa_read_and_convert(pfa* p, int size, int* count, char* buffer, int line) {
  int local = 0;
  if (count == nullptr) count = &local;
  *count = 0;
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (size < 0 || (size > 0 && buffer == nullptr)) return PFA_BAD_ARGUMENT;
  if (size == 0) return PFA_OK;
  int read_status = PFA_OK;
  if (s->prepared == 0) {
    const int probed = probe(p, s, size, count, buffer, line != 0, &read_status);
    if (probed != GO_ON_CONVERTING) return probed;
  }
  if (pfa_stream_broken(s)) return PFA_FAILURE;
  if (!pfa_stream_transcoded(s)) return PFA_PARTIAL_READ;
  pfa_set_stream_state(PFA_STREAM_READING, p);
  if (s->pivot == nullptr) return PFA_NO_MEMORY;
  pfa_pivot_block* block = pfa_pivot_block_of(s);

  char* out = buffer;
  char* const hand_end = buffer + (line != 0 ? size - 1 : size);
  bool file_done = read_status != PFA_OK;
  bool flushed = false;
  while (out < hand_end) {
    int handed = PFA_OK;
    pfa_convert_pivot_to_output(p, line, &out, hand_end, flushed, &handed);
    if (handed == BTK_E_BUFFER_OVERFLOW || flushed || out >= hand_end) break;
    if ((block->carry == 0 || block->tail) && !file_done) {
      // Byte-oriented lines are read up to their newline, so that no more of the file than the
      // line is taken (standard input stays interactive).
      const bool by_line = line != 0 && byte_oriented(s->encoding);
      s->read_method = by_line ? PfaFgets : PfaReadFile;
      int request = static_cast<int>(std::min<ptrdiff_t>(PFA_CHUNK_BYTES - block->carry, hand_end - out));
      if (by_line) request = std::max(request, 2);
      int n = 0;
      const int status =
          pfa_method_read(p, static_cast<int>(s->read_method), block->chunk + block->carry, &n, request);
      if (status != PFA_OK || n <= 0) {
        file_done = true;
        read_status = status != PFA_OK ? status : PFA_END_OF_LIST;
      } else {
        block->carry += std::min(n, request);
      }
    }
    if (decode_chunk(s, block, file_done) != BTK_E_BUFFER_OVERFLOW && file_done) flushed = true;
  }
  *count = static_cast<int>(out - buffer);
  if (*count > 0 && read_status == PFA_END_OF_LIST) read_status = PFA_OK;
  return read_status;
}

int pfa_read_file(int* count, pfa* p, int size, char* buffer, char mode) {
  int local = 0;
  if (count == nullptr) count = &local;
  *count = 0;
  if (!pfa_is_valid(p) || p->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  if (size == 0) return PFA_OK;
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (size < 0 || buffer == nullptr) return PFA_BAD_ARGUMENT;
  const bool line = mode == '\n';
  pfa_prepare_encoding(nullptr, s, p->encoding, 1, nullptr);
  int status = PFA_PARTIAL_READ;
  if (pfa_needs_transcoding(p)) status = pfa_read_and_convert(p, size, count, buffer, line ? 1 : 0);
  if (status == PFA_PARTIAL_READ) status = read_raw(p, s, line, size, buffer, count);
  if (status == PFA_END_OF_LIST && *count > 0) status = PFA_OK;
  if (line && *count < size) buffer[*count] = '\0';
  return status;
}
