// Parsing and composing file names (pfa_set_from_string, then pfa_get_full_name) against what a
// user would otherwise do with the standard library: build a std::filesystem::path from the
// text, normalise it lexically and take its extension. The same 100,000 names for both: drive
// paths, administrative shares, relative names with ".." steps, versioned and typed names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pfa/handle/pfa_handle.h"
#include "pfa/names/pfa_names.h"

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    out.reserve(100000);
    const char* types[] = {"prt", "asm", "txt", "drw", "igs", "zip", "log", "cfg"};
    char text[256];
    for (int i = 0; i < 100000; ++i) {
      const char* type = types[i % 8];
      switch (i % 5) {
        case 0:
          std::snprintf(text, sizeof text, "C:\\work\\project%d\\sub\\part_%d.%s", i % 37, i, type);
          break;
        case 1:
          std::snprintf(text, sizeof text, "\\\\server%d\\d$\\share\\models\\m%d.%s", i % 11, i, type);
          break;
        case 2:
          std::snprintf(text, sizeof text, "rel/dir%d/../other/./item%d.%s", i % 13, i, type);
          break;
        case 3:
          std::snprintf(text, sizeof text, "D:/data/run%d/result%d.%s.%d", i % 7, i, type, 1 + i % 40);
          break;
        default:
          std::snprintf(text, sizeof text, "E:\\a\\b\\c\\d\\file-%d.%s", i, type);
          break;
      }
      out.push_back(text);
    }
    return out;
  }();
  return list;
}

void BM_pfa_parse_compose(benchmark::State& state) {
  const auto& list = names();
  pfa* p = nullptr;
  pfa_alloc_zem_file(&p);
  char out[PFA_NAME_SIZE];
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& name : list) {
      if (pfa_set_from_string(p, nullptr, name.c_str(), 0) == 0 && pfa_get_full_name(p, out) == 0)
        total += out[0];
    }
    benchmark::DoNotOptimize(total);
  }
  pfa_free_zem_file(&p);
}

void BM_std_filesystem_path(benchmark::State& state) {
  const auto& list = names();
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& name : list) {
      std::filesystem::path path(name);
      std::filesystem::path normal = path.lexically_normal();
      total += normal.native().size() + normal.extension().native().size();
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_pfa_parse_compose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_filesystem_path)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv, {{"BM_pfa_parse_compose", "BM_std_filesystem_path"}});
}
