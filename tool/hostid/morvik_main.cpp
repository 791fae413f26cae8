// The tool's entry. The first argument is compared with each option byte for byte, terminator
// included, stopping at the first difference, so only the exact word matches and a shorter
// argument is never read past its end.
#include "tool/hostid/morvik_main.h"

#include <cstddef>
#include <cstdlib>

#include "compat/netcards/ndis.h"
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
      std::exit(0);
    }
    if (argument_is(argv[1], "-VELBORANT")) set_serial_fallback(1);
  }
  // The network cards' drivers, as a Windows machine has them from boot.
  compat_ndis_register_devices();
  std::exit(print_host_id());
}
