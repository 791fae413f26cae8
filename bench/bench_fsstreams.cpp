// Raw block reads of a large file through the standard file system's block read
// (pfafs_read_file on a runtime-stream handle from pfafs_fopen) against what a user would
// otherwise write: fread on a FILE from fopen. The same 64 MiB file, read whole from the page
// cache, in blocks of 4 KiB and of 64 KiB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pfa/handle/pfa_handle.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_stream.h"

namespace {

constexpr size_t FILE_BYTES = 64u << 20;

// The file, made once in a temporary folder and removed at exit; its Linux path.
const std::string& big_file() {
  static const std::string path = [] {
    std::string folder = "/tmp/morvik-bench-fsstreams-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return std::string();
    std::string file = folder + "/big.bin";
    std::vector<char> bytes(FILE_BYTES);
    std::mt19937 random(7);
    for (char& b : bytes) b = static_cast<char>(random());
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return std::string();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(big_file()).parent_path(), ec);
    });
    return file;
  }();
  return path;
}

void BM_pfafs_read_file(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  pfa* p = nullptr;
  pfa_alloc_zem_file(&p);
  // C: is the Linux root, so the Linux path with backslashes names the file.
  std::string name = "C:" + big_file();
  for (char& c : name)
    if (c == '/') c = '\\';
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

BENCHMARK(BM_pfafs_read_file)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_pfafs_read_file/4096", "BM_fread/4096"},
                                      {"BM_pfafs_read_file/65536", "BM_fread/65536"}});
}
