// The pfa handle: the record of one named file or directory at one location, as the rest of
// the system sees it. Callers outside the file layer hold `pfa*` only; the record's layout is
// private to the file layer (pfa_internal.h), and even there the name's six components are
// reached only through the primitives declared here, which keep their invariants:
//
//   - the name is one text of at most 259 bytes of the internal encoding, cut into six
//     components (PFA_HOST .. PFA_PRIVATE) that tile it in order, with no separator stored;
//   - component 0 starts at 0, each starts where the one before ends, the last ends at the
//     text's length, where the NUL stands.
//
// Life cycle: records come from a pool (a clump of the memory manager, or plain blocks while
// the clumps are bypassed); the first allocation of the process registers the location types.
// Every operation that takes a pfa answers PFA_INVALID (11) for a null record or one whose
// magic is not PFA_MAGIC, except where said otherwise.
#pragma once

#include "pfa/bridge/pfa_bridge.h"

// ---- status codes shared by the whole file layer ----------------------------------------------

inline constexpr int PFA_OK = 0;
inline constexpr int PFA_NO_METHOD = -1;        // the location type has no such method
inline constexpr int PFA_FAILURE = 1;           // e.g. a composed text that does not fit
inline constexpr int PFA_NOTHING = 2;           // nothing there (no claim, no record, empty)
inline constexpr int PFA_CANNOT_OPEN = 3;       // directory, instance name, other host, open
inline constexpr int PFA_TOO_LONG = 4;          // name too long, or no location to join onto
inline constexpr int PFA_END_OF_LIST = 5;       // end of a directory listing
inline constexpr int PFA_NO_MEMORY = 6;
inline constexpr int PFA_BUSY = 7;              // busy or not available
inline constexpr int PFA_IS_OPEN = 8;           // open, or may not be changed from here
inline constexpr int PFA_BAD_ARGUMENT = 9;
inline constexpr int PFA_NOT_OPEN = 10;         // not open
inline constexpr int PFA_INVALID = 11;          // null, or the magic is not PFA_MAGIC
inline constexpr int PFA_FOLDER = 12;           // PfaIsFolder's answer for a folder
inline constexpr int PFA_WRITE_FAILED = 13;     // the runtime refused a write (PfaFputs)
inline constexpr int PFA_NO_PARENT = 14;        // no parent, or absolute where relative needed
inline constexpr int PFA_TOO_MANY_OPEN = 18;
inline constexpr int PFA_NOT_CACHEABLE = 19;
inline constexpr int PFA_PARTIAL_READ = 20;
inline constexpr int PFA_STREAM_MISSING = 21;   // a stream method asked for a pfa without one
inline constexpr int PFA_REREAD = 22;
inline constexpr int PFA_PENDING = 68;          // converted output still pending

// ---- the record's constants --------------------------------------------------------------------

inline constexpr unsigned PFA_MAGIC = 0x886A;
inline constexpr int PFA_NAME_SIZE = 260;  // bytes of the name buffer; the text holds 259
inline constexpr int PFA_COMPONENT_COUNT = 6;

// Component indexes.
inline constexpr int PFA_HOST = 0;
inline constexpr int PFA_DEVICE = 1;
inline constexpr int PFA_PATH = 2;
inline constexpr int PFA_NAME = 3;
inline constexpr int PFA_TYPE = 4;     // the extension, without its dot
inline constexpr int PFA_PRIVATE = 5;  // the private part, without its vertical bar

// Object types; any other value is a file-type code.
inline constexpr int PFA_OBJ_UNKNOWN = -4;
inline constexpr int PFA_OBJ_DIRECTORY = -5;
inline constexpr int PFA_OBJ_FILE = -6;

// Content encodings kept in the record.
inline constexpr int PFA_ENC_UNKNOWN = -4;  // ENC_T_UNKNOWN
inline constexpr int PFA_ENC_RAW = -3;
inline constexpr int PFA_ENC_INTERNAL = -2;
inline constexpr int PFA_ENC_NATIVE = -1;

// Record flags.
inline constexpr unsigned PFA_F_REMOTE_ANSWER = 0x2;
inline constexpr unsigned PFA_F_OPEN = 0x100;
inline constexpr unsigned PFA_F_LISTING_CACHED = 0x200;
inline constexpr unsigned PFA_F_LISTING_LENT = 0x400;
inline constexpr unsigned PFA_F_REMOTE_COUNTED = 0x800;
inline constexpr unsigned PFA_F_INSTANCE = 0x2000;
inline constexpr unsigned PFA_F_CASE_FINAL = 0x4000;
inline constexpr unsigned PFA_F_REMOTE_CACHED = 0x8000;
inline constexpr unsigned PFA_F_BORROWED = 0x10000;
inline constexpr unsigned PFA_F_HIDDEN = 0x20000;

