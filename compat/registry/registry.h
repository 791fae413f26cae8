// The registry: the Reg* functions over three roots. HKEY_CURRENT_USER and HKEY_CLASSES_ROOT
// are a file-backed store of the user's; HKEY_LOCAL_MACHINE is read-only and holds only the
// synthesized network-cards key. An opened key is an HKEY of the registry's own (not a kernel
// handle) that names its key by path; all state is process-wide behind one mutex.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Store: one file per root in <config>/morvik, <config> being $XDG_CONFIG_HOME when it is an
//   absolute path, else $HOME/.config (the password database's home when HOME is unset):
//   "hkey_current_user.reg" and "hkey_classes_root.reg". The folder is made (0700) at the
//   first write. Tests move it in-process (registry_seams.h); nothing in the
//   environment but the XDG rule moves it. HKEY_CLASSES_ROOT is not merged with a machine part.
// - File format (text, UTF-8, LF): a first line "morvik-registry 3 GENERATION" (GENERATION in
//   decimal, 1 or more: every new file of a store is one more than the file it replaces); then
//   every key, parents before children and siblings in their enumeration order, as "k LEVEL
//   NAME" (LEVEL in decimal: 0 for the root itself, whose NAME is empty; a key's parent is the
//   nearest key line above it one level up), each followed by its values in their order of
//   creation as "v TYPE HEX NAME" (TYPE in decimal, HEX the data bytes in lower-case hex, NAME
//   to the end of the line, empty for the default value); a last line "end SUM", SUM the 16
//   lower-case hex digits of the 64-bit FNV-1a hash of every byte above that line. In names
//   '%', bytes below 0x20 and 0x7F are written %XX. String data is kept as the W functions see
//   it: UTF-16LE bytes. The older forms are read as well and written whole in the current form
//   at the next change: "morvik-registry 2", the same lines with a last line "end" and no
//   generation, and "morvik-registry 1", with key lines "k PATH" (the names from the root
//   joined by '\'; a key line that names a key again selects it). The limits below hold for
//   what a file holds, too.
// - A file that does not read back in these forms, or whose SUM does not match, is
//   ERROR_REGISTRY_CORRUPT for every call on its root, and is never overwritten: the user's
//   data stays as it is until the user repairs or removes it. The first time a process meets a
//   given damage it writes one line to standard error naming the file, the line and what is
//   wrong; compat_registry_damage gives the same text to a program that asks.
// - Change log: beside each store file lies "<file>.log" (made at the first change after the
//   file). Its first line is "morvik-registry-log 2 GENERATION CHECK", GENERATION the 16
//   lower-case hex digits of the generation of the file the log continues, CHECK the 8
//   lower-case hex digits of the 32-bit FNV-1a hash of the line before " CHECK". Then one record
//   per change: a head line "r LENGTH SUM CHECK" (LENGTH in decimal, the bytes of the record's
//   lines below the head; SUM the 32-bit FNV-1a hash of those bytes and CHECK that of the head
//   before " CHECK", each as 8 lower-case hex digits), then the change: "c PATH" (the key and
//   the keys above it are made), "d PATH" (the key is deleted with all below it), "w PATH"
//   followed by one "v TYPE HEX NAME" line (the key, made when missing, holds that value: a
//   value of that name, matched without case, keeps its name and place and takes the type and
//   data; a new one goes last), "x PATH" followed by "n NAME" (the value is deleted), or "s
//   PATH" followed by "v" lines (the key holds exactly those values, in that order); PATH is
//   the names from the root joined by '\' and escaped as in the file, empty for the root (only
//   with "w", "x" and "s"). One change to a value is one record, whatever else the key holds.
//   Logs of the older form, "morvik-registry-log 1 HASH" (HASH the 64-bit FNV-1a hash of the
//   text of the older-form file the log continues) with records of "c", "d" and "s" lines each
//   ended by "e SUM", are read beside a file of an older form.
// - Loading: the store file, then the log's records in order, when the log's first line names
//   that file's generation. A log that names an earlier generation was left by a process
//   stopped between writing a new file and removing the log (the file holds its records); it is
//   ignored, as is a log without a whole first line, and the next change starts the log again.
//   Only a last record cut short by the end of the log (its head line, or fewer bytes than its
//   LENGTH) is an append that never completed: it is ignored, and the next change cuts it away
//   before appending. Everything else that does not match is damage like a damaged file's
//   (above), named by the log's file and line, and neither file is written: a record whose
//   head or SUM does not match (the last one too), a record that breaks the form or the limits
//   below, a first line that is not a log's or whose CHECK does not match, and a log naming a
//   later generation than the file's (a file put back from an older copy).
// - Every change, under an flock of "registry.lock" in the folder: the files are read again
//   where another process changed them (only the records it appended, when it did nothing
//   else), and the change is appended to the log as one record in one write. The file is
//   written again whole, as the next generation, to "<file>.tmp" renamed over the file, after
//   which the log is removed: when the log holds more than the file's size plus 64 KiB, at
//   RegFlushKey, at the first change when there is no file yet (a log without a file is
//   removed first), and at the first change to a file or log of an older form. A crash before
//   the rename leaves the old file whole and a stray "<file>.tmp", which readers ignore and the
//   next such write replaces. Readers take the lock shared, so they never see a change half
//   made, and notice other processes' changes by the identities (inode, size, time) of the file
//   and of the log, and by a random word in the lock file that every new file or log changes
//   (an inode number can be reused; the word cannot be mistaken).
// - Durability: when a change returns it is the system's: a process that crashes or is killed
//   right after loses nothing, and one killed while appending loses only that change. Changes
//   are not flushed to the disk one by one (a flush costs the better part of ten milliseconds
//   on a disk, so registering a thousand keys would take seconds); RegFlushKey folds the log
//   into the file, flushed (fsync) before its rename, and flushes the folder. Once a process
//   has flushed a store, every later file it writes for that store is flushed before its
//   rename as well, so that a crash of the machine never puts an unwritten file in place of
//   one RegFlushKey made durable. Only a crash of the machine before the system writes the
//   files back, or before a RegFlushKey, can lose changes: the log's last record is then cut
//   short (and ignored), or the log's or the file's bytes are not those written, which is
//   reported as damage (above) and left for the user to repair, never silently dropped.
// - Names: keys and values match without case (upper-casing each code point, as Windows
//   does), keep the case of their creation, and subkeys enumerate in that upper-cased order.
//   Windows' limits hold: a key name is 1 to 255 UTF-16 units and holds no '\' or NUL; a key
//   lies at most 512 levels below its root; a value name is at most 16,383 units. A key name
//   beyond its limit is ERROR_INVALID_PARAMETER, as Windows answers; so are a path deeper than
//   512 levels and a longer value name, where Windows documents the limit but not its answer.
//   Empty path components ("a\\b", "\a") are ERROR_BAD_PATHNAME, one trailing '\' is allowed. Text
//   that is not valid UTF-8 (A forms) or holds an unpaired surrogate (W forms, in names) is
//   ERROR_INVALID_PARAMETER, as the file keeps names in UTF-8.
// - String data: A forms convert REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data to and from
//   UTF-8, reading no further than the caller's size on a write (invalid UTF-8 is
//   ERROR_INVALID_PARAMETER). Reading never hands out an unterminated string or list: a REG_SZ
//   or REG_EXPAND_SZ stored without its terminator is read with one, a REG_MULTI_SZ without its
//   closing empty string with it, in both forms, and sizes count that. An unpaired surrogate in
//   stored data reads as U+FFFD in the A forms. Sizes are bytes of the caller's form.
// - Reading: a null data pointer with a size pointer asks for the size; data that does not
//   fit returns ERROR_MORE_DATA with the needed size, the type, and the buffer untouched.
// - RegQueryInfoKey and RegEnumKeyEx: lengths are in the caller's units (UTF-16 units for W,
//   UTF-8 bytes for A), so a buffer of the reported length plus one always suffices. Keys have
//   no class: the class is "" and its lengths 0; the security descriptor length is 0; the
//   last-write time is the later modification time of the store file and of the log it uses
//   (0 for HKEY_LOCAL_MACHINE).
//   RegEnumKeyEx leaves the count unchanged when it returns ERROR_MORE_DATA.
// - Access: the rights asked at open are kept and checked (query value 1, set value 2, create
//   subkey 4, enumerate 8; the generic and KEY_* groups map as on Windows, MAXIMUM_ALLOWED
//   gives all that the root allows). On HKEY_LOCAL_MACHINE any write right, and every write,
//   is ERROR_ACCESS_DENIED, as a user without administrator rights sees it.
// - REG_OPTION_VOLATILE and the link options are ERROR_NOT_SUPPORTED. RegDeleteKey of a key
//   with subkeys, or of a root, is ERROR_ACCESS_DENIED; "" deletes the key of the handle.
// - A key deleted while a handle is open gives ERROR_KEY_DELETED through that handle; a key
//   created again under the same path is reached again by it (handles hold paths, not keys).
// - HKEY_USERS, HKEY_CURRENT_CONFIG and HKEY_PERFORMANCE_DATA are ERROR_INVALID_HANDLE.
// - Network cards: HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\NetworkCards
//   has subkeys "1", "2", ... (the order of compat_network_cards) with the REG_SZ value
//   "ServiceName", the interface name; it is built again at every call.
#pragma once

#include <cstdint>
#include <string>

#include "compat/base/winerror.h"

struct compat_hkey;
using HKEY = compat_hkey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// The predefined roots, with the values of 64-bit Windows (sign-extended).
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN) + 1);
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN) + 2);

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_count, LPDWORD reserved, LPSTR key_class,
                   LPDWORD class_count, FILETIME* last_write);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_count, LPDWORD reserved, LPWSTR key_class,
                   LPDWORD class_count, FILETIME* last_write);
LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                      LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                      LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey);
LONG RegCloseKey(HKEY key);
// Folds the log of the key's root into its store file and puts the file on the disk (see
// Durability above); nothing to do for HKEY_LOCAL_MACHINE.
LONG RegFlushKey(HKEY key);

// Why the store file of the root that `key` lies in does not load, as one line
// "<file>:<line>: <what is wrong>"; empty when it loads (or is missing), and for
// HKEY_LOCAL_MACHINE and handles the registry never gave. The calls on that root meanwhile
// answer ERROR_REGISTRY_CORRUPT.
std::string compat_registry_damage(HKEY key);
