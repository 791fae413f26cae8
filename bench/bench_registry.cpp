// One registry write (RegSetValueEx) in a key among 3000 siblings, against the same write in a
// store that holds that key alone; one value written again in a key holding 10,000 values,
// against the same in a key of 10; and the registration of 999 keys under one parent, one
// write each. Repetitions run interleaved and the ratios are of their medians. The store lives on the
// folder given by the benchmark's argument: 0 a temporary folder on disk, as users have it,
// 1 /dev/shm, where the file system costs least and the store's own work remains.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/ratio_reporter.h"
#include "compat/registry/registry.h"
#include "compat/registry/registry_seams.h"

namespace {

namespace fs = std::filesystem;

// A fresh store folder for one benchmark, removed at its end.
class scratch_store {
 public:
  explicit scratch_store(bool in_memory) {
    std::string tmpl = std::string(in_memory ? "/dev/shm" : "/tmp") + "/morvik-bench-registry-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    compat_registry_set_store_dir(dir_.c_str());
  }
  ~scratch_store() {
    compat_registry_set_store_dir(nullptr);
    fs::remove_all(dir_);
  }
  // Writes the user's store file as given.
  void put(const std::string& text) const { std::ofstream(dir_ / "hkey_current_user.reg", std::ios::binary) << text; }

 private:
  fs::path dir_;
};

// A store in its first form (full paths), which every version of the store reads: the root,
// the key `key` and `count` lines below it, line i made by `line`.
std::string first_form_store(const char* key, int count, const std::function<std::string(int)>& line) {
  std::string text = std::string("morvik-registry 1\nk \nk ") + key + "\n";
  for (int i = 0; i < count; ++i) text += line(i);
  return text + "end\n";
}

// Writes the REG_DWORD `name` in the key `path` of the store `text` again, with new data each
// time.
void write_again(benchmark::State& state, const std::string& text, const char* path, const char* name) {
  scratch_store store(state.range(0) != 0);
  store.put(text);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != 0) std::abort();
  DWORD n = 0;
  for (auto _ : state) {
    ++n;
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) != 0) std::abort();
  }
  RegCloseKey(key);
}

// A value "n" of one key among `siblings` subkeys of "Versions".
void write_among(benchmark::State& state, int siblings) {
  const std::string text = first_form_store("Versions", siblings, [](int i) {
    char line[32];
    std::snprintf(line, sizeof line, "k Versions\\Ext%04d\n", i);
    return std::string(line);
  });
  write_again(state, text, "versions\\ext0000", "n");
}

// One value in the middle of a key "Values" holding `count` REG_DWORD values v00000, v00001, ...
void value_write_among(benchmark::State& state, int count) {
  const std::string text = first_form_store("Values", count, [](int i) {
    char line[48];
    std::snprintf(line, sizeof line, "v 4 %08x v%05d\n", static_cast<unsigned>(i), i);
    return std::string(line);
  });
  char name[16];
  std::snprintf(name, sizeof name, "V%05d", count / 2);  // matched without case
  write_again(state, text, "values", name);
}

void BM_value_write_among_10000(benchmark::State& state) { value_write_among(state, 10000); }
void BM_value_write_among_10(benchmark::State& state) { value_write_among(state, 10); }

void BM_write_among_3000_siblings(benchmark::State& state) { write_among(state, 3000); }
void BM_write_alone(benchmark::State& state) { write_among(state, 1); }

void BM_register_999_keys(benchmark::State& state) {
  for (auto _ : state) {
    scratch_store store(state.range(0) != 0);  // a folder made and removed: small beside 999 writes
    for (int i = 1; i <= 999; ++i) {
      HKEY key = nullptr;
      std::string path = "Classes\\tarvoFile." + std::to_string(i);
      if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        std::abort();
      RegCloseKey(key);
    }
  }
}

BENCHMARK(BM_write_among_3000_siblings)->Arg(0)->Arg(1);
BENCHMARK(BM_write_alone)->Arg(0)->Arg(1);
BENCHMARK(BM_value_write_among_10000)->Arg(0)->Arg(1);
BENCHMARK(BM_value_write_among_10)->Arg(0)->Arg(1);
BENCHMARK(BM_register_999_keys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_write_among_3000_siblings/0", "BM_write_alone/0"},
                                      {"BM_write_among_3000_siblings/1", "BM_write_alone/1"},
                                      {"BM_value_write_among_10000/0", "BM_value_write_among_10/0"},
                                      {"BM_value_write_among_10000/1", "BM_value_write_among_10/1"}});
}
