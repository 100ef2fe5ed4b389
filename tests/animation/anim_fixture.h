// Shared set-up of the animation tests: the trig tables, an empty animation table, and builders
// of small paths and keys in path axes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "animation/anim_path.h"
#include "animation/anim_table.h"
#include "core/fastmath.h"

struct KeySpec {
    int kind;
    int segment;
    float fraction;
    int start_segment = 0;
    float start_fraction = 0;
    double target[3] = {0, 0, 0};
    float angle1 = 0, angle2 = 0, look_ahead = 0, roll = 0, fov = 50;
};

inline AnimationKey make_key(const KeySpec &s) {
    AnimationKey k{};
    k.kind = s.kind, k.segment = s.segment, k.fraction = s.fraction;
    k.start_segment = s.start_segment, k.start_fraction = s.start_fraction;
    for (int i = 0; i < 3; ++i)
        k.target[i] = s.target[i];
    k.angle1 = s.angle1, k.angle2 = s.angle2, k.look_ahead = s.look_ahead, k.roll = s.roll, k.fov = s.fov;
    return k;
}

// An owned animation record (freed by the destructor) with the given points and keys.
struct TestAnim {
    Animation a{};
    TestAnim(const std::vector<std::vector<double>> &points, bool closed, const std::vector<KeySpec> &keys) {
        a.duration = 4.0f;
        a.flags = 2;
        a.path = anim_path_new((int)points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c)
                a.path->points[i][c] = points[i][c];
        if (closed)
            anim_path_close(&a);
        a.key_count = (std::int16_t)keys.size();
        a.keys = new AnimationKey[keys.size() + 1];
        for (std::size_t i = 0; i < keys.size(); ++i)
            a.keys[i] = make_key(keys[i]);
    }
    ~TestAnim() {
        anim_path_free(&a.path);
        delete[] a.keys;
    }
    TestAnim(const TestAnim &) = delete;
    TestAnim &operator=(const TestAnim &) = delete;
};

// Evenly spaced points along +x, spacing 10: 3 s + 1 points for s segments.
inline std::vector<std::vector<double>> straight_points(int segments) {
    std::vector<std::vector<double>> p;
    for (int i = 0; i <= 3 * segments; ++i)
        p.push_back({10.0 * i, 0, 0});
    return p;
}

class AnimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SinTable)
            trig_tables_init();
        if (!RsqrtTable)
            rsqrt_table_init();
        anim_free_all();
    }
    void TearDown() override { anim_free_all(); }
};
