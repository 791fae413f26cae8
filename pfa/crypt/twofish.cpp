// Twofish: the fixed tables built at compile time from the cipher's definition, the key
// schedule with full keying (four 256-word S-boxes per key), and the block modes.
//
// Words are little-endian throughout, as the cipher defines them: the first byte of a block or
// of a key is the lowest byte of the first word.
#include "pfa/crypt/twofish.h"

#include <array>
#include <cstring>

namespace {

using Table = std::array<uint8_t, 256>;

// The two fixed permutations, each built from four 4-bit permutations.
constexpr uint8_t Q_NIBBLES[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Builds one 8-bit permutation from the four nibble tables of `which`. The byte is split into a
// high nibble a and a low nibble b, mixed, looked up in tables 0 and 1, mixed again, and looked up
// in tables 2 and 3. The two results are joined with the table-3 nibble on top. ror4 rotates a
// nibble right by one, so ror4(1) is 8. (8 * a) & 15 keeps only a's lowest bit, moved to the top.
constexpr Table make_q(int which) {
  const auto& t = Q_NIBBLES[which];
  auto ror4 = [](int v) { return ((v >> 1) | (v << 3)) & 15; };
  Table q{};
  for (int x = 0; x < 256; ++x) {
    int a = x >> 4, b = x & 15;
    int a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
    int a2 = t[0][a1], b2 = t[1][b1];
    int a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
    q[x] = static_cast<uint8_t>((t[3][b3] << 4) | t[2][a3]);
  }
  return q;
}

// Both permutations are constant expressions, so the tables cost nothing at start-up and every h,
// key schedule and S-box build reads them directly.
constexpr Table Q[2] = {make_q(0), make_q(1)};

// Multiplication in GF(2^8) modulo `poly`.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b, unsigned poly) {
  // Shift-and-add multiplication: each set bit of b adds the current x, and x is doubled and
  // reduced whenever it reaches bit 8. Example: gf_mul(0x80, 2, 0x169) first doubles 0x80 to
  // 0x100, which reduces to 0x069, and then adds it, answering 0x69.
  unsigned r = 0, x = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
  }
  return static_cast<uint8_t>(r);
}

