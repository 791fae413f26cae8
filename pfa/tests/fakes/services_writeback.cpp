// TEMPORARY test-only stand-in of the write-back of a lent stream, whose real unit waits for the
// transcoding layer's read and write: it copies nothing and answers 0.
#include "pfa/services/pfa_services.h"

int pfa_write_back_alt_stream(pfa_alt_stream_info*, pfa*) { return 0; }
