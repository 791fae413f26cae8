// TEMPORARY: the neighbouring services that opening, closing and the version scans call, declared
// here until the headers that own them stand (pfa/streams/pfa_transcode.h,
// pfa/services/pfa_services.h, pfa/stdfs/drives/nt_drive.h). When they do, this header goes and
// its includers include those instead. Only the file layer includes this.
#pragma once

#include "pfa/handle/pfa_handle.h"
#include "platform/drives/drive_info.h"

struct pfa_stream;
struct pfa_content_hints;

// ---- the transcoding layer ----------------------------------------------------------------------

// Settles the stream's encoding: with `sniff` from the file's first 4 `bytes`, else for writing,
// the mark to write going into `bytes` (at least 4) and its length into *mark_length.
void pfa_prepare_encoding(int* mark_length, pfa_stream* stream, int requested, int sniff, unsigned char* bytes);

// ---- the pfa services ---------------------------------------------------------------------------

int pfa_is_instance(pfa* p);
int pfa_loc_versioning(pfa* p);
int pfa_make_absolute(pfa* p);
int pfa_get_location_string(pfa* p, char* out, int* location_type);
int pfa_close_alt_stream(pfa* p);
int pfa_get_content_hints(pfa* p, pfa_content_hints** model, int* dependency_count, int* flags);
pfa* pfa_dir_of(pfa* p);
pfa* pfa_cur_dir();

// ---- per-drive information ----------------------------------------------------------------------

struct nt_drive_row {
  drive_info_rec info;
  int unused;
  int is_ntfs;
  int cacheable;
};
nt_drive_row* nt_drive_info(char letter);
