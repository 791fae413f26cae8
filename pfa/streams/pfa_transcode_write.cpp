// Writing through the transcoding layer: the first write settles the stream (and may put a
// byte-order mark), later writes convert through a pivot and an output buffer on the stack.
// The converters are never reset between writes, so a character split across two writes is
// written whole by the second.
#include <cstdarg>
#include <cstring>

#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_internal.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langfmt.h"

namespace {

constexpr int WRITE_PIVOT_UNITS = 1025;
constexpr int WRITE_OUTPUT_BYTES = 1025;

// The location type's answer whether the file is on a remote mount (-1 without the method);
// a pfa whose answer is cached carries it in its flags.
int remote_flag(pfa* p) {
  if ((p->flags & PFA_F_REMOTE_CACHED) != 0) return (p->flags & PFA_F_REMOTE_ANSWER) != 0 ? 1 : 0;
  return pfaloc_call_F(p, PfaIsRemoteMounted);
}

// Where the first write of a stream finds itself, before the stream is settled for writing.
enum class FirstWrite {
  NEW_FILE,  // at the start of an empty file, where a new file's mark goes
  SETTLED,   // over the first bytes of a file with content, settled from them
  NO_MARK,   // anywhere else, where no mark goes
};

// Whether a read would settle the stream from the file's first bytes: an unknown encoding of a
// text stream, or a Unicode form.
bool read_would_sniff(pfa* p, const pfa_stream* s) {
  return (p->encoding == PFA_ENC_UNKNOWN && s->binary == 0) || (p->encoding >= 1 && p->encoding <= 5);
}

// A stream that stands at the start of a file with content settles from the file's first bytes
// exactly as its first read would, and is put after the mark found there, so that a write in
// another encoding never replaces the file's mark and text ("r+"). Without that (a standard
// stream, a stream without positions, one that stands past the start, first bytes that this
// stream cannot read) no mark goes in and the file stays where it was. Where the stream is into
// *found; 0, or the failure of a position that the stream has but could not tell or take: the
// write cannot know where it stands.
int settle_from_file(pfa* p, pfa_stream* s, FirstWrite* found) {
  *found = FirstWrite::NO_MARK;
  if (p->loc_type == PfaStdio) return PFA_OK;
  int32_t at = -1;
  if (const int told = pfa_method_get_position(p, &at); told != 0) return told == PFA_NO_METHOD ? PFA_OK : told;
  if (at != 0) return PFA_OK;
  if (const int unwound = pfaloc_call_FL(p, PfaUnwindFile); unwound != 0)
    return unwound == PFA_NO_METHOD ? PFA_OK : unwound;
  int32_t end = -1;
  if (const int told = pfa_method_get_position(p, &end); told != 0) return told;
  if (end == 0) {
    *found = FirstWrite::NEW_FILE;
    return PFA_OK;
  }
  if (const int moved = pfa_method_set_position(p, 0); moved != 0) return moved;
  unsigned char head[4];
  int n = 0;
  if (pfa_method_read(p, PfaReadFile, reinterpret_cast<char*>(head), &n, sizeof head) == 0 && n > 0) {
    pfa_prepare_encoding_n(nullptr, s, p->encoding, 1, head, n, true);
    pfa_stream_free_pivot(s);  // made for reading; writing goes on without it
    *found = FirstWrite::SETTLED;
  }
  return pfa_method_set_position(p, static_cast<int32_t>(s->bom_length));
}

// Settles a stream that its first write may give a mark: from the file's first bytes when it
// has content, else as a new file, whose mark is written at once when the stream stands at the
// start of the empty file, and flushed, so that it is in the file before the lock is released.
// 0, or the status of the failed position, write or flush.
int settle_first_write(pfa* p, pfa_stream* s) {
  FirstWrite first = FirstWrite::NO_MARK;
  if (const int status = settle_from_file(p, s, &first); status != 0) return status;
  if (s->prepared != 0) return PFA_OK;
  unsigned char mark[4];
  int length = 0;
  pfa_prepare_encoding(&length, s, p->encoding, 0, mark);
  if (first != FirstWrite::NEW_FILE || length == 0 || pfa_stream_broken(s)) {
    s->bom_length = 0;
    return PFA_OK;
  }
  if (const int status = pfa_method_write(p, mark, length, 0); status != 0) return status;
  const int flushed = pfaloc_call_FL(p, PfaFlushFile);
  return flushed == PFA_NO_METHOD ? PFA_OK : flushed;
}

// One pass of the pivoted conversion from the caller's encoding into the file's.
int convert_pass(pfa_stream* s, char** out, char* out_end, const char** src, const char* src_end, char16_t* pivot,
                 char16_t** pivot_read, char16_t** pivot_write, bool flush) {
  return btk_uconv_convert(s->file_conv, out, out_end, s->caller_conv, src, src_end, pivot, pivot_read, pivot_write,
                           pivot + WRITE_PIVOT_UNITS, 0, flush ? 1 : 0, 0);
}

}  // namespace

