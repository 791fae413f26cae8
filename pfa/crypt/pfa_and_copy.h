// The block logic of the encrypted copy: the whole rest of a source copied to a target in
// blocks of 16384 bytes, each passed through Twofish (ECB) with the process-wide cipher key,
// enciphering for direction 0 and deciphering for any other.
//
// The copy reaches its two ends through callbacks, so that the file layer's streams (read
// through the transcoding layer, written through pfa_write_file) plug in without the copy
// knowing them; the stream checks of the file layer come before the cipher set-up.
//
// Choices where the cipher's rules would lose data:
// - Each block is enciphered in whole 16-byte cipher blocks; its last n % 16 bytes are written
//   as read (and, when another block follows, the short block is reported as "read size
//   problem"): a key-length rounding would leave a tail that cannot be deciphered.
// - Without a key (length 0, the only case the system itself runs) the data is copied as it
//   is, reported once per copy, and the copy answers 0: a write-back must not lose the data.
// - The first failed read or write ends the copy and it answers 1: a copy that stopped early or
//   left a hole in its target is not reported as done.
#pragma once

#include "pfa/crypt/twofish.h"

inline constexpr int PFA_COPY_BLOCK_BYTES = 16384;
// The most key bytes the copy uses (256 bits).
inline constexpr int PFA_COPY_KEY_BYTES = 32;
// What a source's read answers at its end.
inline constexpr int PFA_COPY_END = 5;

// The ends of a copy.
struct pfa_copy_io {
  void* source;
  void* target;
  // Reads up to `room` bytes into `buffer`: 0 with the count in *count, 5 (PFA_COPY_END) at the
  // end with nothing read; anything else is a failure that ends the copy.
  int (*read)(void* source, char* buffer, int room, int* count);
  // Writes `count` bytes: 0, anything else is a failure that is reported and ends the copy.
  int (*write)(void* target, const char* buffer, int count);
  // Reports a problem: ("pfa_and_copy", format, arguments); null reports nothing.
  void (*report)(const char* who, const char* format, ...);
};

// A cipher set up for one copy.
struct pfa_copy_cipher {
  twofish_key_instance key;
  twofish_cipher_instance cipher;
  int decipher;  // 0 enciphers, 1 deciphers
  int plain;     // 1 without a key: the data is copied as it is
};

// Sets `c` up from the process-wide key for `direction` (0 enciphers, any other deciphers):
// 0, or 1 when the cipher cannot be set up. A write-back calls it before it truncates its
// target, so that a copy that cannot run leaves the target alone.
int pfa_copy_cipher_setup(pfa_copy_cipher* c, int direction);

// Copies the rest of the source to the target through `c`, which pfa_copy_cipher_setup made.
// 0 when the source's end was reached with every block written; 1 at the first failed read or
// write (a failed write is reported), where the copy stops.
int pfa_copy_run(const pfa_copy_io* io, pfa_copy_cipher* c);

// Both steps: 1 when the cipher cannot be set up, else the copy's answer.
int pfa_copy_blocks(const pfa_copy_io* io, int direction);

struct pfa;

// Copies the rest of the open `source` into the open `target` (both opened with 'b'), reading
// through the transcoding layer and writing through pfa_write_file, enciphering for direction 0
// and deciphering for any other. 0 after the whole copy; 1 when a read or a write failed (the
// copy stops there) or the cipher cannot be set up; 11 when either pfa is null, invalid or not
// open, 21 when either has no stream record or a stream that is not binary. Bytes the target's
// runtime stream still buffers reach the file at its close, which answers their failure.
int pfa_and_copy(pfa* source, pfa* target, int direction);