// Name-part flags: which parts composition and the location methods write.
inline constexpr int PFA_PART_HOST = 1;
inline constexpr int PFA_PART_DEVICE = 2;
inline constexpr int PFA_PART_PATH = 4;
inline constexpr int PFA_PART_NAME = 8;
inline constexpr int PFA_PART_TYPE = 0x10;     // written after a '.'
inline constexpr int PFA_PART_VERSION = 0x20;  // '.' and the signed decimal number
inline constexpr int PFA_PART_PRIVATE = 0x40;  // written after a '|'
inline constexpr int PFA_PARTS_ALL = 127;
inline constexpr int PFA_PARTS_OS_NAME = 62;   // device, path, name, type, version
inline constexpr int PFA_PARTS_LEAF = 56;      // name, type, version
inline constexpr int PFA_PARTS_NAME_TYPE = 24;
inline constexpr int PFA_PARTS_LOCATION = 7;
inline constexpr int PFA_PARTS_DEVICE_PATH = 6;

// ---- life cycle (each returns a status) --------------------------------------------------------
// pfa_alloc_zem_file, pfa_free_zem_file and pfa_dispose are declared in the bridge header.

// 1 for a record that is not null and carries the magic. The magic is the record's first field
// (pfa_internal.h holds it to that), so the test reads it without the layout and every caller
// has it inline: nearly every operation asks it first, many several times.
inline int pfa_is_valid(const pfa* p) {
  return p != nullptr && *reinterpret_cast<const unsigned short*>(p) == PFA_MAGIC ? 1 : 0;
}

// For records the layer made for itself (scans, donors, opens that failed): closes *p when it is
// open and releases it, also after a failed close, which leaves the record closed, so that nothing
// is left behind. pfa_dispose, for callers' records, keeps a record whose close failed. 0 for a
// null *p; else the close's failure, or the release's status.
int pfa_close_and_free(pfa** p);

// When *inout is null, as pfa_alloc_zem_file; otherwise clears the record (when valid) and
// makes it fresh again. 11 for a null inout; 8, with nothing changed, for an open record.
int pfa_recycle_zem_file(pfa** inout);
// Lets the location type release what it holds (PfaFree), frees the attached data and sets
// magic and flags to 0; the other fields stay.
int pfa_clear(pfa* p);
// Makes dst a copy of src that is not open; attached data goes through its kinds' copy
// callbacks. 0 and nothing changed when src is dst; 8 when dst is open.
int pfa_copy(pfa* src, pfa* dst);
// The allocation ledger (off in this system: it answers 0 and does nothing).
int pfa_mem_debug(pfa* p, int allocating);

// ---- component primitives ----------------------------------------------------------------------

// Replaces `count` bytes of `dst` at `position` by source[source_start, source_end) and keeps
// the text NUL-terminated. -1 lengths mean "the text's own"; a negative start means 0, a
// negative end the source's length. 1 when done, 0 when refused (an index beyond either text, or
// a result longer than capacity - 1); a refused splice changes nothing.
int pfa_splice_text(char* dst, short* dst_length, int position, int count, const char* source,
                    int source_length, int source_start, int source_end, int capacity);
// Appends `text` to `buffer` (whose length is *length) within PFA_NAME_SIZE bytes: 0, or 1 with
// nothing changed when it does not fit.
int pfa_append_text(short* length, const char* text, char* buffer);

// Replaces component i (0, or 9 for a null pfa or text, an index outside 0..5, or a result
// that does not fit 259 bytes). Empty over empty changes nothing; otherwise, with
// drop_attached and data attached, PfaFree runs and the attached data is freed first.
int pfa_set_component(int i, pfa* p, const char* text, int length, int drop_attached);
int pfa_set_component_str(const char* text, pfa* p, int i);
// Moves the end of component i and every later range by delta; clears PFA_F_CASE_FINAL.
void pfa_shift_component_ranges(pfa* p, int delta, int i);

int pfa_component_length(const pfa* p, int i);
int pfa_component_nonempty(const pfa* p, int i);
// 11 invalid pfa, 2 index above 5 or empty component, else 0 with the character in *out.
int pfa_component_first_char(int i, const pfa* p, char* out);
int pfa_component_last_char(int i, const pfa* p, char* out);
// Copies component i into out (always terminated): 0, 1 (out unchanged) when it does not fit
// `size`, 11 for an invalid pfa.
int pfa_get_component(const pfa* p, int i, char* out, int size);
// Appends component i to buffer (*length bytes so far, capacity bytes in all): 0 (also for an
// empty component), 1 when it does not fit (nothing changed), 11 invalid pfa or null buffer.
int pfa_append_component(const pfa* p, int i, int capacity, char* buffer, short* length);
// As pfa_append_component with capacity 260; with `lower`, the appended bytes are lower-cased.
int pfa_append_component_case(char* buffer, int i, short* length, const pfa* p, int lower);
int pfa_copy_component(pfa* dst, int i, const pfa* src);
// Copies components 0..2 and the location type: 0; 1 when dst is open; 4 when the location does
// not fit beside dst's other components; 11 unless both valid. A refusal changes nothing.
int pfa_copy_location(pfa* dst, const pfa* src);
// 1 when components 0..2 together are not empty; the location type goes to *location_type.
int pfa_has_location(int* location_type, const pfa* p);
// The last '/'-separated element of text[start, end): 1 with its range, 0 when there is none.
int pfa_split_last_slash(int end, int start, short* element_start, short* element_end, const char* text);
// The component indexes of the location type's path, host and device (-1: none).
int pfa_get_location_indexes(pfa* p, int* path, int* host, int* device);

