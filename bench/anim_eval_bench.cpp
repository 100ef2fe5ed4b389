// Camera-path evaluation: a closed path of 12 segments with 8 camera keys of mixed kinds and 4 time
// keys. Targets: a frame under 2 us, the arc-length tables under 100 us, the time table under 150 us.
#include <benchmark/benchmark.h>

#include <cmath>

#include "animation/anim_path.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "core/fastmath.h"

namespace {

// Times frame stepping, the arc-length build and the time-table build, each over its own instance
// of one fixed animation made before the timed loop. The constructor fills the path and the keys
// and the destructor frees both, so an instance must not be copied. Frame stepping needs the time
// table first, then a cursor begun over it.
struct BenchAnim {
    Animation a{};
    BenchAnim() {
        if (!SinTable)
            trig_tables_init();
        // 3 * 11 + 1 = 34 points make 11 open segments; the last lies at 33 * 10 = 330 degrees,
        // leaving the final 30 for the closing segment.
        constexpr int segments = 12, n = 3 * (segments - 1) + 1;
        a.duration = 400;
        a.path = anim_path_new(n);
        for (int i = 0; i < n; ++i) {
            double angle = 6.283185307179586 * i / (3.0 * segments);
            a.path->points[i][0] = 100 * std::cos(angle);
            a.path->points[i][1] = 100 * std::sin(angle);
            a.path->points[i][2] = 10 + 5 * std::sin(3 * angle);
        }
        anim_path_close(&a);
        a.key_count = 12;
        a.keys = new AnimationKey[12]{};
        const int kinds[12] = {4, 1, 0, 2, 3, 0, 4, 1, 0, 2, 0, 3};
        double time = 0;
        for (int k = 0; k < 12; ++k) {
            AnimationKey &key = a.keys[k];
            key.kind = kinds[k];
            key.segment = k, key.fraction = 0.25f;
            key.start_segment = k > 0 ? k - 1 : 0, key.start_fraction = 0.5f;
            key.fov = 40 + k, key.roll = 10.0f * k, key.look_ahead = 0.5f;
            key.angle1 = 15.0f * k, key.angle2 = 5;
            key.target[0] = 0, key.target[1] = 0, key.target[2] = 0;
            // A time key holds its time here instead of a target coordinate; keys 2, 5, 8 and 10
            // get 0.2, 0.4, 0.6 and 0.8, rising along the path.
            if (key.kind == 0)
                key.target[0] = time += 0.2;
        }
        // Moves the first key from a quarter of segment 0 to the very start of the path.
        a.keys[0].fraction = 0;
    }
    ~BenchAnim() {
        anim_path_free(&a.path);
        delete[] a.keys;
    }
};

void BM_frame_cursor_next(benchmark::State &state) {
    BenchAnim b;
    double span = 400;
    AnimTimeTable table{};
    anim_time_table_build(&b.a, &span, &table, 0);
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, &b.a, &table, 10000, span);
    double eye[3], target[3], roll, fov, u;
    for (auto _ : state) {
        // A used-up cursor restarts inside the timed loop, so the restart's cost is spread over
        // the frames.
        if (!anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u))
            anim_frame_cursor_begin(&cursor, &b.a, &table, 10000, span);
        benchmark::DoNotOptimize(target);
    }
    anim_time_table_free(&table);
}
BENCHMARK(BM_frame_cursor_next);

void BM_arc_length_build(benchmark::State &state) {
    BenchAnim b;
    for (auto _ : state) {
        anim_arc_length_build(&b.a);
        benchmark::DoNotOptimize(anim_arc_tables.length);
    }
}
BENCHMARK(BM_arc_length_build)->Unit(benchmark::kMicrosecond);

void BM_time_table_build(benchmark::State &state) {
    BenchAnim b;
    double span = 400;
    AnimTimeTable table{};
    for (auto _ : state) {
        // From the second pass on, the build gets the table and span left by the pass before.
        anim_time_table_build(&b.a, &span, &table, 0);
        benchmark::DoNotOptimize(table.count);
    }
    anim_time_table_free(&table);
}
BENCHMARK(BM_time_table_build)->Unit(benchmark::kMicrosecond);

} // namespace
