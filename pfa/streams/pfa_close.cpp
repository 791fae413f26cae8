// Closing streams of every kind, the count of open remote pfas and the access test.
// Process-wide state: the remote count, an int read and written without a lock (it feeds only
// information messages).
#include "pfa/dircache/dircache.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/streams/open_internal.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/diag/diag.h"

namespace {

constexpr int LEDGER_DEBUG_ID = 9998;

int remote_count = 0;

// The end of a borrowed stream: the services write it back and dispose of the donor when it
// asks for that (their first failure is the close's status); otherwise the donor is closed here
// and its record freed.
int close_borrowed(pfa* p) {
  int written_back = 0;
  if (pfa_close_alt_stream_status(p, &written_back)) return written_back;
  p->flags &= ~PFA_F_BORROWED;
  pfa** donor = reinterpret_cast<pfa**>(&p->stream->handle);
  if (*donor == nullptr) return 0;
  const int status = pfa_close(*donor);
  pfa_free_zem_file(donor);
  return status;
}

// 1 when `p`, judged as the remote count judges, lies on a remote location.
bool counts_as_remote(pfa* p) {
  pfa* judged = pfa_is_absolute(p) ? p : pfa_cur_dir();
  if (!pfa_is_valid(judged)) return false;
  switch (judged->loc_type) {
    case NoLocation:
    case PfaStdFilesystem: {
      char device[PFA_WORD_SIZE] = "";
      if (pfa_get_device_string(device, judged) != 0 || device[0] == '\0') return false;
      return nt_drive_is_remote(device[0]) != 0;
    }
    case PfaStdio:
      return false;
    default:
      return true;
  }
}

}  // namespace

int pfa_close(pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if ((p->flags & PFA_F_OPEN) == 0) return PFA_NOT_OPEN;
  int status = 0;
  if ((p->flags & PFA_F_BORROWED) != 0) {
    status = close_borrowed(p);
  } else if (p->obj_type == PFA_OBJ_DIRECTORY) {
    char path[PFA_NAME_SIZE] = "";
    pfa_get_location_string(p, path, nullptr);
    if ((p->flags & PFA_F_LISTING_CACHED) != 0) {
      pfa_give_back_listing(p, path);
    } else if ((p->flags & PFA_F_LISTING_LENT) != 0) {
      dbg_err_crash("pfa_close", "can't close %s with borrowed stream", path);
      return PFA_BUSY;
    } else {
      pfaloc_call_FL(p, PfaDirClose);
    }
  } else {
    // What the converters still hold is written before the file closes; the file is closed
    // even when that fails, and the first failure is the close's status.
    const int flushed = pfa_flush_conversion(p);
    status = pfaloc_call_FL(p, PfaCloseFile);
    if (flushed != 0 && flushed != PFA_NOT_OPEN && flushed != PFA_INVALID) status = flushed;
    if (status != 0) pfa_drop_claimed_version(p);
  }
  p->flags &= ~PFA_F_OPEN;
  pfa_update_remote_count(p, 0);
  pfa_stream_free(&p->stream);
  return status;
}

void pfa_update_remote_count(pfa* p, int up) {
  static const char* const who = "pfa_update_remote_count";
  if (!pfa_is_valid(p)) return;
  if (!up) {
    if ((p->flags & PFA_F_REMOTE_COUNTED) == 0) return;
    --remote_count;
    p->flags &= ~PFA_F_REMOTE_COUNTED;
    if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message(who, "decrement to %d for %s", remote_count, p->name);
    return;
  }
  if ((p->flags & PFA_F_REMOTE_COUNTED) != 0 || !counts_as_remote(p)) return;
  ++remote_count;
  p->flags |= PFA_F_REMOTE_COUNTED;
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message(who, "increment to %d for %s", remote_count, p->name);
}

int pfa_remote_count() { return remote_count; }

int pfa_access(pfa* p, int mode) {
  int fold_case = 1;
  if (pfa_is_valid(p)) {
    if (p->obj_type == PFA_OBJ_FILE || p->obj_type == PFA_OBJ_UNKNOWN)
      fold_case = 0;
    else
      fold_case = filetype_keeps_case(p->obj_type) ? 0 : 1;
    if ((p->flags & PFA_F_CASE_FINAL) != 0) fold_case = 0;
  }
  return pfaloc_call_FII(p, mode, fold_case);
}
