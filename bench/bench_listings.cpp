// Listing a folder of 10,000 files through the file layer, uncached (open the listing with
// times and sizes, read every entry into an entry pfa, close), against what a C program would
// do: readdir and a stat of each name by its path. The Windows layer's search alone is timed
// too, to show how the layer's time divides. Repetitions are interleaved; the ratios of the
// medians are printed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "compat/paths/path_model.h"
#include "compat/win32/find.h"
#include "pfa/handle/pfa_handle.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/streams/pfa_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 10000;

// The folder, made once with ENTRIES small files and mapped as drive B:, removed at exit.
struct Folder {
  std::string root;
  Folder() {
    root = (fs::temp_directory_path() / "morvik-bench-listings-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) std::abort();
    for (int i = 0; i < ENTRIES; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/entry-%05d.dat", i);
      const int fd = ::open((root + name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0 || ::write(fd, name, 1 + i % 7) < 0) std::abort();
      ::close(fd);
    }
    DWORD error = 0;
    if (!compat_path_map_drive('B', root.c_str(), error)) std::abort();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
const Folder& folder() {
  static const Folder f;
  return f;
}

void BM_layer_listing(benchmark::State& state) {
  folder();
  pfa* dir = nullptr;
  pfa* entry = nullptr;
  pfa_alloc_zem_file(&dir);
  pfa_alloc_zem_file(&entry);
  pfa_set_from_string(dir, nullptr, "B:\\", 0);
  int details = 1;
  for (auto _ : state) {
    pfa_stream stream{};
    pfafs_dir_open(dir, &stream, nullptr, nullptr, &details, 0);
    int count = 0;
    while (pfafs_dir_read_next(dir, &stream, entry, nullptr, nullptr, 0) == PFA_OK) ++count;
    pfafs_dir_close(dir, &stream);
    if (count != ENTRIES) state.SkipWithError("the listing lost entries");
    benchmark::DoNotOptimize(count);
  }
  pfa_free_zem_file(&entry);
  pfa_free_zem_file(&dir);
}
BENCHMARK(BM_layer_listing)->Unit(benchmark::kMillisecond);

// The Windows layer's search alone (FindFirstFileW and FindNextFileW), beneath the file layer:
// what of the layer's time is the search itself.
void BM_find_only(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(u"B:\\*.*", &found);
    int count = 0;
    do ++count; while (FindNextFileW(h, &found));
    FindClose(h);
    if (count != ENTRIES) state.SkipWithError("the search lost entries");
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_find_only)->Unit(benchmark::kMillisecond);

void BM_readdir_stat(benchmark::State& state) {
  const std::string& root = folder().root;
  for (auto _ : state) {
    DIR* d = opendir(root.c_str());
    int count = 0;
    long long total = 0;
    char path[4096];
    while (const dirent* e = readdir(d)) {
      struct stat st;
      std::snprintf(path, sizeof path, "%s/%s", root.c_str(), e->d_name);
      if (stat(path, &st) == 0 && e->d_name[0] != '.') {
        ++count;
        total += st.st_size + st.st_mtime;
      }
    }
    closedir(d);
    if (count != ENTRIES) state.SkipWithError("readdir lost entries");
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_readdir_stat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_layer_listing", "BM_readdir_stat"}, {"BM_find_only", "BM_readdir_stat"}});
}