int pfa_flush_conversion_low(pfa* p, pfa_stream* s) {
  if (!pfa_stream_transcoded(s) || s->state != PFA_STREAM_WRITING) return PFA_OK;
  static const char nothing[1] = {0};
  char output[WRITE_OUTPUT_BYTES];
  char16_t pivot[WRITE_PIVOT_UNITS];
  char16_t *pivot_read = pivot, *pivot_write = pivot;
  const char* src = nothing;
  const int remote = remote_flag(p);
  for (;;) {
    char* out = output;
    const int status = convert_pass(s, &out, output + sizeof output, &src, nothing, pivot, &pivot_read, &pivot_write, true);
    if (out > output) {
      if (const int written = pfa_method_write(p, output, static_cast<int>(out - output), remote); written != 0)
        return written;
    }
    if (status != BTK_E_BUFFER_OVERFLOW) return PFA_OK;
  }
}

namespace {

// pfa_write_file of a checked stream and arguments.
int write_checked(pfa* p, pfa_stream* s, int size, const void* data) {
  const int remote = remote_flag(p);

  if (s->prepared == 0 && read_would_sniff(p, s)) {
    // Two writers of one new file must not both put a mark in: the file is looked at, and the
    // mark written out, under the file's lock.
    const bool locked = pfaloc_call_FLI(p, PfaLockFile, 1) == 0;
    const int status = settle_first_write(p, s);
    if (locked) pfaloc_call_FLI(p, PfaLockFile, 0);
    if (status != 0) return status;
  }
  pfa_prepare_encoding(nullptr, s, p->encoding, 0, nullptr);
  if (pfa_stream_broken(s)) return PFA_FAILURE;
  if (!pfa_stream_transcoded(s)) return pfa_method_write(p, data, size, remote);

  pfa_set_stream_state(PFA_STREAM_WRITING, p);
  char output[WRITE_OUTPUT_BYTES];
  char* out = output;
  char16_t pivot[WRITE_PIVOT_UNITS];
  char16_t *pivot_read = pivot, *pivot_write = pivot;
  const char* src = static_cast<const char*>(data);
  const char* const src_end = src + size;
  int status;
  do {
    status = convert_pass(s, &out, output + sizeof output, &src, src_end, pivot, &pivot_read, &pivot_write, false);
    if (status != BTK_OK && status != BTK_E_BUFFER_OVERFLOW) dbg_info_message("pfa_write_file", "uerr = %d", status);
    if (out == output) {
      // Everything taken, nothing to write yet: the converter keeps a partial character.
      if (status == BTK_OK && src == src_end) return PFA_OK;
      return PFA_BAD_ARGUMENT;
    }
    if (const int written = pfa_method_write(p, output, static_cast<int>(out - output), remote); written != 0)
      return written;
    out = output;
  } while (src < src_end || status == BTK_E_BUFFER_OVERFLOW);
  return PFA_OK;
}

}  // namespace

int pfa_write_file(pfa* p, int size, const void* data) {
  if (!pfa_is_valid(p) || p->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  if (size == 0) return PFA_OK;
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (size < 0 || data == nullptr) return PFA_BAD_ARGUMENT;
  const int status = write_checked(p, s, size, data);
  // A text that ends inside a character loses nothing written; any other failure does.
  if (status != 0 && status != PFA_BAD_ARGUMENT) pfa_drop_claimed_version(p);
  return status;
}

int pfa_printf(pfa* p, const char* format, ...) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (format == nullptr) return PFA_FAILURE;
  va_list args;
  va_start(args, format);
  const char* text = lang_vsprintf(nullptr, format, args);
  va_end(args);
  if (text == nullptr) return PFA_FAILURE;
  return pfa_write_file(p, static_cast<int>(std::strlen(text)), text);
}

int pfa_fputs(const char* text, pfa* p) {
  pfa_stream* s = nullptr;
  if (const int status = pfa_stream_check(p, &s); status != 0) return status;
  if (text == nullptr) return PFA_BAD_ARGUMENT;
  return pfa_write_file(p, static_cast<int>(std::strlen(text)), text);
}
