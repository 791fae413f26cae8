// TEMPORARY: the neighbouring services that opening, closing and the version scans call, declared
// here until the headers that own them stand (pfa/stdfs/drives/nt_drive.h); the transcoding
// layer and the pfa services stand and are included. When the rest does, this header goes and
// its includers include those instead. Only the file layer includes this.
#pragma once

#include "pfa/handle/pfa_handle.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_transcode.h"
#include "platform/drives/drive_info.h"

struct pfa_stream;
struct pfa_content_hints;

// ---- per-drive information ----------------------------------------------------------------------

struct nt_drive_row {
  drive_info_rec info;
  int unused;
  int is_ntfs;
  int cacheable;
};
nt_drive_row* nt_drive_info(char letter);
