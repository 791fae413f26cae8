// The registration of the 999 version extensions (register_version_extensions: 34 classes of
// five keys and 996 extension keys, one store write each) in a fresh store on a temporary
// folder on disk, as users have it, against the same in a store on /dev/shm, where the file
// system costs least and the store's own work remains: the reference.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_seams.h"
#include "platform/regval/regval.h"
#include "platform/regval/regval_seams.h"

namespace {

namespace fs = std::filesystem;

void BM_register_999_versions(benchmark::State& state) {
  const char* command = "\"C:\\Program Files\\Tarvelo\\tarvo.exe\" \"%1\"";
  const char* icon = "C:\\Program Files\\Tarvelo\\tarvo.ico,1";
  for (auto _ : state) {
    state.PauseTiming();
    std::string tmpl = std::string(state.range(0) ? "/dev/shm" : "/tmp") + "/morvik-bench-regval-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    compat_registry_set_store_dir(tmpl.c_str());
    regval_forget_registered_versions();
    reg_write_string(HKEY_CURRENT_USER, "Software\\OMBRIX", "tarvomsg", static_cast<int>(strlen(command) + 1), command);
    reg_write_string(HKEY_CURRENT_USER, "Software\\OMBRIX", "ombrixicon", static_cast<int>(strlen(icon) + 1), icon);
    state.ResumeTiming();
    if (register_version_extensions(999) != 999) std::abort();
    state.PauseTiming();
    compat_registry_set_store_dir(nullptr);
    fs::remove_all(tmpl);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_register_999_versions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv, {{"BM_register_999_versions/0/iterations:3",
                                                   "BM_register_999_versions/1/iterations:3"}});
}
