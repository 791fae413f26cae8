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
#include <string_view>
#include <unordered_map>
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
  // The values' positions by folded name, for keys with many values: made at the first lookup
  // that needs it and kept by compat_reg_set_value and compat_reg_delete_value. Code that
  // changes `values` otherwise calls compat_reg_values_changed (a longer vector is noticed).
  mutable std::unordered_map<std::u32string, size_t> value_index;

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
// The value named `name` (matched without case), or null; a lookup in the key's index when it
// holds many values.
const compat_reg_value* compat_reg_find_value(const compat_reg_key& key, const std::u16string& name);
// Gives the value named like `value` (matched without case) its type and data, keeping its
// name's case and place; a new value goes last.
void compat_reg_set_value(compat_reg_key& key, const compat_reg_value& value);
// Removes the value named `name` (matched without case), if any.
void compat_reg_delete_value(compat_reg_key& key, const std::u16string& name);
// Forgets the value index after `key.values` was changed directly.
void compat_reg_values_changed(const compat_reg_key& key);

// One change to a tree, as the Reg* functions make it and the store's change log records it.
// The keys on a change's path are made when missing (but for the deletions, which find a
// missing key or value nothing to do). A value change names one value; SET_VALUES, which gives
// the key all its values at once, is read from logs written before there were value changes.
struct compat_reg_change {
  enum class kind { NONE, CREATE_KEY, SET_VALUES, DELETE_KEY, SET_VALUE, DELETE_VALUE };
  kind what = kind::NONE;
  std::vector<std::u16string> path;      // key names from the root, matched without case
  std::vector<compat_reg_value> values;  // SET_VALUES: the key's values, in order
  compat_reg_value value;                // SET_VALUE: the value; DELETE_VALUE: its name
};
// Applies `change` to the tree below `root`; DELETE_KEY takes the key's subkeys with it.
void compat_reg_apply(compat_reg_key& root, const compat_reg_change& change);

// The store's tree as its file and log hold it now, and the time of their last change (0 when
// there is no file). The caller holds the registry's mutex; the pointer is valid until the next
// store call. A file that does not load is ERROR_REGISTRY_CORRUPT (see registry.h).
DWORD compat_reg_store_read(compat_reg_file file, const compat_reg_key** tree, timespec* modified);
// Under the cross-process lock, brings the tree up to date with the files and lets `plan` say
// what changes (leaving `change` NONE when nothing does); then records the change (registry.h)
// and applies it to the tree. Returns the first failure, of `plan` or of the store; a store
// that does not load is never written, nor is its log.
DWORD compat_reg_store_update(compat_reg_file file,
                              const std::function<DWORD(const compat_reg_key& tree, compat_reg_change& change)>& plan);
// Folds the log into the file, then puts the file and its folder's entries on the disk (fsync
// of both).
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
// What a store file's first line says: its form (1, 2 or 3, registry.h) and, in the third,
// the file's generation (0 before it).
struct compat_reg_store_info {
  int form = 0;
  uint64_t generation = 0;
};
// Reads the text of a store file (any form that registry.h records) into `root`. False when
// it is not a store within the limits above or its checksum does not match; `error` (when not
// null) then says where, and `root` is unspecified.
bool compat_reg_store_parse(const std::string& text, compat_reg_key& root, compat_reg_parse_error* error = nullptr,
                            compat_reg_store_info* info = nullptr);
// The text of a store file holding `root`, in the current form, of the given generation.
std::string compat_reg_store_serialize(const compat_reg_key& root, uint64_t generation = 1);

// The change log beside a store file (registry.h records its forms). Its first line names the
// store file it continues: in the current form by the file's generation, in the first form by
// the hash of the file's text. Each record after it carries its length and checksums.
uint64_t compat_reg_text_hash(std::string_view text);
// The log's first line, for a store file of the generation `generation`.
std::string compat_reg_log_header(uint64_t generation);
// The record of one change (not NONE), in the current form.
std::string compat_reg_log_record(const compat_reg_change& change);
// Reads the log's first line. The log's form (1 or 2) with what names the file in `base` (the
// hash in the first, the generation in the second) and the line's length in `end`; 0 when the
// text holds no whole first line (a log whose making was cut off, which holds nothing); -1,
// `error` set, when the line is not a log's.
int compat_reg_log_base(std::string_view text, uint64_t& base, size_t& end, compat_reg_parse_error* error = nullptr);
// Where a replay of a log stands: the bytes and lines read, through the last whole record, and
// the log's form.
struct compat_reg_log_position {
  size_t end = 0;
  size_t lines = 0;
  size_t records = 0;
  int form = 2;
};
// Applies to `root` the whole records of `text`, which starts at `at` in the log, and moves
// `at` past them. A last record cut short by the end of the text (an append that never
// completed) is left unread. False, `error` set with its line in the log and `root`
// unspecified, for a record whose checksum does not match or that breaks the form or the
// limits.
bool compat_reg_log_replay(std::string_view text, compat_reg_key& root, compat_reg_log_position& at,
                           compat_reg_parse_error* error = nullptr);
