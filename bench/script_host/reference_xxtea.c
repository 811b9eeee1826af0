#include "reference_xxtea.h"

#include <stdlib.h>
#include <string.h>

#define DELTA 0x9e3779b9u
#define MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)))

// The classic in-place decoding loop over n >= 2 words.
static void btea_decode(uint32_t* v, size_t n, const uint32_t k[4]) {
  uint32_t y, z, sum, e;
  size_t p;
  uint32_t rounds = 6 + 52 / (uint32_t)n;
  sum = rounds * DELTA;
  y = v[0];
  do {
    e = (sum >> 2) & 3;
    for (p = n - 1; p > 0; p--) {
      z = v[p - 1];
      y = v[p] -= MX;
    }
    z = v[n - 1];
    y = v[0] -= MX;
    sum -= DELTA;
  } while (--rounds);
}

// Words are little-endian, as on the machines the benchmark runs on: a straight copy packs them.
int reference_xxtea_decrypt(const uint8_t* in, size_t len, const uint8_t key[16], uint8_t** out, size_t* out_len) {
  if (len == 0) return -1;
  size_t n = (len + 3) / 4;
  uint32_t* v = malloc(n * 4);
  if (!v) return -1;
  v[n - 1] = 0;
  memcpy(v, in, len);
  uint32_t k[4];
  memcpy(k, key, 16);
  if (n >= 2) btea_decode(v, n, k);
  int32_t stored = (int32_t)v[n - 1];
  if (stored < 0 || (size_t)stored > n * 4) {
    free(v);
    return -1;
  }
  *out = (uint8_t*)v;
  *out_len = (size_t)stored;
  return 0;
}
