// The quoting of a program name for a command line (platform/process: quote_if_needed), read
// back by the Windows command-line splitter that starts the child (compat/win32/process). The
// input is a list of names, one a line; each name that quote_if_needed quotes or copies (every
// non-empty name without a double quote, which it copies unchanged) followed by the rest of a
// command must split into that name as the program and the rest's own arguments.
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "compat/win32/process.h"
#include "fuzz/fuzz_check.h"
#include "platform/locale/lang_code.h"
#include "platform/process/childproc.h"

namespace {

const std::string kRest = "one \"two three\" four";

void check_name(const std::string& name) {
  if (name.empty() || name.find('"') != std::string::npos) return;
  char* quoted = nullptr;
  FUZZ_CHECK(quote_if_needed(name.c_str(), &quoted) == 0 && quoted != nullptr);
  const std::string line = std::string(quoted) + " " + kRest;
  memmgr_freemem(quoted);
  // The rest's own arguments: its split behind a plain stand-in program.
  std::vector<std::string> expected = compat_split_command_line("x " + kRest);
  expected[0] = name;
  FUZZ_CHECK(compat_split_command_line(line) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The copies come from the language layer: the language is settled, so that no locale
  // determination runs.
  lang_set_language(ENGLISH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find_first_of(std::string("\n\0", 2), start);
    if (end == std::string::npos) end = input.size();
    check_name(input.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
