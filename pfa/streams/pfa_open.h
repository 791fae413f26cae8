// Opening and closing pfa streams: a file pfa becomes an open stream (pfa_fopen, with its
// numbered version settled and the append probe), a directory pfa an open listing
// (pfa_open_dir_subset, lent by the directory cache when it holds one, handed to it when built),
// and pfa_close undoes either. Also the count of open remote pfas and the access test.
//
// An open pfa carries PFA_F_OPEN and a pfa_stream record (pfa_stream.h) made zero-filled at the
// open and freed at the close; the record's handle is the location type's own handle, or for a
// borrowed stream (PFA_F_BORROWED) the donor pfa whose stream is used instead.
//
// The notification application "ctpfa" lets handlers refuse an open or lend another pfa: events
// 4 and 5 surround a file open, 6 and 7 a directory open, each handler called in key order with
// the shape pfa_open_handler. Its row and the remote count are process-wide ints; nothing here
// locks except the directory open, which holds the cache mutex around its look-up.
#pragma once

#include "pfa/handle/pfa_handle.h"

struct pfa_stream;

// ---- the notification application of the file layer --------------------------------------------

// The row of "ctpfa" in the notification table, -1 until registered. Shared with the current
// directory of the file-layer services (event 1).
extern int pfa_ctpfa_row;
// Registers "ctpfa" when its row is still -1; the row (-1 when registration failed).
int pfa_ctpfa_register();

inline constexpr int PFA_EVENT_FILE_OPEN = 4;    // before a file is opened
inline constexpr int PFA_EVENT_FILE_OPENED = 5;  // after a file was opened
inline constexpr int PFA_EVENT_DIR_OPEN = 6;     // before a directory is opened
inline constexpr int PFA_EVENT_DIR_OPENED = 7;   // after a directory was opened

// A handler of events 4 to 7: `argument` is the mode text (4, 5) or the caller's last value
// (6, 7); `alternative` is the address of a pfa pointer, null on entry (4, 6) or null itself
// (5, 7). Before an open, the first non-zero answer ends the open with that status; a handler
// may leave a pfa whose stream is used instead. Handlers are kept in the notification lists
// converted to Zem_notify_callback and called back with this, their own type.
using pfa_open_handler = int (*)(int key, void* data, pfa* file, void* argument, pfa** alternative);

// ---- opening and closing -------------------------------------------------------------------------

// Version modes of pfa_fopen.
inline constexpr int PFA_VERSION_NAMED = 0;
inline constexpr int PFA_VERSION_HIGHEST = 1;
inline constexpr int PFA_VERSION_NEXT = 2;

// Opens the file pfa `p` with the runtime mode text `mode` ("r", "w", "a", with '+' and 'b'),
// in the version that `version_mode` selects (PFA_VERSION_*), which is stored in the record. 0;
// 11 for a null or invalid pfa, a directory or a null mode; 3 for a name on another host, an
// open pfa, an instance name or the next version without 'w'; the version lookup's status (2
// when no version exists; appending to the highest of none opens version 1 instead); a
// handler's refusal; else the location type's PfaFopen status. A failed open leaves no record.
int pfa_fopen(pfa* p, int version_mode, const char* mode);
// The mode text of a write that replaces a file whole: "wb" with a mark, which the standard file
// system and shares take to mean that the new content takes the file's place only when its
// stream is closed whole, the file keeping what it held until then (a save keeps the file's
// owner, group, mode, attributes and links); a type whose files are not disk files writes
// straight through, as for "wb".
inline constexpr char PFA_MODE_REPLACE[] = "wb~";

// Opens the directory pfa `p` as a listing. `pattern` (may be null) asks for the entries that
// begin with it; a location type that can only list whole directories drops it. `first` goes to
// PfaDirOpen (the detail request of the file systems), `second` to PfaDirOpen and the handlers.
// A relative name is made absolute first. 0 (also when the listing may not be cached); 11 for a
// null or invalid pfa or a file; 3 another host or already open; a handler's refusal; 4 when
// the location string cannot be had; PfaDirOpen's failure; 1 when it left no listing.
int pfa_open_dir_subset(pfa* p, const char* pattern, int first, int second);

// Closes an open pfa: a borrowed stream ends (its donor is closed and freed), a listing of the
// directory cache goes back to it, else the location type's close runs. 0 or the file close's
// status; 11 null or invalid; 10 not open; 7, with everything left as it was, for the cache's
// own row pfa while its listing is lent out.
int pfa_close(pfa* p);

// The append probe: learns the encoding of the existing file that the stream of `p` holds open
// for reading (its byte-order mark when the pfa's encoding is unknown), settles the stream for
// writing in it so that later writes add no mark, and closes the file again; the record stays
// for the real open. PfaCloseFile's status; 11 for an invalid pfa or a stream without a handle.
int pfa_close_low(pfa* p);

// Releases a stream record: both converters, the pivot and offsets, then the record; the slot
// becomes null. A null slot or record is left alone.
void pfa_stream_free(pfa_stream** slot);

// ---- remote count and access ---------------------------------------------------------------------

// Counts `p` in (up non-zero) or out of the open remote pfas. In: judged on p when it is
// absolute, else on the current directory; a standard file system name counts when its drive is
// remote, a stdio name never, any other location type always; a counted pfa carries
// PFA_F_REMOTE_COUNTED (and is not counted twice). Out: only a pfa carrying that flag.
void pfa_update_remote_count(pfa* p, int up);
// The number of open pfas counted as remote.
int pfa_remote_count();

// Tests the named file through the location type's PfaAccess: mode 0 exists, 1 executable,
// 2 writable, 4 readable. Non-zero when the test passes; 0 when it fails or `p` is null or
// invalid; -1 when the location type has no such method. Names are compared without case
// unless the object type is a plain or undetermined file, the file type keeps name case, or the
// name's case is final.
int pfa_access(pfa* p, int mode);
