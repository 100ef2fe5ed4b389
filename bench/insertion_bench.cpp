// The photo-insertion adjustment: one step of the model with the pose stored, as the dialog's
// period-0 timer runs it at every event turn. Target: under 2 µs, so that the interface stays
// responsive while the adjustment runs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "editors/insertion.h"

static void BM_InsertionStepWithPose(benchmark::State &state) {
    InsertionCamera c;
    insertion_camera_set_size(c, 640, 480);
    const double lengths[3] = {500, 250, 400};
    std::memcpy(c.axis_lengths, lengths, sizeof lengths);
    c.translation[2] = 1000;
    const double marks[4][2] = {{300, 150}, {480, 210}, {300, 330}, {170, 200}};
    for (int i = 0; i < 4; ++i)
        insertion_camera_set_axis_mark(c, i, marks[i][0], marks[i][1]);
    InsertionRecord r = *insertion_record();
    for (auto _ : state) {
        if (c.step > 4000) // keep the steps of a real run, the first one included now and then
            c.step = 0;
        insertion_camera_step(c);
        benchmark::DoNotOptimize(insertion_store_pose(c, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_InsertionStepWithPose);
