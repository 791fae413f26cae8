// TEMPORARY: the neighbouring services that opening, closing and the version scans call. They all
// stand now (the transcoding layer, the pfa services, the per-drive rows) and are included here;
// this header goes when its includers include them themselves. Only the file layer includes this.
#pragma once

#include "pfa/handle/pfa_handle.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/stdfs/drives/nt_drive.h"

