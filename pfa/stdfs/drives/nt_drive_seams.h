// Test seams of the per-drive rows and the server clocks: a way to forget what the process has
// learnt, so that a test can present other drives, servers or network modules, and the debug
// lines turned on or off whatever the directory cache's switch says. Production code never
// calls them; only the module's own source and the tests include this header.
#pragma once

// Forgets every drive row and server row and the network-API lookup. Row pointers handed out
// before are no longer valid.
void nt_drive_reset();

// 1 or 0 forces the "nt_cache>" debug lines on or off; -1 (the start) follows the directory
// cache's debug switch.
void nt_drive_set_debug_seam(int on);
