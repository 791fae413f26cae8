// Test seams of the encrypted copy: the process-wide cipher key, which nothing in the system
// sets. The setter goes through the check of statics written after start-up.
#pragma once

// Sets the process-wide key to the first min(length, 32) bytes of `bytes` and its length to
// `length` (0 for a negative one; a copy cuts a longer length to 32).
void pfa_crypt_set_key(const void* bytes, int length);
