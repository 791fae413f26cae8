// Test seams of the Unicode layer: the code-page tables built the general way, one ICU
// conversion per code point, to hold the start-up's build (one conversion for all the
// characters of a single-byte page) against. Production code never calls them.
#pragma once

struct UConverter;

// As cp_build_tables_with (cp_tables.h), every code point converted on its own whatever the page.
unsigned char cp_build_tables_per_code_point(UConverter* converter, bool with_euro);
