#include "square/PaletteLookup.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORLISK_LOOKUP_AVX2 1
#include <immintrin.h>
#endif

namespace {

std::uint8_t LookUpBytesPlain(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                              const TByteTable& table) {
  std::uint8_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, out[i] = table[in[i]]);
  return largest;
}

std::uint8_t LookUpEvenBytesPlain(const std::uint8_t* in, std::uint8_t* out, std::size_t first,
                                  std::size_t count, const TByteTable& table) {
  std::uint8_t largest = 0;
  for (std::size_t i = first; i < count; i += 2) largest = std::max(largest, out[i] = table[in[i]]);
  return largest;
}

#if VORLISK_LOOKUP_AVX2
#define VORLISK_AVX2 __attribute__((target("avx2")))

// Part k of the table, entries 16k .. 16k + 15, in both halves of a vector (a byte shuffle looks up
// within each half).
VORLISK_AVX2 inline __m256i Part(const TByteTable& table, int k) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * k)));
}

// table[x] for each of the 32 bytes x: the entry at x's low four bits in each of the sixteen parts,
// then the one of x's part kept, chosen by the four high bits of x from the highest down: the top
// one by the shuffles themselves, the others by blends (a blend takes the top bit of each byte;
// doubling x brings the next bit there). Blends are the slow step, so fewer of them pays.
VORLISK_AVX2 __attribute__((always_inline)) inline __m256i LookUp32(__m256i x,
                                                                    const TByteTable& table) {
  // The index of the low half of the table keeps the top bit of x, and that of the high half the
  // opposite: a byte shuffle gives 0 for an index whose top bit is set, so only the half of x's
  // entry gives it.
  const __m256i lowHalf = _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0x8F)));
  const __m256i highHalf = _mm256_xor_si256(lowHalf, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i entries[8];  // the entry at x's low bits in parts k and k + 8, of the half x is in
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k)
    entries[k] = _mm256_or_si256(_mm256_shuffle_epi8(Part(table, k), lowHalf),
                                 _mm256_shuffle_epi8(Part(table, k + 8), highHalf));
  x = _mm256_add_epi8(x, x);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) entries[j] = _mm256_blendv_epi8(entries[j], entries[j + 4], x);
  x = _mm256_add_epi8(x, x);
#pragma GCC unroll 2
  for (int j = 0; j < 2; ++j) entries[j] = _mm256_blendv_epi8(entries[j], entries[j + 2], x);
  x = _mm256_add_epi8(x, x);
  return _mm256_blendv_epi8(entries[0], entries[1], x);
}

VORLISK_AVX2 inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VORLISK_AVX2 inline void Store32(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The largest of the 32 bytes of v.
VORLISK_AVX2 inline std::uint8_t Largest(__m256i v) {
  __m128i x = _mm_max_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 2));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(x));
}

// 32 at a time; a count that is not a multiple of 32 ends with the last 32 bytes again.
VORLISK_AVX2 std::uint8_t LookUpBytesAvx2(const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t count, const TByteTable& table) {
  __m256i largest = _mm256_setzero_si256();
  for (std::size_t i = 0;; i += 32) {
    const std::size_t at = std::min(i, count - 32);
    const __m256i entries = LookUp32(Load32(in + at), table);
    largest = _mm256_max_epu8(largest, entries);
    Store32(out + at, entries);
    if (at + 32 == count) break;
  }
  return Largest(largest);
}

