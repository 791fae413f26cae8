// The cipher: the published known-answer vectors and chains, through the hexadecimal key and the
// byte key; nettle's Twofish as the reference for random keys of every length and random data
// in ECB and CBC; CFB-1 against its definition over ECB; the reference interface's answers.
#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pfa/crypt/twofish.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the Twofish cipher in pfa/crypt from several sides. Known-answer vectors and 49-step
// chains go through both key setups (hexadecimal text and raw bytes) and through nettle. Random
// keys of every length from 1 to 32 bytes, with random data, compare ECB and CBC against nettle.
// CFB-1 is compared with a bit-by-bit model built on nettle's block cipher. In each test a key
// instance is made first, then a cipher instance is set up, and only then are the blocks functions
// called; run checks that a blocks function reports the bit count it was given.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Two uppercase digits per byte, high nibble first (0xAB gives "AB"), so results compare directly
// with the uppercase expected texts.
std::string to_hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// nettle over the key zero-padded to 16, 24 or 32 bytes, as the cipher pads short keys.
struct NettleKey {
  // Public so the CBC test can hand nettle's own key schedule to nettle_cbc_encrypt.
  twofish_ctx ctx;
  explicit NettleKey(const Bytes& key) {
    Bytes padded = key;
    // Short keys get zeros to the next key size: 1 to 16 bytes give 16, 17 to 24 give 24 (a
    // 20-byte key gets 4 zero bytes), and longer ones give 32.
    padded.resize(key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32, 0);
    nettle_twofish_set_key(&ctx, padded.size(), padded.data());
  }
  Bytes encrypt(const Bytes& in) const {
    Bytes out(in.size());
    // Callers pass whole 16-byte blocks; the length in bytes is the whole input.
    nettle_twofish_encrypt(&ctx, in.size(), out.data(), in.data());
    return out;
  }
  Bytes decrypt(const Bytes& in) const {
    Bytes out(in.size());
    nettle_twofish_decrypt(&ctx, in.size(), out.data(), in.data());
    return out;
  }
};

// A negative `bits` means the whole input, in bits: 32 bytes give 256. EXPECT rather than ASSERT,
// so the output is still returned when the reported count is wrong. An empty input is run with 0
// bits, which ZeroBitsWorkOnNoBlock shows touches nothing.
Bytes run(int (*blocks)(twofish_cipher_instance*, twofish_key_instance*, const uint8_t*, int, uint8_t*),
          twofish_cipher_instance* cipher, twofish_key_instance* key, const Bytes& in, int bits = -1) {
  Bytes out(in.size());
  EXPECT_EQ(bits < 0 ? static_cast<int>(in.size() * 8) : bits,
            blocks(cipher, key, in.data(), bits < 0 ? static_cast<int>(in.size() * 8) : bits, out.data()));
  return out;
}

// ECB through the hexadecimal key text.
Bytes ecb_hex(const std::string& key_hex, int direction, const Bytes& in) {
  twofish_key_instance key{};
  twofish_cipher_instance cipher{};
  // Four bits per hex digit: 32 digits give a 128-bit key, 10 digits give 40 bits.
  EXPECT_EQ(1, twofish_make_key(&key, direction, static_cast<int>(key_hex.size() * 4), key_hex.c_str()));
  EXPECT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_ECB, nullptr));
  // Direction 0 enciphers; any other value deciphers, matching how make_key treats it.
  return run(direction == 0 ? twofish_encrypt_blocks : twofish_decrypt_blocks, &cipher, &key, in);
}

// ECB through the key bytes.
Bytes ecb_bytes(const Bytes& key_bytes, int direction, const Bytes& in) {
  twofish_key_instance key{};
  twofish_cipher_instance cipher{};
  EXPECT_EQ(1, twofish_make_key_from_bytes(&key, direction, key_bytes.data(), static_cast<int>(key_bytes.size())));
  EXPECT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_ECB, nullptr));
  return run(direction == 0 ? twofish_encrypt_blocks : twofish_decrypt_blocks, &cipher, &key, in);
}

// One known answer through both key paths and nettle, both ways.
void expect_known_answer(const std::string& key_hex, const std::string& plain_hex, const std::string& cipher_hex) {
  const Bytes key = from_hex(key_hex), plain = from_hex(plain_hex), expected = from_hex(cipher_hex);
  EXPECT_EQ(cipher_hex, to_hex(ecb_hex(key_hex, 0, plain))) << key_hex;
  EXPECT_EQ(cipher_hex, to_hex(ecb_bytes(key, 0, plain))) << key_hex;
  // nettle is checked only for enciphering; deciphering goes through both of the cipher's key
  // paths on the next lines.
  EXPECT_EQ(cipher_hex, to_hex(NettleKey(key).encrypt(plain))) << "nettle " << key_hex;
  EXPECT_EQ(plain_hex, to_hex(ecb_hex(key_hex, 1, expected))) << key_hex;
  EXPECT_EQ(plain_hex, to_hex(ecb_bytes(key, 1, expected))) << key_hex;
}

