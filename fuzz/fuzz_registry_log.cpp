// The registry store's change log (compat/registry): the input is a log, first line included,
// replayed over an empty tree whatever file its first line names. What the reader takes must
// hold as the store relies on it: the records it read, replayed again over their result, change
// nothing; the same records without the unread rest give the same tree; and the tree is one the
// store file's writer and reader agree on.
#include <string>
#include <string_view>

#include "compat/registry/registry_internal.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t base = 0;
  size_t end = 0;
  if (compat_reg_log_base(text, base, end) != 1) return 0;
  FUZZ_CHECK(compat_reg_log_header(base) == text.substr(0, end));
  compat_reg_key tree;
  compat_reg_log_position at{end, 1, 0};
  if (!compat_reg_log_replay(text.substr(end), tree, at)) return 0;
  FUZZ_CHECK(at.end >= end && at.end <= size);
  const std::string_view records = text.substr(end, at.end - end);
  const std::string written = compat_reg_store_serialize(tree);

  compat_reg_key again = tree;
  compat_reg_log_position second{end, 1, 0};
  FUZZ_CHECK(compat_reg_log_replay(records, again, second));
  FUZZ_CHECK(second.end == at.end && second.records == at.records && second.lines == at.lines);
  FUZZ_CHECK(compat_reg_store_serialize(again) == written);

  compat_reg_key alone;
  compat_reg_log_position third{end, 1, 0};
  FUZZ_CHECK(compat_reg_log_replay(records, alone, third));
  FUZZ_CHECK(compat_reg_store_serialize(alone) == written);

  compat_reg_key read;
  FUZZ_CHECK(compat_reg_store_parse(written, read));
  FUZZ_CHECK(compat_reg_store_serialize(read) == written);
  return 0;
}
