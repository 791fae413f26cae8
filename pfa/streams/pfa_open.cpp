// Opening files and directories as streams, the append probe, and the stream record's release.
// No state of its own: the "ctpfa" row lives in pfa_ctpfa.cpp, the listings in the directory
// cache. The directory open takes the cache mutex around its look-up, and the give-back of a
// lent listing takes it too.
#include <cstdint>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "pfa/dircache/dircache.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/open_internal.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_internal.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langfmt.h"
#include "platform/notify/notify.h"

namespace {

bool has(const char* mode, char c) { return std::strchr(mode, c) != nullptr; }

// A new zero-filled stream record in the pfa's slot; null when memory is refused.
pfa_stream* new_stream(pfa* p) {
  p->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  if (p->stream != nullptr) std::memset(p->stream, 0, sizeof(pfa_stream));
  return p->stream;
}

// PfaFopen with the path buffer, the mode text, the version and the content hints.
struct FopenCall {
  char path[PFA_NAME_SIZE] = "";
  pfa_content_hints* model = nullptr;
  int dependencies = 0;
  int hint_flags = 0;

  int operator()(pfa* p, const char* mode, int version) {
    return pfaloc_call_FLPPIPII(p, path, const_cast<char*>(mode), version, model, dependencies, hint_flags);
  }
};

// The borrowed open: the handler's alternative pfa lends its stream. 0, or the alternative's
// failed open's status with this pfa's record freed.
int borrow_stream(pfa* p, pfa* alternative, int version_mode, const char* mode) {
  static const char* const who = "pfa_fopen";
  const bool valid = pfa_is_valid(alternative) != 0;
  if (!valid)
    dbg_err_crash(who, "invalid alt pfa");
  else if (p->stream->handle != nullptr)
    dbg_err_crash(who, "preexisting stream");
  if (!valid || (alternative->flags & PFA_F_OPEN) == 0) {
    const int status = pfa_fopen(alternative, version_mode, mode);
    if (status != 0) {
      dbg_info_message(who, "bad alt result = %d", status);
      pfa_stream_free(&p->stream);
      return status;
    }
  }
  p->flags |= PFA_F_BORROWED | PFA_F_OPEN;
  p->stream->handle = alternative;
  return 0;
}

// The handlers of `event` in key order. Before an open (`alternative` given) the first non-zero
// answer ends the walk and is returned; after it every handler runs and the answers are ignored.
int run_open_handlers(int event, pfa* p, void* argument, pfa** alternative) {
  Zem_notify_pos cursor;
  zem_notifications_init_loop(pfa_ctpfa_row, event, &cursor);
  Zem_notify_callback callback = nullptr;
  int key = -1;
  void* data = nullptr;
  while (zem_notifications_get_next(pfa_ctpfa_row, event, &cursor, &callback, &key, &data)) {
    // Back to the handler's own type, through the generic function type.
    const auto handler = reinterpret_cast<pfa_open_handler>(reinterpret_cast<void (*)()>(callback));
    const int answer = handler(key, data, p, argument, alternative);
    if (answer != 0 && alternative != nullptr) return answer;
  }
  return 0;
}

}  // namespace

void pfa_give_back_listing(pfa* p, const char* path) {
  // The row's pfa is the cache's: its lent flag is cleared under the cache's lock, or another
  // thread's look-up could drop the row (and free that pfa) in between.
  pfaDirCacheLock hold;
  p->stream->handle = nullptr;
  p->flags &= ~PFA_F_LISTING_CACHED;
  pfa* row_pfa = nullptr;
  int row = -1;
  pfa_dir_from_cache(path, &row_pfa, &row, 1, p, 0);
  if (row_pfa != nullptr)
    row_pfa->flags &= ~PFA_F_LISTING_LENT;
  else
    dbg_err_crash("pfa_close", "can't find donor of borrowed stream for %s", path);
}

