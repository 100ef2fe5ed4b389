// Noise, table trigonometry, powers, the inverse square root and the C-style matrices.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "core/fastmath.h"
#include "core/rand15.h"
#include "core/vecmath.h"

namespace {

// Compares the fast approximations with exact library results, with the tables they read, or with
// plain reference versions written out here. The fixture fills the lookup tables once, before the
// first test of the suite, since the functions and the references read the same tables. Error
// bounds are used where the result is approximate, and bitwise comparison where it must not change
// at all.
class FastMath : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rsqrt_table_init();
        trig_tables_init();
        noise_init();
    }
};

// The corner value written out from its definition, for cells in the int range.
int corner(long long i, long long j, long long k) {
    // Masking also maps negative cells into the table: -1 becomes 255.
    auto low8 = [](long long x) { return (int)(x & 255); };
    // Three chained lookups, one for each coordinate. For (0, 1, 120): 126 >> 7 = 0, entry 0 ^ 1
    // is 3014 and 3014 >> 3 = 376, the low 8 bits of 376 ^ 120 are 0, and 126 ^ 0 ^ 1 ^ 120 = 7.
    int a = NoiseTable[low8(i)] >> 7;
    int b = NoiseTable[low8(a ^ j)] >> 3;
    return (int)(NoiseTable[low8(b ^ k)] ^ i ^ j ^ k);
}

TEST_F(FastMath, NoiseTableIsTheGeneratorSeededWith27) {
    const int first[8] = {126, 3014, 12050, 29554, 25204, 19515, 26865, 18785};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(NoiseTable[i], first[i]) << i;
    // Seeds the shared generator again and draws in table order, so one extra or missing draw in
    // noise_init would shift the entries that follow.
    rand15_seed(27);
    for (int i = 0; i < noise_table_size; ++i)
        ASSERT_EQ(NoiseTable[i], rand15()) << i;
    // A copy is needed because the second noise_init overwrites NoiseTable in place.
    int copy[noise_table_size];
    for (int i = 0; i < noise_table_size; ++i)
        copy[i] = NoiseTable[i];
    rand15_seed(5); // whatever ran before, a second fill gives the same table
    noise_init();
    for (int i = 0; i < noise_table_size; ++i)
        ASSERT_EQ(NoiseTable[i], copy[i]) << i;
}

TEST_F(FastMath, NoiseAtIntegerPointsIsTheCornerValue) {
    for (int x = -20; x <= 20; x += 3)
        for (int y = -20; y <= 20; y += 4)
            for (int z = -20; z <= 20; z += 5)
                ASSERT_EQ(noise3_raw(x, y, z), corner(x, y, z)) << x << " " << y << " " << z;
    // Cells beyond 32767 and below -32768 add bits of their own through the XOR.
    const long long far[][3] = {{40000, 7, -3}, {-70000, 123456, 9}, {2147483000, -2147483000, 5}};
    for (const auto &p : far) {
        double n = noise3_raw((double)p[0], (double)p[1], (double)p[2]);
        EXPECT_EQ(n, corner(p[0], p[1], p[2]));
        // For (40000, 7, -3) the sign bit of -3 survives the XOR with a 15-bit table entry, so the
        // value is negative.
        EXPECT_TRUE(n < 0 || n > 32767) << n;
    }
}

TEST_F(FastMath, NoiseIsContinuousAcrossCellFaces) {
    const double eps = 1e-9;
    for (double face = -7; face <= 7; face += 1)
        for (double other = -2.3; other < 2.5; other += 0.61) {
            // Each pair straddles one cell face, along x, y and z in turn. The points are 2e-9
            // apart, so even corner values in the tens of thousands leave a continuous function
            // well within 1e-3.
            double a[3][2] = {{noise3_raw(face - eps, other, 0.4), noise3_raw(face + eps, other, 0.4)},
                              {noise3_raw(other, face - eps, -1.7), noise3_raw(other, face + eps, -1.7)},
                              {noise3_raw(0.3, other, face - eps), noise3_raw(0.3, other, face + eps)}};
            for (auto &pair : a)
                ASSERT_NEAR(pair[0], pair[1], 1e-3) << face << " " << other;
        }
}

TEST_F(FastMath, NoiseOutsideTheIntRangeAndNonFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    EXPECT_EQ(noise3_raw(nan, 0, 0), 0);
    EXPECT_EQ(noise3_raw(0, inf, 0), 0);
    EXPECT_EQ(noise3_raw(0, 0, -inf), 0);
    // The cell keeps the low 32 bits: 2^32 + 5 lands on the corner of 5.
    EXPECT_EQ(noise3_raw(4294967301.0, 1, 2), corner(5, 1, 2));
    EXPECT_EQ(noise3_raw(-4294967296.0 * 3 + 1, 1, 2), corner(1, 1, 2));
    // For arguments this large the test asks for a finite result and fixes no value.
    EXPECT_TRUE(std::isfinite(noise3_raw(1e300, -1e300, 3e20)));
    EXPECT_TRUE(std::isfinite(noise_turbulence(1e19, 2e19, -1e19)));
}

