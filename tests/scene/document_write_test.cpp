// The scene build and the document writer together: a scene saved, reset and opened again comes
// back field by field, with the normalisations and mends of the build, merging into a scene,
// and the failures of the write.
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "document_fixture.h"
#include "library/billboard_manager.h"
#include "platform/qdl/qdl.h"
#include "scene/document_build.h"
#include "scene/document_shading.h"
#include "scene/document_write.h"
#include "scene/qdl_streams.h"
#include "scene/qdl_text_converter.h"

namespace {

// Builds a mapping node over the given child with a distinct value in nearly every field, so a
// swapped or dropped field shows up in a comparison. The child is linked, not copied, so callers
// can nest the result of one call inside another to make a chain.
PropMapping *brick_map(PropNode *child) {
    auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
    m->child = child;
    m->normal[1] = 1;
    m->origin[0] = 5, m->origin[1] = 6, m->origin[2] = 7;
    m->base_u[0] = 1;
    m->base_v[2] = 1;
    m->angle = 30;
    // The turned axes are derived from normal, base axes and angle, so this must follow those
    // assignments. A base axis of (1, 0, 0) turned by 30 degrees gives axis_u[0] = cos 30, about
    // 0.866, which the round trip checks.
    mapping_update_axes(m);
    // Each size is kept with a saved copy and its reciprocal, and all three have to agree: 40 goes
    // with 0.025 and 20 with 0.05.
    m->size_u = m->size_u_saved = 40, m->inv_size_u = 1 / 40.0;
    m->size_v = m->size_v_saved = 20, m->inv_size_v = 1 / 20.0;
    m->gap_u = m->gap_u_saved = 2;
    m->gap_v = m->gap_v_saved = 3;
    m->offset_u = 0.25, m->offset_v = 0.75;
    // The value 4 is in the projection table and is stored as 3 in the document. The value 3 is
    // not a projection of the program, and other tests use it to provoke an error.
    m->projection = 4;
    m->bump = 0.5;
    m->map_colour[0] = 200, m->map_colour[1] = 100, m->map_colour[2] = 50;
    m->grey_blend = 0.5;
    // Fills the diffuse colour from the map colour, so it needs map_colour and grey_blend first.
    // With a blend of 0.5 the red value of 200 becomes 163, the number expected after reopening.
    colour_blend_to_grey(m->map_colour, m->grey_blend, m->surface.diffuse);
    m->surface.specular[0] = m->surface.specular[1] = m->surface.specular[2] = 40;
    m->surface.spec_exponent = 12;
    m->key_colour[0] = 1, m->key_colour[1] = 2, m->key_colour[2] = 3;
    m->key_colour2[0] = 4, m->key_colour2[1] = 5, m->key_colour2[2] = 6;
    m->texture = texture_acquire("brick.tga", -1, "/home/u/tex/");
    m->map_flags = 0;
    return m;
}

// Builds a solid node with two leaves, unequal cell sizes and three filled profile tables. One
// cell size is zero on purpose, to cover an axis that has no repeat.
PropSolid *two_leaf_solid() {
    auto *s = static_cast<PropSolid *>(proptree_new_node('c'));
    s->child = DocumentFixture::leaf(255, 0, 0);
    s->child2 = DocumentFixture::leaf(0, 0, 255);
    s->origin[0] = 1;
    s->cell[0] = 10, s->cell[1] = 20, s->cell[2] = 0;
    for (int k = 0; k < 3; ++k)
        s->freq[k] = s->cell[k] ? 1 / s->cell[k] : 0;
    // Needs origin and cell to be set. The round trip expects centre[0] = (10 - 1) / 2 = 4.5 from
    // them.
    box_half_sizes(s);
    s->pattern_flags = 1;
    s->smooth = 1;
    s->shape = 1;
    PropProfile *tables[3] = {&s->profile_u, &s->profile_v, &s->profile_w};
    for (int t = 0; t < 3; ++t) {
        tables[t]->count = 25;
        tables[t]->values = (float *)proptree_node_alloc(sizeof(float) * 25);
        // Table t holds (100 * t + i) / 8, so the three tables differ and each value is exact in a
        // float. The last entry of the third table is (200 + 24) / 8 = 28.
        for (int i = 0; i < 25; ++i)
            tables[t]->values[i] = (float)(t * 100 + i) / 8;
    }
    return s;
}

// Overwrites entry i of the light table but leaves light_count alone, so the caller must set the
// count afterwards. The name is copied without a length check and has to fit the record.
void set_light(int i, int kind, const char *name) {
    LightRecord &l = LightTable[i];
    std::strcpy(l.name, name);
    l.kind = kind;
    l.red = 200, l.green = 150, l.blue = 100;
    // The power depends on the index, 1.5 for light 0 and 4.5 for light 3, so lights that come
    // back in the wrong order are noticed.
    l.power = 1.5 + i;
    l.position[0] = 10.0 * i, l.position[1] = 300, l.position[2] = 40;
    l.target[0] = 1, l.target[1] = 2, l.target[2] = 3;
    l.half_angle = 25;
    // The cosine is stored beside the angle and must match it. A caller that changes half_angle
    // has to change this as well, as build_scene does for the spot light.
    l.cos_half_angle = std::cos(25 * 3.14159265358979323846 / 180);
    l.edge_softness = 0.4;
    l.shadow_density = 0.6;
    l.shadow_buffer.size_mode = 5;
    l.shadow_buffer.bias = 0.25;
    l.bounce_intensity = 0.3;
    l.bounce_quality = 2;
    l.shadow_mode = 1;
    l.flags = LIGHT_ON | LIGHT_PARTIAL_SHADOW;
    l.range = 10;
    // Comes last because the direction follows from the position and target set above.
    light_update_direction(&l);
}

// The scene of the round trip.
void build_scene() {
    // This leaf has non-zero transmission and reflection and an index of 1.5, which go with the
    // transparent, reflective and refractive flags expected of material 0 after reopening.
    PropLeaf *first = DocumentFixture::leaf(10, 20, 30);
    Surface &s = first->surface;
    s.transmission[0] = 5, s.transmission[1] = 6, s.transmission[2] = 7;
    s.specular[0] = 50, s.specular[1] = 60, s.specular[2] = 70;
    s.reflection[0] = 80, s.reflection[1] = 90, s.reflection[2] = 100;
    s.angle_colour[0] = 110, s.angle_colour[1] = 120, s.angle_colour[2] = 130;
    s.angle_exponent = 3;
    s.refraction_index = 1.5;
    s.inv_refraction_index = 1 / 1.5;
    s.spec_exponent = 20;
    // The order of the add_material calls fixes the numbers used throughout the tests: Glass is 0,
    // Brick is 1 and Checks is 2.
    DocumentFixture::add_material("Glass", first);
    // This node becomes the child of the brick map, giving a tree three levels deep: mapping,
    // turbulence, leaf.
    auto *turb = static_cast<PropTurbulence *>(proptree_new_node('t'));
    turb->child = DocumentFixture::leaf(90, 90, 90);
    turb->freq[0] = 2, turb->freq[1] = 3, turb->freq[2] = 4;
    turb->strength = 0.7;
    turb->table_count = 4;
    turb->table = (float *)proptree_node_alloc(sizeof(float) * 4);
    for (int i = 0; i < 4; ++i)
        turb->table[i] = 0.5f * (float)i;
    DocumentFixture::add_material("Brick", brick_map(turb));
    DocumentFixture::add_material("Checks", two_leaf_solid());
    material_set_flags(1, material_flag_hidden);
    material_set_flags(2, material_flag_no_shadow);

    // Four corners of a square, shared by four triangles. The triangles cover all three materials
    // and both smoothing states. Their number matters elsewhere: billboard faces added after this
    // scene start at face 4.
    int a = DocumentFixture::vertex(0, 0, 0), b = DocumentFixture::vertex(100, 0, 0);
    int c = DocumentFixture::vertex(100, 100, 0), d = DocumentFixture::vertex(0, 100, 0);
    scene_add_triangle(0, a, b, c, false);
    scene_add_triangle(0, a, c, d, true);
    scene_add_triangle(1, a, b, d, true);
    scene_add_triangle(2, b, c, d, false);

    set_light(0, light_kind_omni, "Omni");
    LightTable[0].fade_end = 500;
    LightTable[0].flags |= LIGHT_FADE;
    set_light(1, light_kind_spot, "Spot");
    // A spot light may keep shadow mode 2. A parallel light with that mode would come back with
    // mode 1, so the parallel light below keeps the mode 1 given by set_light.
    LightTable[1].shadow_mode = 2;
    LightTable[1].half_angle = 35;
    LightTable[1].cos_half_angle = std::cos(35 * 3.14159265358979323846 / 180);
    set_light(2, light_kind_parallel, "Parallel");
    set_light(3, light_kind_omni, "Bounce");
    LightTable[3].flags |= LIGHT_BOUNCE;
    // Must be set before sun_add, which appends at the current count. The sun therefore lands in
    // entry 4, the one edited next.
    light_count = 4;
    sun_add(1);
    LightTable[4].flags |= LIGHT_ON;
    LightTable[4].shadow_mode = 1;
    LightTable[4].shadow_density = 0.5;
    LightTable[4].bounce_intensity = 0.2;
    LightTable[4].bounce_quality = 3;
    ambient_colour[0] = 10, ambient_colour[1] = 20, ambient_colour[2] = 30;

    for (int i = 0; i < 2; ++i) {
        CameraRecord r = camera_record_default();
        std::strcpy(r.name, i ? "Garden" : "Hall");
        r.eye[0] = 10 + i, r.eye[1] = 160, r.eye[2] = 30;
        r.target[0] = 300, r.target[1] = 90, r.target[2] = 200 + i;
        r.roll = 0.1 * i;
        r.fov = 45 + i;
        // The first camera gets 0x81 and the second 0x80. Bit 0 marks the current camera, so
        // exactly one of the two records may carry it.
        r.flags = 0x80 | (i ? 0 : 1);
        r.focus_mode = i + 1;
        r.focus_point[0] = 7, r.focus_point[1] = 8, r.focus_point[2] = 9;
        r.inv_focus_distance = 0.01;
        r.blur = 0.002;
        camera_add_record(&r);
    }

    FogRecord *f = fog_params();
    f->enabled = 1;
    f->colour[0] = 100, f->colour[1] = 110, f->colour[2] = 120;
    // These are 0.2, 0.4 and 0.8 of 255. A density is truncated to a byte on loading, as 0.5
    // giving 127 shows in a later test, so a stored fraction slightly too small would come back
    // one lower.
    f->density_up = 51, f->density_level = 102, f->density_down = 204;
    f->vertical_spread = 3;
    f->near_distance = 100, f->far_distance = 2000;
    f->turbulence = 0.5;
    f->turbulence_on = 1;

    BackdropSettings &g = backdrop_settings;
    g.colour_a[0] = 1, g.colour_a[1] = 2, g.colour_a[2] = 3;
    g.colour_b[0] = 4, g.colour_b[1] = 5, g.colour_b[2] = 6;
    g.single_colour = 0;
    g.exponent = 12;
    // A gradient turned by 300 degrees about the view of the current camera, which the
    // direction alone would bring back as a turn of 60.
    camera_select_current();
    backdrop_prepare_render();
    // The angle is set after the camera is chosen and the backdrop prepared, and before the
    // orientation is updated, because the update works from the angle.
    g.rotation_angle = 300;
    backdrop_update_orientation();

    sun_settings = SunSettings{0.75f, 12.5f, 21, 6, 17, 30};
    sun_location = Location{-120, 3000, -300, 0};

    const double mark[3] = {0.1, 0.2, 0};
    // The round trip checks the effect of each call from here on: this mark in axis_marks[2], the
    // line point in x_end, mode 2 as scale_axis and the flag as show_planes.
    insertion_set_point(2, mark);
    const double end[3] = {10, 20, 30};
    insertion_set_line_point_b(end);
    insertion_set_mode(2);
    insertion_set_flag2(1);
}

// Compares exactly three integers, so both pointers must lead to at least three. Comparing bytes
// is the same as comparing values for this integer type.
bool same_colour(const std::int32_t *a, const std::int32_t *b) {
    return !std::memcmp(a, b, sizeof(std::int32_t) * 3);
}

// Runs QdlSceneLoader::settings on a document set up by customise, into the scene as it is.
void load_settings(const std::function<void(QnQdl::CQdlMgr *)> &customise, bool merge = false) {
    // A fresh manager keeps the customised document apart from the one the scene holds. Since
    // settings() is the one loader step run, the calls test lights, backgrounds and the like
    // without geometry or materials.
    QnQdl::CQdlMgr *mgr =
        QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, scene_root->feedback, scene_root->storage);
    customise(mgr);
    try {
        QdlSceneLoader(mgr, scene_root, merge).settings();
    } catch (...) {
        // The manager has to be destroyed on this path too, since several tests expect the load to
        // throw. Rethrowing with a bare throw keeps the type of the exception that those tests
        // name.
        mgr->destroy();
        throw;
    }
    mgr->destroy();
}

} // namespace

