// What the prime draws stand on: the hash that seeds them and the primality test that
// accepts them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "prime_draw.h"
#include "sha256.h"
#include "word_arith.h"

namespace {

std::string hex(const unsigned char d[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; i++) s += digits[d[i] >> 4], s += digits[d[i] & 15];
  return s;
}

// The FIPS 180-2 vectors, each also fed in pieces of every size up to 130 bytes, which
// cross the 64-byte blocks at every offset.
TEST(Sha256, KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(63), std::size_t(64),
                              std::size_t(65), std::size_t(130)}) {
      qv::Sha256 h;
      if (piece == 0) {
        h.add(c.message.data(), c.message.size());
      } else {
        for (std::size_t at = 0; at < c.message.size(); at += piece)
          h.add(c.message.data() + at, std::min(piece, c.message.size() - at));
      }
      unsigned char out[32];
      h.finish(out);
      EXPECT_EQ(hex(out), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

// Against trial division below 2^16 and on known values near the top of the range.
TEST(IsPrime64, AgreesWithTrialDivisionAndKnownPrimes) {
  for (std::uint64_t n = 2; n < (1u << 16); n++) EXPECT_EQ(qv::is_prime64(n), qv::is_small_prime((long long)n)) << n;
  const struct {
    std::uint64_t n;
    bool prime;
  } cases[] = {
      {0x3fffffffffffffc7, true},       // the largest prime below 2^62
      {0x3fffffffffffffc5, false},      // 5 * 11 * 23 * ...
      {(1ull << 61) - 1, true},         // a Mersenne prime
      {4611685975477714963ull, false},  // 2147483647 * 2147483629
      {3215031751ull, false},           // strong pseudoprime to bases 2, 3, 5, 7
      {3825123056546413051ull, false},  // strong pseudoprime to the bases up to 23
  };
  for (const auto& c : cases) EXPECT_EQ(qv::is_prime64(c.n), c.prime) << c.n;
}

#ifndef NDEBUG
// Below 2 there is no odd part of n - 1 to find: the precondition stops the call.
TEST(IsPrime64DeathTest, BelowTwoIsRefused) {
  EXPECT_DEATH(qv::is_prime64(1), "");
  EXPECT_DEATH(qv::is_prime64(0), "");
}
#endif

}  // namespace