TEST_F(FastMath, TurbulenceStaysInItsRange) {
    double low = 10, high = -10;
    // The fractional steps place the samples at varying positions inside the cells and not just on
    // their corners.
    for (double x = -1000; x <= 1000; x += 37.3)
        for (double y = -1000; y <= 1000; y += 41.9)
            for (double z = -1000; z <= 1000; z += 97.7) {
                double t = noise_turbulence(x, y, z);
                low = std::fmin(low, t);
                high = std::fmax(high, t);
            }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 3.9);
    EXPECT_GT(high, 1.0); // not stuck near zero
}

// The radian reduction as the renderer has always done it, loop and all.
double reference_sin(double x) {
    // Folds the angle into the first quarter turn and keeps the sign apart. For x = 4: 4 - pi =
    // 0.858, the sign flips, and the result is -SinTable[858]. The rounded 6.2831853 has to stay
    // as it is, because results are compared bit by bit.
    double d = std::fabs(x);
    bool negative = x < 0;
    while (d > 6.2831853)
        d -= 6.2831853;
    if (d > 3.141592653589793) {
        d -= 3.141592653589793;
        negative = !negative;
    }
    if (d > 1.5707963267948966)
        d = 3.141592653589793 - d;
    int index = (int)(d * 1000);
    if (index > 1571)
        index = 1571;
    return negative ? -SinTable[index] : SinTable[index];
}

double reference_cos(double x) {
    double d = std::fabs(x);
    if (d > 1000)
        return std::cos(d);
    while (d > 6.2831853)
        d -= 6.2831853;
    double a = d > 3.141592653589793 ? d - 3.141592653589793 : d;
    double b = a > 1.5707963267948966 ? 3.141592653589793 - a : a;
    // The index truncates and does not round, so the table angle lies up to 0.001 rad below the
    // folded one.
    int index = (int)(b * 1000);
    if (index > 1571)
        index = 1571;
    // The cosine is negative in the second and third quarters, where just one of the two tests
    // holds: d = 2 and d = 4 give a minus, while d = 5 passes both and stays positive.
    return (d > 3.141592653589793) != (a > 1.5707963267948966) ? -CosTable[index] : CosTable[index];
}

// Stricter than ==, which treats 0.0 and -0.0 as equal.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST_F(FastMath, RadianTables) {
    double worst = 0;
    // The step is no multiple of the table's 0.001, so the angles fall at many positions between
    // entries. The bound below allows for that spacing.
    for (double x = -50; x <= 50; x += 0.000731) {
        worst = std::fmax(worst, std::fabs(fast_sin(x) - std::sin(x)));
        worst = std::fmax(worst, std::fabs(fast_cos(x) - std::cos(x)));
    }
    EXPECT_LT(worst, 0.0011);

    EXPECT_TRUE(same_bits(fast_sin(0), 0.0));
    // pi / 2 * 1000 is 1570.79, which truncates to 1570.
    EXPECT_EQ(fast_sin(1.5707963267948966), SinTable[1570]);
    // Beyond 1000 rad the library's own result is expected, exactly.
    EXPECT_EQ(fast_cos(2000), std::cos(2000.0));
    EXPECT_EQ(fast_sin(1e300), std::sin(1e300));
    EXPECT_EQ(fast_sin(-1234.5), std::sin(-1234.5));

    // Up to 1000 rad the results are the table entries of the old reduction, bit for bit.
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> angle(-1000, 1000);
    // The largest angle the tables serve, with both signs, and the two constants at which the
    // reduction changes branch. The loop takes these four first.
    const double edges[] = {1000, -1000, 6.2831853, -3.141592653589793};
    for (int k = 0; k < 200000; ++k) {
        double x = k < 4 ? edges[k] : angle(gen);
        ASSERT_TRUE(same_bits(fast_sin(x), reference_sin(x))) << x;
        ASSERT_TRUE(same_bits(fast_cos(x), reference_cos(x))) << x;
        double s, c;
        int index = fast_sincos(x, &s, &c);
        ASSERT_TRUE(same_bits(s, fast_sin(x))) << x;
        ASSERT_TRUE(same_bits(c, fast_cos(x))) << x;
        ASSERT_TRUE(index >= 0 && index <= 1571);
    }
}