int pfa_fopen(pfa* p, int version_mode, const char* mode) {
  static const char* const who = "pfa_fopen";
  pfa_ctpfa_register();
  if (!pfa_is_valid(p) || p->obj_type == PFA_OBJ_DIRECTORY || mode == nullptr) return PFA_INVALID;
  if (pfa_is_local_host(p) == 0 || (p->flags & PFA_F_OPEN) != 0) return PFA_CANNOT_OPEN;
  if (pfa_is_instance(p)) {
    dbg_err_crash(who, "instance can not be opened");
    return PFA_CANNOT_OPEN;
  }
  if (p->loc_type == NoLocation) p->loc_type = PfaStdFilesystem;
  FopenCall fopen_call;
  pfa_get_content_hints(p, &fopen_call.model, &fopen_call.dependencies, &fopen_call.hint_flags);

  const bool writing = has(mode, 'w');
  if (version_mode == PFA_VERSION_NEXT && !writing) return PFA_CANNOT_OPEN;
  int version = 0;
  int made = 0;
  const int resolved = pfa_claim_version(p, version_mode, &version, &made);
  if (resolved != 0) {
    if (!has(mode, 'a') || version_mode != PFA_VERSION_HIGHEST) return resolved;
    version = 1;
  }
  p->version = static_cast<int16_t>(version);

  pfa* alternative = nullptr;
  int status = run_open_handlers(PFA_EVENT_FILE_OPEN, p, const_cast<char*>(mode), &alternative);
  if (status == 0) {
    if (p->stream != nullptr)
      dbg_err_crash(who, "preexisting pfa_stream");
    else if (new_stream(p) == nullptr)
      status = PFA_NO_MEMORY;
    else
      p->stream->binary = has(mode, 'b') ? 1 : 0;
  }
  if (status != 0) {
    if (made != 0) pfaloc_call_F(p, PfaDeleteFile);  // the version made above is this open's own
    return status;
  }

  if (alternative != nullptr) return borrow_stream(p, alternative, version_mode, mode);

  if (!has(mode, 'b') && has(mode, 'a') && fopen_call(p, "r", version) == 0) pfa_close_low(p);

  status = fopen_call(p, mode, version);
  if (status != 0 && !writing && p->version == 1 && p->obj_type != PFA_OBJ_FILE && pfa_loc_versioning(p)) {
    // A name asked for as version 1 may exist only as the plain file.
    p->version = 0;
    status = fopen_call(p, mode, 0);
    if (status != 0) p->version = 1;
  }
  p->stream->claimed = made;
  if (status != 0) {
    pfa_drop_claimed_version(p);
    pfa_stream_free(&p->stream);
    return status;
  }
  if (has(mode, 'a') && has(mode, '+') && p->stream->bom_length > 0) {
    // Reads of "a+" begin at the start of the file, where the mark the probe found is no text.
    int32_t after_mark = static_cast<int32_t>(p->stream->bom_length);
    pfaloc_call_FLP(p, PfaSetFilePosition, &after_mark);
  }
  p->flags |= PFA_F_OPEN;
  pfa_update_remote_count(p, 1);
  if (p->loc_type != PfaStdFilesystem && fopen_call.path[0] != '\0' && mode[0] != 'r' && mode[0] != 'R')
    pfa_dir_cache_note_change(fopen_call.path);
  run_open_handlers(PFA_EVENT_FILE_OPENED, p, const_cast<char*>(mode), nullptr);
  return 0;
}

int pfa_close_low(pfa* p) {
  if (!pfa_is_valid(p) || p->stream == nullptr || p->stream->handle == nullptr) return PFA_INVALID;
  pfa_stream* stream = p->stream;
  int encoding = p->encoding;
  // The first bytes are read whatever the encoding: a mark there is what the stream's mark
  // length must tell, since the writes that follow add none.
  unsigned char bytes[4] = {};
  int count = 0;
  unsigned mark = 0;
  const int read = pfaloc_call_FLPPI(p, PfaReadFile, bytes, &count, sizeof bytes);
  // An empty file is left unsettled: its first write settles it as that of a new file, with
  // the same encoding and the same mark, so that the appends that follow find the mark.
  const bool empty = (read == 0 || read == PFA_END_OF_LIST) && count <= 0;
  if (read == 0 && count > 0) {
    // Only a Unicode form has a mark: settled from the file's own mark, or asked for and
    // beginning with its mark. To any other encoding those bytes are text.
    if (encoding == PFA_ENC_UNKNOWN) {
      int kind = 0;
      mark = btk_detect_bom(&kind, bytes, static_cast<unsigned>(count));
      if (mark > 0) encoding = kind;
      if (mark < 2 && encoding == PFA_ENC_UNKNOWN) encoding = uni_language_encoding_b(uni_current_language());
    } else {
      mark = static_cast<unsigned>(pfa_own_mark_length(encoding, bytes, count));
    }
  }
  if (!empty) {
    unsigned char mark_out[4] = {};
    pfa_prepare_encoding(nullptr, stream, encoding, 0, mark_out);
    stream->bom_length = mark;
  }
  const int status = pfaloc_call_FL(p, PfaCloseFile);
  stream->handle = nullptr;
  return status;
}

