// The A/W wrappers of the registry. String data crosses in the caller's encoding: REG_SZ and
// REG_EXPAND_SZ as one terminated text, REG_MULTI_SZ as terminated texts closed by an empty
// one; sizes the caller gives and receives are bytes of that narrow form.
#include <cstring>
#include <optional>
#include <string>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/win32aw/btkwin32.h"

using btk_aw::fit_text;
using btk_aw::NarrowText;
using btk_aw::WideArg;
using btk_aw::WideScratch;

namespace {

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The narrow form of wide string data of `bytes` bytes (read with at least one zero unit
// after it): one text, or for REG_MULTI_SZ each text with its terminator and a closing one.
std::string narrow_data(DWORD type, LPCWSTR wide, DWORD bytes) {
  if (type != REG_MULTI_SZ) return NarrowText(wide).get();
  std::string list;
  size_t units = bytes / sizeof(WCHAR);
  for (size_t at = 0; at < units && wide[at] != 0;) {
    NarrowText text(wide + at);
    list.append(text.get(), text.length() + 1);
    while (at < units && wide[at] != 0) ++at;
    ++at;
  }
  list.push_back('\0');
  return list;
}

// Reads a string value in its wide form, the type and size having been asked already.
LONG read_wide(HKEY key, LPCWSTR name, LPDWORD reserved, DWORD* type, DWORD bytes,
               std::optional<WideScratch>& scratch, DWORD* read_bytes) {
  // Twice the reported size, zero-filled: room for a value that grew meanwhile, and zeros after it.
  *read_bytes = bytes * 2;
  scratch.emplace(*read_bytes / sizeof(WCHAR) + 1);
  return btk_win32w.RegQueryValueExW(key, name, reserved, type, reinterpret_cast<LPBYTE>(scratch->get()),
                                     read_bytes);
}

}  // namespace

LONG btk_RegCreateKeyEx(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (uni_unicode_disabled)
    return RegCreateKeyExA(key, subkey, reserved, key_class, options, access, security, result, disposition);
  WideArg wide_subkey(subkey), wide_class(key_class);
  if (wide_subkey.error()) return static_cast<LONG>(wide_subkey.error());
  if (wide_class.error()) return static_cast<LONG>(wide_class.error());
  return btk_win32w.RegCreateKeyExW(key, wide_subkey.get(), reserved, wide_class.get(), options, access, security,
                                    result, disposition);
}

LONG btk_RegOpenKeyEx(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result) {
  if (uni_unicode_disabled) return RegOpenKeyExA(key, subkey, options, access, result);
  WideArg wide_subkey(subkey);
  if (wide_subkey.error()) return static_cast<LONG>(wide_subkey.error());
  return btk_win32w.RegOpenKeyExW(key, wide_subkey.get(), options, access, result);
}

LONG btk_RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_count, LPDWORD reserved, LPSTR key_class,
                      LPDWORD class_count, FILETIME* last_write) {
  if (uni_unicode_disabled)
    return RegEnumKeyExA(key, index, name, name_count, reserved, key_class, class_count, last_write);
  if (name == nullptr || name_count == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  DWORD name_units = *name_count;
  DWORD class_units = key_class && class_count ? *class_count : 0;
  WideScratch name_scratch(name_units);
  std::optional<WideScratch> class_scratch;
  if (key_class) class_scratch.emplace(class_units);
  LONG result = btk_win32w.RegEnumKeyExW(key, index, name_scratch.get(), &name_units, reserved,
                                         key_class ? class_scratch->get() : nullptr,
                                         key_class ? &class_units : nullptr, last_write);
  if (result != 0) return result;
  NarrowText name_text(name_scratch.get());
  if (!fit_text(name_text, name, *name_count)) return static_cast<LONG>(ERROR_MORE_DATA);
  *name_count = static_cast<DWORD>(name_text.length());
  if (key_class == nullptr) return result;
  NarrowText class_text(class_scratch->get());
  if (!fit_text(class_text, key_class, class_count ? *class_count : 0)) return static_cast<LONG>(ERROR_MORE_DATA);
  if (class_count) *class_count = static_cast<DWORD>(class_text.length());
  return result;
}

LONG btk_RegQueryInfoKey(HKEY key, LPSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                         LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                         LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write) {
  if (uni_unicode_disabled)
    return RegQueryInfoKeyA(key, key_class, class_count, reserved, subkeys, max_subkey_len, max_class_len, values,
                            max_value_name_len, max_value_len, security_descriptor_size, last_write);
  if (key_class && class_count == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  DWORD class_units = class_count ? *class_count : 0;
  std::optional<WideScratch> class_scratch;
  if (class_count) class_scratch.emplace(class_units);
  LONG result = btk_win32w.RegQueryInfoKeyW(key, class_count ? class_scratch->get() : nullptr,
                                            class_count ? &class_units : nullptr, reserved, subkeys, max_subkey_len,
                                            max_class_len, values, max_value_name_len, max_value_len,
                                            security_descriptor_size, last_write);
  if (result != 0 || key_class == nullptr) return result;
  NarrowText class_text(class_scratch->get());
  if (!fit_text(class_text, key_class, *class_count)) return static_cast<LONG>(ERROR_MORE_DATA);
  *class_count = static_cast<DWORD>(class_text.length());
  return result;
}

LONG btk_RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (uni_unicode_disabled) return RegQueryValueExA(key, name, reserved, type, data, size);
  WideArg wide_name(name);
  if (wide_name.error()) return static_cast<LONG>(wide_name.error());
  if (data != nullptr && size == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  DWORD value_type = 0, value_bytes = 0;
  LONG result = btk_win32w.RegQueryValueExW(key, wide_name.get(), reserved, &value_type, nullptr, &value_bytes);
  if (result != 0) return result;
  if (!is_text_type(value_type)) {
    // Data that is not text is the W function's, bytes for bytes.
    result = btk_win32w.RegQueryValueExW(key, wide_name.get(), reserved, &value_type, data, size);
    if (type) *type = value_type;
    return result;
  }
  std::optional<WideScratch> scratch;
  DWORD read_bytes = 0;
  result = read_wide(key, wide_name.get(), reserved, &value_type, value_bytes, scratch, &read_bytes);
  if (result != 0) return result;
  std::string narrow = narrow_data(value_type, scratch->get(), read_bytes);
  DWORD needed = static_cast<DWORD>(value_type == REG_MULTI_SZ ? narrow.size() : narrow.size() + 1);
  if (data == nullptr) {
    // A size query answers in the caller's encoding: a buffer of that size will do.
    if (size) *size = needed;
    if (type) *type = value_type;
    return result;
  }
  if (needed > *size) {
    // A list is never handed out cut: the caller learns the size it needs instead.
    if (value_type != REG_MULTI_SZ) return static_cast<LONG>(ERROR_MORE_DATA);
    *size = needed;
    if (type) *type = value_type;
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::memcpy(data, narrow.c_str(), needed);
  if (value_type == REG_MULTI_SZ) std::memset(data + needed, 0, *size - needed);
  if (type) *type = value_type;
  return result;
}

LONG btk_RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (uni_unicode_disabled) return RegSetValueExA(key, name, reserved, type, data, size);
  WideArg wide_name(name);
  if (wide_name.error()) return static_cast<LONG>(wide_name.error());
  const auto* text = reinterpret_cast<const char*>(data);
  if (data == nullptr || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
    return btk_win32w.RegSetValueExW(key, wide_name.get(), reserved, type, data, size);
  if (type != REG_MULTI_SZ) {
    WideArg wide_text(text);
    if (wide_text.error()) return static_cast<LONG>(wide_text.error());
    DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(wide_text.get()) + 1) * sizeof(WCHAR));
    return btk_win32w.RegSetValueExW(key, wide_name.get(), reserved, type,
                                     reinterpret_cast<const BYTE*>(wide_text.get()), bytes);
  }
  // Each text up to the empty one that ends the list, reading no further than `size`: a last
  // text that runs into the end of the data ends there.
  std::u16string list;
  for (size_t at = 0; at < size && text[at] != 0;) {
    size_t length = strnlen(text + at, size - at);
    WideArg piece(text + at, length);
    if (piece.error()) return static_cast<LONG>(piece.error());
    list.append(piece.get());
    list.push_back(u'\0');
    at += length + 1;
  }
  list.push_back(u'\0');
  return btk_win32w.RegSetValueExW(key, wide_name.get(), reserved, type, reinterpret_cast<const BYTE*>(list.data()),
                                   static_cast<DWORD>(list.size() * sizeof(WCHAR)));
}
