// The Reg* functions: handles of opened keys, the three roots, the synthesized machine key, and
// the A forms' conversions. Each A/W pair is one template over the caller's character type;
// the work is done in UTF-16 against a tree read from the store or built for the machine.
#include <cstring>
#include <memory>
#include <unordered_map>

#include "compat/fs/fs_internal.h"
#include "compat/netcards/netcards.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_internal.h"
#include "compat/registry/registry_seams.h"
#include "compat/text/utf16.h"

namespace {

// Which root a handle lies in. `file_of` maps the first two to store files. `LOCAL_MACHINE` has no
// file and is built in memory from the network cards.
enum class root_kind { CURRENT_USER, CLASSES_ROOT, LOCAL_MACHINE };

// What a handle stands for. It holds a path of names rather than a pointer into a tree, so every
// call walks the current tree again. A deleted and recreated key is reached again this way.
struct open_key {
  root_kind root;
  std::vector<std::u16string> path;  // names from the root, as the caller spelled them
  // Rights after `map_access`, checked by each call against the bit it needs.
  REGSAM access;
  // HKEY_LOCAL_MACHINE: the machine's tree, built from the cards as they were when the key (or
  // the key it was opened from) was opened, so that every call through one handle sees one list
  // and the tree is built once, not at every call.
  std::shared_ptr<const compat_reg_key> machine = nullptr;
};

constexpr REGSAM DELETE_RIGHT = 0x00010000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
constexpr REGSAM GENERIC_ALL = 0x10000000;
constexpr REGSAM GENERIC_EXECUTE = 0x20000000;
constexpr REGSAM GENERIC_WRITE = 0x40000000;
constexpr REGSAM GENERIC_READ = 0x80000000;
// Rights that `HKEY_LOCAL_MACHINE` refuses at open and at create. Only `KEY_QUERY_VALUE` and
// `KEY_ENUMERATE_SUB_KEYS` of `KEY_ALL_ACCESS`'s low bits are left outside it.
constexpr REGSAM WRITE_RIGHTS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE_RIGHT | WRITE_DAC | WRITE_OWNER;

// Handle value to key. It is read and changed only under `compat_reg_lock`, which every function
// here takes for its whole call.
std::unordered_map<uintptr_t, open_key> open_keys;
// Starts at a multiple of 4 and `add_handle` steps by 4, so every handle value is a multiple of 4.
uintptr_t next_handle = 0x100000;  // far above the kernel table's handles, never reused

// --- handles and rights ---

REGSAM map_access(REGSAM access, root_kind root) {
  // The low 24 bits are kept, which drops the generic bits and `MAXIMUM_ALLOWED` from the copy.
  // The two WOW64 view flags are not rights and are removed. For example, `GENERIC_READ`
  // (0x80000000) first gives 0, then gains `KEY_READ` (0x20019).
  REGSAM a = access & 0x00FFFFFF & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  if (access & (GENERIC_READ | GENERIC_EXECUTE)) a |= KEY_READ;
  if (access & GENERIC_WRITE) a |= KEY_WRITE;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) a |= KEY_ALL_ACCESS;
  // `MAXIMUM_ALLOWED` on the machine root turns 0xF003F into 0xF003F & ~0xD0026 = 0x20019, which
  // is `KEY_READ`, so the open succeeds. Write rights asked for by name stay set and are refused
  // by the caller.
  if ((access & MAXIMUM_ALLOWED) && root == root_kind::LOCAL_MACHINE) a &= ~WRITE_RIGHTS;
  return a & ~MAXIMUM_ALLOWED;
}

