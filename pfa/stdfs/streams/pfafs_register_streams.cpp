// The rows of the stream methods in the location-type registry: what the standard file system's
// registration and the UNC type's add for these methods.
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/streams/pfafs_streams.h"

// Fills the registry rows of `type` with the type-1 stream methods, each registered by address as
// it stands; pfafs_lock_file is not among these rows.
void pfafs_register_stream_methods(int type) {
  pfa_loc_register_method(type, PfaOpen, &pfafs_open);
  pfa_loc_register_method(type, PfaFopen, &pfafs_fopen);
  pfa_loc_register_method(type, PfaCloseFile, &pfafs_close_file);
  pfa_loc_register_method(type, PfaSetbuf, &pfafs_setbuf);
  pfa_loc_register_method(type, PfaGetFilePosition, &pfafs_get_file_position);
  pfa_loc_register_method(type, PfaSetFilePosition, &pfafs_set_file_position);
  pfa_loc_register_method(type, PfaRewindFile, &pfafs_rewind_file);
  pfa_loc_register_method(type, PfaUnwindFile, &pfafs_unwind_file);
  pfa_loc_register_method(type, PfaFseek, &pfafs_fseek);
  pfa_loc_register_method(type, PfaFgetc, &pfafs_fgetc);
  pfa_loc_register_method(type, PfaUngetc, &pfafs_ungetc);
  pfa_loc_register_method(type, PfaReadFile, &pfafs_read_file);
  pfa_loc_register_method(type, PfaFgets, &pfafs_fgets);
  pfa_loc_register_method(type, PfaWriteFile, &pfafs_write_file);
  pfa_loc_register_method(type, PfaFputs, &pfafs_fputs);
  pfa_loc_register_method(type, PfaFlushFile, &pfafs_flush_file);
  pfa_loc_register_method(type, PfaCopyThruCookie, &pfafs_copy_thru_cookie);
  pfa_loc_register_method(type, PfaDeleteFile, &pfafs_delete_file);
  pfa_loc_register_method(type, PfaTruncateFile, &pfafs_truncate_file);
  pfa_loc_register_method(type, PfaRenameFile, &pfafs_rename_file);
}

// Registers only the share openers, deletion and truncation for `type`; they differ from the
// type-1 methods only in composing the full name, and the share type takes its other stream
// methods from the type it inherits.
void pfafs_unc_register_stream_methods(int type) {
  pfa_loc_register_method(type, PfaFopen, &pfafs_unc_fopen);
  pfa_loc_register_method(type, PfaOpen, &pfafs_unc_open);
  pfa_loc_register_method(type, PfaDeleteFile, &pfafs_unc_delete_file);
  pfa_loc_register_method(type, PfaTruncateFile, &pfafs_unc_truncate_file);
}
