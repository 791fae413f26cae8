// The path model: the one place that turns a Windows name (drive letters, backslashes, UNC
// shares, \\.\ devices, \\?\ names) into a Linux path, and a Linux path back into a Windows
// name. Every compat function that takes a file name resolves it here.
//
// State is process-wide, behind one mutex: the drive table (C: is "/", other letters are
// unmapped until mapped), the UNC root ("/net"), one current directory per drive, and which
// drive -- or which \\host\share -- is current. The current directory starts as the Windows
// name of the process's Linux working directory, read at first use; when that directory was
// removed before (getcwd fails), C: is current and has no current directory: names relative
// to it ("x", ".", "C:x") are ERROR_PATH_NOT_FOUND until a current directory is set. The
// model never calls chdir(2): the Linux working directory stays what it was at start, and
// relative Windows names are made absolute here, against the model's own current directory.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - '\' and '/' both separate; runs of them count as one. A trailing separator is kept in
//   both forms (not after a root), so that a name ending in one can only be a directory, on
//   Linux as on Windows.
// - "." and ".." are resolved in the text before the disk is asked, as Windows does ("a\..\b"
//   works when a does not exist). ".." stops at the drive root, at \\host\share and at the
//   device name of a \\.\ name.
// - Trailing dots and spaces are stripped from every component (Windows strips them all from
//   the last component and one dot from the others); a component of dots and spaces only,
//   other than "." and "..", vanishes. "foo." and "foo " name "foo".
// - ERROR_INVALID_NAME for: text that is not valid UTF-8; bytes 0x01-0x1F; < > " | ? * in a
//   component (* and ? are allowed in the last one with COMPAT_PATH_PATTERN); ':' anywhere
//   but after the drive letter (there are no alternate data streams). Device names are left
//   to the layer's device table.
// - DOS device names (CON PRN AUX NUL COM1-COM9 LPT1-LPT9, without case, also with an
//   extension or trailing spaces: "nul.txt", "Com1 .log") are refused with ERROR_INVALID_NAME
//   as any component of a DOS-form name (drive, rooted or relative). Windows would open the
//   device for the last component; here devices are reached only as \\.\NAME, so a program's
//   CreateFile("NUL") must say "\\.\NUL". UNC, \\.\ and \\?\ names may use such components,
//   as on Windows.
// - A drive letter with no mapping: ERROR_PATH_NOT_FOUND from resolution (what CreateFile
//   says); ERROR_INVALID_DRIVE from the calls that name a drive alone (_getdcwd, _chdrive).
// - Length: the full Windows form, in UTF-16 units, must leave room for a terminator in
//   MAX_PATH (260), else ERROR_FILENAME_EXCED_RANGE; \\?\ names may reach 32767 units. A
//   current directory must also leave room for its trailing backslash.
// - \\?\ names are taken as they are: no "."/".." resolution, no stripping, device names
//   allowed. Both separators still separate (a Linux name cannot hold '/'), and a "." or ".."
//   component is ERROR_INVALID_NAME (Windows hands it to the file system, which refuses it;
//   the Linux kernel would climb instead).
// - Any spelling of the \\?\ prefix other than exactly that one ("//?/", "\\?/") is read as
//   \\.\, as Windows does.
// - \\.\X: and \\?\X: are the volume device "X:"; followed by a separator they name files on
//   drive X. \\.\UNC\host\share and \\?\UNC\host\share are UNC names. \\.\ with nothing
//   after it, or \\. alone, is ERROR_INVALID_NAME. A UNC name without a host or share
//   ("\\host", "\\host\") is ERROR_BAD_PATHNAME.
// - Drive letters come out upper case. Linux names keep their case and are compared with it;
//   only drive letters, device names, the "UNC" keyword and the host of a share compare
//   without case. A share's host is the folder of that name under the UNC root, else the
//   folder whose name matches it without case (the first by byte order), as the network
//   enumeration matches it.
// - Setting the current directory: ERROR_FILE_NOT_FOUND when the last component is missing,
//   ERROR_PATH_NOT_FOUND when an earlier one is missing or is not a directory, ERROR_DIRECTORY
//   when the name is a file or a device, ERROR_BAD_NETPATH for a missing \\host\share --
//   the codes Windows gives. The directory is only looked at (stat), not opened, so search
//   rights on it are not checked.
// - Reverse mapping: the mapping that matches the most whole components wins; the UNC root
//   matches as root + host + share; a drive wins a tie with the UNC root, the lower letter a
//   tie between drives. A Linux component holding '\' or bytes that are not UTF-8 has no
//   Windows name: ERROR_INVALID_NAME.
#pragma once

