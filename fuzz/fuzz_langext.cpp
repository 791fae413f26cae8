// The language extension file's parser (platform/locale): the input is the file's text, read
// line by line as the file layer hands it over (at most 259 bytes a piece, up to a newline),
// once from memory and once through the file layer's own line reader from a file on disk.
// Every row it appends must be a language of the code table, not primary, with a terminated
// name of at most 63 bytes that stands in the input as the start of a word; the count it
// returns must be the rows added; the table's built-in rows must stay as they were. The rows
// must be those of a model of the file's syntax that keeps every byte of a line (a NUL byte
// included) and cuts lines and words the same way. Through the file layer the parser gets the
// file's text as the layer's read path gives it, in the internal encoding: the model cuts the
// lines of the file converted whole by the library's converters, as the layer settles it (the
// encoding of a byte-order mark, or else the process language's, English: ISO-8859-1 with the
// euro bytes; "=%...%=" escapes and raw-byte runs read as the converters read them).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkstreams.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_transcode.h"
#include "pfa/bridge/pfa_bridge.h"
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

using Rows = std::vector<std::pair<std::string, int>>;  // name, language code

// The words of a line, split at blanks and tabs, each cut at 63 bytes.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return words;
    size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.emplace_back(line.substr(at, std::min<size_t>(end - at, 63)));
    at = end;
  }
}

// The rows the file's syntax gives, every byte of a line kept: lines end at a newline or at 259
// bytes (the rest of a longer line is dropped); "!" comments; "[LOCALE]" at a line's first
// '[', then "{WINDOWS}" at its first '{' (a bracket before it ends the file), then entries up
// to a line holding a bracket or a brace. An entry's language must be a code table name
// spelled exactly (a word holding a NUL is none); an entry whose locale word holds a NUL names
// no locale and is dropped.
Rows model_rows(std::string_view text) {
  Rows rows;
  int section = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t newline = text.find('\n', at);
    const size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(at, std::min<size_t>(line_end - at, 259));
    at = newline == std::string_view::npos ? text.size() : newline + 1;
    if (!line.empty() && line[0] == '!') continue;
    auto tag_at_first = [&](char opener, std::string_view tag) {
      const size_t open = line.find(opener);
      return open != std::string_view::npos && line.substr(open, tag.size()) == tag;
    };
    if (section == 0) {
      if (tag_at_first('[', "[LOCALE]")) section = 1;
      continue;
    }
    if (section == 1) {
      if (tag_at_first('{', "{WINDOWS}")) {
        section = 2;
        continue;
      }
      if (line.find_first_of("[]") != std::string_view::npos) break;
      continue;
    }
    if (line.find_first_of("[]{}") != std::string_view::npos) break;
    const std::vector<std::string> words = words_of(line);
    if (words.size() < 2) continue;
    const int code = words[0].find('\0') == std::string::npos ? lang_code_from_name(words[0].c_str()) : LANG_UNKNOWN;
    if (code == LANG_UNKNOWN || words[1].find('\0') != std::string::npos) continue;
    rows.emplace_back(words[1], code);
  }
  return rows;
}

Rows table_rows(int from) {
  Rows rows;
  for (int i = from; i < locale_table_count(); ++i)
    rows.emplace_back(locale_table_row_at(i)->name, locale_table_row_at(i)->code);
  return rows;
}

// The input as a file on disk, for the file layer's reader.
const std::string& scratch_file() {
  static const std::string name = "/tmp/morvik-fuzz-langext-" + std::to_string(getpid()) + ".res";
  return name;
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
  const Rows model = model_rows(input);
  FUZZ_CHECK(table_rows(before) == model);

  // The same text through the file layer's line reader.
  if (std::FILE* file = std::fopen(scratch_file().c_str(), "wb"); file != nullptr) {
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    pfa* p = written ? pfa_open_name(scratch_file().c_str(), "r", 0) : nullptr;
    FUZZ_CHECK(p != nullptr);
    {
      locale_table_reset();
      lang_locale_init();
      locale_ext_parse(locale_ext_read_line, p);
      pfa_dispose(&p);
      const bool always = btk_getenv("PFA_ALWAYS_TRANSCODE") != nullptr;
      FUZZ_CHECK(table_rows(before) == model_rows(fuzz_read_text(PFA_ENC_UNKNOWN, input, always)));
    }
    std::remove(scratch_file().c_str());
  }

  std::string after_names;
  for (int i = 0; i < LOCALE_BUILTIN_ROWS; ++i) after_names += locale_table_row_at(i)->name + std::string(";");
  FUZZ_CHECK(after_names == builtin_names);
  return 0;
}
