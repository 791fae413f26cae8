// Numbered versions of files: the strict reading of a version suffix.
#pragma once

// The number that `text` spells, or 0 for anything but a strict decimal that fits a 16-bit
// signed value: a first digit other than '0' (or '-' and a digit), then only digits. So "0",
// "05", "1a", "" and "40000" give 0, "-05" gives -5 and "-0" gives 0.
int pfa_parse_short(const char* text);
