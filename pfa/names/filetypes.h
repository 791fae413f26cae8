// The built-in table of file types and its two lookups.
//
// Every file name gets an object type; a known type comes from this table, keyed by extension.
// A row also says how long a name of the type may be, whether the name must be an identifier,
// whether it is written in lower case, and whether the type has instances (instance<generic>).
//
// The table is constant: 326 rows in a fixed order, closed by the "All File" row (code -1, no
// extension), which answers every code the table lacks. An extension may occur in more than
// one row; a lookup by extension gives the earliest. The sorted extension index and a hash
// table for each lookup are built once, on the first lookup of their kind, and kept for the life
// of the process; the code lookup remembers the last row it found and answers the same code
// again without a search.
#pragma once

#include <cstdint>

struct FileTypeEntry {
  int code;                 // the object type: > 0 file types, -5 directory, -1 "All File", other
                            // small negative codes for special types
  const char* extension;    // upper case, no dot, at most 11 characters; "" when none
  const char* description;  // display name
  int max_name_length;      // names this long or longer are too long (unless shorter than 32)
  int reserved_a;           // stored, not read
  int reserved_b;           // stored, not read
  const char* icon;         // icon name or null
  int reserved_c;           // stored, not read
  std::uint32_t flags;      // FILETYPE_* bits
  int reserved_d;           // 0 in every row
};

inline constexpr int FILETYPE_ROW_COUNT = 326;
// The most an extension of the table may have, in bytes (the lower-cased copy of a name's type
// lives in a 12-byte buffer). Keys longer than the table's longest extension are not looked for.
inline constexpr int FILETYPE_MAX_EXTENSION = 11;

inline constexpr std::uint32_t FILETYPE_LOWER_CASE = 0x1;    // names are written in lower case
inline constexpr std::uint32_t FILETYPE_ANY_NAME = 0x2;      // not only identifiers
inline constexpr std::uint32_t FILETYPE_INSTANCES = 0x200;   // instance<generic> names

// The answer of filetype_code_by_ext for an unknown or null extension.
inline constexpr int FILETYPE_NOT_FOUND = -2;
// The code of the directory row and of the closing "All File" row.
inline constexpr int FILETYPE_DIRECTORY = -5;
inline constexpr int FILETYPE_ALL_FILE = -1;

// The code of the earliest row with `extension` (any letter case, no dot); -1 for the empty
// extension (the "All File" row); FILETYPE_NOT_FOUND for none or a null extension.
int filetype_code_by_ext(const char* extension);
// The earliest row with `code`, or the "All File" row. Never null.
const FileTypeEntry* filetype_row_by_code(int code);

// Through filetype_row_by_code:
int filetype_keeps_case(int code);         // 1 when the row's lower-case bit is clear, else 0
int filetype_has_instances(int code);      // FILETYPE_INSTANCES when set, else 0
int filetype_allows_any_name(int code);    // FILETYPE_ANY_NAME when set, else 0
int filetype_max_name_length(int code);
const char* filetype_extension(int code);

// Two orders of rows: by extension, compared byte by byte as unsigned values (the order of the
// extension index), and by code as numbers; equal keys in table order. Negative when `a` goes
// first; `a` and `b` point at rows.
int filetype_compare_ext(const void* a, const void* b, void* context);
int filetype_compare_code(const void* a, const void* b, void* context);

// The rows in table order (FILETYPE_ROW_COUNT of them).
const FileTypeEntry* filetype_rows();
// The extension index (the rows with an extension, and the "All File" row) in its order; its
// length goes to *count.
const FileTypeEntry* const* filetype_ext_index(int* count);