constexpr unsigned MDS_POLY = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned RS_POLY = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr uint8_t MDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr uint8_t RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                              {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                              {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                              {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Which permutation each byte position passes through at each stage of h, the stage that
// uses the last key word first and the one after the last key word at the end.
constexpr int Q_STAGE4[4] = {1, 0, 0, 1};
constexpr int Q_STAGE3[4] = {1, 1, 0, 0};
constexpr int Q_STAGE2[4] = {0, 1, 0, 1};
constexpr int Q_STAGE1[4] = {0, 0, 1, 1};
constexpr int Q_FINAL[4] = {1, 0, 1, 0};

// MDS column j applied to the final permutation of byte position j.
using MdsTables = std::array<std::array<uint32_t, 256>, 4>;
// Byte i of t[j][x] is MDS[i][j] times the final permutation of x. XOR-ing one word per byte
// position therefore gives the whole matrix product, and h_chain can stop before the final
// permutation.
constexpr MdsTables make_mds() {
  MdsTables t{};
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) {
      const uint8_t y = Q[Q_FINAL[j]][x];
      uint32_t word = 0;
      for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(gf_mul(MDS[i][j], y, MDS_POLY)) << (8 * i);
      t[j][x] = word;
    }
  return t;
}

constexpr MdsTables MDS_COLUMNS = make_mds();

// n must lie in 1..31, because a shift by 32 is undefined. The callers only use 1, 8 and 9.
constexpr uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint8_t byte_of(uint32_t x, int i) { return static_cast<uint8_t>(x >> (8 * i)); }

// The permutation chain of h for byte position j up to the MDS column, with the key words
// `l` (k of them, l[0] applied last).
uint8_t h_chain(uint8_t y, int j, const uint32_t* l, int k) {
  // k is key_bits / 64, so it is 2, 3 or 4. Shorter keys skip the leading stages, and every key
  // ends with the stages that use l[1] and then l[0].
  if (k == 4) y = Q[Q_STAGE4[j]][y] ^ byte_of(l[3], j);
  if (k >= 3) y = Q[Q_STAGE3[j]][y] ^ byte_of(l[2], j);
  y = Q[Q_STAGE2[j]][y] ^ byte_of(l[1], j);
  return Q[Q_STAGE1[j]][y] ^ byte_of(l[0], j);
}

uint32_t h(uint32_t x, const uint32_t* l, int k) {
  uint32_t z = 0;
  // The MDS product is linear, so h is the XOR of the four column words, one per byte position of
  // x.
  for (int j = 0; j < 4; ++j) z ^= MDS_COLUMNS[j][h_chain(byte_of(x, j), j, l, k)];
  return z;
}

// Little-endian: the bytes 01 02 03 04 load as 0x04030201. store32 is its exact inverse.
inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t g0(const twofish_key_instance& k, uint32_t x) {
  return k.sbox[0][byte_of(x, 0)] ^ k.sbox[1][byte_of(x, 1)] ^ k.sbox[2][byte_of(x, 2)] ^ k.sbox[3][byte_of(x, 3)];
}
// g of the word rotated left by 8, without the rotation.
inline uint32_t g1(const twofish_key_instance& k, uint32_t x) {
  // Byte 3 goes to S-box 0 and byte 0 to S-box 1. This is the same look-up as g0 applied to rol(x,
  // 8), with the rotation saved.
  return k.sbox[0][byte_of(x, 3)] ^ k.sbox[1][byte_of(x, 0)] ^ k.sbox[2][byte_of(x, 1)] ^ k.sbox[3][byte_of(x, 2)];
}

// One block with the round subkeys in enciphering order.
inline void encrypt_block(const twofish_key_instance& k, const uint8_t* in, uint8_t* out) {
  const uint32_t* sk = k.subkeys;
  uint32_t x0 = load32(in) ^ sk[0], x1 = load32(in + 4) ^ sk[1];
  uint32_t x2 = load32(in + 8) ^ sk[2], x3 = load32(in + 12) ^ sk[3];
  // Two rounds run per pass, with the halves swapping roles in between, so no words are exchanged.
  // t0 + t1 and t0 + 2 * t1 are the pseudo-Hadamard mix of the two g outputs. The count is the
  // fixed TWOFISH_ROUNDS rather than key.rounds, which set_up_key also leaves at 16.
  for (int r = 0; r < TWOFISH_ROUNDS; r += 2) {
    const uint32_t* rk = sk + 8 + 2 * r;
    uint32_t t0 = g0(k, x0), t1 = g1(k, x1);
    x2 = ror(x2 ^ (t0 + t1 + rk[0]), 1);
    x3 = rol(x3, 1) ^ (t0 + 2 * t1 + rk[1]);
    t0 = g0(k, x2);
    t1 = g1(k, x3);
    x0 = ror(x0 ^ (t0 + t1 + rk[2]), 1);
    x1 = rol(x1, 1) ^ (t0 + 2 * t1 + rk[3]);
  }
  // x2 and x3 are written first. This undoes the swap that follows the last round, and the output
  // whitening words sk[4..7] are used here.
  store32(out, x2 ^ sk[4]);
  store32(out + 4, x3 ^ sk[5]);
  store32(out + 8, x0 ^ sk[6]);
  store32(out + 12, x1 ^ sk[7]);
}

// One block with the round subkeys in deciphering order (the last round's pair first).
inline void decrypt_block(const twofish_key_instance& k, const uint8_t* in, uint8_t* out) {
  const uint32_t* sk = k.subkeys;
  // Deciphering starts with the output whitening and ends with the input whitening, which is the
  // reverse of encrypt_block. The swapped load order matches the store order of encrypt_block.
  uint32_t x2 = load32(in) ^ sk[4], x3 = load32(in + 4) ^ sk[5];
  uint32_t x0 = load32(in + 8) ^ sk[6], x1 = load32(in + 12) ^ sk[7];
  for (int r = 0; r < TWOFISH_ROUNDS; r += 2) {
    const uint32_t* rk = sk + 8 + 2 * r;
    uint32_t t0 = g0(k, x2), t1 = g1(k, x3);
    // With the subkeys reversed, rk[0] and rk[1] of the first pass are the last enciphering
    // round's pair, which updated x0 and x1. The rol/ror pair here undoes that round's ror/rol.
    x0 = rol(x0, 1) ^ (t0 + t1 + rk[0]);
    x1 = ror(x1 ^ (t0 + 2 * t1 + rk[1]), 1);
    t0 = g0(k, x0);
    t1 = g1(k, x1);
    x2 = rol(x2, 1) ^ (t0 + t1 + rk[2]);
    x3 = ror(x3 ^ (t0 + 2 * t1 + rk[3]), 1);
  }
  store32(out, x0 ^ sk[0]);
  store32(out + 4, x1 ^ sk[1]);
  store32(out + 8, x2 ^ sk[2]);
  store32(out + 12, x3 ^ sk[3]);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The padded key length for a key of `bits`: 128, 192 or 256.
int padded_key_bits(int bits) { return bits <= 128 ? 128 : (bits + 63) / 64 * 64; }

// The round count by padded length, as the reference keeps it.
constexpr int ROUNDS_BY_LENGTH[4] = {0, TWOFISH_ROUNDS, TWOFISH_ROUNDS, TWOFISH_ROUNDS};

int set_up_key(twofish_key_instance* key, int direction, int key_bits) {
  if (key == nullptr) return TWOFISH_BAD_KEY_INSTANCE;
  if (key_bits <= 0 || key_bits > TWOFISH_MAX_KEY_BITS) return TWOFISH_BAD_KEY_MAT;
  key->direction = static_cast<uint8_t>(direction != 0 ? TWOFISH_DIR_DECRYPT : TWOFISH_DIR_ENCRYPT);
  key->key_bits = padded_key_bits(key_bits);
  // The padded lengths 128, 192 and 256 map to indices 1, 2 and 3, so slot 0 is never read.
  key->rounds = ROUNDS_BY_LENGTH[(key->key_bits - 1) / 64];
  // The key words are cleared here because twofish_make_key_from_bytes ORs bytes into them and the
  // hex parser fills only (bits + 31) / 32 words. A short key is therefore zero-padded.
  std::memset(key->key_words, 0, sizeof key->key_words);
  return 1;
}

enum class Way { Encrypt, Decrypt };

int run_blocks(Way way, twofish_cipher_instance* cipher, twofish_key_instance* key, const uint8_t* input, int bits,
               uint8_t* output) {
  if (cipher == nullptr || key == nullptr) return TWOFISH_BAD_KEY_INSTANCE;
  if (bits < 0) return TWOFISH_BAD_INPUT_LEN;
  const int mode = cipher->mode;
  if (mode != TWOFISH_MODE_ECB && mode != TWOFISH_MODE_CBC && mode != TWOFISH_MODE_CFB1) return TWOFISH_BAD_CIPHER_MODE;
  // CFB-1 enciphers the 16-byte vector once per bit, so n bits cost n block calls. Only bit n of
  // the output changes, and the other bits of that byte are kept.
  if (mode == TWOFISH_MODE_CFB1) {
    // The vector is enciphered for every bit, whichever the direction.
    twofish_reverse_round_subkeys(key, TWOFISH_DIR_ENCRYPT);
    for (int n = 0; n < bits; ++n) {
      uint8_t x[TWOFISH_BLOCK_BYTES];
      encrypt_block(*key, cipher->iv, x);
      const int shift = n & 7;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> shift);
      const uint8_t in_bit = input[n / 8] & mask;
      const uint8_t out_bit = in_bit ^ static_cast<uint8_t>((x[0] & 0x80) >> shift);
      output[n / 8] = static_cast<uint8_t>((output[n / 8] & ~mask) | out_bit);
      // The bit shifted into the vector is always the ciphertext bit: out_bit when enciphering and
      // in_bit when deciphering. Since both still sit at position `shift`, the test turns them
      // into 0 or 1.
      const int carry = ((way == Way::Encrypt ? out_bit : in_bit) != 0) ? 1 : 0;
      for (int i = 0; i < TWOFISH_BLOCK_BYTES - 1; ++i)
        cipher->iv[i] = static_cast<uint8_t>((cipher->iv[i] << 1) | (cipher->iv[i + 1] >> 7));
      cipher->iv[TWOFISH_BLOCK_BYTES - 1] = static_cast<uint8_t>((cipher->iv[TWOFISH_BLOCK_BYTES - 1] << 1) | carry);
    }
    // The words are refreshed from the shifted bytes so that a later CBC call on this instance
    // chains from the same vector.
    for (int i = 0; i < 4; ++i) cipher->iv_words[i] = load32(cipher->iv + 4 * i);
    return bits;
  }
  twofish_reverse_round_subkeys(key, way == Way::Encrypt ? TWOFISH_DIR_ENCRYPT : TWOFISH_DIR_DECRYPT);
  // A partial block rounds up, so bits = 1 covers one block and 129 covers two. Input and output
  // must each hold blocks × 16 bytes. pfa_copy_run passes whole × 8, which is always a multiple of
  // 128.
  const int blocks = bits == 0 ? 0 : (bits - 1) / 128 + 1;
  for (int b = 0; b < blocks; ++b, input += TWOFISH_BLOCK_BYTES, output += TWOFISH_BLOCK_BYTES) {
    if (mode == TWOFISH_MODE_ECB) {
      if (way == Way::Encrypt)
        encrypt_block(*key, input, output);
      else
        decrypt_block(*key, input, output);
      continue;
    }
    uint8_t block[TWOFISH_BLOCK_BYTES];
    if (way == Way::Encrypt) {
      for (int i = 0; i < 4; ++i) store32(block + 4 * i, load32(input + 4 * i) ^ cipher->iv_words[i]);
      encrypt_block(*key, block, output);
      for (int i = 0; i < 4; ++i) cipher->iv_words[i] = load32(output + 4 * i);
    } else {
      std::memcpy(block, input, sizeof block);  // the next vector; output may be input
      decrypt_block(*key, input, output);
      for (int i = 0; i < 4; ++i) {
        store32(output + 4 * i, load32(output + 4 * i) ^ cipher->iv_words[i]);
        cipher->iv_words[i] = load32(block + 4 * i);
      }
    }
  }
  // Only CBC changed the chaining words. ECB leaves the vector alone.
  if (mode == TWOFISH_MODE_CBC)
    for (int i = 0; i < 4; ++i) store32(cipher->iv + 4 * i, cipher->iv_words[i]);
  return bits;
}

}  // namespace

int twofish_parse_hex_key(int bits, const char* text, uint32_t* words, char* copy) {
  // A 256-bit key takes 64 digits, and its copy takes 65 bytes with the terminator, which is
  // exactly key_text. An IV of 128 bits takes 32 digits in 4 words.
  const int digits = (bits + 3) / 4;
  for (int i = 0; i < (bits + 31) / 32; ++i) words[i] = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = text[i];
    if (copy != nullptr) copy[i] = c;
    const int v = hex_digit(c);
    if (v < 0) return TWOFISH_BAD_KEY_MAT;
    // (i ^ 1) & 7 puts the first digit of each pair in the high nibble. The text "A1" therefore
    // makes the low byte of words[0] 0xA1.
    words[i / 8] |= static_cast<uint32_t>(v) << (4 * ((i ^ 1) & 7));
  }
  // The terminator is written only after all digits parsed. A bad character returns before this
  // point, with the words partly filled.
  if (copy != nullptr) copy[digits] = '\0';
  return 0;
}

