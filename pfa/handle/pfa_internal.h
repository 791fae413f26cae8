// The pfa record itself, shared by the units of the file layer. Only pfa/ and its tests include
// this header; everything above holds `pfa*` only. The name's ranges are changed only through
// the component primitives of pfa_handle.h, which keep them tiling the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pfa/handle/pfa_handle.h"

struct pfa_stream;    // the open-stream record; its first word is a pointer-sized handle
struct extdata_pair;  // attached data (pfa_attached.h)

struct pfa_range {
  int16_t start;
  int16_t end;
};

struct pfa {
  uint16_t magic;                         // PFA_MAGIC while valid, 0 once cleared
  char name[PFA_NAME_SIZE];               // the six components, NUL after the last
  pfa_range components[PFA_COMPONENT_COUNT];
  int32_t obj_type;                       // PFA_OBJ_* or a file-type code
  int16_t version;                        // 0: none
  uint32_t flags;                         // PFA_F_*
  int32_t encoding;                       // PFA_ENC_* or an encoding id
  int32_t loc_type;                       // 0..13; a fresh record has 1
  pfa_stream* stream;                     // while open; a borrower's names its donor first
  extdata_pair* attached;                 // extensible array, null when empty
};
// pfa_is_valid reads the magic through the record's address.
static_assert(offsetof(pfa, magic) == 0 && sizeof(pfa::magic) == sizeof(unsigned short));

// The donor pfa named by the first word of a borrower's stream record.
inline pfa* pfa_stream_donor(pfa_stream* stream) { return *reinterpret_cast<pfa**>(stream); }

// Writes the fresh-record values into *p (magic, empty name, ranges 0, object type unknown,
// version 0, flags 0, encoding unknown, location type 1, no stream, nothing attached).
void pfa_init_fresh(pfa* p);

// pfa_copy_location without its refusal of an open dst: components 0..2 and the location type
// of src become dst's (0), or 4 with nothing changed when they do not fit beside dst's other
// components; 11 unless both are valid.
int pfa_replace_location(pfa* dst, const pfa* src);

// The current-directory record, which release refuses (set by the services that build it).
extern pfa* pfa_cur_dir_record;

// Closes an open pfa: the stream layer's close, which disposal calls.
int pfa_close(pfa* p);
