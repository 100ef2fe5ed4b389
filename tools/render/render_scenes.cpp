// Built-in test scenes (see render_scenes.h). State: none.
#include "tools/render/render_scenes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mesh_gen.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "render/backdrop.h"
#include "render/fog.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Colour {
    int r, g, b;
};

Surface *leaf_surface(PropNode *leaf) { return proptree_leaf_surface(leaf); }

// Makes a node with a diffuse colour. The channel mask is assigned here, not added to, so diffuse
// is the sole channel on; specular, mirror and glass then OR their own channel onto it.
PropNode *leaf(Colour c) {
    PropNode *node = proptree_new_node('e');
    Surface *s = leaf_surface(node);
    s->diffuse[0] = c.r, s->diffuse[1] = c.g, s->diffuse[2] = c.b;
    s->channels = surface_channel_diffuse;
    return node;
}

// Appends one material and returns its index, which is the count before the addition. The record
// is reached by index after materials_add, so no pointer is held while the table grows. The
// smoothing cosine 0.5 is that of 60 degrees.
int add_material(PropNode *tree, MaterialFlags flags = 0) {
    int m = material_table.count;
    materials_add(1);
    material_set_flags(m, flags);
    material_set_smooth_cos(m, 0.5);
    material_table.records[m].tree = tree;
    return m;
}

int plain(Colour c) { return add_material(leaf(c)); }

int specular(Colour c, int exponent) {
    PropNode *node = leaf(c);
    Surface *s = leaf_surface(node);
    s->specular[0] = s->specular[1] = s->specular[2] = 230;
    s->spec_exponent = exponent;
    s->channels |= surface_channel_specular;
    return add_material(node);
}

// Reflection is marked twice, as a channel of the surface and as a flag of the material; the two
// must stay in step.
int mirror(Colour c, int reflection) {
    PropNode *node = leaf(c);
    Surface *s = leaf_surface(node);
    s->reflection[0] = s->reflection[1] = s->reflection[2] = reflection;
    s->channels |= surface_channel_reflection;
    return add_material(node, material_flag_reflective);
}

// Needs an index other than zero, since its inverse is stored as well: 1.5 gives about 0.667.
int glass(Colour c, int transmission, double index) {
    PropNode *node = leaf(c);
    Surface *s = leaf_surface(node);
    s->transmission[0] = s->transmission[1] = s->transmission[2] = transmission;
    s->refraction_index = index;
    s->inv_refraction_index = 1.0 / index;
    s->channels |= surface_channel_transmission;
    MaterialFlags flags = material_flag_transparent;
    // An index of exactly 1.0 does not bend light, so such a pane is transparent without the
    // refraction channel and flag. Callers pass the literal 1.0, so the exact comparison holds.
    if (index != 1.0) {
        s->channels |= surface_channel_refraction;
        flags |= material_flag_refractive;
    }
    return add_material(node, flags);
}

// A solid pattern of two leaf colours along the world axes. The cell size must not be zero,
// because the frequency is its inverse: a cell of 50 gives 0.02.
int checker(Colour a, Colour b, double cell) {
    auto *solid = reinterpret_cast<PropSolid *>(proptree_new_node('c'));
    solid->child = leaf(a);
    solid->child2 = leaf(b);
    for (int k = 0; k < 3; ++k) {
        // The comparisons yield 0 or 1, so the three axes become (1,0,0), (0,1,0) and (0,0,1).
        solid->axis_u[k] = k == 0, solid->axis_v[k] = k == 1, solid->axis_w[k] = k == 2;
        solid->cell[k] = cell;
        solid->freq[k] = 1.0 / cell;
    }
    // Called once the cell sizes are filled in.
    box_half_sizes(solid);
    return add_material(solid);
}

// Returns the index of the vertex just appended, for use in tri and quad.
int vertex(double x, double y, double z) {
    double p[3] = {x, y, z};
    scene_vertex_append(p);
    return scene_root->vertices.count - 1;
}

void tri(int m, int a, int b, int c) { scene_add_triangle(m, a, b, c, false); }

// Takes the corners in order around the outline and cuts along a to c. Passing them in the reverse
// order turns the face the other way.
void quad(int m, int a, int b, int c, int d) {
    tri(m, a, b, c);
    tri(m, a, c, d);
}