// Byte i of the result is the GF(2^8) dot product of row i of RS with the eight key bytes, taken
// k0's lowest byte first.
uint32_t twofish_rs_mds_encode(uint32_t k0, uint32_t k1) {
  uint8_t m[8];
  for (int i = 0; i < 4; ++i) {
    m[i] = byte_of(k0, i);
    m[4 + i] = byte_of(k1, i);
  }
  uint32_t s = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t v = 0;
    for (int j = 0; j < 8; ++j) v ^= gf_mul(RS[i][j], m[j], RS_POLY);
    s |= static_cast<uint32_t>(v) << (8 * i);
  }
  return s;
}

void twofish_rekey(twofish_key_instance* key) {
  const int k = key->key_bits / 64;
  uint32_t even[4] = {}, odd[4] = {};
  for (int i = 0; i < k; ++i) {
    even[i] = key->key_words[2 * i];
    odd[i] = key->key_words[2 * i + 1];
    // The S-box keys are stored last first, so h_chain applies the word from the first 64-bit half
    // of the key at its last stage.
    key->sbox_keys[k - 1 - i] = twofish_rs_mds_encode(even[i], odd[i]);
  }
  constexpr uint32_t STEP = 0x02020202, BUMP = 0x01010101;
  // 4 + rounds pairs fill all 8 + 2 × rounds subkey words: first the input and output whitening,
  // then one pair per round. Pair i hashes the bytes 2i (even key words) and 2i + 1 (odd key
  // words).
  for (int i = 0; i < 4 + key->rounds; ++i) {
    const uint32_t a = h(i * STEP, even, k);
    const uint32_t b = rol(h(i * STEP + BUMP, odd, k), 8);
    key->subkeys[2 * i] = a + b;
    key->subkeys[2 * i + 1] = rol(a + 2 * b, 9);
  }
  // Full keying: every key-dependent S-box is evaluated for all 256 inputs and folded with its MDS
  // column. This is why g0 and g1 need only four look-ups.
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x)
      key->sbox[j][x] = MDS_COLUMNS[j][h_chain(static_cast<uint8_t>(x), j, key->sbox_keys, k)];
  // The schedule is in enciphering order; a deciphering key keeps it reversed.
  const uint8_t direction = key->direction;
  // The schedule was just built in enciphering order, so the direction is recorded as that order
  // first. The reversal below then produces the order the key was made for.
  key->direction = TWOFISH_DIR_ENCRYPT;
  twofish_reverse_round_subkeys(key, direction);
}

