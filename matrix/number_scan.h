/* Reads the elements of a matrix text file fast, yet exactly as fscanf "%lf" reads them
   (glibc, C locale): the same values to the bit, the same bytes consumed per item, the
   same item failing. Internal. */
#ifndef QUORVEL_NUMBER_SCAN_H
#define QUORVEL_NUMBER_SCAN_H

#include <cstddef>
#include <cstdio>

namespace qv {

enum class ScanStatus {
  value,  // an item was read: value, and next is just past what "%lf" consumes
  fail,   // "%lf" would fail here (no number, or the input ends)
  more,   // the item may go on past end: supply more bytes from next on
};

struct Scan {
  ScanStatus status;
  const char* next;
  double value;
};

/* Scans one item in [p, end), white space first. at_eof: nothing follows end. The bytes
   need no terminator. */
Scan scan_double(const char* p, const char* end, bool at_eof);

/* Largest block read_doubles reads at once; it lives on the stack. */
constexpr std::size_t kScanBlock = 1 << 15;

/* Reads up to count items from in into out, reading the stream in blocks of block bytes
   (at most kScanBlock); an item longer than a block is gathered on the heap. Returns the
   number of items read before the first that fails, count when all were read. The
   stream is left read ahead, past the last item. */
long long read_doubles(std::FILE* in, double* out, long long count, std::size_t block = kScanBlock);

}  // namespace qv

#endif
