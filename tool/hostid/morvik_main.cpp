// The tool's entry. The first argument is compared with each option byte for byte, terminator
// included, stopping at the first difference, so only the exact word matches and a shorter
// argument is never read past its end.
#include "tool/hostid/morvik_main.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baselib/srcrtl/btkstreams.h"
#include "platform/messages/msgout.h"
#include "tool/hostid/print_host_id.h"

namespace {

template <size_t N>
bool argument_is(const char* argument, const char (&word)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (argument[i] != word[i]) return false;
  return true;
}

}  // namespace

void morvik_main(int argc, char* argv[]) {
  if (argc > 1 && argv[1] != nullptr) {
    if (argument_is(argv[1], "-verify")) {
      msg_printf("morvik %s\n", host_id_version_tag());
      morvik_exit(0);
    }
    if (argument_is(argv[1], "-VELBORANT")) set_serial_fallback(1);
  }
  morvik_exit(print_host_id());
}

void morvik_exit(int status) {
  crt::FILE* out = btk_stdout();
  errno = 0;
  bool flushed = btk_fflush(out) == 0;
  int error = errno;
  if (!flushed || std::ferror(out)) {
    // The reason is known when this flush failed; an earlier write may have failed instead.
    if (!flushed && error != 0)
      std::fprintf(stderr, "morvik: cannot write to standard output: %s\n", std::strerror(error));
    else
      std::fprintf(stderr, "morvik: cannot write to standard output\n");
    std::exit(1);
  }
  std::exit(status);
}
