// Listing a folder of 10,000 files again and again through the file layer: served by the
// directory cache (the listing built once is lent to every open, rewound, after the folder's
// write time was compared) against the same folder on a drive whose listings are never cached
// (every open searches the folder and builds the listing, every close frees it). Each iteration
// opens the folder, reads every entry into an entry pfa and closes it; a second pair times the
// open and the close alone. Repetitions are interleaved; the ratios of the medians are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "compat/paths/path_model.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/streams/pfa_open.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 10000;
// A drive whose file system the per-drive rows call cacheable, and one they do not.
constexpr char CACHED_DRIVE = 'B';
constexpr char UNCACHED_DRIVE = 'U';

// The folder, made once with ENTRIES small files, last written an hour ago (a folder changed
// within the last seconds is not cached), mapped as both drives; removed at exit.
struct Folder {
  std::string root;
  Folder() {
    root = (fs::temp_directory_path() / "morvik-bench-dircache-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) std::abort();
    for (int i = 0; i < ENTRIES; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/entry-%05d.dat", i);
      const int fd = ::open((root + name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    const std::time_t hour_ago = std::time(nullptr) - 3600;
    const utimbuf times{hour_ago, hour_ago};
    if (utime(root.c_str(), &times) != 0) std::abort();
    DWORD error = 0;
    for (char letter : {CACHED_DRIVE, UNCACHED_DRIVE})
      if (!compat_path_map_drive(letter, root.c_str(), error)) std::abort();
    compat_set_drive_seam(CACHED_DRIVE, "NTFS", DRIVE_FIXED);
    compat_set_drive_seam(UNCACHED_DRIVE, "FAT32", DRIVE_FIXED);
    register_listing_methods();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The location types as the first allocation registers them, the standard file system with
  // its listing methods added (the registry takes each type once: all are registered again).
  static void register_listing_methods() {
    pfa* first = nullptr;
    pfa_alloc_zem_file(&first);
    pfa_free_zem_file(&first);
    static pfa_loc_fn slots[PFA_LOC_TYPE_COUNT][PFA_LOC_METHOD_COUNT];
    for (int type = 1; type < PFA_LOC_TYPE_COUNT; ++type)
      for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method)
        pfaloc_get_func_low(method, pfa_loc_method_descs[method].signature, type, &slots[type][method]);
    const struct {
      int method;
      pfa_loc_fn function;
    } listing[] = {{PfaDirOpen, reinterpret_cast<pfa_loc_fn>(&pfafs_dir_open)},
                   {PfaDirClose, reinterpret_cast<pfa_loc_fn>(&pfafs_dir_close)},
                   {PfaDirReadNext, reinterpret_cast<pfa_loc_fn>(&pfafs_dir_read_next)},
                   {PfaDirCacheEligible, reinterpret_cast<pfa_loc_fn>(&pfafs_dir_cache_eligible)},
                   {PfaDirCacheInvalid, reinterpret_cast<pfa_loc_fn>(&pfafs_dir_cache_invalid)}};
    for (const auto& m : listing) slots[PfaStdFilesystem][m.method] = m.function;
    pfaloc_reset_registry();
    for (int type = 1; type < PFA_LOC_TYPE_COUNT; ++type) {
      pfa_loc_register_setup(type, 1);
      for (int method = 0; method < PFA_LOC_METHOD_COUNT; ++method)
        if (slots[type][method] != nullptr)
          pfa_loc_method_register(type, method, pfa_loc_method_descs[method].signature, slots[type][method]);
      pfa_loc_register_setup(0, 0);
    }
  }
};
const Folder& folder() {
  static const Folder f;
  return f;
}

// The root of `drive` as a directory pfa.
pfa* root_of(char drive) {
  const char text[] = {drive, ':', '\\', '\0'};
  pfa* dir = nullptr;
  pfa_alloc_zem_file(&dir);
  pfa_set_from_string(dir, nullptr, text, 1);
  return dir;
}

// Opens the folder, reads every entry when asked, closes it: the entries read.
int list(pfa* dir, pfa* entry, bool read) {
  if (pfa_open_dir_subset(dir, nullptr, 0, 0) != 0) return -1;
  int count = 0;
  if (read)
    while (pfaloc_call_FLPPPI(dir, PfaDirReadNext, entry, nullptr, nullptr, 0) == PFA_OK) ++count;
  pfa_close(dir);
  return count;
}

void relist(benchmark::State& state, char drive, bool read) {
  folder();
  pfa* dir = root_of(drive);
  pfa* entry = nullptr;
  pfa_alloc_zem_file(&entry);
  for (auto _ : state) {
    const int count = list(dir, entry, read);
    if (count != (read ? ENTRIES : 0)) state.SkipWithError("the listing lost entries");
    benchmark::DoNotOptimize(count);
  }
  pfa_free_zem_file(&entry);
  pfa_free_zem_file(&dir);
}

void BM_cached_relisting(benchmark::State& state) { relist(state, CACHED_DRIVE, true); }
void BM_uncached_listing(benchmark::State& state) { relist(state, UNCACHED_DRIVE, true); }
void BM_cached_open_close(benchmark::State& state) { relist(state, CACHED_DRIVE, false); }
void BM_uncached_open_close(benchmark::State& state) { relist(state, UNCACHED_DRIVE, false); }
BENCHMARK(BM_cached_relisting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncached_listing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cached_open_close)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncached_open_close)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_cached_relisting", "BM_uncached_listing"},
                                      {"BM_cached_open_close", "BM_uncached_open_close"}});
}
