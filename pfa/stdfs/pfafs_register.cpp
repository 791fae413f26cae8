// Registration of the two file-system location types in the location-type registry, in the
// order the registry's users rely on: PfaStdFilesystem (which ends by registering PfaStdio),
// then PfaUNC, which starts from a copy of PfaStdFilesystem's methods.
//
// Every method goes through the registry's signature check; the registry refuses a second
// registration of a type method by method, so the table stays as it was.
#include "pfa/loc/pfaloc.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/access/pfafs_access.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/stdio/pfa_stdio.h"

namespace {

// The constant methods.
int device_idx(pfa*) { return PFA_DEVICE; }
int host_idx(pfa*) { return PFA_HOST; }
int path_idx(pfa*) { return PFA_PATH; }
int remote_always(pfa*) { return 1; }

// Names compare with case where the file system holding the directory tells case apart (a
// Linux file system but the FAT family): a name found there without regard to case would not
// open.
int case_sensitive_loc(pfa* p) {
  char path[PFA_NAME_SIZE] = "";
  return pfa_get_location_string(p, path, nullptr) == PFA_OK ? w32_folder_case_sensitive(path) : 0;
}

// The registry's slots take untyped pointers; these pass them on with their real types.
template <int (*Claim)(pfa*, const char*, const char*, short*)>
int claim_slot(pfa* p, void* name, void* colon, void* consumed) {
  return Claim(p, static_cast<const char*>(name), static_cast<const char*>(colon), static_cast<short*>(consumed));
}
template <int (*Append)(pfa*, char*, short*, int)>
int string_slot(pfa* p, void* buffer, void* length, int capacity) {
  return Append(p, static_cast<char*>(buffer), static_cast<short*>(length), capacity);
}

template <class Fn>
void fs_method(int method, Fn function) {
  pfa_loc_register_method(PfaStdFilesystem, method, function);
}
template <class Fn>
void unc_method(int method, Fn function) {
  pfa_loc_register_method(PfaUNC, method, function);
}

}  // namespace

void pfafs_register() {
  pfa_loc_register_setup(PfaStdFilesystem, 1);
  fs_method(PfaDeviceIdx, &device_idx);
  fs_method(PfaHostIdx, &host_idx);
  fs_method(PfaPathIdx, &path_idx);
  fs_method(PfaClaimLocation, &claim_slot<pfafs_claim_location>);
  fs_method(PfaGetLocationString, &string_slot<pfafs_get_location_string>);
  fs_method(PfaGetNeutralLocation, &string_slot<pfafs_get_neutral_location>);
  fs_method(PfaIsFolder, &pfafs_is_folder);
  fs_method(PfaMakeParent, &pfafs_make_parent);
  fs_method(PfaDbgShowStream, &pfafs_dbg_show_stream);
  fs_method(PfaOpen, &pfafs_open);
  fs_method(PfaFopen, &pfafs_fopen);
  fs_method(PfaCloseFile, &pfafs_close_file);
  fs_method(PfaSetbuf, &pfafs_setbuf);
  fs_method(PfaGetFilePosition, &pfafs_get_file_position);
  fs_method(PfaSetFilePosition, &pfafs_set_file_position);
  fs_method(PfaRewindFile, &pfafs_rewind_file);
  fs_method(PfaUnwindFile, &pfafs_unwind_file);
  fs_method(PfaFseek, &pfafs_fseek);
  fs_method(PfaFgetc, &pfafs_fgetc);
  fs_method(PfaUngetc, &pfafs_ungetc);
  fs_method(PfaReadFile, &pfafs_read_file);
  fs_method(PfaFgets, &pfafs_fgets);
  fs_method(PfaWriteFile, &pfafs_write_file);
  fs_method(PfaFputs, &pfafs_fputs);
  fs_method(PfaFlushFile, &pfafs_flush_file);
  fs_method(PfaLockFile, &pfafs_lock_file);
  fs_method(PfaCopyThruCookie, &pfafs_copy_thru_cookie);
  fs_method(PfaMakeDir, &pfafs_make_dir);
  fs_method(PfaRemoveDir, &pfafs_remove_dir);
  fs_method(PfaMoveDir, &pfafs_move_dir);
  fs_method(PfaDirOpen, &pfafs_dir_open);
  fs_method(PfaDirClose, &pfafs_dir_close);
  fs_method(PfaDirReadNext, &pfafs_dir_read_next);
  fs_method(PfaDirCacheInvalid, &pfafs_dir_cache_invalid);
  fs_method(PfaDirCacheEligible, &pfafs_dir_cache_eligible);
  pfafs_access_register(PfaStdFilesystem);  // PfaAccess to PfaMakeHidden
  fs_method(PfaDeleteFile, &pfafs_delete_file);
  fs_method(PfaTruncateFile, &pfafs_truncate_file);
  fs_method(PfaRenameFile, &pfafs_rename_file);
  fs_method(PfaCaseSensitiveLoc, &case_sensitive_loc);
  fs_method(PfaIsRemoteMounted, &pfafs_is_remote_mounted);
  pfa_loc_register_setup(0, 0);
  // The stdio type copies some of the stream methods above.
  pfa_stdio_register();
}

void pfafs_unc_register() {
  pfa_loc_register_setup(PfaUNC, 1);
  pfa_loc_type_inherit_methods(PfaUNC, PfaStdFilesystem);
  unc_method(PfaClaimLocation, &claim_slot<pfafs_unc_claim_location>);
  unc_method(PfaGetLocationString, &string_slot<pfafs_unc_get_location_string>);
  unc_method(PfaGetNeutralLocation, &string_slot<pfafs_unc_get_neutral_location>);
  unc_method(PfaIsFolder, &pfafs_unc_is_folder);
  unc_method(PfaMakeParent, &pfafs_unc_make_parent);
  unc_method(PfaFopen, &pfafs_unc_fopen);
  unc_method(PfaOpen, &pfafs_unc_open);
  unc_method(PfaDeleteFile, &pfafs_unc_delete_file);
  unc_method(PfaTruncateFile, &pfafs_unc_truncate_file);
  pfafs_access_register(PfaUNC);  // the shares' own PfaAccess to PfaChown
  unc_method(PfaDirOpen, &pfafs_unc_dir_open);
  unc_method(PfaMoveDir, &pfafs_unc_move_dir);
  unc_method(PfaLocDisallowsQuorvel, &pfafs_unc_disallows_quorvel);
  unc_method(PfaIsRemoteMounted, &remote_always);
  pfa_loc_register_setup(0, 0);
}