// An axis-aligned box; inward turns its faces toward the inside (a room).
void box(int m, const double lo[3], const double hi[3], bool inward = false) {
    // The bits of i choose the corner: bit 0 the high x, bit 1 the high y, bit 2 the high z.
    // Corner 5 (binary 101) is therefore high x, low y, high z.
    int v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = vertex(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
    // The faces lie at low z, high z, low y, high y, low x and high x, each wound to face outward.
    // The eight vertices are shared between them, so changing the corner numbering above breaks
    // this table.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : faces) {
        // The same four corners backwards, which reverses the winding.
        if (inward)
            quad(m, v[f[3]], v[f[2]], v[f[1]], v[f[0]]);
        else
            quad(m, v[f[0]], v[f[1]], v[f[2]], v[f[3]]);
    }
}

// Lays rings + 1 rows of vertices from the top pole to the bottom one, each with as many vertices
// as segments. With 24 segments and 12 rings that makes 13 * 24 = 312 vertices and 2 * 24 * 11 =
// 528 triangles.
void sphere(int m, double cx, double cy, double cz, double r, int segments, int rings) {
    int first = scene_root->vertices.count;
    for (int i = 0; i <= rings; ++i) {
        double t = pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            double p = 2 * pi * j / segments;
            vertex(cx + r * std::sin(t) * std::cos(p), cy + r * std::cos(t),
                   cz + r * std::sin(t) * std::sin(p));
        }
    }
    // The remainder joins the last segment to the first: with 24 segments, j = 24 gives column 0
    // again.
    auto at = [&](int i, int j) { return first + i * segments + (j % segments); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // In the top row at(i, j) and at(i, j + 1) both lie on the pole, so this triangle
            // would have no area.
            if (i > 0)
                tri(m, at(i, j), at(i, j + 1), at(i + 1, j));
            // The same at the bottom pole, where the two vertices of the next row coincide.
            if (i < rings - 1)
                tri(m, at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
        }
}

// A vertical column: segments around, rings along its height.
void column(int m, double cx, double cz, double r, double y0, double y1, int segments, int rings) {
    // Builds just the side wall; the ends stay open. 64 segments and 32 rings give 33 * 64 = 2112
    // vertices and 4096 triangles.
    int first = scene_root->vertices.count;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            double p = 2 * pi * j / segments;
            vertex(cx + r * std::cos(p), y0 + (y1 - y0) * i / rings, cz + r * std::sin(p));
        }
    auto at = [&](int i, int j) { return first + i * segments + (j % segments); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
            quad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
}

// A flat rectangle in the plane z (facing -z), from (x0, y0) to (x1, y1).
void panel_z(int m, double x0, double y0, double x1, double y1, double z) {
    // Faces -z as long as x0 < x1 and y0 < y1. The order in which the vertex calls run is not
    // fixed by the language, but each returns its own index, so just the numbering can differ.
    quad(m, vertex(x0, y0, z), vertex(x0, y1, z), vertex(x1, y1, z), vertex(x1, y0, z));
}

// Takes the next free entry of the light table and returns it, so that the caller can go on to aim
// it. Direction, target and cone are not set here.
LightRecord &light(int kind, double x, double y, double z, int intensity, double power, int shadow_mode) {
    LightRecord &l = LightTable[light_count++];
    l.kind = kind;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.red = l.green = l.blue = intensity;
    l.flags = LIGHT_ON | LIGHT_GREY;
    l.power = power;
    l.shadow_mode = shadow_mode;
    l.shadow_density = 1.0;
    return l;
}

// The stored direction runs from the target back to the light. For the room's spot, (200, 240,
// -200) aimed at (0, 76, 0), the difference is (200, 164, -200) with length about 327, so the
// direction is about (0.61, 0.50, -0.61). The light must not stand on its target, or n is zero.
void aim(LightRecord &l, double tx, double ty, double tz, double half_angle) {
    double d[3] = {l.position[0] - tx, l.position[1] - ty, l.position[2] - tz};
    double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k)
        l.direction[k] = d[k] / n;
    l.target[0] = tx, l.target[1] = ty, l.target[2] = tz;
    // Kept in degrees, with the cosine beside it; 35 degrees gives about 0.819.
    l.half_angle = half_angle;
    l.cos_half_angle = std::cos(half_angle * pi / 180);
    l.edge_softness = 0.2;
    l.shadow_buffer.size_mode = 7;
}

