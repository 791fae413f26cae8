// Small services of the file layer beside the encrypted copy: the UTC date of a time, which the
// file times are given in, and the byte move that answers its destination. The search of an int
// array, which the platform layer calls too, is declared in pfa/bridge/pfa_bridge.h.
#pragma once

// Copies `count` bytes from `source` to `destination`, which may overlap; nothing for a count
// of 0 or less. Answers `destination`.
void* pfa_move_bytes(void* destination, const void* source, int count);

// A calendar date in UTC, the fields of the runtime's broken-down time.
struct pfa_date {
  int seconds;
  int minutes;
  int hours;
  int day;    // of the month, 1 to 31
  int month;  // 0 to 11
  int year;   // since 1900
  int unused; // always 0
};

// Converts `seconds` since 1970 (UTC) into *date as the runtime's gmtime does; a time the
// runtime refuses (before 1970 or after the end of the year 3000) gives all zeros. A null date
// is left alone.
void pfa_time_to_date(long long seconds, pfa_date* date);
