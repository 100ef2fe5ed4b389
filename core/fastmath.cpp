// Fast math (see fastmath.h). State: the noise table, the trigonometric tables and the inverse
// square root seed table, all filled once before any worker thread exists.
#include "core/fastmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/memory.h"
#include "core/rand15.h"
#include "core/vecmath.h"

int NoiseTable[noise_table_size];
double *SinTable, *CosTable;
double *SinDegTable, *CosDegTable;
unsigned char *RsqrtTable;

constexpr unsigned noise_seed = 27;
constexpr double noise_unit = 0.00003051850948;          // 1 / 32767
constexpr double turbulence_offset = 0.7071067811865476; // keeps the octaves off the lattice
constexpr int turbulence_octaves = 5;

// The angle reduction of the tables steps by 6.2831853, not by 2 pi: the pictures were made so.
constexpr double trig_turn = 6.2831853;
constexpr double trig_pi = 3.141592653589793;
constexpr double trig_half_pi = 1.5707963267948966;
constexpr double trig_step = 0.001;
constexpr double trig_per_radian = 1000;
constexpr int trig_last_index = 1571;
constexpr double trig_library_above = 1000; // beyond it the library is faster than the reduction
constexpr double degree = 0.017453293;

constexpr double pow_frac_loop_limit = 1024; // larger integer exponents go to the library
constexpr int pow_frac_block_from = 12;      // from there on the loop multiplies by x^4

// Noise

void noise_init() {
    rand15_seed(noise_seed);
    for (int &entry : NoiseTable)
        entry = rand15();
}

// The lattice cell of one coordinate: the truncated value, one lower for a negative coordinate
// (so -1.0 lies in cell -2 at fraction 1). Only the low 32 bits of the cell take part in the
// corner values, so the cell is reduced modulo 2^32 in double arithmetic, which is exact for
// integers and never overflows. Non-finite coordinates have no cell.
static bool lattice_cell(double c, std::int32_t *cell, double *frac) {
    if (!std::isfinite(c))
        return false;
    double t = std::trunc(c);
    if (c < 0)
        t -= 1;
    *frac = c - t;
    constexpr double two32 = 4294967296.0;
    double low = std::fmod(t, two32);
    if (low < 0)
        low += two32;
    *cell = (std::int32_t)(std::uint32_t)low;
    return true;
}

// The final XOR with i, j and k lets values leave 0..32767: negative cells flip the high bits and
// cells beyond 32767 add bits of their own. Pictures depend on these values; keep it so.
static int noise_corner(std::int32_t i, std::int32_t j, std::int32_t k) {
    int a = NoiseTable[i & 255] >> 7;
    int b = NoiseTable[(a ^ j) & 255] >> 3;
    return NoiseTable[(b ^ k) & 255] ^ i ^ j ^ k;
}

static double smooth_step(double f) { return f * f * (3 - 2 * f); }

static double lerp(double a, double b, double t) { return a + t * (b - a); }

static std::int32_t next_cell(std::int32_t i) { return (std::int32_t)((std::uint32_t)i + 1u); }

double noise3_raw(double x, double y, double z) {
    std::int32_t ci, cj, ck;
    double fx, fy, fz;
    if (!lattice_cell(x, &ci, &fx) || !lattice_cell(y, &cj, &fy) || !lattice_cell(z, &ck, &fz))
        return 0;
    double sx = smooth_step(fx), sy = smooth_step(fy), sz = smooth_step(fz);
    std::int32_t is[2] = {ci, next_cell(ci)}, js[2] = {cj, next_cell(cj)}, ks[2] = {ck, next_cell(ck)};
    double along_y[2];
    for (int a = 0; a < 2; ++a) {
        double along_z[2];
        for (int b = 0; b < 2; ++b)
            along_z[b] = lerp(noise_corner(is[a], js[b], ks[0]), noise_corner(is[a], js[b], ks[1]), sz);
        along_y[a] = lerp(along_z[0], along_z[1], sy);
    }
    return lerp(along_y[0], along_y[1], sx);
}

// The raw value enters |2n - 1| unscaled, so the result lies between 0 and about 3.9.
double noise_turbulence(double x, double y, double z) {
    x += turbulence_offset;
    y += turbulence_offset;
    z += turbulence_offset;
    double sum = 0, scale = 1;
    for (int k = 0; k < turbulence_octaves; ++k, scale *= 2)
        sum += std::fabs(2 * noise3_raw(x * scale, y * scale, z * scale) - 1) / scale;
    return sum * noise_unit;
}

double noise3(double x, double y, double z) { return noise3_raw(x, y, z) * noise_unit; }