// Adds nothing to the fixture. It gives these tests a suite name of their own and lets them call
// helpers such as leaf and vertex unqualified.
class WriteTest : public DocumentFixture {};

// Copies the scene's records by value, writes the file, empties the scene, opens the file and
// compares. The copies are needed because reset and open_file overwrite the very tables they were
// taken from.
TEST_F(WriteTest, TheSceneContentSurvivesASaveAndAReopen) {
    build_scene();
    std::string path = test_root() + "/round.qdl";
    std::vector<LightRecord> lights(LightTable, LightTable + light_count);
    std::vector<CameraRecord> cameras(camera_table.records, camera_table.records + camera_table.count);
    FogRecord fog = *fog_params();
    BackdropSettings background = backdrop_settings;
    InsertionRecord insertion = *insertion_record();
    int faces = scene_root->faces.count;
    std::vector<SceneFace> face_records;
    for (int i = 0; i < faces; ++i)
        face_records.push_back(*(const SceneFace *)paged_array_face_cursor(&scene_root->faces, i).address);
    ASSERT_NO_THROW(write(path));
    reset();
    // Shows that the scene is empty before the file is opened. Otherwise the comparisons below
    // could pass on data left over from build_scene.
    ASSERT_EQ(materials_count(), 0);
    ASSERT_TRUE(open_file(path));
    // The scene names a picture that no folder holds: the texture search reports it, nothing else.
    EXPECT_EQ(error_log(), "Cannot find the picture file 'brick.tga'.\n");

    // geometry
    ASSERT_EQ(scene_root->faces.count, faces);
    for (int i = 0; i < faces; ++i) {
        const auto *f = (const SceneFace *)paged_array_face_cursor(&scene_root->faces, i).address;
        EXPECT_EQ(f->material, face_records[(std::size_t)i].material) << i;
        // The comparison is limited to the smoothing bit; the other bits of the flag word are left
        // out of it.
        EXPECT_EQ(f->flags & face_flag_smoothed, face_records[(std::size_t)i].flags & face_flag_smoothed)
            << i;
    }

    // materials and trees
    ASSERT_EQ(materials_count(), 3);
    EXPECT_STREQ(material_name(0), "Glass");
    EXPECT_STREQ(material_name(1), "Brick");
    EXPECT_TRUE(material_flags(1) & material_flag_hidden);
    EXPECT_TRUE(material_flags(2) & material_flag_no_shadow);
    // build_scene calls material_set_flags for materials 1 and 2 but not for this one. Its three
    // flags go with the surface values of the leaf.
    EXPECT_TRUE(material_flags(0) & material_flag_transparent);
    EXPECT_TRUE(material_flags(0) & material_flag_refractive);
    EXPECT_TRUE(material_flags(0) & material_flag_reflective);
    EXPECT_DOUBLE_EQ(material_smooth_cos(2), 0.5);
    const auto *glass = reinterpret_cast<const PropLeaf *>(material_tree(0));
    ASSERT_EQ(glass->kind, 'e');
    EXPECT_EQ(glass->surface.reflection[2], 100);
    EXPECT_EQ(glass->surface.angle_colour[1], 120);
    EXPECT_DOUBLE_EQ(glass->surface.refraction_index, 1.5);
    EXPECT_DOUBLE_EQ(glass->surface.inv_refraction_index, 1 / 1.5);
    EXPECT_DOUBLE_EQ(glass->surface.angle_exponent, 3);

    const auto *map = reinterpret_cast<const PropMapping *>(material_tree(1));
    ASSERT_EQ(map->kind, 'm');
    ASSERT_EQ(map->child->kind, 't');
    const auto *turb = static_cast<const PropTurbulence *>(map->child);
    ASSERT_EQ(turb->child->kind, 'e');
    EXPECT_EQ(turb->table_count, 4);
    EXPECT_FLOAT_EQ(turb->table[3], 1.5f);
    EXPECT_DOUBLE_EQ(turb->strength, 0.7);
    EXPECT_EQ(map->projection, 4);
    EXPECT_FLOAT_EQ(map->angle, 30);
    EXPECT_DOUBLE_EQ(map->base_v[2], 1);
    EXPECT_NEAR(map->axis_u[0], std::cos(30 * 3.14159265358979323846 / 180), 1e-6);
    EXPECT_DOUBLE_EQ(map->inv_size_v, 1 / 20.0);
    EXPECT_DOUBLE_EQ(map->gap_v_saved, 3);
    EXPECT_TRUE(same_colour(map->key_colour2, (const std::int32_t[]){4, 5, 6}));
    EXPECT_DOUBLE_EQ(map->grey_blend, 0.5);
    EXPECT_EQ(map->surface.diffuse[0], 163) << "the base colour blended toward grey";
    // A tree loaded by shading_load_node alone has texture -1 and carries this flag. Finding it
    // cleared shows that opening the whole document also turned the pending reference into a
    // texture number.
    EXPECT_FALSE(map->map_flags & map_flag_unregistered) << "the texture reference was resolved";
    const Texture *texture = texture_record(map->texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "brick.tga");
    EXPECT_STREQ(texture->folder_path, "/home/u/tex/");

    const auto *solid = reinterpret_cast<const PropSolid *>(material_tree(2));
    ASSERT_EQ(solid->kind, 'c');
    EXPECT_EQ(solid->child->kind, 'e');
    EXPECT_EQ(solid->child2->kind, 'e');
    EXPECT_EQ(solid->shape, 1);
    EXPECT_EQ(solid->smooth, 1);
    EXPECT_EQ(solid->profile_w.count, 25);
    EXPECT_FLOAT_EQ(solid->profile_w.values[24], (200 + 24) / 8.0f);
    EXPECT_DOUBLE_EQ(solid->freq[1], 1 / 20.0);
    EXPECT_DOUBLE_EQ(solid->centre[0], (10 - 1) / 2.0);

    // lights: the four, then the sun
    ASSERT_EQ(light_count, 5);
    for (int i = 0; i < 4; ++i) {
        const LightRecord &a = lights[(std::size_t)i], &b = LightTable[i];
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.kind, b.kind) << i;
        // The grey bit is masked out of the reloaded light, which may carry it although the
        // original does not. Every other flag has to match exactly.
        EXPECT_EQ(a.flags, b.flags & ~LIGHT_GREY) << i;
        EXPECT_EQ(a.shadow_mode, b.shadow_mode) << i;
        EXPECT_DOUBLE_EQ(a.power, b.power);
        EXPECT_DOUBLE_EQ(a.fade_end, b.fade_end);
        EXPECT_DOUBLE_EQ(a.half_angle, b.half_angle);
        EXPECT_DOUBLE_EQ(a.cos_half_angle, b.cos_half_angle);
        EXPECT_DOUBLE_EQ(a.edge_softness, b.edge_softness);
        EXPECT_DOUBLE_EQ(a.shadow_density, b.shadow_density);
        EXPECT_EQ(a.shadow_buffer.size_mode, b.shadow_buffer.size_mode);
        EXPECT_DOUBLE_EQ(a.shadow_buffer.bias, b.shadow_buffer.bias);
        EXPECT_DOUBLE_EQ(a.bounce_intensity, b.bounce_intensity);
        EXPECT_EQ(a.bounce_quality, b.bounce_quality);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(a.position[k], b.position[k]);
            EXPECT_DOUBLE_EQ(a.direction[k], b.direction[k]);
        }
    }
    // The sun is not among the lights stored in the document's light collection, yet it takes the
    // last entry again after loading.
    const LightRecord &sun = LightTable[4];
    EXPECT_EQ(sun.kind, light_kind_sun);
    EXPECT_TRUE(sun.flags & LIGHT_ON);
    EXPECT_EQ(sun.shadow_mode, 1);
    EXPECT_DOUBLE_EQ(sun.shadow_density, 0.5);
    EXPECT_EQ(sun.bounce_quality, 3);
    EXPECT_EQ(ambient_colour[2], 30);
    // Compares the whole structure as bytes. The cast to a const reference allows the address of
    // the temporary to be taken, and the temporary lives until the end of the full expression, so
    // the pointer is valid during the call.
    EXPECT_EQ(std::memcmp(&sun_settings, &(const SunSettings &)SunSettings{0.75f, 12.5f, 21, 6, 17, 30},
                          sizeof sun_settings),
              0);
    EXPECT_EQ(sun_location.longitude, -120);
    EXPECT_EQ(sun_location.time_zone, -300);
    EXPECT_EQ(sun_location.daylight_saving, 0);

    // cameras
    ASSERT_EQ(camera_table.count, 2);
    for (int i = 0; i < 2; ++i) {
        const CameraRecord &a = cameras[(std::size_t)i], &b = camera_table.records[i];
        EXPECT_STREQ(a.name, b.name);
        // The first camera goes in as 0x81 and is expected as 0x83, because bit 1 is added to the
        // current camera. The second stays 0x80.
        EXPECT_EQ(a.flags | (i ? 0 : 2), b.flags) << "the current camera is also selected";
        EXPECT_DOUBLE_EQ(a.fov, b.fov);
        EXPECT_DOUBLE_EQ(a.roll, b.roll);
        EXPECT_DOUBLE_EQ(a.target[2], b.target[2]);
        EXPECT_DOUBLE_EQ(a.inv_focus_distance, b.inv_focus_distance);
        EXPECT_DOUBLE_EQ(a.blur, b.blur);
        EXPECT_EQ(a.focus_mode, b.focus_mode);
        EXPECT_DOUBLE_EQ(a.focus_point[2], b.focus_point[2]);
    }
    EXPECT_EQ(current_camera, &camera_table.records[0]);

    // fog, background, insertion
    const FogRecord &f = *fog_params();
    EXPECT_EQ(f.enabled, fog.enabled);
    EXPECT_TRUE(same_colour(f.colour, fog.colour));
    EXPECT_EQ(f.density_up, fog.density_up);
    EXPECT_EQ(f.density_level, fog.density_level);
    EXPECT_EQ(f.density_down, fog.density_down);
    EXPECT_DOUBLE_EQ(f.far_distance, fog.far_distance);
    EXPECT_EQ(f.turbulence_on, 1);
    const BackdropSettings &g = backdrop_settings;
    EXPECT_EQ(g.single_colour, 0);
    EXPECT_TRUE(same_colour(g.colour_b, background.colour_b));
    EXPECT_DOUBLE_EQ(g.exponent, 12);
    EXPECT_NEAR(g.rotation_angle, background.rotation_angle, 1e-3) << "the turn survives (mend)";
    const InsertionRecord &r = *insertion_record();
    EXPECT_EQ(r.modified, 1);
    EXPECT_EQ(r.scale_axis, 2);
    EXPECT_EQ(r.show_planes, 1);
    EXPECT_EQ(r.show_axes, insertion.show_axes);
    EXPECT_DOUBLE_EQ(r.axis_marks[2][1], 0.2);
    EXPECT_DOUBLE_EQ(r.x_end[2], 30) << "a line point keeps its depth (mend)";
    EXPECT_DOUBLE_EQ(r.origin[0], insertion.origin[0]);
}