TEST_F(FastMath, NonFiniteAnglesGiveNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {nan, HUGE_VAL, -HUGE_VAL}) {
        EXPECT_TRUE(std::isnan(fast_sin(x)));
        EXPECT_TRUE(std::isnan(fast_cos(x)));
        double s = 0, c = 0;
        // -1 says that no table entry was used; both results are still written.
        EXPECT_EQ(fast_sincos(x, &s, &c), -1);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    }
    double s, c;
    EXPECT_EQ(fast_sincos(5000, &s, &c), -1);
    EXPECT_EQ(s, std::sin(5000.0));
    EXPECT_EQ(c, std::cos(5000.0));
    // Either output pointer may be null, and the table index is still returned.
    EXPECT_GE(fast_sincos(2, nullptr, nullptr), 0);
}

TEST_F(FastMath, DegreeTables) {
    EXPECT_EQ(fast_sin_deg(360), 0.0);
    // A separate check, because -0.0 compares equal to 0.0 on the line above.
    EXPECT_TRUE(std::signbit(fast_sin_deg(360)));
    EXPECT_EQ(fast_sin_deg(361), SinDegTable[1]);
    EXPECT_EQ(fast_cos_deg(-90), CosDegTable[90]);
    // The tables step by 0.017453293, a rounded pi/180: at 90 degrees that is 4.3e-8 rad off,
    // so the cosine there is 4.3e-8 from the exact value.
    double worst = 0;
    for (int d = -720; d <= 720; ++d) {
        double r = d * (M_PI / 180);
        worst = std::fmax(worst, std::fabs(fast_sin_deg(d) - std::sin(r)));
        worst = std::fmax(worst, std::fabs(fast_cos_deg(d) - std::cos(r)));
        double s, c;
        fast_sincos_deg(d, &s, &c);
        ASSERT_TRUE(same_bits(s, fast_sin_deg(d)) && same_bits(c, fast_cos_deg(d))) << d;
    }
    EXPECT_LT(worst, 5e-8);
    // INT_MIN has no positive counterpart in int, so taking its absolute value directly would
    // overflow. The expected value reduces in double first: INT_MIN leaves -128 degrees.
    for (int d : {INT_MIN, INT_MIN + 1, INT_MAX}) {
        double r = std::fmod((double)d, 360.0) * (M_PI / 180);
        EXPECT_NEAR(fast_sin_deg(d), std::sin(r), 5e-8) << d;
        EXPECT_NEAR(fast_cos_deg(d), std::cos(r), 5e-8) << d;
    }
    fast_sincos_deg(45, nullptr, nullptr);
    EXPECT_EQ(acos_clamped(2), 0);
    EXPECT_EQ(acos_clamped(-7), std::acos(-1.0));
}

// The repeated multiplication of the integer part, as written for exponents up to 1024.
double reference_pow(double x, double y) {
    if (y == 0)
        return 1;
    int n = (int)y;
    double p = 1;
    int k = n;
    // From 12 on, the factors are taken in blocks of four: 13 means three blocks and one single
    // factor. The grouping affects the rounding, so the bitwise comparison depends on it.
    if (n >= 12) {
        double x4 = (x * x) * (x * x);
        for (; k >= 4; k -= 4)
            p *= x4;
    }
    for (; k > 0; --k)
        p *= x;
    if (y == n)
        return p;
    // The fraction is interpolated linearly between two whole powers and is not a true root: 2 to
    // the 3.5 gives 8 * (2 * 0.5 + 1 - 0.5) = 12, where the exact power is about 11.31.
    double f = y - n;
    return p * (x * f + 1 - f);
}

