// The language extension file's parser (platform/locale): the input is the file's text, read
// line by line as the file layer hands it over (at most 259 bytes a piece, up to a newline).
// Every row it appends must be a language of the code table, not primary, with a terminated
// name of at most 63 bytes that stands in the input as the start of a word; the count it
// returns must be the rows added; the table's built-in rows must stay as they were.
#include <cstdio>
#include <cstring>
#include <string>

#include "baselib/srcrtl/btkstreams.h"
#include "fuzz/fuzz_check.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_internal.h"
#include "platform/locale/locale_seams.h"
#include "platform/locale/locale_setup.h"

namespace {

struct Text {
  const char* data;
  size_t size;
  size_t at;
};

// fgets over the input: up to size - 1 bytes, ending after a newline; the bytes copied.
int read_line(void* context, char* line, int size) {
  Text& text = *static_cast<Text*>(context);
  int count = 0;
  while (count < size - 1 && text.at < text.size) {
    char c = text.data[text.at++];
    line[count++] = c;
    if (c == '\n') break;
  }
  line[count] = '\0';
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The messages for unknown languages are thrown away instead of flooding the console, and
  // the language is settled, so that printing them does not start the determination.
  if (std::FILE* sink = std::fopen("/dev/null", "w"); sink != nullptr) btk_set_stdout_impl(sink);
  lang_set_language(ENGLISH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  locale_table_reset();
  lang_locale_init();
  const int before = locale_table_count();
  std::string builtin_names;
  for (int i = 0; i < LOCALE_BUILTIN_ROWS; ++i) builtin_names += locale_table_row_at(i)->name + std::string(";");

  Text text{reinterpret_cast<const char*>(data), size, 0};
  const int added = locale_ext_parse(read_line, &text);
  FUZZ_CHECK(added >= 0);
  FUZZ_CHECK(locale_table_count() == before + added);

  const std::string input(text.data, text.size);
  for (int i = before; i < locale_table_count(); ++i) {
    const locale_table_row* row = locale_table_row_at(i);
    const size_t length = strnlen(row->name, sizeof row->name);
    FUZZ_CHECK(length > 0 && length < sizeof row->name);
    FUZZ_CHECK(row->primary == 0);
    FUZZ_CHECK(row->code >= ENGLISH && row->code <= SLOVAK);
    FUZZ_CHECK(std::strpbrk(row->name, " \t\n[]{}") == nullptr);
    FUZZ_CHECK(input.find(row->name) != std::string::npos);
  }
  std::string after_names;
  for (int i = 0; i < LOCALE_BUILTIN_ROWS; ++i) after_names += locale_table_row_at(i)->name + std::string(";");
  FUZZ_CHECK(after_names == builtin_names);
  return 0;
}