// Both writes go through the same document manager. If set-up appended to its collections instead
// of replacing them, the second file would hold six materials and the bytes would differ. Equal
// bytes also mean that nothing in the file depends on the moment of writing.
TEST_F(WriteTest, SavingTwiceGivesTheSameFileAndCollectionsDoNotGrow) {
    build_scene();
    std::string a = test_root() + "/twice_a.qdl", b = test_root() + "/twice_b.qdl";
    ASSERT_NO_THROW(write(a));
    ASSERT_NO_THROW(write(b));
    EXPECT_EQ(file_bytes(a), file_bytes(b));
    QnQdl::CQdlMgr *mgr = scene_root->document_manager->manager;
    EXPECT_EQ(mgr->getMaterials()->count(), 3);
    EXPECT_EQ(mgr->getLights()->count(), 4) << "every light but the sun";
    EXPECT_EQ(mgr->getCameras()->count(), 2);
    // The constructor itself rejects a missing manager or scene, so the error comes before any
    // content is set.
    EXPECT_THROW(QdlSceneWriter(mgr, nullptr), std::runtime_error);
    EXPECT_THROW(QdlSceneWriter(nullptr, scene_root), std::runtime_error);
    EXPECT_EQ(mgr->creatorName(), "Tessarine");
    EXPECT_FALSE(mgr->creatorVersion().empty());
}