TEST_F(FastMath, PowFrac) {
    EXPECT_EQ(pow_frac(2, 3.5), 12);
    EXPECT_EQ(pow_frac(0, 0), 1);
    const double cases[][2] = {{2, 11},         {2, 12},    {1.5, 13.25}, {0.97, 40.5}, {1.001, 1024},
                               {1.001, 1024.9}, {-1.3, 17}, {0.5, 0.5},   {3, -2.5},    {10, 7}};
    for (const auto &c : cases)
        EXPECT_TRUE(same_bits(pow_frac(c[0], c[1]), reference_pow(c[0], c[1]))) << c[0] << "^" << c[1];
    // Beyond 1024 the library takes over: close to the loop, and no billion-step loops.
    double loop = reference_pow(1.0001, 3000.5), fast = pow_frac(1.0001, 3000.5);
    // Compared as a ratio, since the two methods round differently.
    EXPECT_NEAR(fast / loop, 1, 1e-12);
    EXPECT_EQ(pow_frac(0.999, 1e12), 0);
    EXPECT_EQ(pow_frac(0.9, HUGE_VAL), 0);
    EXPECT_TRUE(std::isnan(pow_frac(0.9, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_DOUBLE_EQ(pow10(2.5), std::pow(10.0, 2.5));
    EXPECT_DOUBLE_EQ(pow_int(1.5, 7), std::pow(1.5, 7));
    EXPECT_DOUBLE_EQ(pow_int(2, -3), 0.125);
    EXPECT_EQ(pow_int(5, 0), 1);
}

// The seed table and two Newton steps reach about 1.3e-8, not the 1e-10 once claimed for it:
// the bound below is the measured worst case over the run with a small margin.
TEST_F(FastMath, InverseSquareRoot) {
    EXPECT_NEAR(fast_rsqrt(4), 0.5, 1e-8);
    // Zero gives the finite value 1.0 and not infinity.
    EXPECT_EQ(fast_rsqrt(0), 1.0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> exponent(-100, 100);
    double worst = 0;
    for (int k = 0; k < 1000000; ++k) {
        // Drawing the exponent evenly gives small and large magnitudes the same weight, from
        // 2^-100 to 2^100.
        float x = (float)std::exp2(exponent(gen));
        // Computed from x after its rounding to float, so the error measured belongs to the
        // function alone.
        double exact = 1 / std::sqrt((double)x);
        worst = std::fmax(worst, std::fabs(fast_rsqrt(x) - exact) / exact);
    }
    EXPECT_LT(worst, 1.5e-8);
    double zero[3] = {0, 0, 0};
    vec3_normalize_fast(zero);
    EXPECT_EQ(zero[0], 0);
    EXPECT_EQ(zero[1], 0);
    EXPECT_EQ(zero[2], 0);
    double v[3] = {3, 0, 4};
    vec3_normalize_fast(v);
    EXPECT_NEAR(v[0], 0.6, 1e-7);
    EXPECT_NEAR(v[2], 0.8, 1e-7);
}

TEST_F(FastMath, CStyleMatrices) {
    for (double a : {0.3, 1.2, -2.0}) {
        double m[16];
        // The axis already has length 1, as 0.36 + 0.64 = 1. The function and the class method
        // must agree exactly, element by element.
        mat4_rotate_axis(0.6, 0, 0.8, a, m);
        mat4d d;
        d.mat4d_set_rotation(0.6, 0, 0.8, a);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(m[i], d.m[i]);
    }
    double t[16], r[16], tr[16], rt[16];
    mat4_set_translation(1, 2, 3, t);
    mat4_rotate_axis(0, 0, 1, M_PI / 2, r);
    // Kept to show that mat4_multiply leaves both of its inputs unchanged.
    double t_keep[16], r_keep[16];
    mat4_copy(t, t_keep);
    mat4_copy(r, r_keep);
    mat4_multiply(t, r, tr);
    mat4_multiply(r, t, rt);
    // One differing element is enough to show that the order of the factors matters.
    bool differ = false;
    for (int i = 0; i < 16; ++i) {
        differ |= tr[i] != rt[i];
        ASSERT_EQ(t[i], t_keep[i]);
        ASSERT_EQ(r[i], r_keep[i]);
    }
    EXPECT_TRUE(differ);
    // The identity moved by (1, 2, 3), then turned about z: the origin ends at (2, -1, 3).
    double m[16];
    mat4_identity(m);
    mat4_pre_translate(1, 2, 3, m);
    mat4_pre_rotate_axis(0, 0, 1, M_PI / 2, m);
    // The translation sits in elements 3, 7 and 11, the last column of a matrix stored by rows.
    // This turn takes (x, y) to (y, -x).
    EXPECT_NEAR(m[3], 2, 1e-12);
    EXPECT_NEAR(m[7], -1, 1e-12);
    EXPECT_NEAR(m[11], 3, 1e-12);
    // B := A x B, and the transpose.
    double b[16];
    mat4_copy(t, b);
    // Overwrites its second argument with the product, so b must equal the r x t computed above.
    mat4_multiply_into(r, b);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(b[i], rt[i]);
    mat4_transpose(b);
    EXPECT_EQ(b[12], rt[3]);
    double s[16];
    mat4_set_scale(2, 3, 4, s);
    mat4_pre_scale(0.5, 1, 1, s);
    // The x factor becomes 2 * 0.5 = 1, while z keeps its 4.
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[10], 4);
    double a3[3] = {1, 0, 0}, b3[3] = {0, 1, 0}, c3[3];
    vec3_cross(a3, b3, c3);
    EXPECT_EQ(c3[2], 1);
}

} // namespace