// Octaves of halving scale from 1 down to min_scale, weighted by powers of the gain.
double noise_fractal_sum(double x, double y, double z, double min_scale, double gain) {
    double sum = 0, weight = 1;
    for (double s = 1; s >= min_scale && s > 0; s *= 0.5, weight *= gain)
        sum += weight * noise3_raw(x / s, y / s, z / s);
    return (1 - gain) * sum / ((1 - weight) * 32767);
}

double noise_fbm(double x, double y, double z, double min_scale, double gain) {
    double sum = 0, weight = 1;
    for (double s = 1; s >= min_scale && s > 0; s *= 0.5, weight *= gain)
        sum += weight * noise3_raw(x / s, y / s, z / s);
    return (sum - 16383) * noise_unit + 0.5;
}

// Trigonometry

void trig_tables_init() {
    if (SinTable)
        return;
    SinTable = (double *)mem_alloc(trig_table_size * sizeof(double));
    CosTable = (double *)mem_alloc(trig_table_size * sizeof(double));
    SinDegTable = (double *)mem_alloc(trig_deg_table_size * sizeof(double));
    CosDegTable = (double *)mem_alloc(trig_deg_table_size * sizeof(double));
    for (int i = 0; i < trig_table_size; ++i) {
        SinTable[i] = std::sin(i * trig_step);
        CosTable[i] = std::cos(i * trig_step);
    }
    for (int i = 0; i < trig_deg_table_size; ++i) {
        SinDegTable[i] = std::sin(i * degree);
        CosDegTable[i] = std::cos(i * degree);
    }
}

static double reduce_turns(double d) {
    while (d > trig_turn)
        d -= trig_turn;
    return d;
}

static int trig_index(double d) {
    int index = (int)(d * trig_per_radian);
    return index > trig_last_index ? trig_last_index : index;
}

// The cosine of a reduced angle d in [0, turn]: folded into [0, pi/2], negated exactly when
// (d > pi) differs from (the folded angle > pi/2).
static double cos_of_reduced(double d, int *index) {
    bool over_pi = d > trig_pi;
    double a = over_pi ? d - trig_pi : d;
    bool over_half = a > trig_half_pi;
    *index = trig_index(over_half ? trig_pi - a : a);
    return over_pi != over_half ? -CosTable[*index] : CosTable[*index];
}

// Non-finite angles give NaN without reading the tables, and angles beyond 1000 rad go to the
// library instead of looping once per turn.
double fast_sin(double x) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    double d = std::fabs(x);
    if (d > trig_library_above)
        return std::sin(x);
    bool negative = x < 0;
    d = reduce_turns(d);
    if (d > trig_pi) {
        d -= trig_pi;
        negative = !negative;
    }
    if (d > trig_half_pi)
        d = trig_pi - d;
    double s = SinTable[trig_index(d)];
    return negative ? -s : s;
}

double fast_cos(double x) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    double d = std::fabs(x);
    if (d > trig_library_above)
        return std::cos(d);
    int index;
    return cos_of_reduced(reduce_turns(d), &index);
}

int fast_sincos(double x, double *s, double *c) {
    if (!std::isfinite(x) || std::fabs(x) > trig_library_above) {
        bool finite = std::isfinite(x);
        double nan = std::numeric_limits<double>::quiet_NaN();
        if (s)
            *s = finite ? std::sin(x) : nan;
        if (c)
            *c = finite ? std::cos(x) : nan;
        return -1;
    }
    double d = reduce_turns(std::fabs(x));
    int index;
    double cosine = cos_of_reduced(d, &index);
    if (s)
        *s = (x < 0) != (d > trig_pi) ? -SinTable[index] : SinTable[index];
    if (c)
        *c = cosine;
    return index;
}

// Whole degrees: b = |d| folded to 1..360 (360 stays 360, 361 becomes 1), c = b folded to
// 0..180, the index c folded to 0..90. |d| is taken in 64 bits so the most negative int works.
struct DegreeFold {
    long long b;
    long long c;
    int index;
};

static DegreeFold fold_degrees(int d) {
    long long b = std::llabs((long long)d);
    if (b > 360)
        b = (b - 1) % 360 + 1;
    long long c = b <= 180 ? b : b - 180;
    return {b, c, (int)(c <= 90 ? c : 180 - c)};
}

static double sin_of_fold(int d, const DegreeFold &f) {
    bool positive = (d < 0) != (f.b <= 180);
    return positive ? SinDegTable[f.index] : -SinDegTable[f.index];
}

static double cos_of_fold(const DegreeFold &f) {
    bool negative = (f.b > 180) == (f.c <= 90);
    return negative ? -CosDegTable[f.index] : CosDegTable[f.index];
}

double fast_sin_deg(int d) { return sin_of_fold(d, fold_degrees(d)); }

double fast_cos_deg(int d) { return cos_of_fold(fold_degrees(d)); }

