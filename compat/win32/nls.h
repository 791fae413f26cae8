// Code-page services of the Windows API: MultiByteToWideChar, WideCharToMultiByte,
// IsDBCSLeadByteEx, GetACP, GetOEMCP and GetUserDefaultLangID. The code pages are the
// runtime's (compat/crt/codepage.h: ICU's "windows-NNNN" converters, round trips only, controls
// kept), so the Windows functions and the runtime's multibyte functions agree byte for byte.
// Choices where Windows and Linux differ:
// - The ANSI code page is 1252 (the system's user default, English (United States)); an
//   in-process seam sets another. It is never 65001: Windows has no UTF-8 ANSI page here.
//   The OEM page is the ANSI page's OEM partner (437 for 1252, 932 for 932, ...).
// - GetUserDefaultLangID reads the POSIX locale (LC_ALL, else LC_CTYPE, else LANG; the code
//   set and any "@modifier" dropped) through ICU's LCID mapping; "C", "POSIX", an empty or
//   unset value and a locale ICU has no LCID for give 0x0409 (English, United States).
// - Code pages: CP_ACP and CP_THREAD_ACP are the ANSI page, CP_OEMCP the OEM page, CP_MACCP
//   10000; CP_UTF8 is UTF-8; UTF-7 and the pages ICU cannot serve as single- or double-byte
//   Windows pages fail with ERROR_INVALID_PARAMETER.
// - Without MB_ERR_INVALID_CHARS, invalid UTF-8 gives one U+FFFD per maximal ill-formed
//   subsequence (as Windows since Vista); an unmapped byte or double-byte pair of another page
//   gives the page's default Unicode character (U+30FB for 932, else '?'). With the flag, the
//   call fails with ERROR_NO_UNICODE_TRANSLATION. MB_COMPOSITE decomposes (NFD), MB_PRECOMPOSED
//   is the default; MB_USEGLYPHCHARS is accepted and changes nothing.
// - WideCharToMultiByte maps a character the page cannot hold through ICU's best-fit mapping
//   (Microsoft's best-fit tables) unless WC_NO_BEST_FIT_CHARS is given, else writes the
//   default character (lpDefaultChar's character or '?') and sets *lpUsedDefaultChar. A
//   character outside the BMP is one default character. For UTF-8, an unpaired surrogate is
//   U+FFFD, or ERROR_NO_UNICODE_TRANSLATION with WC_ERR_INVALID_CHARS. WC_COMPOSITECHECK
//   composes (NFC) first; a combining mark left over is written on its own (WC_SEPCHARS, the
//   default), dropped (WC_DISCARDNS) or replaced by the default character (WC_DEFAULTCHAR).
// - Errors as Windows sets them: ERROR_INVALID_PARAMETER (87) for a null or empty source, a
//   negative size, a null output with a non-zero size, output and source in the same buffer,
//   or a default character or its flag pointer with UTF-8; ERROR_INVALID_FLAGS (1004) for
//   flags the code page does not take; ERROR_INSUFFICIENT_BUFFER (122) when the output is too
//   small (what fitted has been written); ERROR_NO_UNICODE_TRANSLATION (1113). The result is
//   then 0. A size of -1 converts up to and including the terminator; an output size of 0
//   asks for the size needed.
#pragma once

#include "compat/base/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_COMPOSITE = 0x2;
constexpr DWORD MB_USEGLYPHCHARS = 0x4;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

constexpr DWORD WC_DISCARDNS = 0x10;
constexpr DWORD WC_SEPCHARS = 0x20;
constexpr DWORD WC_DEFAULTCHAR = 0x40;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

using LANGID = WORD;

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* src, int src_len, WCHAR* out, int out_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* src, int src_len, char* out, int out_len,
                        const char* default_char, BOOL* used_default_char);
// TRUE when `byte` is a lead byte of the double-byte code page; FALSE otherwise, and with
// ERROR_INVALID_PARAMETER for a code page that cannot be served.
BOOL IsDBCSLeadByteEx(UINT code_page, BYTE byte);
UINT GetACP();
UINT GetOEMCP();
LANGID GetUserDefaultLangID();

// Test seams (in-process only). The ANSI page: 0 restores 1252; false (and no change) for a
// page that cannot be served or for 65001. The user's locale: the POSIX locale text read in
// place of the environment; null restores the environment.
bool compat_set_acp_seam(UINT code_page);
void compat_set_user_locale_seam(const char* posix_locale);
