// The registry store's text form (compat/registry): the input is a store file. What the reader
// takes must survive the writer: load, write and load again gives the same tree, and writing
// that tree gives the same text.
#include <string>

#include "compat/registry/registry_internal.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same_tree(const compat_reg_key& a, const compat_reg_key& b) {
  if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const compat_reg_value& x = a.values[i];
    const compat_reg_value& y = b.values[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (size_t i = 0; i < a.subkeys.size(); ++i)
    if (!same_tree(a.subkeys[i], b.subkeys[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  compat_reg_key tree;
  if (!compat_reg_store_parse(std::string(reinterpret_cast<const char*>(data), size), tree)) return 0;
  const std::string written = compat_reg_store_serialize(tree);
  compat_reg_key again;
  FUZZ_CHECK(compat_reg_store_parse(written, again));
  FUZZ_CHECK(same_tree(tree, again));
  FUZZ_CHECK(compat_reg_store_serialize(again) == written);
  return 0;
}