void fast_sincos_deg(int d, double *s, double *c) {
    DegreeFold f = fold_degrees(d);
    if (s)
        *s = sin_of_fold(d, f);
    if (c)
        *c = cos_of_fold(f);
}

double acos_clamped(double x) { return std::acos(x < -1 ? -1 : (x > 1 ? 1 : x)); }

// Powers and roots

static double pow_by_steps(double x, int n) {
    double p = 1;
    if (n >= pow_frac_block_from) {
        double x2 = x * x, x4 = x2 * x2;
        for (; n >= 4; n -= 4)
            p *= x4;
    }
    for (; n > 0; --n)
        p *= x;
    return p;
}

// The integer part by repeated multiplication, the fraction blended linearly between 1 and x.
// Exponents come from shader files and documents, so an integer part above 1024 or a non-finite
// exponent is taken from the library instead of looping (or overflowing an int).
double pow_frac(double x, double y) {
    if (y == 0)
        return 1;
    double whole = std::trunc(y);
    double p;
    if (!std::isfinite(y) || whole > pow_frac_loop_limit)
        p = std::pow(x, whole);
    else if (whole <= 0)
        p = 1; // the loop takes no step
    else
        p = pow_by_steps(x, (int)whole);
    if (y == whole)
        return p;
    double f = y - whole;
    return p * (x * f + 1 - f);
}

double pow10(double x) { return std::pow(10.0, x); }

double pow_int(double x, int n) {
    long long k = n < 0 ? -(long long)n : n;
    double result = 1, base = x;
    for (; k; k >>= 1, base *= base)
        if (k & 1)
            result *= base;
    return n < 0 ? 1 / result : result;
}

// Entry i: the top 8 mantissa bits of 1/sqrt(v) for v in [0.5, 2), bit 6 of i being the lowest
// exponent bit of v. Entry 64 (v = 1) would wrap to 0 and is pinned to 255.
void rsqrt_table_init() {
    if (!RsqrtTable)
        RsqrtTable = (unsigned char *)mem_alloc(rsqrt_table_size);
    for (std::uint32_t i = 0; i < rsqrt_table_size; ++i) {
        float v = std::bit_cast<float>((i | 0x1F80u) << 17);
        std::uint32_t r = std::bit_cast<std::uint32_t>(1.0f / std::sqrt(v));
        RsqrtTable[i] = (unsigned char)(((r + 0x2000u) >> 15) & 0xFF);
    }
    RsqrtTable[64] = 255;
}

// The seed is good to under 1 %; two Newton steps in double bring it to about 1e-8 relative.
double fast_rsqrt(float x) {
    if (x == 0)
        return 1.0;
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    std::uint32_t exponent = (b >> 23) & 0xFF;
    std::uint32_t seed = ((0x5F000000u - (exponent << 22)) & 0xFF800000u) |
                         ((std::uint32_t)RsqrtTable[(b >> 17) & 0x7F] << 15);
    double y = std::bit_cast<float>(seed);
    double xd = x;
    y = y * (3 - xd * y * y) * 0.5;
    y = y * (3 - xd * y * y) * 0.5;
    return y;
}

// Matrices and vectors

void mat4_identity(double *m) { mat4_rows::identity(m); }

void mat4_copy(const double *from, double *to) {
    for (int i = 0; i < 16; ++i)
        to[i] = from[i];
}

void mat4_set_translation(double tx, double ty, double tz, double *m) {
    mat4_rows::translation(m, tx, ty, tz);
}

void mat4_set_scale(double sx, double sy, double sz, double *m) { mat4_rows::scaling(m, sx, sy, sz); }

void mat4_rotate_axis(double x, double y, double z, double angle, double *m) {
    mat4_rows::rotation(m, x, y, z, angle);
}

void mat4_multiply(const double *a, const double *b, double *out) { mat4_rows::multiply(a, b, out); }

void mat4_multiply_into(const double *a, double *b) { mat4_rows::pre_multiply(b, a); }

void mat4_transpose(double *m) { mat4_rows::transpose(m); }

void mat4_pre_translate(double tx, double ty, double tz, double *m) {
    double t[16];
    mat4_set_translation(tx, ty, tz, t);
    mat4_rows::pre_multiply(m, t);
}

void mat4_pre_scale(double sx, double sy, double sz, double *m) {
    double s[16];
    mat4_set_scale(sx, sy, sz, s);
    mat4_rows::pre_multiply(m, s);
}

void mat4_pre_rotate_axis(double x, double y, double z, double angle, double *m) {
    double r[16];
    mat4_rotate_axis(x, y, z, angle, r);
    mat4_rows::pre_multiply(m, r);
}

void vec3_cross(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// fast_rsqrt(0) is 1, so a zero vector stays zero.
void vec3_normalize_fast(double *v) {
    double s = fast_rsqrt((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}