TEST(Twofish, PublishedKnownAnswers) {
  // 32 zero digits: the 16-byte zero plain block used for every case.
  const std::string zero(32, '0');
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  // The keys are 16, 24 and 32 bytes long, one case for each key size.
  for (const auto& c : cases) expect_known_answer(c.key, zero, c.cipher);
}

// The published chains: from a zero key and a zero block, each step enciphers the last cipher
// text under a key made of the step's plain text followed by the front of the previous key.
TEST(Twofish, PublishedChainsOf49Steps) {
  const struct {
    int key_bytes;
    const char* first_three[3];
    const char* last;
  } chains[] = {
      {16,
       {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419", "019F9809DE1711858FAAC3A3BA20FBC3"},
       "5D9D4EEFFA9151575524F115815A12E0"},
      {24,
       {"EFA71F788965BD4453F860178FC19101", "88B2B2706B105E36B446BB6D731A1E88", "39DA69D6BA4997D585B6DC073CA341B2"},
       "E75449212BEEF9F4A390BD860A640941"},
      {32,
       {"57FF739D4DC92C1BD7FC01700CC8216F", "D43BB7556EA32E46F2A282B7D45B4E0D", "90AFE91BB288544F2C32DC239B2635E6"},
       "37FE26FF1CF66175F5DDF4C33B97A205"},
  };
  for (const auto& chain : chains) {
    // Each chain starts from a zero key of its own size and a zero block.
    Bytes key(chain.key_bytes, 0), plain(16, 0);
    std::string cipher_hex;
    for (int step = 1; step <= 49; ++step) {
      // nettle computes the step, and expect_known_answer then requires the cipher's hex and byte
      // key paths to give the same result both ways, so every step also tests pfa's code.
      const Bytes cipher = NettleKey(key).encrypt(plain);
      cipher_hex = to_hex(cipher);
      expect_known_answer(to_hex(key), to_hex(plain), cipher_hex);
      if (step <= 3) {
        EXPECT_EQ(chain.first_three[step - 1], cipher_hex) << chain.key_bytes << " step " << step;
      }
      Bytes next_key = plain;
      // The new key keeps its length: the 16 plain bytes plus the key without its last 16 bytes. A
      // 24-byte key becomes 16 + 8 bytes; a 16-byte key becomes just the plain text.
      next_key.insert(next_key.end(), key.begin(), key.end() - 16);
      key = next_key;
      // The cipher text becomes the next step's plain text.
      plain = cipher;
    }
    // After the loop, cipher_hex holds the 49th step's output.
    EXPECT_EQ(chain.last, cipher_hex) << chain.key_bytes;
  }
}

// Lowercase hex, so that make_key is also shown to accept lowercase key text.
std::string hex_lower(const Bytes& b) {
  std::string s = to_hex(b);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Twofish, MatchesNettleForEveryKeyLengthInEcbAndCbc) {
  std::mt19937 rng(26);
  auto random_bytes = [&rng](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  for (int length = 1; length <= 32; ++length) {
    for (int round = 0; round < 3; ++round) {
      const Bytes key = random_bytes(length);
      // One to eight whole blocks of data.
      const Bytes data = random_bytes(16 * (1 + rng() % 8));
      const NettleKey reference(key);

      const Bytes expected = reference.encrypt(data);
      EXPECT_EQ(to_hex(expected), to_hex(ecb_bytes(key, 0, data))) << "length " << length;
      EXPECT_EQ(to_hex(data), to_hex(ecb_bytes(key, 1, expected))) << "length " << length;
      // The key's hex text gives 8 bits per byte: a 5-byte key is 40 bits, which the cipher pads
      // like NettleKey.
      EXPECT_EQ(to_hex(expected), to_hex(ecb_hex(hex_lower(key), 0, data))) << "length " << length;

      const Bytes iv = random_bytes(16);
      Bytes expected_cbc(data.size()), nettle_iv = iv;
      // nettle leaves the last cipher block in nettle_iv, and that is compared with the cipher
      // instance's vector below.
      nettle_cbc_encrypt(&reference.ctx, reinterpret_cast<nettle_cipher_func*>(nettle_twofish_encrypt), 16,
                         nettle_iv.data(), data.size(), expected_cbc.data(), data.data());
      twofish_key_instance k{};
      twofish_cipher_instance c{};
      ASSERT_EQ(1, twofish_make_key_from_bytes(&k, 0, key.data(), length));
      // The vector is given as hex text.
      ASSERT_EQ(1, twofish_cipher_init(&c, TWOFISH_MODE_CBC, to_hex(iv).c_str()));
      // In two calls: the vector carries on in the cipher instance.
      const size_t half = data.size() / 32 * 16;
      Bytes got = run(twofish_encrypt_blocks, &c, &k, Bytes(data.begin(), data.begin() + half));
      const Bytes rest = run(twofish_encrypt_blocks, &c, &k, Bytes(data.begin() + half, data.end()));
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_EQ(to_hex(expected_cbc), to_hex(got)) << "length " << length;
      // The instance's vector after both calls must be the last cipher block, as nettle's is.
      EXPECT_EQ(to_hex(nettle_iv), to_hex(Bytes(c.iv, c.iv + 16)));

      // Deciphering in place with the same key instance, which changes direction on the way.
      ASSERT_EQ(1, twofish_cipher_init(&c, TWOFISH_MODE_CBC, to_hex(iv).c_str()));
      Bytes buffer = expected_cbc;
      EXPECT_EQ(static_cast<int>(buffer.size() * 8),
                twofish_decrypt_blocks(&c, &k, buffer.data(), static_cast<int>(buffer.size() * 8), buffer.data()));
      EXPECT_EQ(to_hex(data), to_hex(buffer)) << "length " << length;
    }
  }
}

TEST(Twofish, ShortKeysArePaddedToOneHundredAndTwentyEightBitsWithSixteenRounds) {
  // Every length below 128 bits is raised to 128 bits and keeps 16 rounds.
  for (int bits : {8, 40, 64, 72, 120}) {
    twofish_key_instance key{};
    ASSERT_EQ(1, twofish_make_key(&key, 0, bits, "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(128, key.key_bits) << bits;
    EXPECT_EQ(16, key.rounds) << bits;
  }
  const struct {
    int bits, padded;
  } lengths[] = {{128, 128}, {136, 192}, {192, 192}, {200, 256}, {256, 256}};
  for (const auto& l : lengths) {
    twofish_key_instance key{};
    // With no key text, only the lengths are set up: 136 bits round up to 192, and 200 bits round
    // up to 256.
    ASSERT_EQ(1, twofish_make_key(&key, 0, l.bits, nullptr));
    EXPECT_EQ(l.padded, key.key_bits);
    EXPECT_EQ(16, key.rounds);
  }
  // A 64-bit key text gives the same cipher as its zero-padded 128-bit form.
  const Bytes block = from_hex("00112233445566778899AABBCCDDEEFF");
  // 16 hex digits are a 64-bit key text; it must equal the same digits followed by 16 zeros.
  EXPECT_EQ(to_hex(ecb_hex("0123456789ABCDEF0000000000000000", 0, block)), to_hex(ecb_hex("0123456789ABCDEF", 0, block)));
}

TEST(Twofish, ZeroBitsWorkOnNoBlock) {
  twofish_key_instance key{};
  twofish_cipher_instance cipher{};
  ASSERT_EQ(1, twofish_make_key(&key, 0, 128, std::string(32, '0').c_str()));
  for (int mode : {TWOFISH_MODE_ECB, TWOFISH_MODE_CBC, TWOFISH_MODE_CFB1}) {
    ASSERT_EQ(1, twofish_cipher_init(&cipher, mode, nullptr));
    // out is filled with 0xAA so that any byte written by a zero-bit call would show.
    uint8_t in[16] = {1, 2, 3}, out[16];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(0, twofish_encrypt_blocks(&cipher, &key, in, 0, out));
    EXPECT_EQ(0, twofish_decrypt_blocks(&cipher, &key, in, 0, out));
    for (uint8_t b : out) EXPECT_EQ(0xAA, b) << mode;
  }
  // Other lengths round up to whole blocks.
  ASSERT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_ECB, nullptr));
  uint8_t in[32] = {}, out[32] = {};
  std::memset(out + 16, 0x55, 16);
  // One bit still enciphers one whole 128-bit block, yet the return is the 1 bit asked for. The
  // zero key and zero block give the first known answer, and the second block keeps its 0x55
  // bytes.
  EXPECT_EQ(1, twofish_encrypt_blocks(&cipher, &key, in, 1, out));
  EXPECT_EQ("9F589F5CF6122C32B6BFEC2F2AE8C35A", to_hex(Bytes(out, out + 16)));
  EXPECT_EQ(0x55, out[16]);
}

TEST(Twofish, AnyNonZeroDirectionDeciphers) {
  const std::string key_hex = "0123456789ABCDEFFEDCBA9876543210";
  const Bytes plain = from_hex("00112233445566778899AABBCCDDEEFF");
  const Bytes sealed = ecb_hex(key_hex, 0, plain);
  // Negative values and values past one byte also decipher.
  for (int direction : {1, 2, 7, -1, 255, 256}) {
    EXPECT_EQ(to_hex(plain), to_hex(ecb_hex(key_hex, direction, sealed))) << direction;
    EXPECT_EQ(to_hex(plain), to_hex(ecb_bytes(from_hex(key_hex), direction, sealed))) << direction;
    twofish_key_instance key{};
    ASSERT_EQ(1, twofish_make_key(&key, direction, 128, key_hex.c_str()));
    // Whatever non-zero value is given, the key stores the decipher direction constant.
    EXPECT_EQ(TWOFISH_DIR_DECRYPT, key.direction) << direction;
  }
}

// CFB-1 by its definition: for every bit the vector is enciphered (here by nettle), its top bit
// is added to the data bit, and the vector moves left by one bit taking in the cipher bit.
Bytes cfb1_by_definition(const NettleKey& key, Bytes iv, const Bytes& data, int bits, bool decipher) {
  Bytes out = data;
  for (int n = 0; n < bits; ++n) {
    const Bytes x = key.encrypt(iv);
    // Bits go from the most significant bit of each byte down: n = 9 is byte 1, mask 0x40.
    const int mask = 0x80 >> (n & 7);
    const int in_bit = (data[n / 8] & mask) ? 1 : 0;
    const int out_bit = in_bit ^ (x[0] >> 7);
    // out starts as a copy of data, so bits after `bits` in the last byte keep their data values.
    out[n / 8] = static_cast<uint8_t>((out[n / 8] & ~mask) | (out_bit ? mask : 0));
    // The feedback is always the cipher-text bit: the output when enciphering, the input when
    // deciphering.
    const int carry = decipher ? in_bit : out_bit;
    // The 16-byte vector moves left by one bit across byte boundaries, and the carry bit enters at
    // the bottom.
    for (int i = 0; i < 15; ++i) iv[i] = static_cast<uint8_t>((iv[i] << 1) | (iv[i + 1] >> 7));
    iv[15] = static_cast<uint8_t>((iv[15] << 1) | carry);
  }
  return out;
}

TEST(Twofish, Cfb1FollowsItsDefinitionAndRoundTrips) {
  const Bytes key_bytes = from_hex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
  const std::string iv_hex = "000102030405060708090A0B0C0D0E0F";
  const Bytes data = from_hex("6BC1BEE22E409F96E93D7E117393172AAE2D");
  // 139 bits are 17 bytes and 3 bits of the 18-byte data; the low 5 bits of byte 17 must not
  // change.
  const int bits = 139;  // not a whole number of bytes: the rest of the last byte stays
  const Bytes expected = cfb1_by_definition(NettleKey(key_bytes), from_hex(iv_hex), data, bits, false);

  twofish_key_instance key{};
  twofish_cipher_instance cipher{};
  ASSERT_EQ(1, twofish_make_key_from_bytes(&key, 0, key_bytes.data(), 32));
  ASSERT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_CFB1, iv_hex.c_str()));
  // sealed starts as the data, so the bits beyond 139 are compared with the data's own bits.
  Bytes sealed = data;
  EXPECT_EQ(bits, twofish_encrypt_blocks(&cipher, &key, data.data(), bits, sealed.data()));
  EXPECT_EQ(to_hex(expected), to_hex(sealed));
  EXPECT_EQ(TWOFISH_MODE_CFB1, cipher.mode);

  // Back with a deciphering key, in place.
  twofish_key_instance back{};
  ASSERT_EQ(1, twofish_make_key_from_bytes(&back, 1, key_bytes.data(), 32));
  ASSERT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_CFB1, iv_hex.c_str()));
  EXPECT_EQ(bits, twofish_decrypt_blocks(&cipher, &back, sealed.data(), bits, sealed.data()));
  EXPECT_EQ(to_hex(data), to_hex(sealed));
  // The model's deciphering also has to restore the data, which checks the model itself.
  EXPECT_EQ(to_hex(cfb1_by_definition(NettleKey(key_bytes), from_hex(iv_hex), expected, bits, true)), to_hex(data));
}