// Appends a record without making it the current one. That is left to the scene or, failing that,
// to the end of render_scene_build.
CameraRecord &camera_record(double ex, double ey, double ez, double tx, double ty, double tz, double fov,
                            int flags) {
    CameraRecord &r = camera_table.records[camera_table.count++];
    // Clears the entry first, so fields not set below, such as roll and focus, start from their
    // defaults.
    r = CameraRecord{};
    r.eye[0] = ex, r.eye[1] = ey, r.eye[2] = ez;
    r.target[0] = tx, r.target[1] = ty, r.target[2] = tz;
    r.up[1] = 1;
    r.fov = fov;
    r.flags = flags;
    // Follows the eye and target, so that the derived direction matches them.
    camera_update_direction(&r);
    return r;
}

// Puts cameras, lights, ambient colour, fog and backdrop back to a known start. A scene calls it
// before adding its own, since a later call would wipe them. Materials and geometry are not reset
// here.
void base_settings() {
    camera_table_reset();
    light_table_reset();
    for (int &c : ambient_colour)
        c = 60;
    fog_reset(nullptr);
    backdrop_settings = BackdropSettings{};
}

void gradient() {
    backdrop_settings.single_colour = 0;
    backdrop_settings.colour_a[0] = 250, backdrop_settings.colour_a[1] = 240,
    backdrop_settings.colour_a[2] = 220;
    backdrop_settings.colour_b[0] = 40, backdrop_settings.colour_b[1] = 90,
    backdrop_settings.colour_b[2] = 200;
    backdrop_settings.exponent = 1.0;
}