// The predefined roots are not in `open_keys`. Each call builds a fresh entry for them with an
// empty path: full rights for the two store roots, `KEY_READ` for the machine. `out` is a copy, so
// callers may extend its path without touching the table.
DWORD lookup(HKEY key, open_key& out) {
  if (key == HKEY_CURRENT_USER) {
    out = {root_kind::CURRENT_USER, {}, KEY_ALL_ACCESS};
  } else if (key == HKEY_CLASSES_ROOT) {
    out = {root_kind::CLASSES_ROOT, {}, KEY_ALL_ACCESS};
  } else if (key == HKEY_LOCAL_MACHINE) {
    out = {root_kind::LOCAL_MACHINE, {}, KEY_READ};
  } else {
    auto it = open_keys.find(reinterpret_cast<uintptr_t>(key));
    if (it == open_keys.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
  }
  return ERROR_SUCCESS;
}

// Stores the key under the next value. Handle values are never handed out twice within a process.
HKEY add_handle(open_key key) {
  uintptr_t h = next_handle;
  next_handle += 4;
  open_keys.emplace(h, std::move(key));
  return reinterpret_cast<HKEY>(h);
}

// Only for the two store roots. Every caller turns `LOCAL_MACHINE` away before reaching this.
compat_reg_file file_of(root_kind r) {
  return r == root_kind::CURRENT_USER ? compat_reg_file::CURRENT_USER : compat_reg_file::CLASSES_ROOT;
}

// --- text ---

bool to_u16(const char* s, std::u16string& out) { return compat_utf8_to_utf16(s, std::strlen(s), out); }
// UTF-16 text is checked by converting it to UTF-8 and discarding the result. An unpaired
// surrogate fails that conversion and is refused, because the file keeps names in UTF-8.
bool to_u16(const char16_t* s, std::u16string& out) {
  size_t n = compat_utf16_length(s);
  std::string check;
  if (!compat_utf16_to_utf8(s, n, check)) return false;
  out.assign(s, n);
  return true;
}

// A name or value name; null is the empty name.
template <typename C>
DWORD name_arg(const C* s, std::u16string& out) {
  // Cleared first, so a null name leaves the empty name, the default value.
  out.clear();
  if (s == nullptr) return ERROR_SUCCESS;
  return to_u16(s, out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// A subkey path below the key of `base`: names separated by '\', one trailing '\' allowed,
// within Windows' limits on names and depth.
template <typename C>
DWORD path_arg(const open_key& base, const C* s, std::vector<std::u16string>& out) {
  std::u16string text;
  if (DWORD e = name_arg(s, text)) return e;
  out.clear();
  if (text.empty()) return ERROR_SUCCESS;
  // Only one trailing '\' is removed. "a\\" gives {"a"}, while "\\" alone becomes "" and fails
  // below as an empty component.
  if (text.back() == u'\\') text.pop_back();
  size_t pos = 0;
  while (true) {
    size_t sep = text.find(u'\\', pos);
    std::u16string name = text.substr(pos, sep == std::u16string::npos ? std::u16string::npos : sep - pos);
    // An empty component, as in "a\\\\b" or "\\a", is a bad path rather than a name.
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > COMPAT_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    out.push_back(std::move(name));
    // Depth counts the handle's own path as well. A handle 510 levels deep may add only two more
    // names.
    if (base.path.size() + out.size() > COMPAT_REG_MAX_DEPTH) return ERROR_INVALID_PARAMETER;
    if (sep == std::u16string::npos) return ERROR_SUCCESS;
    pos = sep + 1;
  }
}

// Stored data may hold unpaired surrogates. The lenient conversion still yields text for the A
// forms, where the strict one would fail.
std::string u16_to_utf8_lenient(const std::u16string& s) {
  std::string out;
  compat_utf16_to_utf8_lenient(s.data(), s.size(), out);
  return out;
}

// A name in the caller's form; names in the tree are valid UTF-16.
std::string form_text(const std::u16string& s, char) {
  std::string out;
  // The result is ignored because tree names were checked when they were made.
  compat_utf16_to_utf8(s.data(), s.size(), out);
  return out;
}
std::u16string form_text(const std::u16string& s, char16_t) { return s; }

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::u16string units_of(const std::string& bytes) {
  // Pairs bytes little-endian into units. An odd last byte is dropped: the 3 bytes "A\0B" give the
  // single unit 'A'.
  std::u16string u(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return u;
}

std::string bytes_of(const std::u16string& u) {
  std::string b;
  for (char16_t c : u) {
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>(c >> 8);
  }
  return b;
}

// String data as a reader gets it: whole units, terminated, a list closed by an empty string.
std::u16string terminated_units(const compat_reg_value& v) {
  std::u16string u = units_of(v.data);
  if (v.type == REG_MULTI_SZ) {
    while (u.size() < 2 || u[u.size() - 1] != 0 || u[u.size() - 2] != 0) u.push_back(0);
  } else if (u.empty() || u.back() != 0) {
    // A REG_SZ or REG_EXPAND_SZ "hi" stored without its NUL reads as "hi\0". One that already ends
    // in 0 is left as it is.
    u.push_back(0);
  }
  return u;
}

// The value's data in the caller's form: bytes of the narrow text for the A forms.
std::string form_data(const compat_reg_value& v, char) {
  // For A forms, string sizes are UTF-8 bytes including the terminators: REG_SZ "hé" reads as 4
  // bytes ("h", two for "é", NUL). The W form gives 6 bytes. Other types pass through byte for
  // byte.
  return is_string_type(v.type) ? u16_to_utf8_lenient(terminated_units(v)) : v.data;
}
std::string form_data(const compat_reg_value& v, char16_t) {
  return is_string_type(v.type) ? bytes_of(terminated_units(v)) : v.data;
}

// Data handed to a set call, as the tree keeps it (UTF-16LE for strings).
DWORD stored_data(DWORD type, const BYTE* data, DWORD size, char, std::string& out) {
  if (!is_string_type(type)) {
    out.assign(reinterpret_cast<const char*>(data), size);
    return ERROR_SUCCESS;
  }
  std::u16string u;
  // Converts exactly `size` bytes. A NUL the caller counted in `size` is stored as a NUL unit, and
  // one left out is not stored.
  if (!compat_utf8_to_utf16(reinterpret_cast<const char*>(data), size, u)) return ERROR_INVALID_PARAMETER;
  out = bytes_of(u);
  return ERROR_SUCCESS;
}
DWORD stored_data(DWORD, const BYTE* data, DWORD size, char16_t, std::string& out) {
  // W data is kept exactly as given, odd lengths included. Its string data is not checked for
  // surrogates, unlike names.
  out.assign(reinterpret_cast<const char*>(data), size);
  return ERROR_SUCCESS;
}

// --- trees ---

compat_reg_key machine_tree(const std::vector<std::string>& cards) {
  // Builds the path SOFTWARE\...\NetworkCards and, below it, one subkey per card named by its
  // 1-based position.
  compat_reg_key root;
  compat_reg_key* k = &root;
  for (const char16_t* name : {u"SOFTWARE", u"Microsoft", u"Windows NT", u"CurrentVersion", u"NetworkCards"})
    k = &compat_reg_add_subkey(*k, name);
  for (size_t i = 0; i < cards.size(); ++i) {
    std::u16string number, service;
    std::string n = std::to_string(i + 1);
    compat_utf8_to_utf16(n.data(), n.size(), number);
    // A card name that does not convert from UTF-8 is left out of the tree.
    if (!compat_utf8_to_utf16(cards[i].data(), cards[i].size(), service)) continue;
    compat_reg_key& card = compat_reg_add_subkey(*k, number);
    // `ServiceName` is stored as REG_SZ in UTF-16LE with its terminator, as a W write would store
    // it.
    service.push_back(0);
    card.values.push_back({u"ServiceName", REG_SZ, bytes_of(service)});
  }
  return root;
}

template <typename Key>
Key* walk(Key* key, const std::vector<std::u16string>& path) {
  for (const auto& name : path) {
    if (key == nullptr) return nullptr;
    key = compat_reg_find_subkey(const_cast<compat_reg_key&>(*key), name);
  }
  return key;
}

// The machine tree a machine key shows: its handle's, built when first needed.
const std::shared_ptr<const compat_reg_key>& machine_tree_of(open_key& k) {
  // Built on the first need and kept in `k`. `open_key_impl` moves `k` into the new handle
  // afterwards, so the handle carries the list its open saw. Calls on the predefined
  // `HKEY_LOCAL_MACHINE` copy a fresh entry from `lookup`, so each such call builds the tree
  // again.
  if (!k.machine) k.machine = std::make_shared<const compat_reg_key>(machine_tree(compat_network_cards()));
  return k.machine;
}

// The key a handle names, for the calls that only read: valid until the next store call.
struct key_view {
  // For store roots this stays null, and `key` points into the store's tree instead.
  std::shared_ptr<const compat_reg_key> machine;  // kept alive while `key` points into it
  const compat_reg_key* key = nullptr;
  // Stays zero for the machine root, which `put_filetime` turns into time 0.
  timespec modified{};
};

DWORD view_key(open_key& k, const std::vector<std::u16string>& sub, key_view& out) {
  const compat_reg_key* tree = nullptr;
  if (k.root == root_kind::LOCAL_MACHINE) {
    out.machine = machine_tree_of(k);
    tree = out.machine.get();
  } else if (DWORD e = compat_reg_store_read(file_of(k.root), &tree, &out.modified)) {
    return e;
  }
  const compat_reg_key* key = walk(tree, k.path);
  // The handle's own key being gone is told apart from a missing subkey: `ERROR_KEY_DELETED` here,
  // `ERROR_FILE_NOT_FOUND` below.
  if (key == nullptr) return ERROR_KEY_DELETED;
  key = walk(key, sub);
  if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  out.key = key;
  return ERROR_SUCCESS;
}

// A change to the key a handle names, planned by `plan` from the key as it stands (the
// change's path starts at the root); refused on the machine's keys.
DWORD change_key(const open_key& k,
                 const std::function<DWORD(const compat_reg_key& key, compat_reg_change& change)>& plan) {
  if (k.root == root_kind::LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  // The plan runs inside the store's update against the tree as it stands then. The handle's path
  // is walked again there, because the key may have gone since the last read. `change.path` starts
  // as the handle's path, and the plan may extend it.
  return compat_reg_store_update(file_of(k.root), [&](const compat_reg_key& tree, compat_reg_change& change) -> DWORD {
    const compat_reg_key* key = walk(&tree, k.path);
    if (key == nullptr) return ERROR_KEY_DELETED;
    change.path = k.path;
    return plan(*key, change);
  });
}

void put_filetime(FILETIME* ft, const timespec& t) {
  if (ft == nullptr) return;
  uint64_t v = 0;
  // A zero time means "no time" (the machine root) and reports 0, not the FILETIME of the Unix
  // epoch.
  if (t.tv_sec != 0 || t.tv_nsec != 0)
    v = compat_fs_filetime({t.tv_sec, static_cast<uint32_t>(t.tv_nsec)});
  ft->dwLowDateTime = static_cast<DWORD>(v);
  // FILETIME splits the 64-bit count into low and high DWORDs.
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// --- the functions, over the caller's character type ---

template <typename C>
LONG open_key_impl(HKEY key, const C* subkey, REGSAM access, PHKEY result) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  // The handle is checked before the arguments. A bad handle answers `ERROR_INVALID_HANDLE` even
  // when `result` is null.
  if (DWORD e = lookup(key, k)) return e;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> sub;
  if (DWORD e = path_arg(k, subkey, sub)) return e;
  REGSAM rights = map_access(access, k.root);
  // Write rights on the machine root are refused before any tree is built.
  if (k.root == root_kind::LOCAL_MACHINE && (rights & WRITE_RIGHTS)) return ERROR_ACCESS_DENIED;
  key_view view;
  // An open succeeds only when the key exists. On the machine root this also builds the tree into
  // `k`, which the new handle keeps.
  if (DWORD e = view_key(k, sub, view)) return e;
  // The new path is the base path plus `sub`. A handle at {"Software"} opening "Vendor\\App"
  // yields {"Software","Vendor","App"}.
  k.path.insert(k.path.end(), sub.begin(), sub.end());
  // The new handle's rights come from `access` alone. The base handle's rights are not consulted
  // by an open.
  k.access = rights;
  *result = add_handle(std::move(k));
  return ERROR_SUCCESS;
}

template <typename C>
LONG create_key_impl(HKEY key, const C* subkey, DWORD options, REGSAM access, PHKEY result, LPDWORD disposition) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  // Unlike an open, a create refuses a null subkey. An empty one still names the handle's own key.
  if (result == nullptr || subkey == nullptr) return ERROR_INVALID_PARAMETER;
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_NOT_SUPPORTED;
  std::vector<std::u16string> sub;
  if (DWORD e = path_arg(k, subkey, sub)) return e;
  REGSAM rights = map_access(access, k.root);
  bool created = false;
  key_view view;
  DWORD e = view_key(k, sub, view);
  if (e == ERROR_FILE_NOT_FOUND && k.root != root_kind::LOCAL_MACHINE) {
    // Creating needs `KEY_CREATE_SUB_KEY` on the base handle, not on the rights asked for the new
    // one.
    if (!(k.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    e = change_key(k, [&](const compat_reg_key& parent, compat_reg_change& change) -> DWORD {
      // Checked again under the update. If another process made the key between the read and now,
      // nothing is planned and the disposition reports an existing key.
      created = walk(&parent, sub) == nullptr;
      if (created) {
        change.what = compat_reg_change::kind::CREATE_KEY;
        // The change names the full path. The header's "c PATH" record makes every missing key
        // above it too, so "a\\b\\c" creates all three at once.
        change.path.insert(change.path.end(), sub.begin(), sub.end());
      }
      return ERROR_SUCCESS;
    });
  } else if (e == ERROR_FILE_NOT_FOUND || (e == ERROR_SUCCESS && k.root == root_kind::LOCAL_MACHINE &&
                                           (rights & WRITE_RIGHTS))) {
    e = ERROR_ACCESS_DENIED;
  }
  if (e) return e;
  k.path.insert(k.path.end(), sub.begin(), sub.end());
  k.access = rights;
  *result = add_handle(std::move(k));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Puts text with its terminator into a buffer of `count` units; the count becomes its length.
template <typename C>
LONG fit_text(const std::basic_string<C>& text, C* buffer, LPDWORD count) {
  // Needs room for the terminator. "Run" with a count of 3 gives `ERROR_MORE_DATA` and leaves the
  // count at 3. A count of 4 copies 4 units and sets the count to 3.
  if (text.size() + 1 > *count) return ERROR_MORE_DATA;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(C));
  *count = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

template <typename C>
LONG enum_key_impl(HKEY key, DWORD index, C* name, LPDWORD name_count, LPDWORD reserved, C* key_class,
                   LPDWORD class_count, FILETIME* last_write) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  if (name == nullptr || name_count == nullptr || reserved != nullptr || (key_class && !class_count))
    return ERROR_INVALID_PARAMETER;
  // Enumeration needs `KEY_ENUMERATE_SUB_KEYS` on the handle itself.
  if (!(k.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  key_view view;
  if (DWORD e = view_key(k, {}, view)) return e;
  // `index` goes straight into the key's stored subkey list. Each call reads the tree afresh.
  if (index >= view.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (LONG e = fit_text(form_text(view.key->subkeys[index].name, C{}), name, name_count)) return e;
  if (key_class) {
    // The empty class still needs one unit for its terminator.
    if (*class_count < 1) return ERROR_MORE_DATA;
    key_class[0] = 0;
    *class_count = 0;
  } else if (class_count) {
    *class_count = 0;
  }
  // The time is that of the store as a whole, the same for every key of a root.
  put_filetime(last_write, view.modified);
  return ERROR_SUCCESS;
}

template <typename C>
LONG query_info_impl(HKEY key, C* key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                     LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                     LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  if (reserved != nullptr || (key_class && !class_count)) return ERROR_INVALID_PARAMETER;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  key_view view;
  if (DWORD e = view_key(k, {}, view)) return e;
  if (key_class) {
    if (*class_count < 1) return ERROR_MORE_DATA;
    key_class[0] = 0;
  }
  if (class_count) *class_count = 0;
  size_t longest_subkey = 0, longest_name = 0, longest_data = 0;
  // Lengths in the caller's units, without the terminator. A key named "é" reports 2 through the A
  // form and 1 through the W form.
  for (const auto& s : view.key->subkeys) longest_subkey = std::max(longest_subkey, form_text(s.name, C{}).size());
  for (const auto& v : view.key->values) {
    longest_name = std::max(longest_name, form_text(v.name, C{}).size());
    // Data lengths use the same conversion a read uses, so terminators added on reading are
    // counted and a buffer of this size always fits.
    longest_data = std::max(longest_data, form_data(v, C{}).size());
  }
  if (subkeys) *subkeys = static_cast<DWORD>(view.key->subkeys.size());
  if (max_subkey_len) *max_subkey_len = static_cast<DWORD>(longest_subkey);
  if (max_class_len) *max_class_len = 0;
  if (values) *values = static_cast<DWORD>(view.key->values.size());
  if (max_value_name_len) *max_value_name_len = static_cast<DWORD>(longest_name);
  if (max_value_len) *max_value_len = static_cast<DWORD>(longest_data);
  if (security_descriptor_size) *security_descriptor_size = 0;
  put_filetime(last_write, view.modified);
  return ERROR_SUCCESS;
}

template <typename C>
LONG query_value_impl(HKEY key, const C* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  // A data buffer without a size is refused. A size without data asks for the size.
  if (reserved != nullptr || (data && !size)) return ERROR_INVALID_PARAMETER;
  std::u16string value_name;
  if (DWORD e = name_arg(name, value_name)) return e;
  if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  key_view view;
  if (DWORD e = view_key(k, {}, view)) return e;
  const compat_reg_value* v = compat_reg_find_value(*view.key, value_name);
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string bytes = form_data(*v, C{});
  if (type) *type = v->type;
  // Without a size pointer, only the type and the value's existence are reported.
  if (size == nullptr) return ERROR_SUCCESS;
  DWORD room = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (bytes.size() > room) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

template <typename C>
LONG set_value_impl(HKEY key, const C* name, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  // Null data is accepted only with size 0, which stores empty data.
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::u16string value_name;
  if (DWORD e = name_arg(name, value_name)) return e;
  // The limit is counted in UTF-16 units, also for the A form, after conversion.
  if (value_name.size() > COMPAT_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  std::string stored;
  // Data is checked before rights, so invalid UTF-8 answers `ERROR_INVALID_PARAMETER` even on a
  // read-only handle.
  if (DWORD e = stored_data(type, data, size, C{}, stored)) return e;
  if (k.root == root_kind::LOCAL_MACHINE || !(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return change_key(k, [&](const compat_reg_key& at, compat_reg_change& change) -> DWORD {
    const compat_reg_value* v = compat_reg_find_value(at, value_name);
    if (v != nullptr && v->type == type && v->data == stored) return ERROR_SUCCESS;  // nothing to write
    change.what = compat_reg_change::kind::SET_VALUE;
    // A value found without regard to case keeps its stored name. Setting "RUN" on a value created
    // as "Run" leaves it named "Run".
    change.value = {v != nullptr ? v->name : value_name, type, std::move(stored)};
    return ERROR_SUCCESS;
  });
}

template <typename C>
LONG delete_value_impl(HKEY key, const C* name) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  std::u16string value_name;
  if (DWORD e = name_arg(name, value_name)) return e;
  if (k.root == root_kind::LOCAL_MACHINE || !(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return change_key(k, [&](const compat_reg_key& at, compat_reg_change& change) -> DWORD {
    const compat_reg_value* v = compat_reg_find_value(at, value_name);
    // Looked up under the update, so a value deleted by another process meanwhile gives
    // `ERROR_FILE_NOT_FOUND`.
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    change.what = compat_reg_change::kind::DELETE_VALUE;
    // The stored spelling is recorded, not the caller's.
    change.value.name = v->name;
    return ERROR_SUCCESS;
  });
}

template <typename C>
LONG delete_key_impl(HKEY key, const C* subkey) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> sub;
  if (DWORD e = path_arg(k, subkey, sub)) return e;
  // Path errors take precedence over the machine root's refusal.
  if (k.root == root_kind::LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  open_key target = k;
  target.path.insert(target.path.end(), sub.begin(), sub.end());
  // An empty path is a root. `RegDeleteKey(HKEY_CURRENT_USER, "")` lands here.
  if (target.path.empty()) return ERROR_ACCESS_DENIED;
  std::u16string last = target.path.back();
  // The change is planned from the parent, and `last` names the key to delete below it.
  target.path.pop_back();
  // With "" the handle's own key is the target. Its absence is then reported as a deleted key
  // rather than a missing one.
  bool own_key = sub.empty();
  return change_key(target, [&](const compat_reg_key& parent, compat_reg_change& change) -> DWORD {
    const compat_reg_key* doomed = walk(&parent, {last});
    if (doomed == nullptr) return own_key ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys may be deleted. Its values go with it.
    if (!doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
    change.what = compat_reg_change::kind::DELETE_KEY;
    change.path.push_back(last);
    return ERROR_SUCCESS;
  });
}

}  // namespace

// `options` is not used by opens.
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM access, PHKEY result) {
  return open_key_impl(key, subkey, access, result);
}
LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, REGSAM access, PHKEY result) {
  return open_key_impl(key, subkey, access, result);
}

// The class and security arguments are accepted and not used.
LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD, LPSTR, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return create_key_impl(key, subkey, options, access, result, disposition);
}
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD, LPWSTR, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return create_key_impl(key, subkey, options, access, result, disposition);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_count, LPDWORD reserved, LPSTR key_class,
                   LPDWORD class_count, FILETIME* last_write) {
  return enum_key_impl(key, index, name, name_count, reserved, key_class, class_count, last_write);
}
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_count, LPDWORD reserved, LPWSTR key_class,
                   LPDWORD class_count, FILETIME* last_write) {
  return enum_key_impl(key, index, name, name_count, reserved, key_class, class_count, last_write);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                      LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write) {
  return query_info_impl(key, key_class, class_count, reserved, subkeys, max_subkey_len, max_class_len, values,
                         max_value_name_len, max_value_len, security_descriptor_size, last_write);
}
LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_count, LPDWORD reserved, LPDWORD subkeys,
                      LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                      LPDWORD max_value_len, LPDWORD security_descriptor_size, FILETIME* last_write) {
  return query_info_impl(key, key_class, class_count, reserved, subkeys, max_subkey_len, max_class_len, values,
                         max_value_name_len, max_value_len, security_descriptor_size, last_write);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value_impl(key, name, reserved, type, data, size);
}
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value_impl(key, name, reserved, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return set_value_impl(key, name, type, data, size);
}
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return set_value_impl(key, name, type, data, size);
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return delete_value_impl(key, name); }
LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return delete_value_impl(key, name); }
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey) { return delete_key_impl(key, subkey); }
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey) { return delete_key_impl(key, subkey); }

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  // Closing a predefined root always succeeds and changes nothing.
  if (key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  // Erased at the first close, so a second close of the same handle answers
  // `ERROR_INVALID_HANDLE`.
  return open_keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  if (DWORD e = lookup(key, k)) return e;
  // The machine root has no store, so there is nothing to flush.
  if (k.root == root_kind::LOCAL_MACHINE) return ERROR_SUCCESS;
  return compat_reg_store_flush(file_of(k.root));
}

// The number of handles currently open, predefined roots not counted.
size_t compat_registry_open_key_count() {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  return open_keys.size();
}

std::string compat_registry_damage(HKEY key) {
  std::lock_guard<std::mutex> guard(compat_reg_lock());
  open_key k;
  // Handles the registry never gave, and the machine root, have no store and so report no damage.
  if (lookup(key, k) != ERROR_SUCCESS || k.root == root_kind::LOCAL_MACHINE) return std::string();
  return compat_reg_store_damage(file_of(k.root));
}
