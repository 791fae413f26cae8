// Code-page tables and the conversions over them (see cp_tables.h).
#include "baselib/unicode/cp_tables.h"

CodePageRow* uni_cp_by_bytes = nullptr;
CodePageRow* uni_cp_by_unit = nullptr;
int uni_cp_count = 0;
unsigned char uni_cp_multibyte = 0;
unsigned char uni_cp_euro_byte = 0;
uint16_t uni_cp_a4_unit = 0xA4;

void cp_build_tables() {}