// Writes a good file, then spoils one value of the scene at a time. Each write must throw and
// leave the bytes on disk as they were. The scene is restored after each case so that the next one
// fails for its own reason.
TEST_F(WriteTest, AFailedWriteLeavesThePreviousFile) {
    build_scene();
    std::string dir = test_root() + "/keep";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/keep.qdl";
    ASSERT_NO_THROW(write(path));
    std::string before = file_bytes(path);
    struct Case {
        const char *what;
        std::function<void()> spoil;
    } cases[] = {
        {"a light kind of 7", [] { LightTable[0].kind = 7; }},
        {"a shadow mode of 3", [] { LightTable[1].shadow_mode = 3; }},
        {"a projection outside the table",
         [] { reinterpret_cast<PropMapping *>(material_tree(1))->projection = 3; }},
        {"a node of another kind", [] { material_tree(0)->kind = 'x'; }},
    };
    for (const Case &c : cases) {
        std::vector<LightRecord> kept(LightTable, LightTable + light_count);
        // A shallow copy: it holds the same child pointer as the node in the tree. Copying it back
        // later restores the fields without creating or freeing any node.
        PropMapping keep_map = *reinterpret_cast<PropMapping *>(material_tree(1));
        c.spoil();
        EXPECT_THROW(write(path), std::runtime_error) << c.what;
        EXPECT_EQ(file_bytes(path), before) << c.what;
        for (int i = 0; i < light_count; ++i)
            LightTable[i] = kept[(std::size_t)i];
        *reinterpret_cast<PropMapping *>(material_tree(1)) = keep_map;
        // The last case changes just the kind of this node, so the letter is put back by hand.
        // Until then the node cannot be treated as a leaf.
        material_tree(0)->kind = 'e';
    }
    // Through Save, the failure shows error text 2.
    document_set_path(path.c_str());
    // Spoiled again because the loop has restored the lights. Unlike write, document_save reports
    // the failure by returning false and logging a message, not by throwing.
    LightTable[0].kind = 7;
    EXPECT_FALSE(document_save(0));
    EXPECT_NE(error_log().find(msg_text_error(2)), std::string::npos);
    EXPECT_EQ(file_bytes(path), before);
    // No temporary file is left beside the document.
    int entries = 0;
    if (DIR *d = opendir(dir.c_str())) {
        // Skips names that begin with a dot, which removes the entries for the directory itself
        // and its parent.
        while (struct dirent *e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
    }
    // The one entry is keep.qdl. If the directory cannot be opened the count stays 0, so the test
    // fails instead of passing without having looked.
    EXPECT_EQ(entries, 1);
}

TEST_F(WriteTest, ShadingTreeTables) {
    // Projections both ways, and the document values outside the table.
    const int program[6] = {0x20, 8, 16, 4, 2, 1};
    // The array index is the document value and the element is the program value, so program 0x20
    // pairs with document 0 and program 4 with document 3.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shading_projection_to_document(program[i]), i);
        EXPECT_EQ(shading_projection_from_document(i), program[i]);
    }
    // Both conversions answer -1 for a value without a partner. The checks at the end of this test
    // show that writing or loading a whole node turns such a value into an exception.
    EXPECT_EQ(shading_projection_from_document(7), -1);
    EXPECT_EQ(shading_projection_to_document(3), -1);

    // A leaf with index 3.0 loads with 1.0; a solid of mode 2 is stored as 0 and comes back.
    QdlTextConverter converter;
    QnQdl::CQdlShading shading;
    PropLeaf *glass = leaf(1, 2, 3);
    glass->surface.refraction_index = 3.0;
    QnQdl::CQdlNode *stored = shading_write_node(&shading, glass, converter);
    PropNode *back = shading_load_node(stored, nullptr, 0, converter);
    EXPECT_DOUBLE_EQ(reinterpret_cast<PropLeaf *>(back)->surface.refraction_index, 1.0);
    // Loading builds a new program tree, separate from the one that was written, so the two are
    // freed one after the other.
    proptree_free(back);
    proptree_free(glass);

    PropSolid *solid = two_leaf_solid();
    solid->shape = 0;
    stored = shading_write_node(&shading, solid, converter);
    // Shapes 0 and 2 trade places between program and document: 0 is stored as 2, and 2 as 0.
    // Shape 1 comes back as 1 in the round trip. A change to one direction must be matched in the
    // other.
    EXPECT_EQ(stored->asSolid()->getMode(), 2);
    solid->shape = 2;
    stored = shading_write_node(&shading, solid, converter);
    EXPECT_EQ(stored->asSolid()->getMode(), 0);
    back = shading_load_node(stored, nullptr, 0, converter);
    EXPECT_EQ(reinterpret_cast<PropSolid *>(back)->shape, 2);
    proptree_free(back);
    proptree_free(solid);

    // A map with angle 30 and base axes (1, 0, 0), (0, 0, 1) keeps both pairs of axes (mend), and
    // each map flag survives on its own.
    texture_ref_reset();
    PropMapping *map = brick_map(leaf(9, 9, 9));
    const MapFlags flags[] = {map_flag_repeat_u,   map_flag_repeat_v,      map_flag_u_as_stored,
                              map_flag_v_mirrored, map_flag_parallel_only, map_flag_relief_only,
                              map_flag_own,        map_flag_key_colour,    map_flag_key_colour2,
                              map_flag_key_range};
    for (MapFlags flag : flags) {
        // Assigned rather than combined, so each pass tests a single flag and nothing from the
        // pass before can hide a lost one.
        map->map_flags = flag;
        stored = shading_write_node(&shading, map, converter);
        EXPECT_EQ(stored->asMapping()->getTexture(), "file:///home/u/tex/brick.tga");
        back = shading_load_node(stored, nullptr, 0, converter);
        const auto *m = reinterpret_cast<const PropMapping *>(back);
        // The loaded map has the stored flag plus the unregistered bit. That bit and the texture
        // number -1 checked below mean that the picture is so far just a name and path in
        // texture_refs.
        EXPECT_EQ(m->map_flags, flag | map_flag_unregistered) << flag;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m->axis_u[k], map->axis_u[k], 1e-9) << flag;
            EXPECT_NEAR(m->axis_v[k], map->axis_v[k], 1e-9) << flag;
            EXPECT_DOUBLE_EQ(m->base_u[k], map->base_u[k]);
        }
        EXPECT_EQ(m->texture, -1);
        proptree_free(back);
    }
    // One reference for each of the ten loads, though all name the same picture: equal references
    // are not merged. Freeing a successfully loaded tree does not remove its reference either, so
    // the list is reset by hand below.
    ASSERT_EQ(texture_refs.count, 10);
    EXPECT_STREQ(texture_refs.refs[0].name, "brick.tga");
    EXPECT_STREQ(texture_refs.refs[0].path, "/home/u/tex/");
    texture_ref_reset();
    // A map without texture writes "file:///"; a bad projection throws on write and on load.
    int texture = map->texture;
    map->texture = -1;
    EXPECT_EQ(shading_write_node(&shading, map, converter)->asMapping()->getTexture(), "file:///");
    map->texture = texture;
    map->projection = 3;
    EXPECT_THROW(shading_write_node(&shading, map, converter), std::runtime_error);
    // Back to a valid projection, since this map becomes the child in the next check, where the
    // outer node alone is meant to fail.
    map->projection = 4;
    // A map whose parent fails: the child's reference goes with the freed nodes.
    PropMapping *outer = brick_map(map);
    stored = shading_write_node(&shading, outer, converter);
    // The document node is changed after writing, because the writer would refuse a bad value
    // itself. The 7 sits on the outer map, while the inner one stays loadable and can register its
    // reference.
    stored->asMapping()->setProjection(7);
    EXPECT_THROW(shading_load_node(stored, nullptr, 0, converter), std::runtime_error);
    EXPECT_EQ(texture_refs.count, 0) << "a failed tree leaves no reference";
    // Frees the inner map as well, since it is now the child of this one.
    proptree_free(outer);
}

