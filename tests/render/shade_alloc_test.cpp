// Shading allocates nothing: 10,000 shading calls with a shadow map, shadow rays (plain and
// through transparent materials), a mirror and fog, counted at the platform heap seam and at a
// counting operator new of this test binary.
#include <cstdlib>
#include <new>

#include "core/memory.h"
#include "editors/lights.h"
#include "platform/heap.h"
#include "render/camera.h"
#include "tests/render/render_fixture.h"

namespace {
// Only the test's own thread counts: the ray engine's worker threads start on their own time.
thread_local bool counting = false;
long news = 0;
} // namespace

// Every plain form is replaced, so that each block goes back the way it came. Not inlined: GCC
// 12 would otherwise pair an inlined free with new and warn falsely.
namespace {
__attribute__((noinline)) void *counted_alloc(std::size_t size) {
    if (counting)
        ++news;
    return std::malloc(size ? size : 1);
}
} // namespace

__attribute__((noinline)) void *operator new(std::size_t size) {
    if (void *p = counted_alloc(size))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new[](std::size_t size) {
    if (void *p = counted_alloc(size))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return counted_alloc(size);
}
__attribute__((noinline)) void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return counted_alloc(size);
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

class ShadeAllocTest : public RenderTest {};

TEST_F(ShadeAllocTest, TenThousandShadingCallsAllocateNothing) {
    int floor = material(0, {200, 200, 200});
    int glass = material(material_flag_transparent, {10, 10, 10}, {128, 128, 128});
    Surface *mirror = proptree_leaf_surface(material_table.records[floor].tree);
    mirror->channels |= surface_channel_reflection | surface_channel_specular;
    mirror->reflection[0] = mirror->reflection[1] = mirror->reflection[2] = 100;
    mirror->specular[0] = mirror->specular[1] = mirror->specular[2] = 200;
    mirror->spec_exponent = 10;
    PagedRef ground = quad(floor, 0.0);
    quad(glass, 0.5);
    // A spot with a map and an omni with shadow rays.
    LightRecord &spot = LightTable[light_count++];
    spot.kind = light_kind_spot;
    spot.position[1] = 5;
    spot.direction[1] = 1;
    spot.half_angle = 60;
    spot.cos_half_angle = 0.5;
    spot.shadow_mode = 2;
    spot.shadow_buffer.size_mode = 7;
    spot.red = 200;
    spot.flags = LIGHT_ON | LIGHT_GREY | LIGHT_PARTIAL_SHADOW;
    LightRecord &omni = LightTable[light_count++];
    omni.kind = light_kind_omni;
    omni.position[0] = 1, omni.position[1] = 4;
    omni.red = 150;
    omni.shadow_mode = 1;
    omni.flags = LIGHT_ON | LIGHT_GREY;
    light_build_all_shadow_maps();
    ASSERT_TRUE(spot.shadow_buffer.owned);
    rayscene_octree_build();
    ASSERT_TRUE(rayscene_ready());
    FogRecord *fog = fog_params();
    fog->enabled = 1;
    fog->far_distance = 50;
    fog->turbulence_on = 1;
    fog->turbulence = 0.5;
    render_switch_shadows = render_switch_ray_tracing = 1;
    final_render_active = 1;
    ShadeContext base = ray({0, 3, 0}, {0, -1, 0});
    base.face = ground;
    base.normal[1] = 1;
    base.material_tree = material_table.records[floor].tree;
    for (int &w : base.weight)
        w = 255;
    // One call of each kind first, so that anything made once on first use is made.
    for (int transparency = 0; transparency < 2; ++transparency) {
        render_switch_transparency = transparency;
        ShadeContext c = base;
        shade_pixel(&c);
    }
    // The counters count: a block from new and one from the heap seam.
    counting = true;
    long probe_news = news;
    int *volatile probe = new int(1);
    delete probe;
    counting = false;
    EXPECT_EQ(news, probe_news + 1);
    plat_heap_reset();
    mem_free(mem_alloc(16));
    EXPECT_EQ(plat_heap_alloc_count(), 1);
    plat_heap_reset();
    long news_before = news;
    int lit = 0;
    counting = true;
    for (int i = 0; i < 10000; ++i) {
        render_switch_transparency = i & 1;
        ShadeContext c = base;
        c.point[0] = -0.9 + 1.8 * (i % 100) / 100.0;
        c.point[2] = -0.9 + 1.8 * (i / 100) / 100.0;
        shade_pixel(&c);
        lit += c.colour[0] > 0;
    }
    counting = false;
    EXPECT_EQ(plat_heap_alloc_count(), 0);
    EXPECT_EQ(news - news_before, 0);
    EXPECT_GT(lit, 0);
    render_switch_transparency = render_switch_shadows = render_switch_ray_tracing = 0;
    final_render_active = 0;
}

} // namespace
