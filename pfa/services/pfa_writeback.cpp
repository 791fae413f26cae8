// The write-back of a lent stream: the donor's whole content, read through the transcoding layer,
// copied through the encrypted copy's block loop (without a key the bytes go across as they are)
// into a new file beside the real target that the lent-stream record names, which then replaces
// the target in one rename. Until that rename the target keeps its old content, whatever fails.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "compat/win32/sync.h"
#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/stdfs/pfafs_internal.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_transcode.h"

namespace {

// How many names are tried for the new file before the write-back gives up; a name is taken
// only when a file of an earlier process with the same id was left behind.
constexpr int NAME_ATTEMPTS = 16;

std::atomic<unsigned> names_made{0};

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

// Names `fresh` (a copy of the target) ".<name>~<process>-<count>" with the target's type and no
// version, and creates it: only a file that did not exist is taken. 0 with `fresh` open for
// writing raw bytes; else the open's failure.
int create_beside(pfa* fresh, const char* name) {
  int status = PFA_FAILURE;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char leaf[PFA_NAME_SIZE];
    std::snprintf(leaf, sizeof leaf, ".%s~%lu-%u", name, static_cast<unsigned long>(GetCurrentProcessId()),
                  names_made.fetch_add(1, std::memory_order_relaxed));
    if ((status = pfa_set_name(fresh, leaf)) != PFA_OK) return status;
    fresh->version = 0;
    fresh->encoding = PFA_ENC_RAW;
    status = pfa_fopen(fresh, PFA_VERSION_NAMED, "wbx");
    if (status == PFA_OK || pfa_access(fresh, 0) <= 0) return status;
  }
  return status;
}

// Puts what was written into `fresh` on the disk: the converters' rest, the location type's
// flush (a type without one has nothing it would flush), and the close.
int finish(pfa* fresh) {
  int status = pfa_flush_conversion(fresh);
  const int flushed = pfaloc_call_FL(fresh, PfaFlushFile);
  if (status == PFA_OK && flushed != PFA_OK && flushed != -1) status = flushed;
  const int closed = pfa_close(fresh);
  return status != PFA_OK ? status : closed;
}

// Renames `fresh` over `target` through the location type: 0, or the failure.
int replace(pfa* fresh, pfa* target) {
  char from[PFA_NAME_SIZE];
  char to[PFA_NAME_SIZE];
  // The paths the file-system types' openers compose, so that the rename reaches the files the
  // copy wrote and the caller named (a share's private part names no file).
  const bool share = target->loc_type != PfaStdFilesystem;
  int status = pfafs_os_path(fresh, share, from, PFA_FAILURE);
  if (status == PFA_OK) status = pfafs_os_path(target, share, to, PFA_FAILURE);
  if (status != PFA_OK) return status;
  status = pfaloc_call_FPP(target, PfaRenameFile, from, to);
  return status == -1 ? PFA_FAILURE : status;
}

}  // namespace

int pfa_write_back_alt_stream(pfa_alt_stream_info* record, pfa* donor) {
  if (record == nullptr || !pfa_is_valid(donor)) return PFA_INVALID;
  pfa* target = record->second != nullptr ? record->second : record->first;
  if (!pfa_is_valid(target) || target->obj_type == PFA_OBJ_DIRECTORY) return PFA_INVALID;
  // Everything that can refuse comes before a file is made: the donor's rewind and the cipher's
  // set-up.
  int status = pfa_rewind(donor);
  pfa_copy_cipher cipher;
  if (status == PFA_OK) status = pfa_copy_cipher_setup(&cipher, 0);
  if (status != PFA_OK) return status;
  pfa* fresh = nullptr;
  if (pfa_alloc_zem_file(&fresh) != PFA_OK) return PFA_NO_MEMORY;
  char name[PFA_NAME_SIZE] = "";
  status = pfa_copy(target, fresh);
  if (status == PFA_OK) status = pfa_get_file_name(target, PFA_PART_NAME, name);
  if (status == PFA_OK) status = create_beside(fresh, name);
  const bool created = status == PFA_OK;
  if (created) {
    WriteBackCopy copy{donor, fresh, PFA_OK};
    const pfa_copy_io io{&copy, &copy, read_donor, write_target, nullptr};
    pfa_copy_run(&io, &cipher);
    status = copy.failure;
    const int finished = finish(fresh);
    if (status == PFA_OK) status = finished;
    if (status == PFA_OK) status = replace(fresh, target);
    if (status != PFA_OK) pfa_delete_file(fresh, 0);
  }
  const int released = pfa_close_and_free(&fresh);
  return status != PFA_OK ? status : released;
}
