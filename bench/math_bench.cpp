// The table math against its library counterparts (sine and cosine over [-10, 10], both at once,
// the inverse square root and normalisation), the noise per call, and the triangulation of a
// 1,000-vertex star polygon. Part of core_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/fastmath.h"
#include "core/memory.h"
#include "core/triangulate.h"

namespace {

// Number of samples in each input array and of calls in one sweep. The items-per-second figures
// are based on it, so a loop that makes fewer calls has to report its own count.
constexpr int n_values = 4096;

// The inputs shared by the function benchmarks. The constructor fills the lookup tables and the
// noise state first, so whichever benchmark asks for the inputs first also finds the fast
// functions ready to call.
struct Inputs {
    std::vector<double> angles;
    std::vector<float> positives;
    std::vector<double> vectors;
    Inputs() {
        rsqrt_table_init();
        trig_tables_init();
        noise_init();
        for (int i = 0; i < n_values; ++i) {
            // Evenly spaced from -10 up to, but not including, 10: i = 2048 gives 0 and i = 4095
            // gives about 9.995.
            angles.push_back(-10 + 20.0 * i / n_values);
            // The 0.001 keeps the first value above zero, so that the inverse square root stays
            // finite; the last value is about 999.76.
            positives.push_back(0.001f + 1000.0f * (float)i / n_values);
            // i % 7 is taken before the addition, so z runs from 0.5 to 6.5. It is never zero, so
            // each vector has a length to divide by.
            vectors.insert(vectors.end(), {std::sin(i * 0.37), std::cos(i * 0.11), 0.5 + i % 7});
        }
    }
};

// Built on the first call and kept until exit, so a filtered run that skips some benchmarks still
// gets initialised tables.
const Inputs &inputs() {
    static Inputs in;
    return in;
}

// Times f over one sweep of the angles per iteration. F is a template parameter, not a function
// pointer, so the compiler can inline the lambda and the loop measures the function itself.
template <class F> void over_angles(benchmark::State &state, F f) {
    const std::vector<double> &a = inputs().angles;
    for (auto _ : state) {
        double sum = 0;
        for (double x : a)
            sum += f(x);
        // Without a visible use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_values);
}

void BM_FastSin(benchmark::State &s) {
    over_angles(s, [](double x) { return fast_sin(x); });
}
void BM_StdSin(benchmark::State &s) {
    over_angles(s, [](double x) { return std::sin(x); });
}
void BM_FastCos(benchmark::State &s) {
    over_angles(s, [](double x) { return fast_cos(x); });
}
void BM_StdCos(benchmark::State &s) {
    over_angles(s, [](double x) { return std::cos(x); });
}
// One item here is a sine and cosine pair, as in BM_StdSinAndCos, so those two rates compare
// directly. Adding a and b keeps both results in use.
void BM_FastSinCos(benchmark::State &s) {
    over_angles(s, [](double x) {
        double a, b;
        fast_sincos(x, &a, &b);
        return a + b;
    });
}
void BM_StdSinAndCos(benchmark::State &s) {
    over_angles(s, [](double x) { return std::sin(x) + std::cos(x); });
}

void BM_FastRsqrt(benchmark::State &state) {
    for (auto _ : state) {
        double sum = 0;
        for (float x : inputs().positives)
            sum += fast_rsqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_values);
}

void BM_StdRsqrt(benchmark::State &state) {
    for (auto _ : state) {
        double sum = 0;
        for (float x : inputs().positives)
            sum += 1 / std::sqrt((double)x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_values);
}

void BM_NormalizeFast(benchmark::State &state) {
    // Normalising works in place, so it runs on a private copy and leaves the shared inputs
    // untouched.
    std::vector<double> v = inputs().vectors;
    for (auto _ : state) {
        for (int i = 0; i < n_values; ++i)
            vec3_normalize_fast(&v[3 * i]);
        benchmark::DoNotOptimize(v.data());
        // Restores the original lengths; otherwise later iterations would normalise unit vectors.
        // The 98,304-byte copy is inside the timed loop, and BM_NormalizeStd pays for the same
        // copy.
        std::memcpy(v.data(), inputs().vectors.data(), v.size() * sizeof(double));
    }
    state.SetItemsProcessed(state.iterations() * n_values);
}

void BM_NormalizeStd(benchmark::State &state) {
    std::vector<double> v = inputs().vectors;
    for (auto _ : state) {
        for (int i = 0; i < n_values; ++i) {
            double *p = &v[3 * i];
            double s = 1 / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            p[0] *= s;
            p[1] *= s;
            p[2] *= s;
        }
        benchmark::DoNotOptimize(v.data());
        std::memcpy(v.data(), inputs().vectors.data(), v.size() * sizeof(double));
    }
    state.SetItemsProcessed(state.iterations() * n_values);
}

void BM_Noise3Raw(benchmark::State &state) {
    const std::vector<double> &a = inputs().angles;
    for (auto _ : state) {
        double sum = 0;
        // Three neighbouring angles make one point, so the last i is 4093 and a sweep makes 4,094
        // calls, the count reported below.
        for (int i = 0; i + 2 < n_values; ++i)
            sum += noise3_raw(a[i] * 7, a[i + 1] * 3, a[i + 2] * 5);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (n_values - 2));
}

void BM_NoiseTurbulence(benchmark::State &state) {
    const std::vector<double> &a = inputs().angles;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i + 2 < n_values; ++i)
            sum += noise_turbulence(a[i] * 7, a[i + 1] * 3, a[i + 2] * 5);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (n_values - 2));
}

void BM_TriangulateStar1000(benchmark::State &state) {
    const int n = 1000;
    std::vector<double> vt;
    for (int k = 0; k < n; ++k) {
        // Odd corners lie at radius 100 and even ones at 60, which gives 500 points with a notch
        // between each pair.
        double a = 2 * M_PI * k / n, r = k % 2 ? 100 : 60;
        vt.insert(vt.end(), {r * std::cos(a), r * std::sin(a), 0});
    }
    // Room for 1,000 triangles; a simple polygon with 1,000 corners splits into 998.
    std::vector<int> out(3 * n);
    for (auto _ : state) {
        // The index list and the contour count are set up afresh in each iteration, since both go
        // to poly_triangulate by address. Their set-up is part of the time.
        PolyContour c = {n, (int *)mem_alloc(n * sizeof(int))};
        for (int k = 0; k < n; ++k)
            c.indices[k] = k;
        int count = 1;
        benchmark::DoNotOptimize(poly_triangulate(&count, &c, vt.data(), n, out.data(), n));
    }
}

} // namespace

BENCHMARK(BM_FastSin);
BENCHMARK(BM_StdSin);
BENCHMARK(BM_FastCos);
BENCHMARK(BM_StdCos);
BENCHMARK(BM_FastSinCos);
BENCHMARK(BM_StdSinAndCos);
BENCHMARK(BM_FastRsqrt);
BENCHMARK(BM_StdRsqrt);
BENCHMARK(BM_NormalizeFast);
BENCHMARK(BM_NormalizeStd);
BENCHMARK(BM_Noise3Raw);
BENCHMARK(BM_NoiseTurbulence);
BENCHMARK(BM_TriangulateStar1000)->Unit(benchmark::kMicrosecond);
