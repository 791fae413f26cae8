// The network connection behind a drive letter: WNetGetConnectionW, read from the mount table
// (mounts_internal.h) beneath the directory the path model maps the letter to. A drive is
// "connected" when that directory lies on an SMB or NFS mount; the name is what Windows would
// show for such a connection: "//server/share" becomes "\\server\share", "server:/export"
// becomes "\\server\export", and a drive mapped below the mount point (or over a bind mount of
// a directory of the share) keeps that directory ("\\server\share\dir").
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The local name is a drive, "X:" (either case); anything else (null, "X:\", "LPT1") is
//   ERROR_BAD_DEVICE. A null size pointer is ERROR_INVALID_PARAMETER.
// - ERROR_NOT_CONNECTED for a letter that is not mapped, whose directory is missing, or that
//   lies on any other file system -- other remote ones (9p, sshfs, ceph, ...) included: they
//   have no server-and-share name.
// - Sizes count UTF-16 units. A buffer too small for the name and its terminator (or a null
//   buffer) is ERROR_MORE_DATA with the size needed, terminator included, stored.
// - Mount sources are taken as UTF-8; bytes that are not become U+FFFD.
// - The result is also the thread's last error, as on Windows.
// The A form is not provided: callers take the name through the W form and convert it.
#pragma once

#include "compat/base/wintypes.h"

constexpr DWORD ERROR_BAD_DEVICE = 1200;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;

DWORD WNetGetConnectionW(LPCWSTR local_name, LPWSTR remote_name, LPDWORD length);
