// Between the store (registry_store.cpp) and the Reg* functions (registry_api.cpp), and for the
// code that checks the store's text form from outside the unit: the key tree, the limits both
// sides enforce, the store's calls and its reader and writer. Not for callers of the registry.
//
// The tree: a key owns its subkeys by value, sorted by their folded names (each code point
// upper-cased, as Windows compares key names), so a lookup is a binary search and enumeration
// order is the vector's order. Copying and destroying a tree walk it with a work list of their
// own, never by recursion, so a tree of any depth is safe to hold (the limits below only bound
// what is stored).
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "compat/registry/registry.h"

// Windows' limits, in UTF-16 units and levels below a root.
constexpr size_t COMPAT_REG_MAX_KEY_NAME = 255;
constexpr size_t COMPAT_REG_MAX_VALUE_NAME = 16383;
constexpr size_t COMPAT_REG_MAX_DEPTH = 512;

struct compat_reg_value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;  // as the W functions see it
};

struct compat_reg_key {
  std::u16string name;
  std::u32string folded;                 // the name's code points upper-cased: the sort key
  std::vector<compat_reg_key> subkeys;   // in folded-name order; made by compat_reg_add_subkey
  std::vector<compat_reg_value> values;  // in order of creation

  compat_reg_key() = default;
  compat_reg_key(const compat_reg_key& other);
  compat_reg_key(compat_reg_key&&) noexcept = default;
  compat_reg_key& operator=(const compat_reg_key& other);
  compat_reg_key& operator=(compat_reg_key&&) noexcept = default;
  ~compat_reg_key();
};

enum class compat_reg_file { CURRENT_USER, CLASSES_ROOT };

// The registry's one mutex: handles and the store's cache live under it.
std::mutex& compat_reg_lock();

// The name's code points upper-cased (simple case mapping); names are valid UTF-16.
std::u32string compat_reg_fold(const std::u16string& name);
// True when the names match without case.
bool compat_reg_name_equal(const std::u16string& a, const std::u16string& b);
// The subkey named `name` (matched without case), or null.
compat_reg_key* compat_reg_find_subkey(compat_reg_key& key, const std::u16string& name);
// The subkey named `name`, added in its place of the order when there is none.
compat_reg_key& compat_reg_add_subkey(compat_reg_key& key, const std::u16string& name);
// Removes the subkey `sub` points at (one of key.subkeys).
void compat_reg_remove_subkey(compat_reg_key& key, const compat_reg_key* sub);

// The store's tree as the file holds it now, and the file's modification time (0 when there
// is no file). The caller holds the registry's mutex; the pointer is valid until the next
// store call. A file that does not load is ERROR_REGISTRY_CORRUPT (see registry.h).
DWORD compat_reg_store_read(compat_reg_file file, const compat_reg_key** tree, timespec* modified);
// Reads the file again under the cross-process lock, lets `change` edit the tree, and writes it
// back atomically when `change` returns ERROR_SUCCESS with `changed` set. Returns the first
// failure, of `change` or of the store; a file that does not load is never written.
DWORD compat_reg_store_update(compat_reg_file file,
                              const std::function<DWORD(compat_reg_key& tree, bool& changed)>& change);
// Puts the file as last written, and its folder's entry for it, on the disk (fsync of both).
DWORD compat_reg_store_flush(compat_reg_file file);
// Why the file does not load ("<file>:<line>: <what>"), reading it when the cache is stale;
// empty when it loads or is missing.
std::string compat_reg_store_damage(compat_reg_file file);
// Forgets what was read (the seam in registry_seams.h, and tests).
void compat_reg_store_forget();

// Where and why a text is not a store file.
struct compat_reg_parse_error {
  size_t line = 0;     // 1-based line of the file
  std::string reason;  // a short phrase, "key name holds '\'"
};
// Reads the text of a store file (either form that registry.h records) into `root`. False when
// it is not a store within the limits above; `error` (when not null) then says where, and
// `root` is unspecified.
bool compat_reg_store_parse(const std::string& text, compat_reg_key& root, compat_reg_parse_error* error = nullptr);
// The text of a store file holding `root`, in the current form.
std::string compat_reg_store_serialize(const compat_reg_key& root);
