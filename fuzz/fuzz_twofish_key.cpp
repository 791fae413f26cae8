// The cipher's hexadecimal texts (pfa/crypt/twofish.h): a key text for twofish_make_key and a
// vector text for twofish_cipher_init. The input's first byte chooses the key length (1 to 256
// bits), the rest up to a 0 byte is the key text, the rest after it the vector text. Besides not
// crashing: a text is taken exactly when its digits are hexadecimal (isxdigit), the key is
// those digits decoded by nettle's base16 decoder, and a block enciphered with it is nettle's
// Twofish of the same block under that key zero-padded to 16, 24 or 32 bytes.
#include <nettle/base16.h>
#include <nettle/twofish.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "pfa/crypt/twofish.h"

namespace {

bool all_hex(const std::string& text, size_t digits) {
  if (text.size() < digits) return false;
  for (size_t i = 0; i < digits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The digits decoded in pairs; an odd last digit is the high half of its byte.
std::vector<uint8_t> decode(std::string digits) {
  if (digits.size() % 2 != 0) digits += '0';
  std::vector<uint8_t> bytes(digits.size() / 2);
  base16_decode_ctx ctx;
  base16_decode_init(&ctx);
  size_t length = bytes.size();
  FUZZ_CHECK(base16_decode_update(&ctx, &length, bytes.data(), digits.size(), digits.data()) == 1);
  FUZZ_CHECK(base16_decode_final(&ctx) == 1);
  FUZZ_CHECK(length == bytes.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int bits = data[0] + 1;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string key_text = rest.substr(0, split);
  const std::string iv_text = split == std::string::npos ? std::string() : rest.substr(split + 1);

  twofish_key_instance key{};
  const size_t digits = static_cast<size_t>(bits + 3) / 4;
  const int made = twofish_make_key(&key, 0, bits, key_text.c_str());
  if (key_text.empty()) {
    FUZZ_CHECK(made == 1);
  } else if (!all_hex(key_text, digits)) {
    FUZZ_CHECK(made == TWOFISH_BAD_KEY_MAT);
  } else {
    FUZZ_CHECK(made == 1);
    FUZZ_CHECK(key_text.compare(0, digits, key.key_text) == 0);
    std::vector<uint8_t> key_bytes = decode(key_text.substr(0, digits));
    key_bytes.resize(key_bytes.size() <= 16 ? 16 : key_bytes.size() <= 24 ? 24 : 32, 0);
    twofish_ctx reference;
    nettle_twofish_set_key(&reference, key_bytes.size(), key_bytes.data());
    uint8_t block[16], ours[16], theirs[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(data[i % size] + i);
    twofish_cipher_instance cipher{};
    FUZZ_CHECK(twofish_cipher_init(&cipher, TWOFISH_MODE_ECB, nullptr) == 1);
    FUZZ_CHECK(twofish_encrypt_blocks(&cipher, &key, block, 128, ours) == 128);
    nettle_twofish_encrypt(&reference, 16, theirs, block);
    FUZZ_CHECK(std::memcmp(ours, theirs, 16) == 0);
  }

  twofish_cipher_instance cipher{};
  const int init = twofish_cipher_init(&cipher, TWOFISH_MODE_CBC, iv_text.c_str());
  if (!all_hex(iv_text, 32)) {
    FUZZ_CHECK(init == TWOFISH_BAD_IV_MAT);
  } else {
    FUZZ_CHECK(init == 1);
    const std::vector<uint8_t> iv = decode(iv_text.substr(0, 32));
    FUZZ_CHECK(std::memcmp(iv.data(), cipher.iv, 16) == 0);
  }
  return 0;
}
