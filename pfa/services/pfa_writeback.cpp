// The write-back of a lent stream: the donor's whole content, read through the transcoding layer,
// copied into a raw copy of the real target that the lent-stream record names, through the
// encrypted copy's block loop (without a key the bytes go across as they are).
#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_transcode.h"

namespace {

// Both ends of the copy, and its first failure: the block loop goes on after a failed write and
// ends quietly on a failed read, but a write-back that lost data must say so.
struct WriteBackCopy {
  pfa* donor;
  pfa* target;
  int failure;
};

void keep_first(WriteBackCopy* copy, int status) {
  if (copy->failure == PFA_OK) copy->failure = status;
}

int read_donor(void* source, char* buffer, int room, int* count) {
  auto* copy = static_cast<WriteBackCopy*>(source);
  int r = pfa_read_file(count, copy->donor, room, buffer, 0);
  if (r != PFA_OK && r != PFA_END_OF_LIST) keep_first(copy, r);
  return r;
}

int write_target(void* target, const char* buffer, int count) {
  auto* copy = static_cast<WriteBackCopy*>(target);
  int r = pfa_write_file(copy->target, count, buffer);
  if (r != PFA_OK) keep_first(copy, r);
  return r;
}

}  // namespace

int pfa_write_back_alt_stream(pfa_alt_stream_info* record, pfa* donor) {
  if (record == nullptr || !pfa_is_valid(donor)) return PFA_INVALID;
  pfa* target = record->second != nullptr ? record->second : record->first;
  if (!pfa_is_valid(target)) return PFA_INVALID;
  pfa* raw = nullptr;
  if (pfa_alloc_zem_file(&raw) != PFA_OK) return PFA_NO_MEMORY;
  int status = pfa_copy(target, raw);
  if (status == PFA_OK) {
    if (raw->obj_type != PFA_OBJ_DIRECTORY) raw->encoding = PFA_ENC_RAW;
    // Everything that can refuse comes before the open truncates the target: the donor's
    // rewind and the cipher's set-up.
    status = pfa_rewind(donor);
    pfa_copy_cipher cipher;
    if (status == PFA_OK) status = pfa_copy_cipher_setup(&cipher, 0);
    if (status == PFA_OK) status = pfa_fopen(raw, PFA_VERSION_NAMED, "wb");
    if (status == PFA_OK) {
      WriteBackCopy copy{donor, raw, PFA_OK};
      const pfa_copy_io io{&copy, &copy, read_donor, write_target, nullptr};
      pfa_copy_run(&io, &cipher);
      status = copy.failure;
    }
  }
  int released = pfa_close_and_free(&raw);
  return status != PFA_OK ? status : released;
}
