// The multibyte-string operations of the library's string-function object: character length,
// span, complement span, substring search, in-place case change and the counts between
// characters and bytes. Each asks btk_unicode_enabled() on every call: with Unicode on it works
// on UTF-8 (utf8chars.h), with Unicode off it is the runtime's multibyte function of the same
// name (compat/crt/mbstring.h), which follows the runtime's multibyte code page.
//
// In UTF-8 a character step takes the length from utf8_mblen_nul; an invalid sequence counts
// as one byte. Stateless.
#pragma once

#include <cstddef>

// Unicode on: utf8_mblen_nul, with 0 (a NUL byte, or a null text) given as 1; an invalid
// sequence gives -1 with errno EILSEQ. Off: 2 when the byte is a lead byte of the code page and
// the next byte is not NUL, else 1.
int btk_mbclen(const char* text);
// utf8_strcspn, utf8_strspn, utf8_strstr; off: _mbscspn, _mbsspn, _mbsstr.
size_t btk_mbscspn(const char* text, const char* set);
size_t btk_mbsspn(const char* text, const char* set);
char* btk_mbsstr(const char* text, const char* needle);
// In place. Unicode on: only the ASCII letters change (the characters of one byte below 0x80,
// which the runtime's byte case map changes that way in every code page); characters of two
// to four bytes, and bytes from 0x80 up that stand alone (invalid, or raw bytes of a run),
// are left as they are. Off: _mbslwr, _mbsupr.
// Return `text`.
char* btk_mbslwr(char* text);
char* btk_mbsupr(char* text);
// The bytes of the first n characters (fewer at the terminator; 0 when n is 0 or negative).
// Off: _mbsnbcnt.
size_t btk_mbsnbcnt(const char* text, int n);
// The characters that lie whole within the first n bytes (0 when n is 0 or negative).
// Off: _mbsnccnt.
size_t btk_mbsnccnt(const char* text, int n);