// Sets both gradient colours as well as the flag, so no colour of an earlier gradient remains.
void single_background(Colour c) {
    int rgb[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
        backdrop_settings.colour_a[k] = backdrop_settings.colour_b[k] = rgb[k];
    backdrop_settings.single_colour = 1;
}

// No light is added, so the ambient colour alone lights the panel.
void flat_scene() {
    base_settings();
    for (int &c : ambient_colour)
        c = 256;
    int m = plain({200, 120, 40});
    panel_z(m, -100, -100, 100, 100, 0);
    camera_record(0, 0, -300, 0, 0, 0, 30, 1 | 2);
    single_background({30, 30, 30});
}

// Left: two abutting squares of two materials of equal colour, one above the other. Right: two
// squares of one material whose checker colours differ by 12.
void edges_scene() {
    base_settings();
    for (int &c : ambient_colour)
        c = 256;
    // Two separate table entries with the same colour, so the border between the squares is a
    // change of material without a change of colour.
    int a = plain({120, 120, 120}), b = plain({120, 120, 120});
    panel_z(a, -100, 0, 0, 100, 0);
    panel_z(b, -100, -100, 0, 0, 0);
    int c = checker({100, 100, 100}, {112, 112, 112}, 100);
    // Starts at 0.5, which leaves a narrow gap to the squares on the left that end at x = 0.
    panel_z(c, 0.5, -100, 100, 100, 0);
    camera_record(0, 0, -300, 0, 0, 0, 36, 1 | 2);
    single_background({30, 30, 30});
}

void room_scene() {
    base_settings();
    const double lo[3] = {-300, 0, -300}, hi[3] = {300, 250, 300};
    box(plain({210, 200, 185}), lo, hi, true);
    int floor = checker({220, 220, 220}, {60, 60, 70}, 50);
    // Lies 0.5 above the bottom of the box and 1 inside its walls, so the two surfaces do not
    // coincide.
    quad(floor, vertex(-299, 0.5, -299), vertex(-299, 0.5, 299), vertex(299, 0.5, 299),
         vertex(299, 0.5, -299));
    // The table: a top on four legs.
    int wood = plain({150, 95, 50});
    const double top_lo[3] = {-120, 70, -60}, top_hi[3] = {120, 76, 60};
    box(wood, top_lo, top_hi);
    // The bits of i pick the corner: 0 gives (-115, -55) and 3 gives (105, 45). Each leg is 10
    // wide, so the outer sides stand at 115 and 55, 5 inside the edge of the top, and the legs end
    // at 70, where the top begins.
    for (int i = 0; i < 4; ++i) {
        double x = i & 1 ? 105 : -115, z = i & 2 ? 45 : -55;
        const double leg_lo[3] = {x, 0, z}, leg_hi[3] = {x + 10, 70, z + 10};
        box(wood, leg_lo, leg_hi);
    }
    // The objects rest on the table top at height 76: the cube starts there, and the spheres have
    // their centres at 76 + 35 = 111 and 76 + 30 = 106.
    const double cube_lo[3] = {-100, 76, -30}, cube_hi[3] = {-40, 136, 30};
    box(plain({60, 140, 200}), cube_lo, cube_hi);
    sphere(specular({200, 40, 40}, 40), 20, 111, 0, 35, 24, 12);
    sphere(glass({240, 240, 255}, 220, 1.5), 85, 106, -10, 30, 24, 12);
    // A mirror panel on the back wall and a see-through pane in front of the camera's left.
    panel_z(mirror({20, 20, 20}, 200), -200, 40, 0, 200, 299);
    // The pane stands at a slant, from z = -100 to z = -60, and its index of 1.0 leaves rays
    // unbent.
    quad(glass({200, 255, 200}, 180, 1.0), vertex(-260, 0, -100), vertex(-260, 180, -100),
         vertex(-160, 180, -60), vertex(-160, 0, -60));
    light(light_kind_omni, 0, 230, -100, 255, 2.0, 1);
    LightRecord &spot = light(light_kind_spot, 200, 240, -200, 255, 2.0, 2);
    aim(spot, 0, 76, 0, 35);
    gradient();
    camera_record(0, 160, -290, 0, 90, 0, 60, 1 | 2);
    camera_record(-250, 200, -250, 0, 80, 0, 55, 2 | 0x200);
    // Focused on the red sphere, with a blur that leaves the sphere sharp and the back wall not.
    CameraRecord &focus = camera_record(150, 120, -250, 20, 111, 0, 45, 0x80);
    // Must repeat the centre of the red sphere above; moving the sphere means changing this and
    // the camera's target too.
    const double sphere[3] = {20, 111, 0};
    double distance = 0;
    for (int k = 0; k < 3; ++k) {
        focus.focus_point[k] = sphere[k];
        distance += (sphere[k] - focus.eye[k]) * (sphere[k] - focus.eye[k]);
    }
    focus.focus_mode = 0;
    // Until here distance holds the sum of squares: 130, 9 and 250 give 79481, whose root is about
    // 281.9, so about 0.00355 is stored.
    focus.inv_focus_distance = 1 / std::sqrt(distance);
    focus.blur = 0.0004;
    // Three records exist; the first is chosen here, and --camera can select another.
    camera_table.current = &camera_table.records[0];
    camera_table.current_index = 0;
}

// A small Targa picture in the folder, named background.tga.
void picture_file(const std::string &folder) {
    std::string path = folder + "/background.tga";
    MifImage *image = mif_create("utga24", path.c_str(), -1, 64, 32, 0, nullptr);
    // Gives up silently when the file cannot be created; the rest of the scene is still built.
    if (!image)
        return;
    std::uint32_t line[64];
    for (int y = 0; y < 32; ++y) {
        // Red grows with x and green with y. The largest values, 63 * 4 = 252 and 31 * 8 = 248,
        // still fit their bytes.
        for (int x = 0; x < 64; ++x)
            line[x] = 0xFF000000u | (std::uint32_t)(x * 4) << 16 | (std::uint32_t)(y * 8) << 8 | 128u;
        mif_write_line(image, line, 64);
    }
    mif_close(image);
}

// The small form differs in its subdivision alone. The columns and the sphere take 12 * 4096 +
// 261632 = 310784 triangles at full size and 12 * 256 + 18240 = 21312 when small. A material index
// of -1 makes the scene create its own.
void arch_scene(bool small, int floor_material = -1, int column_material = -1) {
    base_settings();
    const double lo[3] = {-1000, 0, -600}, hi[3] = {1000, 600, 600};
    box(plain({220, 215, 200}), lo, hi, true);
    quad(floor_material >= 0 ? floor_material : mirror({60, 60, 60}, 160), vertex(-999, 0.5, -599), vertex(-999, 0.5, 599), vertex(999, 0.5, 599),
         vertex(999, 0.5, -599));
    int stone = column_material >= 0 ? column_material : plain({190, 180, 160});
    int segments = small ? 16 : 64, rings = small ? 8 : 32;
    for (int i = 0; i < 12; ++i) {
        // The columns stand 150 apart from x = -825 to 825, by turns at z = -350 and z = 350.
        double x = -825 + 150 * i, z = i % 2 ? 350 : -350;
        column(stone, x, z, 30, 0, 600, segments, rings);
    }
    sphere(specular({200, 60, 40}, 30), 0, 200, 0, 150, small ? 96 : 256, small ? 96 : 512);
    panel_z(glass({230, 240, 255}, 200, 1.5), -600, 50, -300, 400, -200);
    panel_z(glass({230, 240, 255}, 200, 1.5), 300, 50, 600, 400, 200);
    light(light_kind_omni, 0, 550, -300, 255, 6.0, 1);
    LightRecord &sun = light(light_kind_sun, 2000, 3000, -1500, 255, 1.0, 1);
    aim(sun, 0, 0, 0, 30);
    // Run once the sun has been aimed, so that the factors follow its final direction.
    sun_update_light_factors();
    gradient();
    camera_record(0, 300, -590, 0, 200, 0, 70, 1 | 2);
    camera_table.current = &camera_table.records[0];
    camera_table.current_index = 0;
}

// The generated 512 x 512 picture of arch-textured: tiles of 64 texels with a gradient across
// them, written as arch_texture.tga in the folder.
void texture_file(const std::string &folder) {
    std::string path = folder + "/arch_texture.tga";
    constexpr int side = 512;
    MifImage *image = mif_create("utga24", path.c_str(), -1, side, side, 0, nullptr);
    if (!image)
        return;
    std::vector<std::uint32_t> line(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Neighbouring tiles differ in the parity of their summed tile numbers: (0, 0) is
            // light, (64, 0) dark, (64, 64) light.
            bool dark = ((x / 64) + (y / 64)) % 2 != 0;
            // The whole-number divisions keep the gradients within a byte: dark red runs from 90
            // to 153, dark green from 60 to 123, and light green from 210 down to 179.
            int r = dark ? 90 + x / 8 : 230, g = dark ? 60 + y / 8 : 210 - x / 16, b = dark ? 40 : 160;
            line[(std::size_t)x] = 0xFF000000u | (std::uint32_t)r << 16 | (std::uint32_t)g << 8 | (std::uint32_t)b;
        }
        mif_write_line(image, line.data(), side);
    }
    mif_close(image);
}