TEST_F(WriteTest, SettingsNormalisationsAndMends) {
    // Fog densities, clamped before the truncation (mend for the last three).
    const struct {
        double value;
        int byte;
    } densities[] = {{0.5, 127}, {1.0, 255}, {1.5, 255}, {-0.2, 0}, {NAN, 0}};
    // The byte is the density times 255, held within 0 to 255 and then cut to an integer: 0.5
    // gives 127.5 and so 127, while 1.5 stops at 255. A value that is not a number gives 0.
    for (const auto &d : densities)
        EXPECT_EQ(qdl_fog_density_byte(d.value), d.byte) << d.value;

    // A parallel light with a shadow map gets shadow rays; 130 lights give 129; an unknown
    // type or mode throws.
    load_settings([](QnQdl::CQdlMgr *mgr) {
        // One loop sets up several cases. Light 0 is parallel with a shadow map, light 1 has a map
        // size and bias above their limits, and the rest have values below them. The total is one
        // more than the table accepts.
        for (int i = 0; i < 130; ++i) {
            QnQdl::CQdlLight *l = mgr->getLights()->append(-1);
            l->setType(i == 0 ? 2 : 0);
            l->setShadowMode(2);
            l->setMapSize(i == 1 ? 40 : 0);
            l->setBias(i == 1 ? 3 : -1);
        }
        // 30 bytes, with an "é" across byte 23
        mgr->getLights()->get(2)->setName("Lampe du salon et coulé ouest");
    });
    EXPECT_EQ(light_count, 129);
    EXPECT_EQ(LightTable[0].kind, light_kind_parallel);
    EXPECT_EQ(LightTable[0].shadow_mode, 1);
    // A map size of 40 is brought down to 13 and a bias of 3 down to 1. Light 0 shows the lower
    // ends: size 0 rises to 1 and bias -1 rises to 0.
    EXPECT_EQ(LightTable[1].shadow_buffer.size_mode, 13);
    EXPECT_DOUBLE_EQ(LightTable[1].shadow_buffer.bias, 1);
    EXPECT_EQ(LightTable[0].shadow_buffer.size_mode, 1);
    EXPECT_DOUBLE_EQ(LightTable[0].shadow_buffer.bias, 0);
    EXPECT_FALSE(LightTable[0].flags & LIGHT_ON) << "a black light is off";
    // This light was given no name, so it gets one made from its index in the table.
    EXPECT_STREQ(LightTable[5].name, "Light 5");
    EXPECT_LE(std::strlen(LightTable[2].name), 23u);
    // The text before the accented letter takes 22 bytes and the letter itself takes bytes 23 and
    // 24. A plain cut at 23 would keep half of it, so the whole letter is dropped.
    EXPECT_STREQ(LightTable[2].name, "Lampe du salon et coul") << "cut on a character boundary";
    for (auto spoil :
         {+[](QnQdl::CQdlLight *l) { l->setType(4); }, +[](QnQdl::CQdlLight *l) { l->setShadowMode(3); }})
        EXPECT_THROW(load_settings([spoil](QnQdl::CQdlMgr *mgr) { spoil(mgr->getLights()->append(-1)); }),
                     std::runtime_error);

    // Backgrounds: a strong exponent writes kind 2, a plain one kind 1; each reads back.
    for (double exponent : {12.0, 1.0}) {
        backdrop_settings = BackdropSettings{};
        backdrop_settings.exponent = exponent;
        backdrop_settings.rotation_angle = 33;
        // This writes into the manager held by the scene, while load_settings reads from a fresh
        // one. The background values are therefore carried across by hand in the lambda below.
        QdlSceneWriter writer(scene_root->document_manager->manager, scene_root);
        writer.set_content();
        const QnQdl::CQdlBackground *bg = scene_root->document_manager->manager->getBackground();
        EXPECT_EQ(bg->getKind(), exponent > 9 ? 2 : 1);
        // Cleared between writing and loading, so that the exponent and angle checked afterwards
        // can come from the document alone.
        backdrop_settings = BackdropSettings{};
        load_settings([bg](QnQdl::CQdlMgr *mgr) {
            mgr->getBackground()->setKind(bg->getKind());
            mgr->getBackground()->setExponent(bg->getExponent());
            mgr->getBackground()->setRotation(bg->getRotation());
        });
        EXPECT_DOUBLE_EQ(backdrop_settings.exponent, exponent);
        EXPECT_DOUBLE_EQ(backdrop_settings.rotation_angle, 33);
    }
    // A picture of kind 4: the flags and the angle.
    load_settings([](QnQdl::CQdlMgr *mgr) {
        mgr->getBackground()->setKind(4);
        mgr->getBackground()->setImage("file:///tmp/sky.tga");
        mgr->getBackground()->setAngle(45);
    });
    EXPECT_EQ(backdrop_settings.image, 1);
    EXPECT_EQ(backdrop_settings.panorama, 1);
    EXPECT_DOUBLE_EQ(backdrop_settings.panorama_offset, 45);
    EXPECT_STREQ(backdrop_settings.image_path, "/tmp/sky.tga");
    EXPECT_THROW(load_settings([](QnQdl::CQdlMgr *mgr) { mgr->getBackground()->setKind(6); }),
                 std::runtime_error);
}