TEST(Twofish, ReferenceInterfaceAnswers) {
  twofish_key_instance key{};
  twofish_cipher_instance cipher{};
  // Key texts: not hexadecimal, too short, lengths out of range; no text sets up only.
  EXPECT_EQ(TWOFISH_BAD_KEY_MAT, twofish_make_key(&key, 0, 128, "0123456789ABCDEFFEDCBA987654321G"));
  // Four digits are too few for 128 bits.
  EXPECT_EQ(TWOFISH_BAD_KEY_MAT, twofish_make_key(&key, 0, 128, "0123"));
  // 0 and, on the next line, 264 bits are out of range even with no key text.
  EXPECT_EQ(TWOFISH_BAD_KEY_MAT, twofish_make_key(&key, 0, 0, nullptr));
  EXPECT_EQ(TWOFISH_BAD_KEY_MAT, twofish_make_key(&key, 0, 264, nullptr));
  EXPECT_EQ(TWOFISH_BAD_KEY_INSTANCE, twofish_make_key(nullptr, 0, 128, nullptr));
  key.key_words[0] = 0x1234;
  // An empty text for 192 bits succeeds and clears the key words; 0x1234 was set first to show the
  // clearing.
  EXPECT_EQ(1, twofish_make_key(&key, 1, 192, ""));
  EXPECT_EQ(0u, key.key_words[0]);
  EXPECT_EQ(192, key.key_bits);
  EXPECT_EQ(1, twofish_make_key(&key, 0, 128, "00112233445566778899aabbccddeeff"));
  EXPECT_STREQ("00112233445566778899aabbccddeeff", key.key_text);
  // Key words are read with the low byte first: the text bytes 00 11 22 33 give 0x33221100.
  EXPECT_EQ(0x33221100u, key.key_words[0]);

  uint32_t words[4];
  char copy[40];
  // For 64 bits exactly 16 digits are read; the "XX" after them is ignored. 0 means success, and
  // the digits read are copied as text.
  EXPECT_EQ(0, twofish_parse_hex_key(64, "0123456789abcdefXX", words, copy));
  EXPECT_EQ(0x67452301u, words[0]);
  EXPECT_EQ(0xEFCDAB89u, words[1]);
  EXPECT_STREQ("0123456789abcdef", copy);
  // A space among the 16 digits is rejected.
  EXPECT_EQ(TWOFISH_BAD_KEY_MAT, twofish_parse_hex_key(64, "01234567 9abcdef", words, nullptr));

  // Vectors: read for CBC and CFB-1 only.
  EXPECT_EQ(TWOFISH_BAD_IV_MAT, twofish_cipher_init(&cipher, TWOFISH_MODE_CBC, "not a vector"));
  // ECB ignores the vector text, even an invalid one.
  EXPECT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_ECB, "not a vector"));
  EXPECT_EQ(TWOFISH_BAD_CIPHER_MODE, twofish_cipher_init(&cipher, 4, nullptr));
  EXPECT_EQ(1, twofish_cipher_init(&cipher, TWOFISH_MODE_CBC, "000102030405060708090A0B0C0D0E0F"));
  // The vector is kept both as low-byte-first words and as bytes in order.
  EXPECT_EQ(0x03020100u, cipher.iv_words[0]);
  EXPECT_EQ(0x0F, cipher.iv[15]);
  uint8_t block[16] = {};
  // A negative length is refused before any work is done.
  EXPECT_EQ(TWOFISH_BAD_INPUT_LEN, twofish_encrypt_blocks(&cipher, &key, block, -8, block));
  cipher.mode = 9;
  // A mode spoiled after cipher_init is caught by the blocks function itself.
  EXPECT_EQ(TWOFISH_BAD_CIPHER_MODE, twofish_encrypt_blocks(&cipher, &key, block, 128, block));
}

TEST(Twofish, ReedSolomonOfTheZeroKeyAndOfOneByte) {
  // The two arguments are the key words of an 8-byte piece, low byte first, so bit 0 of the first
  // word is byte 0 and 0x01000000 in the second word is byte 7.
  EXPECT_EQ(0u, twofish_rs_mds_encode(0, 0));
  // The first column of the code matrix: the key's first byte set to 1.
  EXPECT_EQ(0xA402A401u, twofish_rs_mds_encode(1, 0));
  // The last column: the eighth byte set to 1.
  EXPECT_EQ(0x0319E59Eu, twofish_rs_mds_encode(0, 0x01000000));
}

}  // namespace
