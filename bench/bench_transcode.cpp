// The transcoding stream layer against what a program would otherwise do with glibc: reading a
// UTF-16LE file of 64 MiB (32 MiB of UTF-8 text) into UTF-8 through pfa_read_file against fread and iconv(3) of
// the same file, writing the same text back as UTF-16LE through pfa_write_file against iconv(3)
// and fwrite, and a raw read against fread alone; each in blocks of 64 KiB, on a file-backed
// location type (the tests' fake) in the page cache. The 16 MiB read shows that the cost grows
// linearly with the size (its ratio to the 64 MiB read is about 1/4). Repetitions run
// interleaved in random order; the ratios are taken of the medians.
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "bench/ratio_reporter.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/tests/transcode_fake.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kLarge = 64u << 20;
constexpr size_t kSmall = 16u << 20;

// Text as files hold it: mostly ASCII words, some accented Latin, Greek and CJK, lines of
// varying length.
std::string utf8_text(size_t size) {
  static const char* const words[] = {"the",  "host", "caf\xC3\xA9", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                                      "port", "data", "\xE6\x97\xA5\xE6\x9C\xAC", "value=42", "r\xC3\xA9sum\xC3\xA9"};
  std::string out;
  // Room for one more word and its separator beyond `size`, since the loop below can overshoot by
  // up to one word (at most ten bytes) plus a space or newline before it stops.
  out.reserve(size + 64);
  for (unsigned i = 0; out.size() < size; ++i) {
    // The index (i * 7 + i / 5) % 9 scatters the words; for example i = 1 gives 7 ("value=42") and
    // i = 5 gives 36 % 9 = 0 ("the").
    out += words[(i * 7 + i / 5) % 9];
    // Every eleventh word ends a line (i = 10, 21, ...), so lines vary in byte length with the
    // words they hold.
    out += i % 11 == 10 ? '\n' : ' ';
  }
  while (out.size() > size || static_cast<unsigned char>(out.back()) >= 0x80) out.pop_back();
  // The trim before this drops the overshoot and then any trailing byte of 0x80 or above, so the
  // text is at most `size` bytes and always ends on an ASCII byte, never inside a multibyte
  // sequence.
  return out;
}

struct Files {
  std::string dir;
  std::string text_large, text_small;  // UTF-8
  // raw is a UTF-8 file of kLarge bytes, read with no conversion to show the layer's own cost.
  std::string utf16_large, utf16_small, raw;
};

std::string to_utf16le(const std::string& utf8) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // Each UTF-8 byte gives at most two bytes of UTF-16 (ASCII 1 to 2, two- and three-byte sequences
  // to 2, four-byte to 4), so twice the input always fits.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // out_left is the unused room; for "café" (5 bytes) the buffer is 26 bytes, 8 are written, 18
  // remain, and the string is cut to 8. No byte order mark is written.
  out.resize(out.size() - out_left);
  return out;
}

void put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

const Files& files() {
  // Built once, on the first call; main calls it before any benchmark, so making 64 MiB of text
  // and three files is never timed.
  static const Files made = [] {
    Files f;
    char name[] = "/tmp/morvik-bench-transcode-XXXXXX";
    // If mkdtemp fails, the files go straight into /tmp.
    f.dir = mkdtemp(name) != nullptr ? name : "/tmp";
    f.text_large = utf8_text(kLarge / 2);  // about 64 MiB as UTF-16
    f.text_small = utf8_text(kSmall / 2);
    f.utf16_large = f.dir + "/large.u16";
    f.utf16_small = f.dir + "/small.u16";
    f.raw = f.dir + "/raw.txt";
    put(f.utf16_large, to_utf16le(f.text_large));
    put(f.utf16_small, to_utf16le(f.text_small));
    put(f.raw, utf8_text(kLarge));
    btk_unicode_init_cell();
    transcode_fake::logging = false;
    return f;
  }();
  return made;
}

// An open pfa of the fake type on `path`.
class Open {
 public:
  // Builds an open pfa by hand instead of through an open call: a stream from memmgr whose handle
  // is this object's fake handle, the fake location type, the given encoding and the open flag,
  // which is enough for pfa_read_file and pfa_write_file to run their transcoding path.
  Open(const std::string& path, const char* mode, int encoding) {
    transcode_fake::ensure_registered();
    handle_.fp = crt::fopen(path.c_str(), mode);
    s_ = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
    s_->handle = &handle_;
    pfa_alloc_zem_file(&p_);
    p_->loc_type = transcode_fake::FILE_TYPE;
    p_->obj_type = PFA_OBJ_FILE;
    p_->encoding = encoding;
    p_->stream = s_;
    p_->flags |= PFA_F_OPEN;
  }
  ~Open() {
    // Flushing comes first, while the file is still open, so converted text held back in the
    // stream reaches the file before crt::fclose.
    pfa_flush_conversion(p_);
    btk_uconv_release(&s_->file_conv);
    btk_uconv_release(&s_->caller_conv);
    pfa_stream_free_pivot(s_);
    crt::fclose(handle_.fp);
    memmgr_freemem(s_);
    p_->stream = nullptr;
    p_->flags &= ~PFA_F_OPEN;
    pfa_free_zem_file(&p_);
  }
  pfa* p() const { return p_; }

 private:
  // The stream points at this member, so an Open must stay where it is for as long as its pfa is
  // used.
  transcode_fake::FakeHandle handle_{nullptr};
  pfa_stream* s_ = nullptr;
  pfa* p_ = nullptr;
};

