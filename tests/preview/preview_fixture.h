// Shared fixture of the preview tests: the shell fixture (headless screen, window layer, manual
// clock) with a page provider, a fresh scene root, the preview at a given size with its Shade
// store and window 106, and a small scene built through the scene's own operations: a floor, a
// cube, a transparent pane and a mirror in four materials, with the ray engine's octree and a
// camera. fixture_cast_samples builds the samples by casting one ray per pixel, without the
// preview's own rebuild: the independent oracle of the projection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/paged_array.h"
#include "tests/app/shell_fixture.h"

// The materials of the scene, in this order.
constexpr int fixture_floor = 0, fixture_cube = 1, fixture_pane = 2, fixture_mirror = 3;

class PreviewTest : public ShellTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    // The preview at w x h (w a multiple of 32): geometry, store, window, and the reset that
    // makes the planes, the heads and the background mask.
    static void preview_at(int w, int h);
    // The four-material scene, its octree and its camera (parallel when asked).
    static void build_scene(bool parallel = false);
    // Samples, heads, material masks and background mask from one ray per pixel.
    static void fixture_cast_samples(int w, int h);
    // A's bits cleared, the refresh request lowered, the loop idle after one refinement.
    static void settle_idle();
    // Planes: set or test bit (x, line).
    static void plane_set(std::uint32_t *plane, int x, int line);
    static bool plane_get(const std::uint32_t *plane, int x, int line);
    static void plane_clear(std::uint32_t *plane);
    // The picture of the Shade store, bottom line first.
    static std::vector<std::uint32_t> store_picture();
};

void fixture_cast_samples(int w, int h);
