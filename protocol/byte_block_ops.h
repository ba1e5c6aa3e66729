#pragma once
// The three bulk operations of the receive path, vectorised: data-content
// frames of several kilobytes arrive in large blocks, and every byte of them
// is summed for the checksum and copied once to the owner.
#include <cstddef>
#include <cstdint>

namespace wd::bytes {
// Sum of `n` bytes as unsigned values (only the low 16 bits are used by the
// frame checksum, but the full sum is returned).
uint64_t Sum(const uint8_t *src, size_t n);
// Copies `n` bytes and returns their sum.
uint64_t CopyAndSum(uint8_t *dst, const uint8_t *src, size_t n);
// Copies `n` bytes and zeroes the source behind them.
void MoveAndClear(uint8_t *dst, uint8_t *src, size_t n);
} // namespace wd::bytes
