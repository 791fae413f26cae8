// The cipher's ECB over 16 KiB blocks (the encrypted copy's block size) against nettle's Twofish,
// enciphering and deciphering in place with a 256-bit key. Repetitions run interleaved in random
// order; the ratio is taken of the medians.
#include <benchmark/benchmark.h>
#include <nettle/twofish.h>

#include <cstdint>
#include <vector>

#include "bench/ratio_reporter.h"
#include "pfa/crypt/twofish.h"

namespace {

// Bytes per timed call on both sides; the library's block calls are passed BLOCK * 8 (131072)
// where nettle is passed BLOCK itself.
constexpr int BLOCK = 16384;

std::vector<uint8_t> key_bytes() {
  std::vector<uint8_t> key(32);
  // A fixed formula gives every run, and both libraries, the same 32-byte key.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  return key;
}

std::vector<uint8_t> data_block() {
  std::vector<uint8_t> data(BLOCK);
  // Fixed filler, so each run starts from the same bytes.
  for (int i = 0; i < BLOCK; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

template <bool Decipher>
void BM_twofish_ecb(benchmark::State& state) {
  const auto key = key_bytes();
  auto data = data_block();
  twofish_key_instance k{};
  twofish_cipher_instance c{};
  // The flag builds a decryption key when Decipher is set; key setup happens once, outside the
  // timed loop, so only block processing is timed.
  twofish_make_key_from_bytes(&k, Decipher ? 1 : 0, key.data(), 32);
  // ECB takes no IV, so none is passed.
  twofish_cipher_init(&c, TWOFISH_MODE_ECB, nullptr);
  for (auto _ : state) {
    // Works in place, so each iteration processes the previous iteration's output and the loop
    // needs no copy.
    if (Decipher)
      twofish_decrypt_blocks(&c, &k, data.data(), BLOCK * 8, data.data());
    else
      twofish_encrypt_blocks(&c, &k, data.data(), BLOCK * 8, data.data());
    // Makes the in-place writes observable so the loop is not optimised away.
    benchmark::ClobberMemory();
  }
  // Throughput is iterations times the 16384 bytes of one call.
  state.SetBytesProcessed(state.iterations() * BLOCK);
}

template <bool Decipher>
void BM_nettle_ecb(benchmark::State& state) {
  const auto key = key_bytes();
  auto data = data_block();
  twofish_ctx ctx;
  // One nettle key serves both directions, so no decipher flag is passed.
  nettle_twofish_set_key(&ctx, 32, key.data());
  for (auto _ : state) {
    if (Decipher)
      nettle_twofish_decrypt(&ctx, BLOCK, data.data(), data.data());
    else
      nettle_twofish_encrypt(&ctx, BLOCK, data.data(), data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * BLOCK);
}

BENCHMARK_TEMPLATE(BM_twofish_ecb, false)->Name("BM_twofish_ecb_encrypt");
BENCHMARK_TEMPLATE(BM_nettle_ecb, false)->Name("BM_nettle_ecb_encrypt");
BENCHMARK_TEMPLATE(BM_twofish_ecb, true)->Name("BM_twofish_ecb_decrypt");
BENCHMARK_TEMPLATE(BM_nettle_ecb, true)->Name("BM_nettle_ecb_decrypt");

}  // namespace

int main(int argc, char** argv) {
  return run_interleaved_with_ratios(argc, argv,
                                     {{"BM_twofish_ecb_encrypt", "BM_nettle_ecb_encrypt"},
                                      {"BM_twofish_ecb_decrypt", "BM_nettle_ecb_decrypt"}});
}
