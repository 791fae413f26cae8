// The registry's key tree (registry_internal.h): folded names, the sorted subkey index, and
// copying and destroying without recursion. A tree is a value; nothing here is shared.
#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "compat/registry/registry_internal.h"
#include "compat/text/name_upcase.h"

namespace {

// Upper-cased code point at s[i], advancing i; names are valid UTF-16 here.
UChar32 next_upper(const std::u16string& s, size_t& i) {
  UChar32 c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  return static_cast<UChar32>(compat_name_upcase(static_cast<char32_t>(c)));
}

// How a folded name compares with the folding of `name` (as the two folded texts would),
// without building the folded text.
int compare_folded(const std::u32string& folded, const std::u16string& name) {
  size_t k = 0, i = 0;
  for (; k < folded.size() && i < name.size(); ++k) {
    const auto c = static_cast<char32_t>(next_upper(name, i));
    if (folded[k] != c) return folded[k] < c ? -1 : 1;
  }
  if (k < folded.size()) return 1;
  return i < name.size() ? -1 : 0;
}

// The first subkey whose folded name is not below `folded`.
std::vector<compat_reg_key>::iterator lower_bound_of(compat_reg_key& key, const std::u32string& folded) {
  return std::lower_bound(key.subkeys.begin(), key.subkeys.end(), folded,
                          [](const compat_reg_key& k, const std::u32string& f) { return k.folded < f; });
}

}  // namespace

compat_reg_key::compat_reg_key(const compat_reg_key& other)
    : name(other.name), folded(other.folded), values(other.values) {
  // Level by level from a work list: each pair is a key made without subkeys and its original.
  std::vector<std::pair<compat_reg_key*, const compat_reg_key*>> work{{this, &other}};
  while (!work.empty()) {
    auto [to, from] = work.back();
    work.pop_back();
    to->subkeys.reserve(from->subkeys.size());  // the addresses below stay valid
    for (const compat_reg_key& sub : from->subkeys) {
      compat_reg_key& copy = to->subkeys.emplace_back();
      copy.name = sub.name;
      copy.folded = sub.folded;
      copy.values = sub.values;
    }
    for (size_t i = 0; i < from->subkeys.size(); ++i) work.emplace_back(&to->subkeys[i], &from->subkeys[i]);
  }
}

compat_reg_key& compat_reg_key::operator=(const compat_reg_key& other) {
  if (this != &other) *this = compat_reg_key(other);
  return *this;
}

compat_reg_key::~compat_reg_key() {
  // The keys of a level lose their subkeys to the work list before they are destroyed, so no
  // destructor below this one has more than an empty vector to free.
  if (subkeys.empty()) return;
  std::vector<std::vector<compat_reg_key>> work;
  work.emplace_back().swap(subkeys);
  while (!work.empty()) {
    std::vector<compat_reg_key> level;
    level.swap(work.back());
    work.pop_back();
    for (compat_reg_key& k : level)
      if (!k.subkeys.empty()) work.emplace_back().swap(k.subkeys);
  }
}

std::u32string compat_reg_fold(const std::u16string& name) {
  std::u32string folded;
  folded.reserve(name.size());
  for (size_t i = 0; i < name.size();) folded.push_back(static_cast<char32_t>(next_upper(name, i)));
  return folded;
}

bool compat_reg_name_equal(const std::u16string& a, const std::u16string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (next_upper(a, i) != next_upper(b, j)) return false;
  return i == a.size() && j == b.size();
}

compat_reg_key* compat_reg_find_subkey(compat_reg_key& key, const std::u16string& name) {
  auto below = [](const compat_reg_key& k, const std::u16string& n) { return compare_folded(k.folded, n) < 0; };
  auto it = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), name, below);
  return it != key.subkeys.end() && compare_folded(it->folded, name) == 0 ? &*it : nullptr;
}

compat_reg_key& compat_reg_add_subkey(compat_reg_key& key, const std::u16string& name) {
  std::u32string folded = compat_reg_fold(name);
  // Files and the machine's key list subkeys in order: appending is the common case.
  auto it = key.subkeys.empty() || key.subkeys.back().folded < folded ? key.subkeys.end() : lower_bound_of(key, folded);
  if (it != key.subkeys.end() && it->folded == folded) return *it;
  compat_reg_key sub;
  sub.name = name;
  sub.folded = std::move(folded);
  return *key.subkeys.insert(it, std::move(sub));
}

