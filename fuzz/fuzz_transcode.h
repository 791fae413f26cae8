// What the targets over the transcoding layer share: the start-up, an open pfa over a location
// type of the target's own, and text converted whole as the layer's reference, for the read path
// from the file's encoding and mark settled here on the layer's terms.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "fuzz/fuzz_check.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "platform/locale/lang_code.h"

// Unicode and the process language, once.
inline void fuzz_transcode_start() {
  static const bool ready = [] {
    btk_unicode_init_cell();
    lang_get_language();
    return true;
  }();
  (void)ready;
}

// An open pfa as the open makes it: a zero-filled stream record whose handle is `handle`, on
// location type `type`, asking for `encoding`.
inline pfa* fuzz_stream_open(void* handle, int type, int encoding) {
  pfa* p = nullptr;
  FUZZ_CHECK(pfa_alloc_zem_file(&p) == 0);
  auto* s = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  s->handle = handle;
  p->stream = s;
  p->flags |= PFA_F_OPEN;
  p->obj_type = PFA_OBJ_FILE;
  p->loc_type = type;
  p->encoding = encoding;
  return p;
}

// Releases what the stream holds and the pfa (what its converters hold is not written).
inline void fuzz_stream_close(pfa* p) {
  pfa_stream* s = p->stream;
  btk_uconv_release(&s->file_conv);
  btk_uconv_release(&s->caller_conv);
  pfa_stream_free_pivot(s);
  memmgr_freemem(s);
  p->stream = nullptr;
  p->flags &= ~PFA_F_OPEN;
  pfa_free_zem_file(&p);
}

// `bytes` converted whole: one call of a converter of `from_id` into UTF-16, one of a converter
// of `to_id` out of it (both with escapes, as the layer opens them).
inline std::string fuzz_convert_whole(int from_id, int to_id, const std::string& bytes) {
  btkUConverter *from = nullptr, *to = nullptr;
  FUZZ_CHECK(btk_uconv_open(&from, from_id, 1) == 0 && btk_uconv_open(&to, to_id, 1) == 0);
  std::vector<char16_t> units(bytes.size() * 2 + 16);
  char16_t* u = units.data();
  const char* src = bytes.data();
  FUZZ_CHECK(btk_uconv_to_unicode(from, &u, units.data() + units.size(), &src, bytes.data() + bytes.size(), nullptr,
                                  1) == 0);
  std::string out(static_cast<size_t>(u - units.data()) * 12 + 16, '\0');
  char* o = out.data();
  const char16_t* us = units.data();
  FUZZ_CHECK(btk_uconv_from_unicode(to, &o, out.data() + out.size(), &us, u, 1) == 0);
  out.resize(static_cast<size_t>(o - out.data()));
  btk_uconv_release(&from);
  btk_uconv_release(&to);
  return out;
}

// The layer's choice of the file's encoding and mark for a read asking for `requested`, made
// here on its own terms: a Unicode form's mark at the start, sniffed when the encoding is unknown
// (the native one without a mark), or skipped when it is that of the form asked for.
inline int fuzz_settle_encoding(int requested, const std::string& file, int* mark) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const unsigned n = static_cast<unsigned>(std::min<size_t>(file.size(), 4));
  int kind = -1;
  *mark = static_cast<int>(btk_detect_bom(&kind, bytes, n));
  if (requested == PFA_ENC_UNKNOWN) return *mark > 0 ? kind : PFA_ENC_NATIVE;
  if (requested >= 1 && requested <= 5 && kind != requested) {
    unsigned char own[4];
    const unsigned length = btk_write_bom(own, 4, static_cast<unsigned>(requested));
    *mark = n >= length && std::memcmp(own, bytes, length) == 0 ? static_cast<int>(length) : 0;
  } else if (requested < 1 || requested > 5) {
    *mark = 0;
  }
  return requested;
}

// Whether the layer converts between the internal encoding and a file of the settled encoding,
// reading or writing (always, with PFA_ALWAYS_TRANSCODE).
inline bool fuzz_layer_converts(int settled, bool always) {
  const int internal = pfa_internal_encoding();
  return always || (settled != internal && pfa_normalize_encoding(settled) != pfa_normalize_encoding(internal));
}

// What reading `file` through the layer, asking for `requested`, gives in all: the bytes after
// the mark, converted whole into the internal encoding when the layer converts them.
inline std::string fuzz_read_text(int requested, const std::string& file, bool always) {
  int mark = 0;
  const int settled = fuzz_settle_encoding(requested, file, &mark);
  const std::string text = file.substr(static_cast<size_t>(mark));
  if (!fuzz_layer_converts(settled, always)) return text;
  return fuzz_convert_whole(pfa_normalize_encoding(settled), pfa_normalize_encoding(pfa_internal_encoding()), text);
}
