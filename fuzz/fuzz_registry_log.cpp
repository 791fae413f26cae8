// The registry store's change log (compat/registry): the input is a log, first line included,
// replayed over an empty tree whatever file its first line names. What the reader takes must
// hold as the store relies on it: the records read give the same tree without the unread rest;
// what is left unread is only a record cut short by the end of the text, so that any byte of
// the records read, changed, makes the replay fail and any cut of them replays without a
// failure; records of the older form, replayed again over their result, change nothing; and
// the tree is one the store file's writer and reader agree on.
#include <string>
#include <string_view>

#include "compat/registry/registry_internal.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t base = 0;
  size_t end = 0;
  const int form = compat_reg_log_base(text, base, end);
  if (form <= 0) return 0;
  if (form == 2) FUZZ_CHECK(compat_reg_log_header(base) == text.substr(0, end));
  compat_reg_key tree;
  compat_reg_log_position at{end, 1, 0, form};
  if (!compat_reg_log_replay(text.substr(end), tree, at)) return 0;
  FUZZ_CHECK(at.end >= end && at.end <= size);
  const std::string_view records = text.substr(end, at.end - end);
  const std::string written = compat_reg_store_serialize(tree);

  compat_reg_key alone;
  compat_reg_log_position second{end, 1, 0, form};
  FUZZ_CHECK(compat_reg_log_replay(records, alone, second));
  FUZZ_CHECK(second.end == at.end && second.records == at.records && second.lines == at.lines);
  FUZZ_CHECK(compat_reg_store_serialize(alone) == written);

  if (form == 1) {
    compat_reg_key again = tree;
    compat_reg_log_position third{end, 1, 0, form};
    FUZZ_CHECK(compat_reg_log_replay(records, again, third));
    FUZZ_CHECK(compat_reg_store_serialize(again) == written);
  } else if (!records.empty()) {
    // One byte and one cut, chosen by the input.
    const uint64_t pick = compat_reg_text_hash(text);
    std::string changed(records);
    changed[pick % changed.size()] ^= static_cast<char>(1 << (pick >> 32) % 8);
    compat_reg_key damaged;
    compat_reg_log_position fourth{end, 1, 0, form};
    FUZZ_CHECK(!compat_reg_log_replay(changed, damaged, fourth));
    const size_t cut = (pick >> 40) % records.size();
    compat_reg_key shorter;
    compat_reg_log_position fifth{end, 1, 0, form};
    FUZZ_CHECK(compat_reg_log_replay(records.substr(0, cut), shorter, fifth));
    FUZZ_CHECK(fifth.end <= end + cut && fifth.records < at.records);
  }

  compat_reg_key read;
  FUZZ_CHECK(compat_reg_store_parse(written, read));
  FUZZ_CHECK(compat_reg_store_serialize(read) == written);
  return 0;
}
