// Integer helpers of the variant-2 main loop: the division step and the square-root step,
// exact for every input (the double estimate is corrected with 128-bit integer tests).

#pragma OPENCL EXTENSION cl_khr_fp64 : enable

// Quotient (low 32 bits) and remainder (high 32 bits) of ch by a divisor with bits 0 and 31 set.
inline ulong v2_division(ulong cl, ulong ch, ulong sqrt_result)
{
    const ulong divisor = (ulong)((uint)(cl + (sqrt_result << 1)) | 0x80000001U);
    return (ulong)(uint)(ch / divisor) + ((ch % divisor) << 32);
}

// (s * s) <= 2^66 + 4n, in 128 bits.
inline bool v2_square_fits(ulong s, ulong n)
{
    const ulong square_hi = mul_hi(s, s);
    const ulong square_lo = s * s;
    const ulong limit_hi = 4UL + (n >> 62);
    const ulong limit_lo = n << 2;
    return square_hi < limit_hi || (square_hi == limit_hi && square_lo <= limit_lo);
}

// floor(2 * sqrt(2^64 + n)) - 2^33, that is floor(sqrt(2^66 + 4n)) - 2^33.
inline ulong v2_square_root(ulong n)
{
    const double estimate = 2.0 * sqrt(18446744073709551616.0 + (double)n);
    ulong s = (ulong)estimate;
    while (!v2_square_fits(s, n)) {
        --s;
    }
    while (v2_square_fits(s + 1, n)) {
        ++s;
    }
    return s - (1UL << 33);
}
