// The Microsoft runtime's stdio streams: the fopen family, the pipe and temporary streams, and
// the stream functions whose addresses callers keep in tables. crt::FILE is glibc's FILE and
// the standard streams are glibc's stdin, stdout and stderr, so a stream opened here may be
// handed to glibc and back. Names are UTF-8 (the _w forms take UTF-16) and all of them go
// through the path model. Beside glibc's own stream state, one table remembers the "ccs="
// encoding each stream was opened with and another the child of each _popen stream. A stream
// opened here is glibc's stream over a descriptor of the file layer's system-call table
// (fopencookie): its reads, writes, seeks and close go through that table, and fileno and
// _fileno answer its descriptor; the standard streams stay glibc's own.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Every stream is binary: "t" is accepted and means the same as "b"; no CR-LF translation,
//   no Ctrl-Z end mark.
// - Mode strings follow the Microsoft grammar: leading spaces, then r, w or a; then in any
//   order and each at most once: "+", one of "b"/"t", one of "c"/"n" (commit flags, accepted
//   and ignored: fflush always hands the data to the kernel), one of "S"/"R" (cache hints,
//   ignored), "T" (short-lived, ignored), "D" (delete: the name is removed right after the
//   open, so the file lives until its last descriptor closes -- it vanishes from the
//   directory at once rather than at close), "N" (not inherited: the descriptor is close-on-
//   exec), "x" (after "w" only: fail with EEXIST when the file exists); spaces between them
//   are ignored. Then optionally ", ccs=ENC" (spaces allowed around "," and "=") with ENC one
//   of "UTF-8", "UTF-16LE", "UNICODE" (the last two are both UTF-16LE), matched with case.
//   Anything else is EINVAL and a null result.
// - ccs= is recorded, not acted on: no byte-order mark is written or skipped and no text is
//   transcoded (every stream is binary). compat_stream_encoding reports the recorded value,
//   so a caller that wants the encoding can apply it; the wide functions below already
//   speak UTF-16LE on any stream.
// - The read-only attribute is a regular file with no write bits. Opening one with "w", "a"
//   or "+" fails with EACCES even for root, before the file is touched. A directory gives
//   EACCES in every mode, as on Windows.
// - Names and errors as the file functions of files.h have them: the path model's refusals
//   become the Microsoft runtime's errno (EINVAL for an invalid name, ENOENT for a missing
//   one), Linux errors the errno Windows gives for the same cause, and a \\.\ device name
//   opens only \\.\NUL (as /dev/null), others giving ENOENT. An empty name is EINVAL.
// - Share flags (_fsopen, the _SH_* values of files.h) are checked for validity and not
//   enforced.
// - freopen closes the old stream first, as the Microsoft runtime does, so after any failure
//   but a null argument the old stream is closed; the FILE object stays allocated (as with
//   glibc's freopen) and fclose then only releases it, returning EOF.
// - _fdopen refuses (EINVAL), as glibc's fdopen does, a mode that asks for access the
//   descriptor does not have; the Microsoft runtime would accept and fail on first use.
// - freopen of a stream opened here moves it to a descriptor of the new file; freopen of a
//   standard stream (or another stream glibc made) keeps glibc's object and its descriptor
//   number: the file is opened through the system-call table and its descriptor put under the
//   stream's (dup3 through the table), as glibc's own freopen would.
// - _popen runs the command through the interpreter of process.h (COMSPEC, else /bin/sh,
//   with "-c"), in the path model's current directory. Its mode is "r" or "w", optionally
//   followed by "t" or "b". The pipe's own end is close-on-exec, so later children do not
//   hold it open. _pclose returns the child's exit code (128 + N for a child killed by
//   signal N), or -1 with EINVAL for a stream _popen did not return. fclose of a _popen
//   stream also waits for its child, so that none is left a zombie.
// - tmpfile creates its file in the temporary directory of tempnames.h and removes the name
//   at once (the Microsoft runtime's "D" mode).
// - Invalid arguments (a null stream, buffer or name) set EINVAL and return the function's
//   failure value; there is no invalid-parameter handler that ends the process.
// - ftell fails with EINVAL and -1 past 2 GiB - 1, as the Microsoft runtime's does; fseek's
//   offset is 32 bits. fpos_t is the Microsoft int64_t and keeps the whole 64-bit position.
// - The wide stream functions read and write UTF-16LE units of two bytes on any stream (no
//   glibc wide orientation is ever set). An odd last byte reads as WEOF (the byte is
//   consumed). ungetwc pushes back the unit's two bytes, so at least one unit can always be
//   pushed back (more, through glibc's pushback area). fputws returns 0, or WEOF (65535, as
//   the Microsoft runtime's int result) on an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compat/crt/mbconv.h"