void twofish_reverse_round_subkeys(twofish_key_instance* key, int direction) {
  const uint8_t wanted = static_cast<uint8_t>(direction != 0 ? TWOFISH_DIR_DECRYPT : TWOFISH_DIR_ENCRYPT);
  if (key->direction == wanted) return;
  uint32_t* rounds = key->subkeys + 8;
  // Only the 16 round pairs are exchanged, pair 0 with pair 15 down to pair 7 with pair 8. The
  // eight whitening words stay where they are, because each block function picks them by position.
  for (int r = 0; r < key->rounds / 2; ++r) {
    const int other = key->rounds - 1 - r;
    for (int i = 0; i < 2; ++i) {
      const uint32_t t = rounds[2 * r + i];
      rounds[2 * r + i] = rounds[2 * other + i];
      rounds[2 * other + i] = t;
    }
  }
  key->direction = wanted;
}

int twofish_make_key(twofish_key_instance* key, int direction, int key_bits, const char* key_text) {
  const int status = set_up_key(key, direction, key_bits);
  if (status != 1) return status;
  key->key_text[0] = '\0';
  // With a null or empty text the key words stay cleared and the schedule is not run.
  if (key_text == nullptr || key_text[0] == '\0') return 1;
  if (twofish_parse_hex_key(key_bits, key_text, key->key_words, key->key_text) != 0) return TWOFISH_BAD_KEY_MAT;
  twofish_rekey(key);
  return 1;
}