// A billboard's geometry as the billboard manager lays it after the scene's 4 faces: a material
// whose tree is a chain of one image map a quad, and per quad four vertices V..V+3 with faces
// (V, V+1, V+3) and (V+1, V+2, V+3).
void billboard_geometry(int quads) {
    // The tree starts as a white leaf and is wrapped once for each quad, so the depth of the chain
    // equals the number of quads.
    PropNode *tree = DocumentFixture::leaf(255, 255, 255);
    for (int j = 0; j < quads; ++j)
        tree = brick_map(tree);
    int m = DocumentFixture::add_material("Board", tree);
    material_set_flags(m, material_flag_billboard);
    for (int j = 0; j < quads; ++j) {
        // Keeps the index of the first corner alone. The faces below rely on the next three calls
        // giving v + 1, v + 2 and v + 3, so no other vertex may be added in between.
        int v = DocumentFixture::vertex(200, 0, 10.0 * j);
        DocumentFixture::vertex(300, 0, 10.0 * j);
        DocumentFixture::vertex(300, 100, 10.0 * j);
        DocumentFixture::vertex(200, 100, 10.0 * j);
        scene_add_triangle(m, v, v + 1, v + 3, false);
        scene_add_triangle(m, v + 1, v + 2, v + 3, false);
    }
}