void compat_reg_remove_subkey(compat_reg_key& key, const compat_reg_key* sub) {
  key.subkeys.erase(key.subkeys.begin() + (sub - key.subkeys.data()));
}

namespace {

// Below this many values a key is searched from end to end; above, through its index.
constexpr size_t indexed_values = 16;

// The position of the value whose folded name is `folded`, or npos. The index is made again
// when it does not cover the vector (values added directly) or answers a position whose name
// is not this one.
size_t value_position(const compat_reg_key& key, const std::u16string& name, const std::u32string& folded) {
  auto& index = key.value_index;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (index.size() != key.values.size() || attempt == 1) {
      index.clear();
      index.reserve(key.values.size());
      for (size_t i = 0; i < key.values.size(); ++i) index.emplace(compat_reg_fold(key.values[i].name), i);
    }
    auto it = index.find(folded);
    if (it == index.end()) {
      if (index.size() == key.values.size()) return std::u16string::npos;
      continue;
    }
    if (it->second < key.values.size() && compat_reg_name_equal(key.values[it->second].name, name)) return it->second;
  }
  return std::u16string::npos;
}

size_t find_position(const compat_reg_key& key, const std::u16string& name) {
  if (key.values.size() < indexed_values) {
    if (!key.value_index.empty()) key.value_index.clear();
    for (size_t i = 0; i < key.values.size(); ++i)
      if (compat_reg_name_equal(key.values[i].name, name)) return i;
    return std::u16string::npos;
  }
  return value_position(key, name, compat_reg_fold(name));
}

}  // namespace

const compat_reg_value* compat_reg_find_value(const compat_reg_key& key, const std::u16string& name) {
  size_t at = find_position(key, name);
  return at == std::u16string::npos ? nullptr : &key.values[at];
}

void compat_reg_set_value(compat_reg_key& key, const compat_reg_value& value) {
  size_t at = find_position(key, value.name);
  if (at != std::u16string::npos) {
    key.values[at].type = value.type;
    key.values[at].data = value.data;
    return;
  }
  key.values.push_back(value);
  if (!key.value_index.empty()) key.value_index.emplace(compat_reg_fold(value.name), key.values.size() - 1);
}

void compat_reg_delete_value(compat_reg_key& key, const std::u16string& name) {
  size_t at = find_position(key, name);
  if (at == std::u16string::npos) return;
  key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(at));
  if (key.value_index.empty()) return;
  // The values after it moved one place up.
  for (auto it = key.value_index.begin(); it != key.value_index.end();) {
    if (it->second == at) {
      it = key.value_index.erase(it);
    } else {
      if (it->second > at) --it->second;
      ++it;
    }
  }
}

void compat_reg_values_changed(const compat_reg_key& key) { key.value_index.clear(); }

void compat_reg_apply(compat_reg_key& root, const compat_reg_change& change) {
  using kind = compat_reg_change::kind;
  if (change.what == kind::NONE) return;
  if (change.what == kind::DELETE_KEY || change.what == kind::DELETE_VALUE) {
    if (change.what == kind::DELETE_KEY && change.path.empty()) return;
    const size_t parents = change.path.size() - (change.what == kind::DELETE_KEY ? 1 : 0);
    compat_reg_key* parent = &root;
    for (size_t i = 0; parent != nullptr && i < parents; ++i) parent = compat_reg_find_subkey(*parent, change.path[i]);
    if (parent == nullptr) return;
    if (change.what == kind::DELETE_VALUE) {
      compat_reg_delete_value(*parent, change.value.name);
    } else if (compat_reg_key* doomed = compat_reg_find_subkey(*parent, change.path.back())) {
      compat_reg_remove_subkey(*parent, doomed);
    }
    return;
  }
  compat_reg_key* key = &root;
  for (const auto& name : change.path) key = &compat_reg_add_subkey(*key, name);
  if (change.what == kind::SET_VALUES) {
    key->values = change.values;
    compat_reg_values_changed(*key);
  } else if (change.what == kind::SET_VALUE) {
    compat_reg_set_value(*key, change.value);
  }
}
