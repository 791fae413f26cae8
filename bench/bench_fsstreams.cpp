// Raw block reads of a large file through the standard file system's block read
// (pfafs_read_file on a runtime-stream handle from pfafs_fopen) against what a user would
// otherwise write: fread on a FILE from fopen. The same 64 MiB file, read whole from the page
// cache, in blocks of 4 KiB and of 64 KiB.
// And a thousand small text files with a UTF-8 byte-order mark, each made anew through the file
// layer (pfa_fopen, pfa_write_file, pfa_close: the layer puts the mark) against fopen, fwrite
// and fclose of the same bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pfa/handle/pfa_handle.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"

namespace {

constexpr size_t FILE_BYTES = 64u << 20;
constexpr int SMALL_FILES = 1000;
constexpr char SMALL_TEXT[] = "h\xC3\xA9llo, a small text file\n";
constexpr char UTF8_MARK[] = "\xEF\xBB\xBF";

// A temporary folder of this run, removed with what it holds at exit; its Linux path.
const std::string& bench_folder() {
  static const std::string path = [] {
    std::string folder = "/tmp/morvik-bench-fsstreams-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return std::string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_folder(), ec);
    });
    return folder;
  }();
  return path;
}

// The Linux path as a name of the file layer: C: is the Linux root.
std::string layer_name(const std::string& linux_path) {
  std::string name = "C:" + linux_path;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// The file, made once in the temporary folder; its Linux path.
const std::string& big_file() {
  static const std::string path = [] {
    if (bench_folder().empty()) return std::string();
    std::string file = bench_folder() + "/big.bin";
    std::vector<char> bytes(FILE_BYTES);
    std::mt19937 random(7);
    for (char& b : bytes) b = static_cast<char>(random());
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return std::string();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
  }();
  return path;
}

void BM_pfafs_read_file(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  pfa* p = nullptr;
  pfa_alloc_zem_file(&p);
  const std::string name = layer_name(big_file());
  pfa_stream stream{};
  char path[PFA_NAME_SIZE];
  if (pfa_set_name_string(p, name.c_str()) != 0 ||
      pfafs_fopen(p, &stream, path, const_cast<char*>("rb"), 0, nullptr, 0, 0) != 0) {
    state.SkipWithError("cannot open the file through the file layer");
    return;
  }
  std::vector<char> buffer(block);
  for (auto _ : state) {
    pfafs_rewind_file(p, &stream);
    size_t total = 0;
    int count = 0;
    while (pfafs_read_file(p, &stream, buffer.data(), &count, block) == 0) total += count;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
  pfafs_close_file(p, &stream);
  pfa_free_zem_file(&p);
}

void BM_fread(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0));
  FILE* f = std::fopen(big_file().c_str(), "rb");
  if (f == nullptr) {
    state.SkipWithError("cannot open the file");
    return;
  }
  std::vector<char> buffer(block);
  for (auto _ : state) {
    std::rewind(f);
    size_t total = 0;
    for (size_t n; (n = std::fread(buffer.data(), 1, block, f)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
  std::fclose(f);
}

// The small files' Linux paths, in a folder of their own.
const std::vector<std::string>& small_files() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> made;
    const std::string folder = bench_folder() + "/small";
    if (bench_folder().empty() || mkdir(folder.c_str(), 0777) != 0) return made;
    for (int i = 0; i < SMALL_FILES; ++i) made.push_back(folder + "/f" + std::to_string(i) + ".txt");
    return made;
  }();
  return paths;
}

// Each file made anew (truncated) with the text: the layer settles the new file as UTF-8 and
// writes the mark before it.
void BM_pfa_small_marked_files(benchmark::State& state) {
  std::vector<std::string> names;
  for (const std::string& path : small_files()) names.push_back(layer_name(path));
  if (names.empty()) {
    state.SkipWithError("cannot make the folder");
    return;
  }
  const int length = static_cast<int>(sizeof SMALL_TEXT - 1);
  for (auto _ : state) {
    for (const std::string& name : names) {
      pfa* p = nullptr;
      pfa_alloc_zem_file(&p);
      const int named = pfa_set_name_string(p, name.c_str());
      p->encoding = 1;  // UTF-8, with its mark
      if (named != 0 || pfa_fopen(p, PFA_VERSION_NAMED, "w") != 0 ||
          pfa_write_file(p, length, SMALL_TEXT) != 0 || pfa_close(p) != 0) {
        state.SkipWithError("cannot write a file through the file layer");
        pfa_free_zem_file(&p);
        return;
      }
      pfa_free_zem_file(&p);
    }
  }
}

void BM_fwrite_small_marked_files(benchmark::State& state) {
  if (small_files().empty()) {
    state.SkipWithError("cannot make the folder");
    return;
  }
  std::string bytes = std::string(UTF8_MARK) + SMALL_TEXT;
  for (auto _ : state) {
    for (const std::string& path : small_files()) {
      FILE* f = std::fopen(path.c_str(), "w");
      if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        state.SkipWithError("cannot write a file");
        return;
      }
    }
  }
}

// Their cost is mostly the system's: measured, and compared, in wall-clock time.
BENCHMARK(BM_pfa_small_marked_files)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_small_marked_files)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pfafs_read_file)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_pfafs_read_file/4096", "BM_fread/4096"},
                                      {"BM_pfafs_read_file/65536", "BM_fread/65536"}},
                                     {{"BM_pfa_small_marked_files/real_time", "BM_fwrite_small_marked_files/real_time"}});
}