TEST_F(WriteTest, OpeningRefusesBadValuesAndChecksBillboards) {
    // Builds a scene, lets the caller alter the finished document and writes it through the
    // manager. Bad values thus reach the file without passing the scene writer's own checks. The
    // scene is reset before returning, so the later opening starts from nothing.
    auto document = [](const std::string &name, int quads, const std::function<void(QnQdl::CQdlMgr *)> &customise) {
        build_scene();
        if (quads > 0)
            billboard_geometry(quads);
        std::string path = test_root() + "/" + name;
        QdlSceneWriter(scene_root->document_manager->manager, scene_root).set_content();
        customise(scene_root->document_manager->manager);
        CTesQdlFileStream stream(path.c_str(), 1);
        EXPECT_EQ(scene_root->document_manager->manager->write(&stream), 0);
        // The stream is committed after the write has reported 0, and the test requires both steps
        // to succeed before the file is opened.
        EXPECT_TRUE(stream.commit());
        reset();
        return path;
    };
    // One billboard item of that many quads on the board material (number 3), the first quad's
    // face number given, the others on the quads laid after the scene's 4 faces.
    auto billboard = [](int quads, int first_face) {
        // Captures by value, because the returned function is called after this lambda has ended
        // and its parameters are gone.
        return [quads, first_face](QnQdl::CQdlMgr *mgr) {
            QnQdl::CQdlBillboard *b = mgr->getExtension(3)->getBillboards()->append(-1);
            b->setMaterial(3);
            b->getData()->setBehaviour(quads > 1 ? 2 : 1);
            b->getData()->setFaceCount(quads);
            b->getData()->setScale(1);
            b->getData()->setNormal({0, 0, -1});
            // Each quad has two faces, so quad j begins at face 4 + 2 * j: quad 1 at face 6 and
            // quad 2 at face 8. The caller's number replaces that of the first quad, which allows
            // one wrong value in an otherwise regular item.
            for (int j = 0; j < quads; ++j)
                b->getQuads()->append(-1)->setFirstFace(j == 0 ? first_face : 4 + 2 * j);
        };
    };
    // The billboard cases lie on either side of a limit: 19 quads open and 20 do not, first face 4
    // opens while -1 and 6 do not. With one quad the scene has six faces, numbered 0 to 5.
    const struct {
        const char *name;
        int quads; // of billboard geometry in the scene written
        std::function<void(QnQdl::CQdlMgr *)> customise;
        bool opens;
    } cases[] = {
        {"proj7.qdl", 0,
         [](QnQdl::CQdlMgr *mgr) {
             mgr->getMaterials()->get(1)->getShading()->getRoot()->asMapping()->setProjection(7);
         },
         false},
        {"bb19.qdl", 19, billboard(19, 4), true},
        {"bb20.qdl", 20, billboard(20, 4), false},
        {"bbneg.qdl", 1, billboard(1, -1), false},
        {"bbfar.qdl", 1, billboard(1, 6), false}, // faces 6 and 7 of a read of 6
        {"bblast.qdl", 1, billboard(1, 4), true}, // faces 4 and 5: the last of the read
    };
    for (const auto &c : cases) {
        std::string path = document(c.name, c.quads, c.customise);
        // Removes the log of the previous case, so that error text 102 found below belongs to this
        // opening.
        std::remove(error_log_path());
        EXPECT_EQ(open_file(path), c.opens) << c.name;
        // Compares two truth values. A document that opens must give three materials, or four with
        // the board, and a refused one must not leave that number behind.
        EXPECT_EQ(materials_count() == 3 + (c.quads > 0), c.opens) << c.name;
        EXPECT_EQ(tes_bb_mgr_count(), c.opens && c.quads > 0 ? 1 : 0) << c.name;
        if (!c.opens) {
            EXPECT_NE(error_log().find(msg_text_error(102)), std::string::npos) << c.name;
        }
        reset();
    }
}