int twofish_make_key_from_bytes(twofish_key_instance* key, int direction, const void* bytes, int length) {
  // Bytes past 32 are ignored. A length of 0 or less gives 0 bits, which set_up_key refuses.
  if (length > TWOFISH_MAX_KEY_BITS / 8) length = TWOFISH_MAX_KEY_BITS / 8;
  const int status = set_up_key(key, direction, length * 8);
  if (status != 1) return status;
  key->key_text[0] = '\0';
  const auto* b = static_cast<const uint8_t*>(bytes);
  // Byte i goes into byte i % 4 of word i / 4. With 5 bytes, words[0] takes bytes 0 to 3 and
  // words[1] takes byte 4, and the key is then padded to 128 bits.
  for (int i = 0; i < length; ++i) key->key_words[i / 4] |= static_cast<uint32_t>(b[i]) << (8 * (i % 4));
  twofish_rekey(key);
  return 1;
}

int twofish_cipher_init(twofish_cipher_instance* cipher, int mode, const char* iv_text) {
  if (mode != TWOFISH_MODE_ECB && mode != TWOFISH_MODE_CBC && mode != TWOFISH_MODE_CFB1) return TWOFISH_BAD_CIPHER_MODE;
  cipher->mode = static_cast<uint8_t>(mode);
  // ECB ignores the text and keeps a zero vector. For a null text the zeroed words are the vector.
  std::memset(cipher->iv_words, 0, sizeof cipher->iv_words);
  if (mode != TWOFISH_MODE_ECB && iv_text != nullptr &&
      twofish_parse_hex_key(8 * TWOFISH_BLOCK_BYTES, iv_text, cipher->iv_words, nullptr) != 0)
    return TWOFISH_BAD_IV_MAT;
  // The byte form is kept in step with the words, because CFB-1 works on the bytes while CBC
  // chains the words.
  for (int i = 0; i < 4; ++i) store32(cipher->iv + 4 * i, cipher->iv_words[i]);
  return 1;
}

int twofish_encrypt_blocks(twofish_cipher_instance* cipher, twofish_key_instance* key, const uint8_t* input, int bits,
                           uint8_t* output) {
  return run_blocks(Way::Encrypt, cipher, key, input, bits, output);
}

int twofish_decrypt_blocks(twofish_cipher_instance* cipher, twofish_key_instance* key, const uint8_t* input, int bits,
                           uint8_t* output) {
  return run_blocks(Way::Decrypt, cipher, key, input, bits, output);
}
