// The encrypted copy's block loop and its process-wide key.
//
// The key is two statics written only through the test seam, each checked against the set of
// MT-safe statics under its own name before the write; the system itself leaves the length 0.
#include "pfa/crypt/pfa_and_copy.h"

#include <cstring>

#include "baselib/threadlibsrc/threadlib.h"
#include "pfa/crypt/crypt_seams.h"

namespace {

unsigned char crypt_key[PFA_COPY_KEY_BYTES];
int crypt_key_length = 0;

}  // namespace

void pfa_crypt_set_key(const void* bytes, int length) {
  if (length < 0) length = 0;
  AbortIfInMTSafeSet("crypt_key");
  std::memset(crypt_key, 0, sizeof crypt_key);
  if (bytes != nullptr) std::memcpy(crypt_key, bytes, length < PFA_COPY_KEY_BYTES ? length : PFA_COPY_KEY_BYTES);
  AbortIfInMTSafeSet("crypt_key_length");
  crypt_key_length = bytes != nullptr ? length : 0;
}

int pfa_copy_cipher_setup(pfa_copy_cipher* c, int direction) {
  std::memset(c, 0, sizeof *c);
  c->decipher = direction != 0 ? 1 : 0;
  const int length = crypt_key_length < PFA_COPY_KEY_BYTES ? crypt_key_length : PFA_COPY_KEY_BYTES;
  if (length == 0) {
    c->plain = 1;
    return 0;
  }
  if (twofish_make_key_from_bytes(&c->key, c->decipher, crypt_key, length) != 1) return 1;
  return twofish_cipher_init(&c->cipher, TWOFISH_MODE_ECB, nullptr) == 1 ? 0 : 1;
}

int pfa_copy_run(const pfa_copy_io* io, pfa_copy_cipher* c) {
  auto report = [io](const char* text) {
    if (io->report != nullptr) io->report("pfa_and_copy", "%s", text);
  };
  if (c->plain) report("no cipher key: copied without enciphering");
  alignas(16) unsigned char buffer[PFA_COPY_BLOCK_BYTES];
  bool short_block_before = false;
  for (;;) {
    int n = 0;
    const int status = io->read(io->source, reinterpret_cast<char*>(buffer), PFA_COPY_BLOCK_BYTES, &n);
    if (status == PFA_COPY_END) return 0;
    if (status != 0) return 1;
    if (n <= 0) return 0;
    if (n > PFA_COPY_BLOCK_BYTES) n = PFA_COPY_BLOCK_BYTES;
    if (short_block_before) report("read size problem");
    const int whole = n / TWOFISH_BLOCK_BYTES * TWOFISH_BLOCK_BYTES;
    if (!c->plain) {
      if (c->decipher)
        twofish_decrypt_blocks(&c->cipher, &c->key, buffer, whole * 8, buffer);
      else
        twofish_encrypt_blocks(&c->cipher, &c->key, buffer, whole * 8, buffer);
    }
    short_block_before = !c->plain && whole < n;
    // A target that missed a block is not a copy: the copy stops there and says so.
    if (io->write(io->target, reinterpret_cast<const char*>(buffer), n) != 0) {
      report("write problem");
      return 1;
    }
  }
}

int pfa_copy_blocks(const pfa_copy_io* io, int direction) {
  pfa_copy_cipher c;
  if (pfa_copy_cipher_setup(&c, direction) != 0) return 1;
  return pfa_copy_run(io, &c);
}
