// The Twofish block cipher (128-bit blocks, keys of up to 256 bits) in the shape of its
// published reference interface: a key instance made from a direction and a key, a cipher
// instance made from a mode, and one block function per direction.
//
// The key instance holds the whole schedule: the round subkeys and the four key-dependent
// S-boxes with the MDS matrix folded in, so that a round is four table look-ups per word. The
// round subkeys are kept in the order of the key's direction; a block function given a key of
// the other direction reverses them first, and the key then belongs to that direction. The
// fixed tables (q-permutations, MDS columns) are built at compile time.
//
// Choices where the reference leaves a fault or says nothing:
// - A key shorter than 128 bits is padded with zero bits to 128 bits, the cipher's own rule for
//   short keys, so every key gets 16 rounds; 129 to 191 bits go to 192, 193 to 255 to 256.
// - Any non-zero direction is the deciphering one.
// - A length of 0 bits works on no block (ECB and CBC round other lengths up to whole blocks).
#pragma once

#include <cstdint>

inline constexpr int TWOFISH_DIR_ENCRYPT = 0;
inline constexpr int TWOFISH_DIR_DECRYPT = 1;

inline constexpr int TWOFISH_MODE_ECB = 1;
inline constexpr int TWOFISH_MODE_CBC = 2;
inline constexpr int TWOFISH_MODE_CFB1 = 3;

inline constexpr int TWOFISH_BLOCK_BYTES = 16;
inline constexpr int TWOFISH_MAX_KEY_BITS = 256;
inline constexpr int TWOFISH_ROUNDS = 16;

// Answers of the interface besides 1 (done) and, for the block functions, the length.
inline constexpr int TWOFISH_BAD_KEY_MAT = -2;       // a key text that is not hexadecimal; a bad key length
inline constexpr int TWOFISH_BAD_KEY_INSTANCE = -3;  // no key instance
inline constexpr int TWOFISH_BAD_CIPHER_MODE = -4;   // a mode other than ECB, CBC, CFB-1
inline constexpr int TWOFISH_BAD_INPUT_LEN = -6;     // a negative length
inline constexpr int TWOFISH_BAD_IV_MAT = -8;        // an initialisation vector text that is not hexadecimal

struct twofish_key_instance {
  uint8_t direction;     // the order the round subkeys are in: 0 enciphering, 1 deciphering
  int key_bits;          // the padded key length: 128, 192 or 256
  char key_text[65];     // the hexadecimal key text given to twofish_make_key
  int rounds;
  uint32_t key_words[8];  // the key, little-endian words, zero past its length
  uint32_t sbox_keys[4];  // the Reed-Solomon words of the key, last first
  uint32_t subkeys[8 + 2 * TWOFISH_ROUNDS];  // input whitening, output whitening, two per round
  uint32_t sbox[4][256];  // the key-dependent S-boxes times the MDS columns
};

struct twofish_cipher_instance {
  uint8_t mode;
  uint8_t iv[TWOFISH_BLOCK_BYTES];  // the vector as bytes (CFB-1 shifts these)
  uint32_t iv_words[4];             // the same as little-endian words (CBC chains these)
};

// Sets the direction, the padded length and the round count and clears the key words; then,
// given a non-empty text of at least (key_bits + 3) / 4 hexadecimal digits, reads the key from
// it and runs the schedule. 1; TWOFISH_BAD_KEY_MAT for a bad text or a length outside 1..256
// bits; TWOFISH_BAD_KEY_INSTANCE for a null key.
int twofish_make_key(twofish_key_instance* key, int direction, int key_bits, const char* key_text);
// The byte path of the same: the key from `length` bytes (at most 32 are used), zero-padded,
// with its schedule. 1, or TWOFISH_BAD_KEY_MAT for a length of 0 or less.
int twofish_make_key_from_bytes(twofish_key_instance* key, int direction, const void* bytes, int length);
// The key schedule from the key words: S-box keys, round subkeys and S-boxes.
void twofish_rekey(twofish_key_instance* key);
// Puts the round subkeys into the order of `direction` and records it.
void twofish_reverse_round_subkeys(twofish_key_instance* key, int direction);

// Sets the mode and, for modes other than ECB, the vector from 32 hexadecimal digits (a null
// text is a zero vector). 1, TWOFISH_BAD_IV_MAT for a bad text, TWOFISH_BAD_CIPHER_MODE.
int twofish_cipher_init(twofish_cipher_instance* cipher, int mode, const char* iv_text);

// Enciphers or deciphers `bits` of `input` into `output` (which may be `input`): ECB and CBC
// whole blocks, (bits - 1) / 128 + 1 of them; CFB-1 bit by bit, the first bit being the top bit
// of the first byte. CBC and CFB-1 carry the vector on in the cipher instance. Answers `bits`,
// or TWOFISH_BAD_CIPHER_MODE, TWOFISH_BAD_INPUT_LEN, TWOFISH_BAD_KEY_INSTANCE.
int twofish_encrypt_blocks(twofish_cipher_instance* cipher, twofish_key_instance* key, const uint8_t* input,
                           int bits, uint8_t* output);
int twofish_decrypt_blocks(twofish_cipher_instance* cipher, twofish_key_instance* key, const uint8_t* input,
                           int bits, uint8_t* output);

// Reads `bits` / 4 hexadecimal digits of `text` into little-endian words (the first two digits
// are the lowest byte of words[0]), copying the digits to `copy` when it is not null. 0, or
// TWOFISH_BAD_KEY_MAT at a character that is not a hexadecimal digit.
int twofish_parse_hex_key(int bits, const char* text, uint32_t* words, char* copy);
// The Reed-Solomon code of one 64-bit half of the key (k0 the lower word): one S-box key word.
uint32_t twofish_rs_mds_encode(uint32_t k0, uint32_t k1);
