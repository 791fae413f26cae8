// The Microsoft runtime's temporary names: tmpnam, _tempnam and _mktemp, and the temporary
// directory they and tmpfile share. A name is only proposed, never reserved: it did not exist
// when it was made, and the caller creates the file (exclusively, to be safe from a race).
// One process-wide counter, starting at 1, numbers the names of tmpnam and _tempnam.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The temporary directory, as GetTempPath looks for it: TMP, then TEMP (names taken from
//   the environment, read as process.h says: a Windows name, or a Linux path rooted without a
//   drive read on C:), then the Linux TMPDIR, then /tmp; the first that is an existing
//   directory wins. Its Windows name comes from the path model's reverse mapping.
// - tmpnam's names have the Windows shape "s<id>.<n>" in the temporary directory, <id> the
//   process id and <n> the counter, both in base 32 (digits 0-9 a-v), for example
//   "C:\tmp\s1k8.3". Results are Windows names of at most 259 bytes (CRT_L_TMPNAM with the
//   terminator), else ERANGE. A null buffer gives a buffer of the calling thread, overwritten
//   by its next call, as in the Microsoft runtime.
// - _tempnam(dir, prefix): TMP first, as the Microsoft runtime does, then dir, then the
//   temporary directory; the first that is an existing directory wins (the Microsoft runtime
//   only asks that it exists). The name is that directory's full Windows name, a backslash,
//   the prefix (none when null) and the counter in decimal: "C:\tmp\pre12". The result is a
//   malloc'd block for the caller to free.
// - _mktemp(template): the template must end in "XXXXXX", else EINVAL. The last five X
//   become the last five decimal digits of the process id, the first a letter: 'a', then the
//   next letter while the name exists (or cannot be checked), up to 'z'; when all 26 exist
//   the result is null with EEXIST, the template holding the last name tried. The template is
//   filled in place, so it stays in the caller's form (Windows or not).
// - No free name after CRT_TMP_MAX tries (tmpnam, _tempnam): null with EEXIST.
#pragma once

#include <string>

namespace crt {

constexpr int CRT_L_TMPNAM = 260;   // the Microsoft L_tmpnam: a full path; glibc's macro says 20
constexpr int CRT_TMP_MAX = 32767;  // tries before tmpnam and _tempnam give up

char* tmpnam(char* buffer);
char* _tempnam(const char* dir, const char* prefix);
char* _mktemp(char* name_template);

}  // namespace crt

// The temporary directory as its Linux path and its Windows name (no trailing separator but
// at a root). False, with errno, when none exists or it has no Windows name.
bool compat_temp_directory(std::string& linux_dir, std::string& windows_dir);
