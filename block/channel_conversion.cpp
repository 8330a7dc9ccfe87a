/* The conversion of channel numbers (numbered from 1, as doubles) into
 * zero-based 32-bit indices: one number at a time, exact in every rounding
 * mode, and a vector loop for long lists on x86-64. The registration of the
 * run-time parameters (block/run_time_params.cpp) uses it; it uses nothing
 * of the host. Like every file of block/, it includes host/contract.h (here
 * through block/block.h), the block's own headers and the standard library
 * only. */
#include <cmath>
#include <cstring>
#include <stddef.h>
#include <stdint.h>

#include "block/block.h"

int32_t channelIndex(double x)
{
    const double r = std::nearbyint(x); /* current rounding mode: nearest, ties to even */
    /* -2^63 has an integer, but its low 32 bits are 0, so it lands on -1 with
     * every value that has none. */
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0))
        return -1;
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
    return static_cast<int32_t>(low - 1u);
}

namespace {

/* The conversion element by element, exact in every rounding mode. */
void convertEach(const double *x, int32_t *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = channelIndex(x[i]);
}

/*
 * The fast conversion, for x86-64 compilers with vector types, used while
 * the arithmetic rounds to nearest. It rests on one sum, y = x + 1.5 * 2^52.
 * Where y lies in [2^52, 2^53), the doubles are exactly the integers, so the
 * sum itself has rounded x to the nearest integer: y = 1.5 * 2^52 + round(x),
 * and as 1.5 * 2^52 is even, a halfway case has gone to the even neighbour
 * as it does for x alone. Then y's pattern less that of 2^52 is round(x) +
 * 2^51, whose low 32 bits are those of round(x). That holds for every x in
 * [-2^51, 2^51) but for the few just below 2^51 whose sum rounds up to
 * 2^53; any other sum (|x| of 2^51 or more, NaN, the infinities) leaves that
 * range, and its stretch goes back to the exact conversion.
 *
 * There is a version for AVX2 and one for the base instruction set; the
 * loader picks one, once, for the processor it runs on.
 */
#if defined(__x86_64__) && defined(__GNUC__) && defined(__has_attribute) &&                    \
    defined(__has_builtin)
#if __has_attribute(target) && __has_builtin(__builtin_shufflevector)
#define MVX_FAST_CHANNELS 1
#endif
#endif

#if MVX_FAST_CHANNELS

typedef double F64x2 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef double F64x4 __attribute__((vector_size(32)));
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));

/* Stores the low 32 bits of each 64-bit lane of a, then of b, less 1 with
 * wrap-around. */
__attribute__((always_inline)) inline void storeLowHalves(int32_t *out, const U64x2 &a,
                                                          const U64x2 &b)
{
    const U32x4 low = __builtin_shufflevector((U32x4)a, (U32x4)b, 0, 2, 4, 6) - 1u;
    memcpy(out, &low, sizeof low);
}
__attribute__((always_inline)) inline void storeLowHalves(int32_t *out, const U64x4 &a,
                                                          const U64x4 &b)
{
    const U32x8 low = __builtin_shufflevector((U32x8)a, (U32x8)b, 0, 2, 4, 6, 8, 10, 12, 14) - 1u;
    memcpy(out, &low, sizeof low);
}

const size_t GROUP = 16;     /* entries per step of the widest version */
const size_t STRETCH = 2048; /* entries per range check, a multiple of GROUP */

/* Converts n entries, a multiple of GROUP, by the sum, in vectors of
 * doubles `Doubles`, read as 64-bit words `Words`. Returns false when a sum
 * left [2^52, 2^53): the stretch must then be converted again by the exact
 * loop. A sum's pattern less that of 2^52, as an unsigned word, is below
 * 2^52 exactly when the sum lies in that range. */