TEST_F(WriteTest, MergingKeepsTheScenesSettings) {
    build_scene();
    std::string path = test_root() + "/merge.qdl";
    ASSERT_NO_THROW(write(path));
    // A second scene with its own settings, into which the document is opened.
    reset();
    add_material("Own", leaf(1, 1, 1));
    int a = vertex(0, 0, 0), b = vertex(1, 0, 0), c = vertex(0, 1, 0);
    scene_add_triangle(0, a, b, c, false);
    // Fills 127 entries, leaving room for two more before the limit of 129. The document offers
    // more lights than that, so the merge has to stop partway.
    for (int i = 0; i < 127; ++i)
        set_light(i, light_kind_omni, "Mine");
    light_count = 127;
    ambient_colour[0] = 99;
    fog_params()->enabled = 0;
    backdrop_settings.exponent = 2;
    CameraRecord own = camera_record_default();
    // The scene's own camera is marked as current. The incoming Hall camera was saved with the
    // same bit and must lose it, or two records would claim to be current.
    own.flags = 1;
    camera_add_record(&own);
    sun_settings.day = 3;
    // A copy of the whole record, so the later byte comparison catches a change to any field of
    // the insertion, not just to those named in other tests.
    InsertionRecord insertion = *insertion_record();
    scene_root->path.clear();
    ASSERT_TRUE(open_file(path));
    EXPECT_EQ(materials_count(), 4);
    // One face of the scene's own plus the document's four. The materials add up in the same way,
    // 1 + 3.
    EXPECT_EQ(scene_root->faces.count, 5);
    EXPECT_EQ(ambient_colour[0], 99);
    EXPECT_EQ(fog_params()->enabled, 0);
    EXPECT_DOUBLE_EQ(backdrop_settings.exponent, 2);
    EXPECT_EQ(sun_settings.day, 3);
    EXPECT_EQ(std::memcmp(insertion_record(), &insertion, sizeof insertion), 0);
    EXPECT_EQ(light_count, 129) << "appended up to 129";
    // Entry 127 is the first one free after the scene's own lights, so the document's first light
    // has to be there.
    EXPECT_STREQ(LightTable[127].name, "Omni");
    ASSERT_EQ(camera_table.count, 3);
    EXPECT_EQ(camera_table.records[1].flags & 1, 0u) << "bit 0 cleared when merging";
    EXPECT_STREQ(camera_table.records[1].name, "Hall");
}

TEST_F(WriteTest, TwoOpenedDocumentsSaveAsOne) {
    build_scene();
    std::string a = test_root() + "/part_a.qdl", both = test_root() + "/both.qdl";
    ASSERT_NO_THROW(write(a));
    reset();
    ASSERT_TRUE(open_file(a));
    // Opens the same file a second time into the scene that already holds it. Materials are added
    // again even though the names are equal, giving 3 + 3, and the faces become 4 + 4.
    ASSERT_TRUE(open_file(a, Quenor::action_flag_asked));
    EXPECT_EQ(materials_count(), 6);
    EXPECT_EQ(scene_root->faces.count, 8);
    ASSERT_NO_THROW(write(both));
    reset();
    ASSERT_TRUE(open_file(both));
    EXPECT_EQ(materials_count(), 6);
    EXPECT_EQ(scene_root->faces.count, 8);
    // Four vertices for each copy. Corners at the same place in the two copies stay separate after
    // saving and reopening.
    EXPECT_EQ(scene_root->vertices.count, 8);
    const auto *f = (const SceneFace *)paged_array_face_cursor(&scene_root->faces, 7).address;
    // Face 7 is the second copy of face 3, which used material 2. Its number must be shifted by
    // the three materials already present, so 2 becomes 5, and must keep that value through the
    // save.
    EXPECT_EQ(f->material, 5);
}
