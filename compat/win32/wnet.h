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

// ---- Network enumeration: WNetOpenEnumA/W, WNetEnumResourceA/W, WNetCloseEnum.
//
// The network is the UNC root of the path model (compat_path_unc_root, "/net" by default):
// each folder of it is a server, each folder of <UNC root>/<server> a disk share of that
// server. The listing is read once, when the enumeration opens, sorted by name; names that
// Windows cannot hold (compat_fs_windows_can_hold) are passed over.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - ERROR_NO_NETWORK when the UNC root is not a folder.
// - RESOURCE_CONTEXT, and RESOURCE_GLOBALNET without a resource (or with a null remote name),
//   list the servers: remote name "\\server", type RESOURCETYPE_ANY, display type
//   RESOURCEDISPLAYTYPE_SERVER, usage RESOURCEUSAGE_CONTAINER. RESOURCE_GLOBALNET with the
//   resource "\\server" lists its shares: "\\server\share", RESOURCETYPE_DISK,
//   RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE. A server is found by its exact
//   name first, then without case. An unknown server is ERROR_BAD_NETPATH; a resource that is
//   not "\\server" (a share, a path) is ERROR_NOT_CONTAINER. Asking for RESOURCETYPE_PRINT
//   lists no shares (there are no printers); servers are listed for every type.
// - Other scopes (RESOURCE_CONNECTED, RESOURCE_REMEMBERED) are ERROR_NOT_SUPPORTED: this layer
//   keeps no connections of its own (WNetGetConnectionW reads the mounts).
// - WNetEnumResource packs as many records as the count (0xFFFFFFFF: no limit) and the buffer
//   allow: the records from the start of the buffer, their strings from its end. Local name,
//   comment and provider are null. When not even the next record fits: ERROR_MORE_DATA (234)
//   with the size it needs stored and nothing consumed. At the end: ERROR_NO_MORE_ITEMS (259)
//   with the count 0. The A form's strings are UTF-8.
// - The enumeration handle is closed by WNetCloseEnum (or CloseHandle); a handle of another
//   kind is ERROR_INVALID_HANDLE to the enumeration calls.
// - Every call's result is also the thread's last error.
constexpr DWORD ERROR_NO_NETWORK = 1222;
constexpr DWORD ERROR_NOT_CONTAINER = 1207;

constexpr DWORD RESOURCE_CONNECTED = 1;
constexpr DWORD RESOURCE_GLOBALNET = 2;
constexpr DWORD RESOURCE_REMEMBERED = 3;
constexpr DWORD RESOURCE_CONTEXT = 5;
constexpr DWORD RESOURCETYPE_ANY = 0;
constexpr DWORD RESOURCETYPE_DISK = 1;
constexpr DWORD RESOURCETYPE_PRINT = 2;
constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 1;
constexpr DWORD RESOURCEUSAGE_CONTAINER = 2;
constexpr DWORD RESOURCEDISPLAYTYPE_GENERIC = 0;
constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 2;
constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 3;

struct NETRESOURCEA {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPSTR lpLocalName;
  LPSTR lpRemoteName;
  LPSTR lpComment;
  LPSTR lpProvider;
};
struct NETRESOURCEW {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPWSTR lpLocalName;
  LPWSTR lpRemoteName;
  LPWSTR lpComment;
  LPWSTR lpProvider;
};
using LPNETRESOURCEA = NETRESOURCEA*;
using LPNETRESOURCEW = NETRESOURCEW*;

DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA resource, HANDLE* enumeration);
DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW resource, HANDLE* enumeration);
DWORD WNetEnumResourceA(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size);
DWORD WNetEnumResourceW(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size);
DWORD WNetCloseEnum(HANDLE enumeration);
