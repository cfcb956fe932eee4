/* SHA-256 (FIPS 180-2), which seeds the exact methods' prime draws. Internal. */
#ifndef QUORVEL_SHA256_H
#define QUORVEL_SHA256_H

#include <cstddef>
#include <cstdint>

namespace qv {

struct Sha256 {
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block[64];
  std::uint64_t length = 0;  // bytes

  void add(const void* data, std::size_t size);
  /* The digest of everything added; the hash is then spent. */
  void finish(unsigned char out[32]);

 private:
  void compress(const unsigned char* p);
};

}  // namespace qv

#endif