namespace crt {

using FILE = ::FILE;     // glibc's stream; stdin, stdout and stderr are glibc's too
using fpos_t = int64_t;  // the Microsoft fpos_t: a plain 64-bit byte position
// wint_t (16 bits) and CRT_WEOF (0xFFFF, the runtime's WEOF) come from mbconv.h.

// Opening. Results are null with errno set on failure.
FILE* fopen(const char* name, const char* mode);
FILE* _wfopen(const char16_t* name, const char16_t* mode);
FILE* _fsopen(const char* name, const char* mode, int share_flag);
FILE* _wfsopen(const char16_t* name, const char16_t* mode, int share_flag);
FILE* freopen(const char* name, const char* mode, FILE* stream);
FILE* _wfreopen(const char16_t* name, const char16_t* mode, FILE* stream);
FILE* _fdopen(int fd, const char* mode);
FILE* _wfdopen(int fd, const char16_t* mode);
FILE* _popen(const char* command, const char* mode);
FILE* _wpopen(const char16_t* command, const char16_t* mode);
int _pclose(FILE* stream);
FILE* tmpfile();
int fclose(FILE* stream);
int _fileno(FILE* stream);
// Hold a stream's lock across several operations. The lock is recursive: the stream functions
// called under it take it again harmlessly.
void _lock_file(FILE* stream);
void _unlock_file(FILE* stream);

// The stream functions, with the Microsoft runtime's sizes.
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fflush(FILE* stream);  // null: every stream
int fseek(FILE* stream, int32_t offset, int origin);
int32_t ftell(FILE* stream);
int _fseeki64(FILE* stream, int64_t offset, int origin);
int64_t _ftelli64(FILE* stream);
int fgetpos(FILE* stream, fpos_t* position);
int fsetpos(FILE* stream, const fpos_t* position);
void rewind(FILE* stream);
char* fgets(char* buffer, int size, FILE* stream);
int fputs(const char* text, FILE* stream);  // 0, or EOF
int fgetc(FILE* stream);
int fputc(int c, FILE* stream);
int ungetc(int c, FILE* stream);

// 16-bit wide stream functions: UTF-16LE units in the byte stream.
wint_t fgetwc(FILE* stream);
wint_t fputwc(char16_t unit, FILE* stream);
char16_t* fgetws(char16_t* buffer, int size, FILE* stream);
int fputws(const char16_t* text, FILE* stream);
wint_t ungetwc(wint_t unit, FILE* stream);

}  // namespace crt

// The "ccs=" encoding a stream was opened with (NONE when it had none or was not opened by
// crt::fopen and its kin). Forgotten when the stream is closed through crt::fclose or
// reopened.
enum class compat_stream_ccs { NONE, UTF8, UTF16LE };
compat_stream_ccs compat_stream_encoding(crt::FILE* stream);

// Whether the stream was opened for reading ("r", or any mode with "+"); a read of one that was
// not fails and sets its error indicator, as a failed write does.
bool compat_stream_readable(crt::FILE* stream);

// A stream ("wb") whose content replaces the file `name` (UTF-16) when it is closed, by the file
// layer's careful replace of a save (compat/fs/replace.h): until crt::fclose the file keeps what
// it held, and fclose puts the content in its place, or leaves the file as it was when a write of
// the stream failed or compat_stream_abandon was called (fclose then answers EOF, as it does when
// putting the content in place failed, with errno set). Null with errno set when the file cannot
// be replaced: EACCES for a directory or a read-only file, as fopen refuses them.
crt::FILE* compat_replacing_wfopen(const char16_t* name);
// Makes the close of a stream of compat_replacing_wfopen leave its file as it was; nothing for
// any other stream.
void compat_stream_abandon(crt::FILE* stream);