// A material painted with the picture by a flat projection along normal, repeating every
// tile centimetres with a gap of a tenth of a tile.
int textured(int texture, const double *normal, const double *axis_u, const double *axis_v, double tile) {
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    map->child = leaf({200, 190, 170});
    map->texture = texture;
    map->projection = 0x10;
    for (int k = 0; k < 3; ++k)
        map->normal[k] = normal[k], map->axis_u[k] = map->base_u[k] = axis_u[k],
        map->axis_v[k] = map->base_v[k] = axis_v[k], map->origin[k] = 0;
    // A tile size must not be zero, as its inverse is stored too: 200 gives 0.005.
    map->size_u = map->size_v = tile;
    map->inv_size_u = map->inv_size_v = 1 / tile;
    map->gap_u = map->gap_v = 0.1;
    map->offset_u = map->offset_v = 0;
    map->map_flags = map_flag_repeat_u | map_flag_repeat_v;
    // Registers this mapping as a user of the texture, so the texture table knows of it.
    texture_user_add(texture, map);
    return add_material(map);
}

// arch with the generated picture on the floor and the columns.
void arch_textured_scene(const std::string &folder) {
    // The picture has to be on disk before the texture is acquired from the same folder and
    // loaded.
    texture_file(folder);
    int texture = texture_acquire("arch_texture.tga", 0, folder.c_str());
    texture_ensure_loaded(texture);
    const double up[3] = {0, 1, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
    // The floor is projected along y, with x and z across the picture, and the columns along z,
    // with x and y across it. Both materials are made before arch_scene runs, which receives their
    // indices.
    int floor = textured(texture, up, x, z, 200);
    int columns = textured(texture, z, x, y, 100);
    arch_scene(false, floor, columns);
}

// The benchmark height field of 200,000 triangles in 16 plain materials under one light, seen
// from above one corner.
void field_scene() {
    base_settings();
    BenchMesh mesh = bench_mesh_height_field(16, 500, 200);
    // The mesh numbers its materials from 0, so this offset leads to the sixteen added next,
    // whatever the table held before.
    int first = materials_count();
    for (int m = 0; m < 16; ++m)
        plain({90 + 10 * m, 200 - 8 * m, 120 + 5 * (m % 4)});
    // In the same way, shifts the mesh's vertex numbers past vertices already in the scene.
    int base = scene_root->vertices.count;
    for (int v = 0; v < mesh.vertex_count(); ++v)
        vertex(mesh.positions[3 * (std::size_t)v], mesh.positions[3 * (std::size_t)v + 1],
               mesh.positions[3 * (std::size_t)v + 2]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *c = &mesh.triangles[3 * (std::size_t)t];
        tri(first + mesh.materials[(std::size_t)t], base + c[0], base + c[1], base + c[2]);
    }
    // The field measures 500 by 200 cells with two triangles each, which makes the 200,000. The
    // light hangs over its middle, and the camera stands 1500 outside the low corner in x and z,
    // looking at the middle.
    const double o = bench_mesh_offset_cm, w = 500 * bench_mesh_cell_cm, d = 200 * bench_mesh_cell_cm;
    light(light_kind_omni, o + w / 2, 3000, o + d / 2, 255, 60.0, 1);
    gradient();
    camera_record(o - 1500, 2500, o - 1500, o + w / 2, 0, o + d / 2, 60, 1 | 2);
}

// A library item's swatch: a sphere (material 0, whose tree the library tool replaces by the
// item's) over a grey checker floor, one light with shadows, a gradient background.
void swatch_scene() {
    base_settings();
    // The sphere below names material 0 outright, so this must be the first entry of an empty
    // material table.
    plain({180, 180, 180});
    sphere(0, 0, 50, 0, 50, 48, 24);
    int floor = checker({200, 200, 200}, {120, 120, 120}, 40);
    quad(floor, vertex(-400, 0, -400), vertex(-400, 0, 400), vertex(400, 0, 400), vertex(400, 0, -400));
    // Replaces the ambient value that base_settings has just set, so it has to follow that call.
    for (int &c : ambient_colour)
        c = 120;
    light(light_kind_omni, -120, 260, -260, 255, 3.0, 1);
    gradient();
    camera_record(0, 100, -190, 0, 50, 0, 36, 1 | 2);
}

} // namespace