#include <string>
#include <string_view>

#include "compat/base/winerror.h"

// Resolution flags. COMPAT_PATH_PATTERN: the last component is a search pattern (FindFirstFile),
// so * and ? are allowed in it and its trailing dots are kept ("*." means "no extension").
constexpr unsigned COMPAT_PATH_PATTERN = 1u;

enum class compat_path_kind { FILE, DEVICE };

struct compat_path {
  compat_path_kind kind = compat_path_kind::FILE;
  std::string linux_path;    // FILE: absolute, '/'-separated; a trailing '/' if the name had one
  std::string device;        // DEVICE: the name after \\.\ or \\?\ ("eth0", "C:", "pipe\x")
  std::string windows_path;  // the full Windows name, as GetFullPathName gives it
};

// Resolves a Windows name, given as UTF-8. On failure returns false, sets error to the Windows
// code and leaves out unspecified. A null name is ERROR_INVALID_PARAMETER; "" is
// ERROR_PATH_NOT_FOUND.
bool compat_path_resolve(const char* name, unsigned flags, compat_path& out, DWORD& error);
// The same for a UTF-16 name; an unpaired surrogate is ERROR_INVALID_NAME.
bool compat_path_resolve_w(const char16_t* name, unsigned flags, compat_path& out, DWORD& error);

// The names in one directory, judged without resolving each whole (for listings): whether
// `windows_dir\name` is a Windows name that resolves to exactly `linux_dir + name`. A name
// the model would strip (trailing dots or spaces), refuse (a DOS device name, a character
// names cannot hold) or find too long as a whole is not.
struct compat_path_children {
  bool usable = false;    // windows_dir resolves, as the directory of names
  bool verbatim = false;  // \\?\: names are taken as they are
  bool dos_form = false;  // a drive or rooted name: DOS device names are refused
  size_t units = 0;       // UTF-16 units of the directory's full name with its separator
  std::string linux_dir;  // with a trailing '/'
};
// Prepares for the names of `windows_dir`, a full Windows name as the model writes it ("T:",
// "T:\dir", "\\host\share", "\\?\T:\dir"). False when no name in it resolves.
bool compat_path_children_of(const std::string& windows_dir, compat_path_children& out);
// True when `windows_dir\name` resolves (without flags) to exactly `linux_dir + name`; `name` is
// one component (holding no separator), neither "." nor "..".
bool compat_path_child_reaches(const compat_path_children& dir, std::string_view name);

// Windows name of an absolute Linux path (lexically normalised first: "//", "." and ".."),
// for the current-directory and find functions. A relative path is ERROR_INVALID_PARAMETER;
// a path that no mapping reaches is ERROR_PATH_NOT_FOUND.
bool compat_path_to_windows(const char* linux_path, std::string& windows_name, DWORD& error);

// SetCurrentDirectory: resolves name, checks that it is an existing directory, and makes it
// the current directory of its drive and that drive the current one (or makes the share
// current). On failure nothing changes.
bool compat_path_set_current(const char* name, DWORD& error);
bool compat_path_set_current_w(const char16_t* name, DWORD& error);
// GetCurrentDirectory: "C:\dir\sub", "C:\" at a root, "\\host\share\dir" on a share; "" when
// the working directory was gone at start-up and none has been set since.
std::string compat_path_get_current();
// The current directory of one drive ('a'..'z' or 'A'..'Z'), "D:\dir"; ERROR_INVALID_DRIVE
// for a letter with no mapping, ERROR_PATH_NOT_FOUND for a drive whose current directory is
// gone.
bool compat_path_get_drive_current(char letter, std::string& windows_name, DWORD& error);

// The drive table. linux_dir must be absolute (it is normalised lexically and need not exist);
// nullptr removes the mapping. Changing a drive's mapping puts its current directory back at
// its root. Errors: ERROR_INVALID_DRIVE (not a letter), ERROR_INVALID_PARAMETER (a relative dir).
bool compat_path_map_drive(char letter, const char* linux_dir, DWORD& error);
// The Linux directory a drive maps to; false when it is unmapped or not a letter.
bool compat_path_drive_root(char letter, std::string& linux_dir);
// The Linux directory under which \\host\share lives; nullptr restores "/net".
bool compat_path_set_unc_root(const char* linux_dir, DWORD& error);
// The Linux directory under which \\host\share lives ("/net" unless set).
std::string compat_path_unc_root();

// Back to the state of a fresh process: C: at "/", no other drive, the UNC root "/net", and
// the current directory read again from the Linux working directory. For tests.
void compat_path_reset();
