/* The library's one way to the heap. Every block the library hands out or uses for
   itself comes from here, so a test build can swap this layer for one that fails. */
#ifndef QUORVEL_HEAP_H
#define QUORVEL_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest block in bytes: a block's byte count is a 32-bit unsigned quantity. */
#define QV_BLOCK_LIMIT 4294967295ull

/* A zero-filled block of count elements of size bytes each; the caller releases it with
   free(). Null when count < 1, when count * size exceeds QV_BLOCK_LIMIT, or when the
   heap refuses. */
void* qv_zalloc(long long count, size_t size);

#ifdef __cplusplus
}

#include <sys/mman.h>

#include <cstdlib>
#include <cstdint>
#include <memory>

namespace qv {

struct HeapFree {
  void operator()(void* p) const { std::free(p); }
};

/* A block from qv_zalloc that frees itself; empty when the heap refused it. */
template <class T>
using Block = std::unique_ptr<T[], HeapFree>;

template <class T>
Block<T> zalloc_block(long long count) {
  return Block<T>(static_cast<T*>(qv_zalloc(count, sizeof(T))));
}

/* Asks for huge pages under a large block not yet touched, where the system gives them
   on request: one fault per 2 MiB instead of per 4 KiB, and fewer translation misses for
   strided walks. Only a hint; nothing changes where it is not taken. */
inline void prefer_huge_pages(void* block, long long bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = 1 << 21;
  const auto from = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) / huge * huge;
  const auto to = (reinterpret_cast<std::uintptr_t>(block) + static_cast<std::uintptr_t>(bytes)) / huge * huge;
  if (block && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block, (void)bytes;
#endif
}

/* A block of count elements of size bytes that a large call needs only while it runs
   (an LU's factors and packing space), its contents unspecified: the one a call gave
   back last, where it is large enough, else a new one from qv_zalloc; null where that
   is.
   The first touch of a new block's pages cost up to a tenth of a 2000-row factorisation
   on every thread, and now and then much more where the system looks for huge pages.
   The caller hands the block to give_spare with the same counts, which keeps it for the
   next call (blocks of spare_least to spare_most bytes, the last one given) and frees
   the one it held; the kept block is freed at exit. */
constexpr long long spare_least = 1ll << 22, spare_most = 1ll << 28;
void* take_spare(long long count, size_t size);
void give_spare(void* block, long long count, size_t size);

}  // namespace qv
#endif

#endif
