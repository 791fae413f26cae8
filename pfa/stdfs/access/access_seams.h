// Test seams of the access module: the write probe's table and its count of files made.
// Production code never calls them; only the module's own sources and the tests include this.
#pragma once

// Forgets every answer of the write probe's table.
void pfafs_write_probe_forget();
// How many probe files this process has created so far.
int pfafs_write_probe_count();
// The serial that the next probe file's name takes ("write_<process id>_<serial>.acc").
unsigned pfafs_write_probe_next_serial();
