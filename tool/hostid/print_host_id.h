// The host identifier: reading the two address texts and printing the identifier. State: the
// volume-serial fallback switch (0 at start, set at most once, before any reading) and the
// 96-byte version tag, filled on first request.
#pragma once

// Reads the s-address (NetBIOS) and the h-address (NDIS, else NetBIOS), prints
// "\n\nOMBRIX HOSTID = <h-address>\n\n" and returns 0. When an address cannot be read it prints
// "System Error -- unable to read the Ethernet s-address.\n" (or h-address) and ends the
// process with status 0 through morvik_exit (morvik_main.h).
int print_host_id();

// 1 with the text of an address in `text` (32 bytes); 0 with text[0] set to 0 when neither the
// reader nor, under the fallback switch, the volume serial gave one. read_s_address asks
// NetBIOS first, read_h_address the NDIS driver.
int read_s_address(char* text);
int read_h_address(char* text);

// The volume-serial fallback switch: set_serial_fallback stores `value` and returns the
// previous one; serial_fallback reads it.
int set_serial_fallback(int value);
int serial_fallback();

// The version tag "L-01-37", in a static buffer.
const char* host_id_version_tag();
