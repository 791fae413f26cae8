// The records of the printf engine: the type word, one parsed specification, one argument slot,
// and the sink (or, for the scan engine, source) of a formatting call with its four operations.
//
// A call owns all of these in its own frame; nothing here is shared between calls.
#pragma once

#include <cstdint>
#include <cstdio>

// The type word: low 24 bits are properties, the top byte is the conversion's category.
enum : uint32_t {
  BTK_FMT_INT8 = 0x1,         // "hh", "I8"
  BTK_FMT_INT16 = 0x2,        // "h", "I16"
  BTK_FMT_INT32 = 0x4,        // "l"; with a character or string: wide (UTF-16)
  BTK_FMT_INT64 = 0x8,        // "ll", "L", "j", "I64"
  BTK_FMT_N = 0x10,           // "N"
  BTK_FMT_P = 0x20,           // "P"
  BTK_FMT_U8 = 0x40,          // "U", "U8"
  BTK_FMT_U16 = 0x80,         // "U16", "Ul", "Uw"
  BTK_FMT_U32 = 0x100,        // "U32"
  BTK_FMT_LEFT = 0x200,       // '-'
  BTK_FMT_ZERO = 0x400,       // '0'
  BTK_FMT_PREFIX = 0x800,     // '0' and the conversion character before the digits
  BTK_FMT_ALT = 0x1000,       // '#'
  BTK_FMT_SIGNED = 0x2000,    // 'd', 'i', 'D'
  BTK_FMT_STRING = 0x01000000,
  BTK_FMT_CHAR = 0x02000000,
  BTK_FMT_INTEGER = 0x04000000,
  BTK_FMT_FLOAT = 0x08000000,
  BTK_FMT_PERCENT = 0x10000000,
  BTK_FMT_SCAN = 0x20000000,  // a category of the scan engine
  BTK_FMT_COUNT = 0x40000000,
  BTK_FMT_SCANSET = 0x80000000,

  BTK_FMT_WIDE = BTK_FMT_INT32,
  BTK_FMT_SIZE_BITS = 0xF,
  BTK_FMT_CATEGORIES = 0xFF000000,
  BTK_FMT_PROPERTIES = 0x00FFFFFF,
  // The type word of a '*' width or precision argument.
  BTK_FMT_STAR_ARG = BTK_FMT_INTEGER,
  // 'z', 't', 'I' and 'p' take the size of a pointer: 64 bits here.
  BTK_FMT_POINTER_SIZE = sizeof(void*) == 8 ? BTK_FMT_INT64 : BTK_FMT_INT32,
};

// One argument slot. Every integer is kept widened to 64 bits (sign-extended from 32), so that a
// slot read at one size may be printed at another.
struct btkPrintfArg {
  uint32_t type;  // 0 while nothing has typed the slot
  union {
    int64_t i;
    double d;
    const void* p;
  } value;
};

// One parsed specification.
struct btkPrintfSpec {
  const char* start;  // its '%'
  const char* stop;   // the first character after it
  int conversion;     // after renaming: 'D' -> 'd', 'O' -> 'o', 'p' -> 'x'; '%' for "%%"
  int sign;           // 0, ' ', '+' or '-'
  int position;       // 0-based slot, -1 when not numbered
  int needs;          // highest 1-based position referred to through "n$" or "*m$", else 0
  int width;          // 0..32767; -m while waiting for the slot of position m ("*m$")
  int precision;      // -1..32767, -1 when none
  int minimum;        // while parsing: -m for a precision waiting for position m; at output the
                      // minimum digit count
  int base;           // 8, 10 or 16 for the integer conversions
  uint32_t flags;     // the type word
  btkPrintfArg* arg;  // the slot it prints
};

// The sink of a formatting call (the source of a scanning one).
struct btkPrintfStream {
  FILE* file;     // the runtime stream, or null for a string
  char* base;     // the caller's buffer, or null for none
  char* current;  // next free (sink) or next unread (source) byte
  char* end;      // one past the buffer's last byte
};

struct btkPrintfStreamOps {
  int (*Write)(btkPrintfStream* stream, const char* data, unsigned length);  // bytes taken
  int (*Flush)(btkPrintfStream* stream);                                     // 0
  int (*Unget)(int character, btkPrintfStream* stream);
  int (*Fill)(btkPrintfStream* stream);  // bytes made available, -1 at the end, else 0
};
