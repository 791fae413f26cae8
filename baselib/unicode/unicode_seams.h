// Test seams of the Unicode layer: the code-page tables built from ICU's own answers, to hold
// the start-up's build (from the record made while building, for a recorded single-byte page)
// against. Production code never calls them.
#pragma once

struct UConverter;

// As cp_build_tables_with (cp_tables.h), the round trips always asked of ICU: all characters of
// a single-byte page converted in one call, as for a page not recorded.
unsigned char cp_build_tables_from_icu(UConverter* converter, bool with_euro);
// As cp_build_tables_with, every code point converted on its own whatever the page.
unsigned char cp_build_tables_per_code_point(UConverter* converter, bool with_euro);
// True when cp_build_tables_with takes the round trips of this converter's page from the record.
bool cp_tables_page_is_recorded(UConverter* converter);