void ours_read(benchmark::State& state, const std::string& path, int encoding) {
  std::vector<char> buffer(kBlock);
  size_t total = 0;
  for (auto _ : state) {
    // A fresh Open each iteration, so every iteration reads the whole file from its start; opening
    // and closing are inside the timing.
    Open in(path, "rb", encoding);
    total = 0;
    // Reads stop at the first nonzero status; count is the bytes delivered by each call, summed
    // into total for the bytes-per-second figure.
    for (int count = 0; pfa_read_file(&count, in.p(), static_cast<int>(kBlock), buffer.data(), '\0') == 0;)
      total += static_cast<size_t>(count);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void iconv_read(benchmark::State& state, const std::string& path) {
  std::vector<char> in(kBlock), out(kBlock * 2);
  size_t total = 0;
  for (auto _ : state) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t carry = 0;
    total = 0;
    // carry keeps the bytes iconv left unconverted at the end of the previous block, such as half
    // of a UTF-16 unit or of a surrogate pair; they are moved to the front, so the next fread asks
    // for kBlock - carry bytes (65,535 when one byte is carried).
    for (size_t n; (n = std::fread(in.data() + carry, 1, kBlock - carry, f)) > 0;) {
      char* src = in.data();
      size_t left = carry + n;
      char* o = out.data();
      size_t room = out.size();
      // EINVAL is iconv's report of an incomplete sequence at the end of its input, expected at
      // block edges; any other failure marks the run as failed.
      if (iconv(cd, &src, &left, &o, &room) == static_cast<size_t>(-1) && errno != EINVAL) state.SkipWithError("iconv");
      total += out.size() - room;
      std::memmove(in.data(), src, left);
      carry = left;
    }
    std::fclose(f);
    iconv_close(cd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_pfa_read_utf16_64M(benchmark::State& state) { ours_read(state, files().utf16_large, 2); }
void BM_iconv_read_utf16_64M(benchmark::State& state) { iconv_read(state, files().utf16_large); }
void BM_pfa_read_utf16_16M(benchmark::State& state) { ours_read(state, files().utf16_small, 2); }

// The text goes in 64 KiB slices cut at byte offsets, not at character boundaries; the final flush
// and close happen when `out` is destroyed at the end of each iteration, inside the timing.
void BM_pfa_write_utf16_64M(benchmark::State& state) {
  const std::string& text = files().text_large;
  const std::string path = files().dir + "/out.u16";
  for (auto _ : state) {
    Open out(path, "wb", 2);
    for (size_t at = 0; at < text.size(); at += kBlock) {
      const int n = static_cast<int>(std::min(kBlock, text.size() - at));
      if (pfa_write_file(out.p(), n, text.data() + at) != 0) state.SkipWithError("write");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_iconv_write_utf16_64M(benchmark::State& state) {
  const std::string& text = files().text_large;
  const std::string path = files().dir + "/out-iconv.u16";
  std::vector<char> out(kBlock * 2 + 16);
  for (auto _ : state) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    FILE* f = std::fopen(path.c_str(), "wb");
    // The UTF-16LE byte order mark, written before the text.
    std::fwrite("\xFF\xFE", 1, 2, f);
    char* src = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
      // iconv lowers piece by the bytes it consumed, so before - piece is the advance; a sequence
      // cut at the slice end stays unconsumed and src still points at it, so it starts the next
      // slice.
      size_t piece = std::min(kBlock, left);
      const size_t before = piece;
      char* o = out.data();
      size_t room = out.size();
      if (iconv(cd, &src, &piece, &o, &room) == static_cast<size_t>(-1) && errno != EINVAL) state.SkipWithError("iconv");
      left -= before - piece;
      std::fwrite(out.data(), 1, out.size() - room, f);
    }
    std::fclose(f);
    iconv_close(cd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// PFA_ENC_RAW reads the same layer with no conversion, so against plain fread it isolates the
// layer's overhead.
void BM_pfa_read_raw_64M(benchmark::State& state) { ours_read(state, files().raw, PFA_ENC_RAW); }

void BM_fread_raw_64M(benchmark::State& state) {
  std::vector<char> buffer(kBlock);
  size_t total = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(files().raw.c_str(), "rb");
    total = 0;
    for (size_t n; (n = std::fread(buffer.data(), 1, kBlock, f)) > 0;) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

BENCHMARK(BM_pfa_read_utf16_64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iconv_read_utf16_64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pfa_read_utf16_16M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pfa_write_utf16_64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iconv_write_utf16_64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pfa_read_raw_64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_raw_64M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  files();
  // Each pair's first benchmark is measured against its second; the last pair compares the 16 MiB
  // read with the 64 MiB one, where linear cost gives about 0.25.
  const int status = run_interleaved_with_ratios(argc, argv,
                                                 {{"BM_pfa_read_utf16_64M", "BM_iconv_read_utf16_64M"},
                                                  {"BM_pfa_write_utf16_64M", "BM_iconv_write_utf16_64M"},
                                                  {"BM_pfa_read_raw_64M", "BM_fread_raw_64M"},
                                                  {"BM_pfa_read_utf16_16M", "BM_pfa_read_utf16_64M"}});
  // Removes the scratch folder with the written outputs after all runs.
  std::system(("rm -rf '" + files().dir + "'").c_str());
  return status;
}