// The check in render_scene_known goes by this list, so each name here needs its branch in
// render_scene_build, spelt exactly the same.
std::vector<std::string> render_scene_names() {
    return {"flat", "edges", "room", "room-picture", "arch", "arch-small", "swatch", "field", "arch-textured"};
}

bool render_scene_known(const std::string &name) {
    for (const std::string &known : render_scene_names())
        if (known == name)
            return true;
    return false;
}

// Builds the named scene and returns false for an unknown name. The folder receives the pictures
// that room-picture and arch-textured generate.
bool render_scene_build(const std::string &name, const std::string &folder) {
    if (name == "flat")
        flat_scene();
    else if (name == "edges")
        edges_scene();
    else if (name == "room")
        room_scene();
    else if (name == "room-picture") {
        // Comes first because it resets the backdrop; picture settings made before it would be
        // lost.
        room_scene();
        picture_file(folder);
        backdrop_settings.image = 1;
        std::snprintf(backdrop_settings.image_path, sizeof backdrop_settings.image_path, "%s/background.tga",
                      folder.c_str());
    } else if (name == "arch")
        arch_scene(false);
    else if (name == "arch-small")
        arch_scene(true);
    else if (name == "arch-textured")
        arch_textured_scene(folder);
    else if (name == "swatch")
        swatch_scene();
    else if (name == "field")
        field_scene();
    else
        return false;
    // As after a document read: the scene box that the VUri writer's depth range comes from.
    scene_bounds_update();
    // For scenes that add a camera without choosing it, such as flat or field; room and arch have
    // already made their choice.
    if (camera_table.count > 0 && !camera_table.current) {
        camera_table.current = &camera_table.records[0];
        camera_table.current_index = 0;
    }
    return true;
}