template <typename Doubles, typename Words>
__attribute__((always_inline)) inline bool convertBySum(const double *x, int32_t *out, size_t n)
{
    const size_t lanes = sizeof(Words) / sizeof(uint64_t);
    const uint64_t twoTo52 = UINT64_C(0x4330000000000000);
    Words outside = Words{}; /* bits of 2^52 and above: a sum outside the range */
    for (size_t i = 0; i < n; i += 4 * lanes) {
        Doubles a, b, c, d;
        memcpy(&a, x + i, sizeof a);
        memcpy(&b, x + i + lanes, sizeof b);
        memcpy(&c, x + i + 2 * lanes, sizeof c);
        memcpy(&d, x + i + 3 * lanes, sizeof d);
        const Words sa = (Words)(a + 0x1.8p52) - twoTo52;
        const Words sb = (Words)(b + 0x1.8p52) - twoTo52;
        const Words sc = (Words)(c + 0x1.8p52) - twoTo52;
        const Words sd = (Words)(d + 0x1.8p52) - twoTo52;
        outside |= (sa | sb) | (sc | sd);
        storeLowHalves(out + i, sa, sb);
        storeLowHalves(out + i + 2 * lanes, sc, sd);
    }
    uint64_t any = 0;
    for (size_t k = 0; k < lanes; ++k)
        any |= outside[k];
    return any < UINT64_C(1) << 52;
}

/* The two versions. Each is also reached by name, so that a test can prove
 * both on a processor that has AVX2. */
bool convertBySumBase(const double *x, int32_t *out, size_t n)
{
    return convertBySum<F64x2, U64x2>(x, out, n);
}

__attribute__((target("avx2"))) bool convertBySumAvx2(const double *x, int32_t *out, size_t n)
{
    return convertBySum<F64x4, U64x4>(x, out, n);
}

} // namespace

/* The version for this processor, chosen by the loader. */
__attribute__((target("default"))) bool mvxConvertBySum(const double *x, int32_t *out, size_t n)
{
    return convertBySumBase(x, out, n);
}

__attribute__((target("avx2"))) bool mvxConvertBySum(const double *x, int32_t *out, size_t n)
{
    return convertBySumAvx2(x, out, n);
}

namespace {

/* The vector loop of one version (CHANNEL_LOOP_BASE, CHANNEL_LOOP_AVX2), or
 * the processor's (any other). */
bool convertBySumBy(int version, const double *x, int32_t *out, size_t n)
{
    if (version == CHANNEL_LOOP_BASE)
        return convertBySumBase(x, out, n);
    if (version == CHANNEL_LOOP_AVX2)
        return convertBySumAvx2(x, out, n);
    return mvxConvertBySum(x, out, n);
}

void convertFast(int version, const double *x, int32_t *out, size_t n)
{
    if (n < GROUP) {
        convertEach(x, out, n);
        return;
    }
    size_t i = 0;
    while (n - i >= GROUP) {
        const size_t m = (n - i < STRETCH ? n - i : STRETCH) / GROUP * GROUP;
        if (!convertBySumBy(version, x + i, out + i, m))
            convertEach(x + i, out + i, m);
        i += m;
    }
    /* The last few entries as the end of one last step, which converts some
     * entries again, to the same values. */
    if (i < n && !convertBySumBy(version, x + n - GROUP, out + n - GROUP, GROUP))
        convertEach(x + n - GROUP, out + n - GROUP, GROUP);
}

/* True when the arithmetic rounds to nearest now: 2^-55, less than half the
 * spacing of the doubles on either side of 1, vanishes from 1 both ways only
 * then (upward, downward and toward zero each keep it on one side). The
 * operands are read at run time, so the sums are made in the current mode,
 * by the same unit as the fast conversion. */
bool roundsToNearest()
{
    volatile double one = 1.0, small = 0x1p-55;
    return one + small == 1.0 && one - small == 1.0;
}

#endif

} // namespace

void convertChannelNumbers(const double *x, int32_t *out, size_t n)
{
#if MVX_FAST_CHANNELS
    if (roundsToNearest()) {
        convertFast(-1, x, out, n);
        return;
    }
#endif
    convertEach(x, out, n);
}

int convertChannelNumbersBy(int version, const double *x, int32_t *out, size_t n)
{
#if MVX_FAST_CHANNELS
    if (version != CHANNEL_LOOP_BASE &&
        !(version == CHANNEL_LOOP_AVX2 && __builtin_cpu_supports("avx2")))
        return 0;
    if (roundsToNearest())
        convertFast(version, x, out, n);
    else
        convertEach(x, out, n);
    return 1;
#else
    (void)version;
    (void)x;
    (void)out;
    (void)n;
    return 0;
#endif
}

