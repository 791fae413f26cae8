// The directory methods of the file-system location types: opening a listing on a stream,
// reading its entries into entry pfas, closing it, the cache's questions, and making,
// removing and moving directories through the wide-path wrappers (which tell the directory
// cache what changed).
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/drives/nt_drive.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/stdfs/pfafs_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/streams/pfa_stream.h"

namespace {

constexpr const char* DRIVE_LIST = "pfafs:drives";
constexpr int32_t HIDDEN_ATTRIBUTE = FILE_ATTRIBUTE_HIDDEN;

pfafs_dir_handle* handle_of(pfa_stream* stream) {
  return stream != nullptr ? static_cast<pfafs_dir_handle*>(stream->handle) : nullptr;
}

// The drive list is the pfa whose device is exactly "/".
bool is_drive_list(const pfa* p) {
  const pfa_range& device = p->components[PFA_DEVICE];
  return device.end - device.start == 1 && p->name[device.start] == '/';
}

// The operating-system path of a directory (pfafs_os_path); `elsewhere` for a name of another
// machine, whose path is not on this one.
int compose_os_path(pfa* p, int compose, char* out, int elsewhere) {
  return pfafs_os_path(p, compose == PFAFS_COMPOSE_FULL, out, elsewhere);
}
int compose_of(const pfa* p) { return p != nullptr && p->loc_type == PfaUNC ? PFAFS_COMPOSE_FULL : PFAFS_COMPOSE_OS_NAME; }

// A directory's path without its closing separator, as the move takes it. The whole name is
// composed, so that a directory kept as name and type ("x.dir") moves itself, not its parent.
bool move_path(pfa* p, int compose, char* out) {
  if (compose_os_path(p, compose, out, PFA_FAILURE) != PFA_OK || out[0] == 0) return false;
  const size_t length = std::strlen(out);
  if (out[length - 1] == '\\' || out[length - 1] == '/') out[length - 1] = 0;
  return true;
}

int move_dir(pfa* p, pfa* target, int compose) {
  char from[PFA_NAME_SIZE];
  char to[PFA_NAME_SIZE];
  if (!move_path(p, compose, from) || !move_path(target, compose, to)) return PFA_FAILURE;
  return w32_move_file(from, to, 0);
}

}  // namespace

int pfafs_dir_open_low(pfa* p, pfa_stream* stream, const char* pattern, int details, int compose) {
  if (stream == nullptr) return PFA_BAD_ARGUMENT;
  if (pfafs_dir_handle* open = handle_of(stream)) {
    open->listing->position = 0;
    return PFA_OK;
  }
  if (!pfa_is_valid(p)) return PFA_CANNOT_OPEN;
  char path[PFA_NAME_SIZE];
  const int composed = compose_os_path(p, compose, path, PFA_CANNOT_OPEN);
  if (composed != PFA_OK) return composed == PFA_CANNOT_OPEN ? composed : PFA_TOO_LONG;
  pfafs_listing* listing = pfafs_dir_list_new(path, pattern, details);
  if (listing == nullptr) return PFA_CANNOT_OPEN;
  pfafs_dir_handle* handle = static_cast<pfafs_dir_handle*>(memmgr_getmem(sizeof(pfafs_dir_handle)));
  if (handle == nullptr) {
    pfafs_dir_list_free(listing);
    return PFA_CANNOT_OPEN;
  }
  handle->listing = listing;
  stream->handle = handle;
  // The drive's flag alone would let a directory changed within the last clock tick be cached
  // with a write time that the next change may not move: such a directory is not cacheable.
  int old_enough = 0;
  if (!is_drive_list(p)) old_enough = nt_cache_check_dir(path, &handle->cacheable, &handle->write_time);
  if (!old_enough) handle->cacheable = 0;
  return handle->cacheable ? PFA_OK : PFA_NOT_CACHEABLE;
}

int pfafs_dir_open(pfa* p, pfa_stream* stream, void*, void* pattern, void* details, int) {
  return pfafs_dir_open_low(p, stream, static_cast<const char*>(pattern), details != nullptr, PFAFS_COMPOSE_OS_NAME);
}

int pfafs_unc_dir_open(pfa* p, pfa_stream* stream, void*, void* pattern, void* details, int) {
  return pfafs_dir_open_low(p, stream, static_cast<const char*>(pattern), details != nullptr, PFAFS_COMPOSE_FULL);
}

