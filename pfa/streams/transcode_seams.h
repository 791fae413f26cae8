// Test seams of the transcoding stream layer. Only the file layer's tests include this.
#pragma once

// Forgets the environment switches PFA_ALWAYS_TRANSCODE and PFA_WRITE_UNICODE, so that the next
// use reads them again.
void pfa_transcode_switches_reset();