// The even bytes of 64 at a time packed into one vector, looked up, and each entry stored at its
// byte and the odd one after it. Returns where the bytes left begin; `largest` is the largest
// entry.
VORLISK_AVX2 std::size_t LookUpEvenBytesAvx2(const std::uint8_t* in, std::uint8_t* out,
                                             std::size_t count, const TByteTable& table,
                                             std::uint8_t& largest) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  __m256i most = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    // The pack works within each half: the entries come out in the order the unpacks restore.
    const __m256i even = _mm256_packus_epi16(_mm256_and_si256(Load32(in + i), low),
                                             _mm256_and_si256(Load32(in + i + 32), low));
    const __m256i entries = LookUp32(even, table);
    most = _mm256_max_epu8(most, entries);
    Store32(out + i, _mm256_unpacklo_epi8(entries, entries));
    Store32(out + i + 32, _mm256_unpackhi_epi8(entries, entries));
  }
  largest = Largest(most);
  return i;
}

bool Avx2() {
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

std::uint8_t LookUpBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                         const TByteTable& table) {
#if VORLISK_LOOKUP_AVX2
  if (count >= 32 && Avx2()) return LookUpBytesAvx2(in, out, count, table);
#endif
  return LookUpBytesPlain(in, out, count, table);
}

std::uint8_t LookUpEvenBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                             const TByteTable& table) {
  std::size_t done = 0;
  std::uint8_t largest = 0;
#if VORLISK_LOOKUP_AVX2
  if (count >= 64 && Avx2()) done = LookUpEvenBytesAvx2(in, out, count, table, largest);
#endif
  return std::max(largest, LookUpEvenBytesPlain(in, out, done, count, table));
}

TColourTable ColourEntries(const TPalette& palette) {
  TColourTable entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t bytes[4] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
    std::memcpy(&entries[i], bytes, 4);
  }
  return entries;
}

namespace {

#if VORLISK_LOOKUP_AVX2
// Four pixels' entries gathered in one vector, their fourth bytes squeezed out by a byte shuffle,
// and stored in one move of sixteen bytes, the last four of which the next pixels overwrite (so
// it stops while six pixels are left: nothing past the row is written). Returns where the pixels
// left begin.
__attribute__((target("sse4.1"))) std::size_t LookUpColoursSse41(const std::uint8_t* in,
                                                                 std::uint8_t* out,
                                                                 std::size_t count,
                                                                 const TColourTable& table) {
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    __m128i entries = _mm_cvtsi32_si128(static_cast<int>(table[in[i]]));
    entries = _mm_insert_epi32(entries, static_cast<int>(table[in[i + 1]]), 1);
    entries = _mm_insert_epi32(entries, static_cast<int>(table[in[i + 2]]), 2);
    entries = _mm_insert_epi32(entries, static_cast<int>(table[in[i + 3]]), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(entries, squeeze));
  }
  return i;
}
#endif

}  // namespace

// Four pixels' twelve bytes put together in two registers and stored in two moves (an entry's
// fourth byte is 0); the rest one 4-byte store each, the fourth byte overwritten by the next pixel,
// and the last pixel three bytes, so that nothing past the row is written. Processors with byte
// shuffles put four pixels together in one vector instead, which takes fewer steps.
void LookUpColours(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   const TColourTable& table) {
  if (count == 0) return;
  std::size_t i = 0;
#if VORLISK_LOOKUP_AVX2
  if (__builtin_cpu_supports("sse4.1")) i = LookUpColoursSse41(in, out, count, table);
#endif
  if constexpr (std::endian::native == std::endian::little)
    for (; i + 4 <= count; i += 4) {
      const std::uint64_t e0 = table[in[i]], e1 = table[in[i + 1]], e2 = table[in[i + 2]];
      const std::uint32_t e3 = table[in[i + 3]];
      const std::uint64_t first = e0 | e1 << 24 | e2 << 48;
      const auto last = static_cast<std::uint32_t>(e2 >> 16) | e3 << 8;
      std::memcpy(out + 3 * i, &first, 8);
      std::memcpy(out + 3 * i + 8, &last, 4);
    }
  if (i == count) return;
  for (; i + 1 < count; ++i) std::memcpy(out + 3 * i, &table[in[i]], 4);
  std::memcpy(out + 3 * (count - 1), &table[in[count - 1]], 3);
}