int pfafs_dir_read_next(pfa* p, pfa_stream* stream, void* entry_pointer, void* filter_pointer, void* data, int flags) {
  pfafs_dir_handle* handle = handle_of(stream);
  if (handle == nullptr || handle->listing == nullptr) return PFA_BAD_ARGUMENT;
  pfafs_listing* listing = handle->listing;
  const pfafs_dir_filter filter = reinterpret_cast<pfafs_dir_filter>(filter_pointer);
  const char* name = nullptr;
  int index = 0;
  int is_directory = 0;
  for (;;) {
    name = listing->names[listing->position];
    if (name == nullptr) return PFA_END_OF_LIST;
    index = listing->position++;
    is_directory = (listing->attributes[index] & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    if (filter == nullptr) break;
    const int told = (flags & PFAFS_READ_DIR_TO_FILTER) != 0 ? is_directory : 0;
    if (filter(p, name, told, data, 0) == 0) break;
  }
  // Without an entry pfa the filter alone sees the entries (the version scan walks a listing
  // so); the read stops at the first entry it takes.
  if (entry_pointer == nullptr) return PFA_OK;
  pfa* entry = static_cast<pfa*>(entry_pointer);
  int status = pfa_reset_location(entry, "", p->loc_type);
  if (status == PFA_INVALID) return status;
  // Not every type claims an empty location; the entry belongs to the listing's type anyway.
  entry->loc_type = p->loc_type;
  const bool drives = is_drive_list(p);
  const int case_check = !drives && (flags & PFAFS_READ_NO_CASE_CHECK) == 0 ? 1 : 0;
  status = pfa_parse_name_ex(entry, drives ? p->loc_type : NoLocation, name, case_check, is_directory);
  if (listing->times != nullptr || listing->sizes != nullptr) {
    extdata_value* slot = pfa_get_attached(entry, pfa_dir_entry_index_kind(), 1);
    if (slot != nullptr) *slot = index;
  }
  if (status == PFA_OK) {
    if ((listing->attributes[index] & HIDDEN_ATTRIBUTE) != 0) entry->flags |= PFA_F_HIDDEN;
    else entry->flags &= ~PFA_F_HIDDEN;
  }
  return status;
}

int pfafs_dir_close(pfa*, pfa_stream* stream) {
  pfafs_dir_handle* handle = handle_of(stream);
  if (handle == nullptr) return PFA_BAD_ARGUMENT;
  pfafs_dir_list_free(handle->listing);
  memmgr_freemem(handle);
  stream->handle = nullptr;
  return PFA_OK;
}

int pfafs_dir_cache_eligible(pfa*, void* path_pointer) {
  const char* path = static_cast<const char*>(path_pointer);
  if (path == nullptr || std::strcmp(path, DRIVE_LIST) == 0) return 0;
  const nt_drive_row* row = nt_drive_info(path[0]);
  return row != nullptr ? row->cacheable : 0;
}

int pfafs_dir_cache_invalid(pfa*, pfa_stream* stream, void* path) {
  pfafs_dir_handle* handle = handle_of(stream);
  if (handle == nullptr) return PFA_BAD_ARGUMENT;
  if (!handle->cacheable) return 1;
  return nt_cache_unchanged(static_cast<const char*>(path), &handle->write_time) ? 0 : 1;
}

int pfafs_make_dir(pfa* p) {
  char path[PFA_NAME_SIZE];
  const int composed = compose_os_path(p, compose_of(p), path, PFA_FAILURE);
  if (composed != PFA_OK) return composed == PFA_FAILURE ? composed : PFA_TOO_LONG;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return w32_create_directory(path, &security);
}

int pfafs_remove_dir(pfa* p) {
  char path[PFA_NAME_SIZE];
  const int status = compose_os_path(p, compose_of(p), path, PFA_FAILURE);
  if (status != PFA_OK) return status;
  if (path[0] == 0) return PFA_OK;
  return w32_remove_directory(path);
}

int pfafs_move_dir(pfa* p, pfa* target) { return move_dir(p, target, PFAFS_COMPOSE_OS_NAME); }

int pfafs_unc_move_dir(pfa* p, pfa* target) { return move_dir(p, target, PFAFS_COMPOSE_FULL); }
