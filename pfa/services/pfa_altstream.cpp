// Content hints and lent streams: the reading of a pfa's attached content hints, and the end of
// a stream that a pfa borrowed from a donor (the write-back itself is pfa_writeback.cpp).
#include "pfa/handle/pfa_attached.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_stream.h"
#include "platform/diag/diag.h"

namespace {

constexpr int DEBUG_ID_PFA = 9998;
constexpr int DEBUG_ID_CONTENT_HINTS = 7324468;


}  // namespace

// The hints record's address is stored as the value of the first attached slot of the
// content-hints kind.
int pfa_get_content_hints(pfa* p, pfa_content_hints** model, int* dependency_count, int* flags) {
  if (!pfa_is_valid(p) || model == nullptr || dependency_count == nullptr || flags == nullptr) return PFA_BAD_ARGUMENT;
  extdata_value* slot = pfa_get_attached(p, pfa_content_hints_kind(), 0);
  auto* hints = slot != nullptr ? reinterpret_cast<pfa_content_hints*>(*slot) : nullptr;
  *model = hints != nullptr && hints->model_name[0] != 0 ? hints : nullptr;
  *dependency_count = hints != nullptr ? hints->dependency_count : 0;
  *flags = hints != nullptr ? hints->flags : 0;
  if (dbg_debug_id_on(DEBUG_ID_PFA) || dbg_debug_id_on(DEBUG_ID_CONTENT_HINTS)) {
    if (hints != nullptr)
      dbg_info_message("pfa_get_content_hints", "model %ws dep %d flags %d", *model != nullptr ? (*model)->model_name : u"",
                       *dependency_count, *flags);
    else
      dbg_info_message("pfa_get_content_hints", "clueless");
  }
  return hints != nullptr ? PFA_OK : PFA_NOTHING;
}

int pfa_get_alt_stream_info(pfa* donor, pfa_alt_stream_info** out) {
  if (out == nullptr) return PFA_NOTHING;
  extdata_value* slot = pfa_get_attached(donor, pfa_alt_stream_kind(), 0);
  // A slot whose stored value is zero counts as no record, the same as a missing slot.
  if (slot == nullptr || *slot == 0) return PFA_NOTHING;
  *out = reinterpret_cast<pfa_alt_stream_info*>(*slot);
  return PFA_OK;
}

int pfa_close_alt_stream_status(pfa* p, int* status) {
  if (status != nullptr) *status = PFA_OK;
  // A pfa that borrows nothing returns 0 with *status left at 0, so the caller closes the donor
  // itself.
  if (!pfa_is_valid(p) || (p->flags & PFA_F_BORROWED) == 0 || p->stream == nullptr) return 0;
  pfa* donor = pfa_stream_donor(p->stream);
  pfa_alt_stream_info* record = nullptr;
  if (pfa_get_alt_stream_info(donor, &record) != PFA_OK) return 0;
  int first = PFA_OK;
  // A record asking for write-back is still skipped when its mode text holds neither 'w' nor 'a';
  // for example, mode "r" only disposes of the donor.
  if ((record->flags & PFA_ALT_WRITE_BACK) != 0 && pfa_mode_is_write(record->mode))
    first = pfa_write_back_alt_stream(record, donor);
  // The donor is disposed of even after a failed write-back, and the write-back's failure wins:
  // write-back 5 and disposal 0 give status 5.
  int disposed = pfa_close_and_free(&donor);
  if (first == PFA_OK) first = disposed;
  p->stream->handle = donor;  // null once the donor is gone
  // With the flag cleared, a second call returns 0 and does not dispose of the donor again.
  p->flags &= ~PFA_F_BORROWED;
  if (status != nullptr) *status = first;
  return 1;
}

int pfa_close_alt_stream(pfa* p) { return pfa_close_alt_stream_status(p, nullptr); }