int pfa_open_dir_subset(pfa* p, const char* pattern, int first, int second) {
  static const char* const who = "pfa_open_dir_subset";
  pfa_ctpfa_register();
  if (!pfa_is_valid(p) || p->obj_type != PFA_OBJ_DIRECTORY) return PFA_INVALID;
  if (pfa_is_local_host(p) == 0 || (p->flags & PFA_F_OPEN) != 0) return PFA_CANNOT_OPEN;
  if (!pfa_is_absolute(p)) pfa_make_absolute(p);

  void* const argument = reinterpret_cast<void*>(static_cast<intptr_t>(second));
  pfa* alternative = nullptr;
  if (const int refused = run_open_handlers(PFA_EVENT_DIR_OPEN, p, argument, &alternative)) return refused;

  // A record left on a closed pfa belongs to nobody else.
  pfa_stream_free(&p->stream);
  if (new_stream(p) == nullptr) return PFA_NO_MEMORY;

  if (alternative != nullptr) {
    const int status = pfa_open_dir_subset(alternative, pattern, first, second);
    if (status != 0) {
      dbg_info_message(who, "alt_dir failed %d", status);
      pfa_free_zem_file(&alternative);
      pfa_stream_free(&p->stream);
      return status;
    }
    p->flags |= PFA_F_BORROWED | PFA_F_OPEN;
    p->stream->handle = alternative;
    return 0;
  }

  if (pfaloc_call_F(p, PfaDirCanOpenSubset) != 0) pattern = nullptr;
  char path[PFA_NAME_SIZE] = "";
  if (pfa_get_location_string(p, path, nullptr) != 0) {
    pfa_stream_free(&p->stream);
    return PFA_TOO_LONG;
  }

  bool from_cache = false;
  {
    pfaDirCacheLock hold;
    pfa* lent = nullptr;
    if (pfa_dir_from_cache(path, &lent, nullptr, 0, p, 0)) {
      from_cache = true;
      if (lent != nullptr) {
        p->stream->handle = lent->stream->handle;
        p->flags |= PFA_F_LISTING_CACHED;
      }
      if (pfa_dir_cache_debug()) lang_printf("dir_cache> opening %s from cache\n", path);
    } else if (pfa_dir_cache_debug()) {
      lang_printf("dir_cache> opening %s the hard way %s%s\n", path, pattern != nullptr ? "looking for " : "",
                  pattern != nullptr ? pattern : "");
    }
  }

  const int status = pfaloc_call_FLPPPI(p, PfaDirOpen, path, const_cast<char*>(pattern),
                                        reinterpret_cast<void*>(static_cast<intptr_t>(first)), second);
  if ((status != 0 && status != PFA_NOT_CACHEABLE) || p->stream->handle == nullptr) {
    // A listing the cache lent must go back, or its row stays lent for good.
    if ((p->flags & PFA_F_LISTING_CACHED) != 0) pfa_give_back_listing(p, path);
    pfa_stream_free(&p->stream);
    return status != 0 && status != PFA_NOT_CACHEABLE ? status : PFA_FAILURE;
  }
  p->flags |= PFA_F_OPEN;
  // Handed over before the pfa is counted: the cache's copy of the record must not carry the
  // remote count's flag, or closing it would count the directory out a second time.
  if (!from_cache && pattern == nullptr) pfa_add_dir_to_cache(path, p, status);
  pfa_update_remote_count(p, 1);
  run_open_handlers(PFA_EVENT_DIR_OPENED, p, argument, nullptr);
  return 0;
}

void pfa_stream_free(pfa_stream** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  pfa_stream* stream = *slot;
  btk_uconv_release(&stream->file_conv);
  btk_uconv_release(&stream->caller_conv);
  pfa_stream_free_pivot(stream);  // one block with the offsets and the carried bytes
  memmgr_freemem(stream);
  *slot = nullptr;
}
