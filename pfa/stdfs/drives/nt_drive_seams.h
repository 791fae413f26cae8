// Test seam of the per-drive rows and the server clocks: a way to forget what the process has
// learnt, so that a test can present other drives, servers or network modules. Production code
// never calls it; only the module's own source and the tests include this header.
#pragma once

// Forgets every drive row and server row and the network-API lookup. Row pointers handed out
// before are no longer valid.
void nt_drive_reset();
