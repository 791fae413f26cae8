// The write-back of a lent stream: the donor's whole content, read through the transcoding layer,
// copied through the encrypted copy's block loop (without a key the bytes go across as they are)
// into a raw copy of the real target that the lent-stream record names, opened to replace it
// whole (PFA_MODE_REPLACE): where the target's type keeps disk files, the target keeps its old
// content until the copy's close puts the new one in its place, and a copy that failed is given
// up; a type whose files are not disk files (standard output) is written straight through.
#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_transcode.h"

namespace {

// Both ends of the copy, and its first failure: the write-back answers the status the failing
// read or write gave, not the block loop's plain 1.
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
  if (!pfa_is_valid(target) || target->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  // Everything that can refuse comes before the target is opened: the donor's rewind and the
  // cipher's set-up.
  int status = pfa_rewind(donor);
  pfa_copy_cipher cipher;
  if (status == PFA_OK) status = pfa_copy_cipher_setup(&cipher, 0);
  if (status != PFA_OK) return status;
  pfa* raw = nullptr;
  if (pfa_alloc_zem_file(&raw) != PFA_OK) return PFA_NO_MEMORY;
  status = pfa_copy(target, raw);
  if (status == PFA_OK) {
    raw->encoding = PFA_ENC_RAW;
    status = pfa_fopen(raw, PFA_VERSION_NAMED, PFA_MODE_REPLACE);
  }
  if (status == PFA_OK) {
    WriteBackCopy copy{donor, raw, PFA_OK};
    const pfa_copy_io io{&copy, &copy, read_donor, write_target, nullptr};
    pfa_copy_run(&io, &cipher);
    status = copy.failure;
    // A content that is not whole never takes the target's place.
    if (status != PFA_OK) pfafs_abandon_write(raw);
  }
  const int released = pfa_close_and_free(&raw);
  return status != PFA_OK ? status : released;
}
