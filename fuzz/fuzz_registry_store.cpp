// The registry store's text form (compat/registry): the input is a store file. What the reader
// takes must survive the writer: load, write and load again gives the same tree and generation,
// and writing that tree gives the same text; a file of the current form with any one byte
// changed is refused.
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
  const std::string text(reinterpret_cast<const char*>(data), size);
  compat_reg_key tree;
  compat_reg_store_info info;
  if (!compat_reg_store_parse(text, tree, nullptr, &info)) return 0;
  FUZZ_CHECK(info.form >= 1 && info.form <= 3 && (info.generation > 0) == (info.form == 3));
  const uint64_t generation = info.form == 3 ? info.generation : 1;
  const std::string written = compat_reg_store_serialize(tree, generation);
  compat_reg_key again;
  compat_reg_store_info again_info;
  FUZZ_CHECK(compat_reg_store_parse(written, again, nullptr, &again_info));
  FUZZ_CHECK(again_info.form == 3 && again_info.generation == generation);
  FUZZ_CHECK(same_tree(tree, again));
  FUZZ_CHECK(compat_reg_store_serialize(again, generation) == written);
  // A file of the current form is guarded whole by its checksum: one byte changed, it is refused.
  if (info.form == 3) {
    std::string changed = text;
    const uint64_t pick = compat_reg_text_hash(text);
    changed[pick % changed.size()] ^= static_cast<char>(1 << (pick >> 32) % 8);
    compat_reg_key refused;
    FUZZ_CHECK(!compat_reg_store_parse(changed, refused));
  }
  return 0;
}
