#pragma once
// A plain C XXTEA decipher written from the cipher's definition, the yardstick for the shell's.
// Same job as XXTEA::Decrypt: little-endian words, the last word holds the plaintext length.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Deciphers `len` bytes under the 16-byte `key` into a malloc'd buffer (*out, *out_len bytes;
// free it). Returns 0, or -1 when there is no data or the stored length does not fit.
int reference_xxtea_decrypt(const uint8_t* in, size_t len, const uint8_t key[16], uint8_t** out, size_t* out_len);

#ifdef __cplusplus
}
#endif
