// Render settings, views, animations and panoramas in the document, and the open, merge and
// settings import commands: round trips field by field, the load's clamps and mends, merging,
// and the three File commands driven through the dispatcher with scripted answers.
#include <SDL2/SDL_keycode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/anim_table.h"
#include "animation/pano_table.h"
#include "app/commands.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "document_fixture.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "platform/files.h"
#include "platform/qdl/qdl.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/document_build.h"
#include "scene/document_commands.h"
#include "scene/document_settings.h"

using namespace QnQdl;

namespace {

// Tests of single rules edit a document in memory through load, which skips the file. Round-trip
// tests fill the tables, write a file, reset and open it again. The node and link helpers derive
// their fields from one number, so a test can tell which record came back.
class SettingsTest : public DocumentFixture {
  protected:
    // Ends in a slash, so a file name can be appended to it directly and the same string can serve
    // as a render output folder.
    std::string folder() const { return test_root() + "/"; }

    // One material named name and a triangle that uses it.
    static void small_scene(const char *name = "Wall") {
        // Gives one material, three vertices and one face. The counts matter to callers: the
        // command tests compare them before and after, and expect a merge of the same scene to
        // double them.
        int m = add_material(name, leaf(10, 20, 30));
        int a = vertex(0, 0, 0), b = vertex(100, 0, 0), c = vertex(0, 100, 0);
        scene_add_triangle(m, a, b, c, false);
    }

    // QdlSceneLoader::settings on a fresh document changed by customise.
    static void load(const std::function<void(CQdlMgr *, CQdlMgrEx *)> &customise, bool merge = false) {
        CQdlMgr *mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, scene_root->feedback, scene_root->storage);
        // The first argument reaches the panorama tables, animations and object views. The second,
        // extension 3, reaches the still and object-view parameters, the sun study and the
        // parallel views. Both pointers die with the manager before load returns, so a customise
        // function must not keep them.
        customise(mgr, mgr->getExtension(3));
        // The manager is released by an explicit destroy, not by a destructor, so a throwing load
        // has to release it here before the exception travels on to the test.
        try {
            QdlSceneLoader(mgr, scene_root, merge).settings();
        } catch (...) {
            mgr->destroy();
            throw;
        }
        mgr->destroy();
    }

    // Fields follow from x: node("Stairs", 2) stands at 2, 4, 6 with fov 82 and offset 0.2. What
    // is not set here, the bytes after the name's terminator included, comes from
    // pano_node_default, which matters because the tests compare nodes with memcmp. The link count
    // is 1, so a caller whose node ends another number of links must correct it.
    PanoramaNode node(const char *name, double x) {
        PanoramaNode n = pano_node_default();
        std::strcpy(n.name, name);
        n.position[0] = x, n.position[1] = 2 * x, n.position[2] = 3 * x;
        n.direction[0] = 1;
        n.flags = 0x23;
        n.fov = 80 + x;
        n.zoom = 0.4;
        n.offset = 0.1 * x;
        n.link_count = 1;
        return n;
    }

    // The two ends get different signs, factors and indices, so a load that swapped them would
    // show. With v = 0.5, target_a is 0.5, 1 and target_b is -0.5, 1.5; corner 3 of region_a is
    // 0.3, -0.6 and of region_b 1.4, 0.9.
    PanoramaLink link(int a, int b, double v) {
        PanoramaLink l = pano_link_default();
        l.node_a = a, l.node_b = b;
        l.arrival_a[0] = v, l.arrival_b[2] = -v;
        l.zoom_a = 0.3, l.zoom_b = 0.7;
        l.offset_a = 0.05, l.offset_b = -0.05;
        l.target_a[0] = v, l.target_a[1] = 2 * v;
        l.target_b[0] = -v, l.target_b[1] = 3 * v;
        for (int c = 0; c < 4; ++c) {
            l.region_a[c][0] = 0.1 * c, l.region_a[c][1] = -0.2 * c;
            l.region_b[c][0] = 0.3 * c + v, l.region_b[c][1] = 0.3 * c; // heights within -1..1
        }
        return l;
    }
};

// Queues the key that answers the load question: the question window is active as it opens.
void answer_question(int sdl_key) {
    // Press and release are queued before the command is dispatched, because cmd_dispatch runs the
    // question to its end inside the same call and leaves the test no moment to answer. Call this
    // ahead of the dispatch it belongs to.
    plat_inject_key(sdl_key, 0, true);
    plat_inject_key(sdl_key, 0, false);
}

int error_log_lines_with(const std::string &log, const std::string &text) {
    int n = 0;
    // Counts occurrences, not lines: the two agree as long as the text stands once in a line.
    // Searching on from at + 1 finds the next match even if it overlaps the last one.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace

// Values are chosen to differ from field to field where possible, so that two fields exchanged on
// the way out or in are noticed. The records are copied just before the write, the reset is
// checked to have emptied the tables, and the comparison then sees what the file brought back.
TEST_F(SettingsTest, EverySetTableAndViewSurvivesASaveAndAReopen) {
    small_scene();
    std::string out = folder();
    // the still-render record
    std::strcpy(still_settings.output_name, "still.tga");
    // strcpy writes no further than its terminator. Clearing the folder first gives the bytes
    // behind it a known value, needed because the whole record is compared with memcmp after the
    // reopen.
    std::memset(still_settings.output_folder, 0, sizeof still_settings.output_folder);
    std::strcpy(still_settings.output_folder, out.c_str());
    still_settings.output_type = 4, still_settings.antialiasing = 2;
    still_settings.width = 640, still_settings.height = 480;
    still_settings.render_selected_views = 1, still_settings.ray_tracing = 1, still_settings.shadows = 1;
    still_settings.refraction_depth = 5, still_settings.reflection_depth = 3;
    still_settings.movie_codec = 0x6a706567, still_settings.codec_quality = 700, still_settings.reserved = 24;
    // the panorama record, its last int included
    std::strcpy(pano_render_settings.name, "pano");
    std::memset(pano_render_settings.folder, 0, sizeof pano_render_settings.folder);
    std::strcpy(pano_render_settings.folder, out.c_str());
    pano_render_settings.output_type = 5, pano_render_settings.antialiasing = 3;
    pano_render_settings.width = 400, pano_render_settings.height = 300;
    pano_render_settings.shadows = 1, pano_render_settings.alpha = 1, pano_render_settings.render_all = 1;
    pano_render_settings.refraction_depth = 9, pano_render_settings.reflection_depth = 4;
    pano_render_settings.codec = 77, pano_render_settings.spatial_quality = 300,
    pano_render_settings.depth = 16;
    pano_render_settings.resolution = 2;
    // the animation record
    std::strcpy(anim_render_settings.name, "walk");
    std::memset(anim_render_settings.folder, 0, sizeof anim_render_settings.folder);
    std::strcpy(anim_render_settings.folder, out.c_str());
    anim_render_settings.output_type = 3, anim_render_settings.width = 720, anim_render_settings.height = 576;
    anim_render_settings.render_all = 0, anim_render_settings.first_frame = 4,
    anim_render_settings.last_frame = 90;
    anim_render_settings.refraction_depth = 12, anim_render_settings.reflection_depth = 5;
    anim_render_settings.temporal_quality = 256, anim_render_settings.fps = 12.5f;
    anim_render_settings.key_frame_rate = 7;
    // the object-view parameter
    view_object_parameter.set_width(200), view_object_parameter.set_height(150);
    view_object_parameter.set_output("turn", 0, out.c_str());
    view_object_parameter.set_format(10), view_object_parameter.set_antialiasing(1);
    view_object_parameter.set_transparency(1), view_object_parameter.set_alpha_channel(1);
    view_object_parameter.set_refraction_depth(3), view_object_parameter.set_reflection_depth(1);
    view_object_parameter.set_codec(5, 6, 7);
    view_object_parameter.set_render_all(1);
    // the parallel-view parameter
    tes_parallel_view_param &pv = parallel_view_set_parameter();
    pv.set_width(800), pv.set_height(600), pv.set_format(13), pv.set_shadows(1);
    pv.set_use_scale(0), pv.set_option_b(1), pv.set_scale(50), pv.set_resolution(300);
    // the sun study: by hours of 2, a 9 second movie with 3 extra frames
    HeliodonRange &r = heliodon_parameter.range;
    r.set_times(8, 0, 16, 0);
    // Mode 1 makes the hour step the one in force; the minute step belongs to mode 0, as the sun
    // study test further down shows.
    r.set_time_step_mode(1);
    r.set_hour_step(2);
    r.set_frames(9, 3);
    heliodon_parameter.set_width(320), heliodon_parameter.set_format(11);
    // render options
    preview_options[0] = 1, preview_options[1] = 0, preview_options[2] = 1;
    render_option_reflections = 4, render_option_refractions = 3;
    // three nodes, two links
    PanoramaNode nodes[3] = {node("Hall", 1), node("Stairs", 2), node("Roof", 3)};
    // One sound group: the middle node ends both links, the first is the current node and the
    // entry (the load repairs anything else).
    nodes[1].link_count = 2;
    nodes[1].flags = nodes[2].flags = 0x02;
    for (const PanoramaNode &n : nodes)
        pano_node_add(&n);
    // The links form a chain, 0 to 1 and 1 to 2, so the nodes end 1, 2 and 1 links. The helper
    // already gives 1, which is why just the middle node's count was changed above.
    PanoramaLink links[2] = {link(0, 1, 0.5), link(1, 2, 0.25)};
    for (const PanoramaLink &l : links)
        pano_link_add(&l);
    // two animations: a closed one with five points and three keys, one without a path
    Animation a{};
    std::strcpy(a.name, "Round");
    a.duration = 8.5f, a.extra_frames = 12, a.ease = 1, a.spare = 0.75f, a.flags = 3;
    a.path = anim_path_new(3);
    // The path was made with a count of 3, yet five points are filled: the points array holds two
    // more than the count says. The checks after the reopen expect both, a count of 3 and all five
    // points.
    for (int p = 0; p < 5; ++p)
        a.path->points[p][0] = p, a.path->points[p][1] = 10 * p, a.path->points[p][2] = -p;
    a.path->closed = 1;
    a.key_count = 3;
    // The braces zero the keys, so a field left unset below has a definite value when the keys are
    // compared byte by byte.
    a.keys = new AnimationKey[3]{};
    for (int k = 0; k < 3; ++k) {
        AnimationKey &key = a.keys[k];
        key.roll = 1.5f * k, key.fov = 40.0f + k, key.kind = k + 1;
        key.marks[0] = (std::uint8_t)k, key.marks[1] = 9;
        key.angle1 = 10.0f * k, key.angle2 = -5.0f * k;
        key.target[0] = k, key.target[1] = 2 * k, key.target[2] = 3 * k;
        key.look_ahead = 0.5f, key.segment = k, key.fraction = 0.25f * k;
        // Keys 0, 1 and 2 start in segments 0, 0 and 1: the segment before their own, with the
        // first key held at 0 so that the index does not go negative.
        key.start_segment = k ? k - 1 : 0, key.start_fraction = 0.125f;
    }
    // A copy is needed for the later comparison, since the append hands the array to the table and
    // the reset empties that table.
    std::vector<AnimationKey> keys_kept(a.keys, a.keys + 3);
    anim_table_append(a); // the table owns the path and keys from here
    Animation still{};
    std::strcpy(still.name, "Still");
    still.duration = 2, still.flags = 2;
    anim_table_append(still);
    // three object views
    double view_angles[3][2];
    for (int i = 0; i < 3; ++i) {
        ViewObject v;
        v.set_name(("View " + std::to_string(i)).c_str());
        // The flags come out as 2, 3 and 2: the middle view alone has the lowest bit, so a load
        // that gave the bit to the first or last view would fail.
        v.set_flags(2 | (i == 1));
        const double t[3] = {1.0 * i, 2.0, 3.0};
        v.set_target(t);
        v.set_distance(100 + i), v.set_lens(35 + i);
        v.set_sweep_h(180), v.set_sweep_v(90), v.set_step_h(15 + i), v.set_step_v(10);
        v.set_offsets(20 + i, 5), v.set_angles(30.0 + i, 10.0), v.set_start_angle(-90);
        v.angles(&view_angles[i][0], &view_angles[i][1]); // snapped to the view's grid
        view_objects_insert_copy(view_objects_count(), v);
    }
    // two parallel views, the second current
    for (int i = 0; i < 2; ++i) {
        ParallelView v;
        v.name = i ? "Plan" : "North";
        v.orientation = i;
        v.eye[0] = 10.0 + i, v.target[2] = -5.0 * i;
        v.roll = 0.5 * i, v.width = 300 + i;
        // 515 is 514 with the lowest bit added. That bit marks the current view, so the index
        // after the reopen must be 1 and not the first view's 0.
        v.flags = i ? 515 : 514;
        parallel_view_append(v);
    }

    // the records as the save leaves them, kept to compare
    StillRenderSettings still_kept = still_settings;
    PanoRenderSettings pano_kept = pano_render_settings;
    AnimRenderSettings anim_kept = anim_render_settings;
    // r refers to the live global, which the reset and the load overwrite. The expected times and
    // frame count therefore have to come from this copy.
    HeliodonRange range_kept = r;
    std::string path = folder() + "settings.qdl";
    ASSERT_NO_THROW(write(path));
    reset();
    // Empty tables at this point prove that whatever is found after the open was read from the
    // file and is not left over from the setup.
    ASSERT_EQ(anim_count, 0);
    ASSERT_EQ(view_objects_count(), 0);
    ASSERT_EQ(parallel_view_count(), 0);
    ASSERT_TRUE(open_file(path));

    still_kept.header = 0; // the lead is not kept in the document
    // The comparison covers the whole record, padding and the tails of its strings included. A
    // field added to the struct but not carried by the document fails here as soon as the test
    // gives it a value that the load does not restore.
    EXPECT_EQ(std::memcmp(&still_settings, &still_kept, sizeof still_kept), 0);
    pano_kept.kind = 0;
    EXPECT_EQ(std::memcmp(&pano_render_settings, &pano_kept, sizeof pano_kept), 0);
    EXPECT_EQ(pano_render_settings.resolution, 2);
    anim_kept.lead = 0;
    EXPECT_EQ(std::memcmp(&anim_render_settings, &anim_kept, sizeof anim_kept), 0);

    char name[32];
    int volume = -1;
    char out_folder[256];
    view_object_parameter.get_output(name, &volume, out_folder);
    EXPECT_STREQ(name, "turn");
    EXPECT_EQ(out_folder, out);
    EXPECT_EQ(view_object_parameter.width(), 200);
    EXPECT_EQ(view_object_parameter.height(), 150);
    EXPECT_EQ(view_object_parameter.format(), 10);
    EXPECT_EQ(view_object_parameter.antialiasing(), 1);
    EXPECT_EQ(view_object_parameter.transparency(), 1);
    EXPECT_EQ(view_object_parameter.alpha_channel(), 1);
    // No setter above touched ray tracing, so 0 shows that the neighbouring transparency and alpha
    // flags did not end up in it.
    EXPECT_EQ(view_object_parameter.ray_tracing(), 0);
    EXPECT_EQ(view_object_parameter.refraction_depth(), 3);
    EXPECT_EQ(view_object_parameter.reflection_depth(), 1);
    int codec[3];
    view_object_parameter.codec(&codec[0], &codec[1], &codec[2]);
    EXPECT_EQ(codec[0], 5);
    EXPECT_EQ(codec[1], 6);
    EXPECT_EQ(codec[2], 7);
    EXPECT_EQ(view_object_parameter.render_all(), 1);

    const tes_parallel_view_param &pv2 = parallel_view_set_parameter();
    EXPECT_EQ(pv2.width(), 800);
    EXPECT_EQ(pv2.height(), 600);
    EXPECT_EQ(pv2.format(), 13);
    EXPECT_EQ(pv2.shadows(), 1);
    EXPECT_EQ(pv2.use_scale(), 0);
    EXPECT_EQ(pv2.option_b(), 1);
    EXPECT_EQ(pv2.scale(), 50);
    EXPECT_EQ(pv2.resolution(), 300);

    const HeliodonRange &r2 = heliodon_parameter.range;
    EXPECT_EQ(r2.start_time, range_kept.start_time);
    EXPECT_EQ(r2.end_time, range_kept.end_time);
    EXPECT_EQ(r2.time_step_mode, 1);
    EXPECT_EQ(r2.hour_step, 2);
    EXPECT_EQ(r2.step_by_date, 0);
    EXPECT_EQ(r2.one_time, 0);
    EXPECT_EQ(r2.movie_seconds, 9);
    EXPECT_EQ(r2.extra_frames, 3);
    EXPECT_EQ(r2.frame_count(), range_kept.frame_count());
    EXPECT_EQ(heliodon_parameter.format(), 11);
    EXPECT_EQ(heliodon_parameter.width(), 320);

    EXPECT_EQ(preview_options[0], 1);
    EXPECT_EQ(preview_options[1], 0);
    EXPECT_EQ(preview_options[2], 1);
    EXPECT_EQ(render_option_reflections, 4);
    EXPECT_EQ(render_option_refractions, 3);

    int node_count = 0, link_count = 0;
    const PanoramaNode *got_nodes = pano_nodes_get(&node_count);
    const PanoramaLink *got_links = pano_links_get(&link_count);
    ASSERT_EQ(node_count, 3);
    ASSERT_EQ(link_count, 2);
    // Order is part of the check: links name their nodes by index, so nodes that came back in
    // another order would leave the links joining the wrong ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&got_nodes[i], &nodes[i], sizeof nodes[i]), 0) << i;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&got_links[i], &links[i], sizeof links[i]), 0) << i;

    ASSERT_EQ(anim_count, 2);
    const Animation &g = anim_table[0];
    EXPECT_STREQ(g.name, "Round");
    EXPECT_EQ(g.flags, 3u);
    EXPECT_FLOAT_EQ(g.duration, 8.5f);
    EXPECT_EQ(g.extra_frames, 12);
    EXPECT_EQ(g.ease, 1u);
    EXPECT_FLOAT_EQ(g.spare, 0.75f);
    ASSERT_NE(g.path, nullptr);
    EXPECT_EQ(g.path->count, 3);
    EXPECT_EQ(g.path->closed, 1);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(g.path->points[p][1], 10.0 * p) << p;
    ASSERT_EQ(g.key_count, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(&g.keys[k], &keys_kept[(std::size_t)k], sizeof(AnimationKey)), 0) << k;
    EXPECT_STREQ(anim_table[1].name, "Still");
    // An animation without a path or keys must come back with null pointers and a key count of 0,
    // not with empty allocations.
    EXPECT_EQ(anim_table[1].path, nullptr);
    EXPECT_EQ(anim_table[1].key_count, 0);
    EXPECT_EQ(anim_table[1].keys, nullptr);

    ASSERT_EQ(view_objects_count(), 3);
    for (int i = 0; i < 3; ++i) {
        const ViewObject &v = *view_object_at(i);
        EXPECT_EQ(v.name(), "View " + std::to_string(i));
        EXPECT_EQ(v.flags(), 2 | (i == 1));
        EXPECT_EQ(v.target()[0], 1.0 * i);
        EXPECT_EQ(v.distance(), 100 + i);
        EXPECT_EQ(v.lens(), 35 + i);
        EXPECT_EQ(v.step_h(), 15 + i);
        // The sweep is cut to a whole number of steps. Steps of 15, 16 and 17 leave remainders of
        // 0, 4 and 10 from 180, so the three views keep sweeps of 180, 176 and 170.
        EXPECT_EQ(v.sweep_h(), 180 - 180 % (15 + i));
        EXPECT_EQ(v.sweep_v(), 90);
        EXPECT_EQ(v.offset_h(), 20 + i);
        EXPECT_EQ(v.offset_v(), 5);
        double az = 0, el = 0;
        v.angles(&az, &el);
        // The comparison is exact and uses the angles the view reported before the save, not the
        // 30 + i and 10 passed to the setter. A load that snaps them again must therefore leave
        // angles already on the grid unmoved.
        EXPECT_EQ(az, view_angles[i][0]);
        EXPECT_EQ(el, view_angles[i][1]);
        EXPECT_EQ(v.start_angle(), -90);
    }

    ASSERT_EQ(parallel_view_count(), 2);
    EXPECT_EQ(parallel_view_at(0).name, "North");
    EXPECT_EQ(parallel_view_at(1).name, "Plan");
    EXPECT_EQ(parallel_view_at(1).orientation, 1);
    EXPECT_EQ(parallel_view_at(1).roll, 0.5);
    EXPECT_EQ(parallel_view_at(1).width, 301);
    EXPECT_EQ(parallel_view_at(1).eye[0], 11);
    EXPECT_EQ(parallel_view_at(1).target[2], -5);
    EXPECT_EQ(parallel_view_current_index(), 1) << "the view with the current flag";
}

// A sound document passes the repair of loaded panorama tables untouched; a damaged one is
// repaired on the read.
TEST_F(SettingsTest, PanoramaTablesOfASoundDocumentComeBackUnchanged) {
    small_scene();
    PanoramaNode nodes[4] = {node("Hall", 1), node("Stairs", 2), node("Roof", 3), node("Garden", 4)};
    // The counts agree with the links added below: node 1 ends both, nodes 0 and 2 end one each
    // and node 3 none. The second link runs from 2 to 1, so its ends must also come back in that
    // direction and not sorted.
    nodes[0].link_count = 1, nodes[1].link_count = 2, nodes[2].link_count = 1, nodes[3].link_count = 0;
    nodes[1].flags = nodes[2].flags = 0x02;
    nodes[3].flags = 0x20; // a second group, not marked
    for (const PanoramaNode &n : nodes)
        pano_node_add(&n);
    PanoramaLink links[2] = {link(0, 1, 0.5), link(2, 1, 0.25)};
    for (const PanoramaLink &l : links)
        pano_link_add(&l);
    // Saved, read, saved and read again: the tables come back as they were given each time,
    // and a repair finds nothing to change.
    std::string first = folder() + "sound.qdl", second = folder() + "sound_again.qdl";
    // The second pass writes what the first one read, without filling the tables again, while the
    // local arrays stay the reference. A small change made by each save or load would thus be
    // caught at the second file at the latest.
    for (const std::string &path : {first, second}) {
        ASSERT_NO_THROW(write(path));
        reset();
        ASSERT_TRUE(open_file(path));
        int node_count = 0, link_count = 0;
        const PanoramaNode *got = pano_nodes_get(&node_count);
        const PanoramaLink *got_links = pano_links_get(&link_count);
        ASSERT_EQ(node_count, 4);
        ASSERT_EQ(link_count, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(&got[i], &nodes[i], sizeof nodes[i]), 0) << path << " node " << i;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(&got_links[i], &links[i], sizeof links[i]), 0) << path << " link " << i;
        // The result 0 means that nothing had to be changed. The call comes after the comparisons
        // because it may alter the tables, and would then hide a difference made by the load.
        EXPECT_EQ(pano_tables_settle(), 0);
    }
    // A count below the real links is recounted on the read.
    reset();
    // Both links end at node 1, so a stored count of 0 contradicts them. The read must count the
    // links themselves and arrive at 2.
    nodes[1].link_count = 0;
    small_scene();
    for (const PanoramaNode &n : nodes)
        pano_node_add(&n);
    for (const PanoramaLink &l : links)
        pano_link_add(&l);
    ASSERT_NO_THROW(write(first));
    reset();
    ASSERT_TRUE(open_file(first));
    EXPECT_EQ(pano_nodes_get(nullptr)[1].link_count, 2);
}

TEST_F(SettingsTest, LoadsAndClamps) {
    small_scene();
    // a render object of width 0 and height 40,000; object-view depths 12 / 9
    load([](CQdlMgr *, CQdlMgrEx *x) {
        x->getStillParameters()->getRender()->setWidth(0);
        x->getStillParameters()->getRender()->setHeight(40000);
        x->getObjectViewParameters()->getRender()->setRefractionDepth(12);
        x->getObjectViewParameters()->getRender()->setReflectionDepth(9);
    });
    // A size out of range is replaced by a default and not moved to the nearest limit: the height
    // of 40,000 becomes 240, just as the width of 0 becomes 320.
    EXPECT_EQ(still_settings.width, 320);
    EXPECT_EQ(still_settings.height, 240);
    EXPECT_EQ(view_object_parameter.refraction_depth(), 6) << "block 12, the setter 6";
    EXPECT_EQ(view_object_parameter.reflection_depth(), 2) << "block 2, the setter 2";
    // Calling render_block_load directly shows the stage between document and parameter. A
    // refraction depth of 12 passes through the block and is cut to 6 by the setter afterwards,
    // while a reflection depth of 9 is already 2 in the block.
    RenderBlock b;
    CQdlRender render;
    CQdlMovie movie;
    render.setRefractionDepth(12), render.setReflectionDepth(9);
    render_block_load(&b, &render, &movie, *scene_root->text_converter);
    EXPECT_EQ(b.refraction_depth, 12);
    EXPECT_EQ(b.reflection_depth, 2);

    // an output URL that cannot be converted
    render.setOutput("http://example.org/x");
    // The old text is put in first so that the empty strings below prove the load cleared both
    // fields; without it, a load that left them alone could pass as well.
    std::strcpy(b.folder, "stale"), std::strcpy(b.name, "stale");
    render_block_load(&b, &render, &movie, *scene_root->text_converter);
    EXPECT_STREQ(b.folder, "");
    EXPECT_STREQ(b.name, "");

    // a parallel view of kind 5
    load([](CQdlMgr *, CQdlMgrEx *x) { x->getParallelViews()->append(-1)->setKind(5); });
    ASSERT_EQ(parallel_view_count(), 1);
    // Kind 5 is brought down to orientation 2. The view was given no flags here, yet the load
    // makes it the current one, so a document with a view does not open without a current index.
    EXPECT_EQ(parallel_view_at(0).orientation, 2);
    EXPECT_EQ(parallel_view_current_index(), 0);
}

// A view whose angles lie off its grid opens snapped onto it, and is saved so.
TEST_F(SettingsTest, ObjectViewAnglesSnapOnLoad) {
    small_scene();
    load([](CQdlMgr *mgr, CQdlMgrEx *) {
        CQdlObjectView *d = mgr->getObjectViews()->append(-1);
        d->setName("Off grid");
        d->setFlags(2);
        d->setLens(50);
        d->setDistance(10);
        d->setHorizontalSweep(360), d->setVerticalSweep(180);
        d->setHorizontalStep(10), d->setVerticalStep(10);
        d->setFirstAngle(123), d->setSecondAngle(37);
        d->setStartAngle(-90);
    });
    ASSERT_EQ(view_objects_count(), 1);
    double az = 0, el = 0;
    view_object_at(0)->angles(&az, &el);
    // With steps of 10 in both directions each angle goes to the nearest grid value, up or down:
    // 123 becomes 120 and 37 becomes 40. Cutting off the remainder would give 30 for the second.
    EXPECT_NEAR(az, 120, 1e-9);
    EXPECT_NEAR(el, 40, 1e-9);
    std::string path = folder() + "snapped.qdl";
    ASSERT_NO_THROW(write(path));
    reset();
    ASSERT_TRUE(open_file(path));
    ASSERT_EQ(view_objects_count(), 1);
    view_object_at(0)->angles(&az, &el);
    EXPECT_NEAR(az, 120, 1e-9) << "the saved angles are the snapped ones";
    EXPECT_NEAR(el, 40, 1e-9);
}

TEST_F(SettingsTest, SunStudyKindsAndModesAndTheMovieLength) {
    small_scene();
    // The first three members are what the document holds; the others are what the range must show
    // after the load. Kind 0 is a single time, kind 1 steps through times and kind 2 through
    // dates.
    struct Case {
        int kind, mode;
        double value;
        int by_date, one_time, time_mode, date_mode, step;
    };
    // step: the minute, hour, day or month step the mode sets (0: not checked)
    const Case cases[] = {
        {0, 0, 1.0, 0, 1, 0, 0, 0}, {1, 0, 12.0, 0, 0, 2, 0, 0}, {1, 1, 20.0, 0, 0, 0, 0, 20},
        {1, 2, 3.0, 0, 0, 1, 0, 3}, {2, 0, 10.0, 1, 0, 0, 2, 0}, {2, 3, 7.9, 1, 0, 0, 0, 7},
        {2, 4, 2.0, 1, 0, 0, 1, 2},
    };
    // The cases run on one shared range with no reset between them, so a load must also put back
    // what the previous one set: time mode 1 from the hour case has to be 0 again in the date case
    // after it. A fractional step loses its fraction, as 7.9 days become 7.
    for (const Case &c : cases) {
        load([&](CQdlMgr *, CQdlMgrEx *x) {
            x->getSunStudy()->setStepKind(c.kind);
            x->getSunStudy()->setStepMode(c.mode);
            x->getSunStudy()->setStepValue(c.value);
        });
        const HeliodonRange &r = heliodon_parameter.range;
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
        EXPECT_EQ(r.step_by_date, c.by_date);
        EXPECT_EQ(r.one_time, c.one_time);
        EXPECT_EQ(r.time_step_mode, c.time_mode);
        EXPECT_EQ(r.date_step_mode, c.date_mode);
        // Mode 0 takes the value as a frame rate instead of a step. Kind 0 is left out because a
        // single time has no rate to check.
        if (c.mode == 0 && c.kind) {
            EXPECT_FLOAT_EQ(r.frame_rate, (float)c.value);
        }
        if (c.step) {
            // The mode alone names the unit within its kind: 1 is minutes and 2 hours for times, 3
            // is days and 4 months for dates.
            int step = c.kind == 1 ? (c.mode == 1 ? r.minute_step : r.hour_step)
                                   : (c.mode == 3 ? r.day_step : r.month_step);
            EXPECT_EQ(step, c.step);
        }
    }

    // a study written with one date only reads back stepping through times, one time only
    heliodon_parameter.reset();
    heliodon_parameter.range.set_step_by_date(1);
    heliodon_parameter.range.set_one_date(1);
    std::string path = folder() + "one_date.qdl";
    ASSERT_NO_THROW(write(path));
    reset();
    ASSERT_TRUE(open_file(path));
    // One date and one time both describe a single picture, and what comes back is the form that
    // kind 0 gives in the table above: not by date, one time.
    EXPECT_EQ(heliodon_parameter.range.step_by_date, 0);
    EXPECT_EQ(heliodon_parameter.range.one_time, 1);

    // 25 frames over 6 seconds with 2 extra frames come back as they were, however often saved
    heliodon_parameter.reset();
    HeliodonRange &r = heliodon_parameter.range;
    r.set_times(9, 0, 15, 0);
    r.set_minute_step(15);
    r.set_frames(6, 2);
    // From 9:00 to 15:00 in steps of 15 minutes is 6 hours of 4 steps, 24 in all, and the starting
    // time adds one more: 25 frames.
    ASSERT_EQ(r.frame_count(), 25);
    // Round 1 saves what round 0 loaded. If the conversion of seconds and extra frames lost or
    // gained one per trip, the second round would show the sum.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_THROW(write(path));
        reset();
        ASSERT_TRUE(open_file(path));
        EXPECT_EQ(heliodon_parameter.range.movie_seconds, 6) << round;
        EXPECT_EQ(heliodon_parameter.range.extra_frames, 2) << round;
        EXPECT_EQ(heliodon_parameter.range.frame_count(), 25) << round;
    }
}

TEST_F(SettingsTest, TableLimitsAndMendedRecords) {
    small_scene();
    // 150 nodes: 149 and error text 128 in the status line; links to the refused 150th node
    // and from a node to itself are dropped
    load([](CQdlMgr *mgr, CQdlMgrEx *) {
        for (int i = 0; i < 150; ++i)
            mgr->getPanoramaNodes()->append(-1)->setName("n" + std::to_string(i));
        auto *links = mgr->getPanoramaLinks();
        // Just the first pair survives. Index 149 is the 150th node, which the table refused, 7 to
        // 7 joins a node to itself, and -1 is no node at all.
        const int ends[4][2] = {{0, 1}, {3, 149}, {7, 7}, {-1, 2}};
        for (const auto &e : ends) {
            CQdlPanoramaLink *l = links->append(-1);
            l->setNodeA(e[0]);
            l->setNodeB(e[1]);
        }
    });
    int nodes = 0, links = 0;
    pano_nodes_get(&nodes);
    const PanoramaLink *got = pano_links_get(&links);
    EXPECT_EQ(nodes, 149);
    EXPECT_EQ(std::string(status_shown.text), msg_text_error(128));
    ASSERT_EQ(links, 1);
    EXPECT_EQ(got[0].node_a, 0);
    EXPECT_EQ(got[0].node_b, 1);

    // 256 animations and 101 object views: 255 and 100, one log line each
    std::remove(error_log_path());
    // Each table is given exactly one entry more than it holds, which tests the limit itself: 255
    // animations and 100 object views must still get in.
    load([](CQdlMgr *mgr, CQdlMgrEx *) {
        for (int i = 0; i < 256; ++i)
            mgr->getAnimations()->append(-1);
        for (int i = 0; i < 101; ++i)
            mgr->getObjectViews()->append(-1);
    });
    EXPECT_EQ(anim_count, 255);
    EXPECT_EQ(view_objects_count(), 100);
    std::string log = error_log();
    EXPECT_EQ(error_log_lines_with(log, "animations beyond"), 1) << log;
    EXPECT_EQ(error_log_lines_with(log, "object views beyond"), 1) << log;

    // an animation with 1 control point has no path; extra frames of 300 become 255
    reset();
    // The load above left the tables full. Starting again from an empty document is what makes the
    // count of 2 below meaningful.
    small_scene();
    load([](CQdlMgr *mgr, CQdlMgrEx *) {
        CQdlAnimation *a = mgr->getAnimations()->append(-1);
        *a->getControlPoints()->append(-1) = CQdlPoint{1, 2, 3};
        a->setExtraFrames(300);
        // Extra frames are held to 0 to 255, so the two animations test both ends: 300 comes down
        // to 255 and -4 up to 0.
        mgr->getAnimations()->append(-1)->setExtraFrames(-4);
    });
    ASSERT_EQ(anim_count, 2);
    EXPECT_EQ(anim_table[0].path, nullptr);
    EXPECT_EQ(anim_table[0].extra_frames, 255);
    EXPECT_EQ(anim_table[1].extra_frames, 0);
}

TEST_F(SettingsTest, MergingKeepsTheScenesSettingsAndAppendsTheViews) {
    small_scene("Doc");
    PanoramaNode a = node("A", 1), b = node("B", 2);
    pano_node_add(&a), pano_node_add(&b);
    PanoramaLink l = link(0, 1, 0.5);
    pano_link_add(&l);
    Animation anim{};
    std::strcpy(anim.name, "Doc anim");
    anim_table_append(anim);
    ViewObject v;
    v.set_name("Doc view");
    view_objects_insert_copy(0, v);
    ParallelView p;
    p.name = "Doc plan";
    parallel_view_append(p);
    // These three settings get other values in the receiving scene further down: 1 against 0, 1000
    // against 77 and 30 against 5. The checks can therefore tell whose value was kept.
    preview_options[0] = 1;
    still_settings.width = 1000;
    heliodon_parameter.range.set_minute_step(30);
    std::string path = folder() + "merge.qdl";
    ASSERT_NO_THROW(write(path));

    reset();
    small_scene("Mine");
    // Three nodes of its own shift the indices of the document's nodes. Without them the merged
    // link would keep its 0 and 1 even if the load forgot to renumber it.
    PanoramaNode m1 = node("M1", 5), m2 = node("M2", 6), m3 = node("M3", 7);
    pano_node_add(&m1), pano_node_add(&m2), pano_node_add(&m3);
    Animation own{};
    std::strcpy(own.name, "Mine");
    anim_table_append(own);
    ParallelView mine;
    mine.name = "Mine";
    parallel_view_append(mine);
    still_settings.width = 77;
    heliodon_parameter.range.set_minute_step(5);
    preview_options[0] = 0;
    scene_root->path.clear();
    ASSERT_TRUE(open_file(path));

    EXPECT_EQ(preview_options[0], 0);
    EXPECT_EQ(still_settings.width, 77);
    EXPECT_EQ(heliodon_parameter.range.minute_step, 5);
    int nodes = 0, links = 0;
    const PanoramaNode *n = pano_nodes_get(&nodes);
    const PanoramaLink *k = pano_links_get(&links);
    ASSERT_EQ(nodes, 5);
    EXPECT_STREQ(n[3].name, "A");
    ASSERT_EQ(links, 1);
    // The document's link joined its nodes 0 and 1. Those now follow the scene's three, so both
    // ends move up by 3.
    EXPECT_EQ(k[0].node_a, 3);
    EXPECT_EQ(k[0].node_b, 4);
    ASSERT_EQ(anim_count, 2);
    EXPECT_STREQ(anim_table[1].name, "Doc anim");
    ASSERT_EQ(view_objects_count(), 1);
    EXPECT_STREQ(view_object_at(0)->name(), "Doc view");
    ASSERT_EQ(parallel_view_count(), 2);
    EXPECT_EQ(parallel_view_at(1).name, "Doc plan");
}

// ---- the commands --------------------------------------------------------------------------------

class CommandTest : public SettingsTest {
  protected:
    // The commands need more than a scene: folders, resource pack and interface are loaded in that
    // order, after the base fixture is ready.
    void SetUp() override {
        SettingsTest::SetUp();
        // the shipped interface, for the question window of the load question
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        // Clearing the record keeps folders found by an earlier test out of this one. The user
        // folder is later pointed at the test's own root.
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        itf_load(0);
        ASSERT_TRUE(dirs_set_user_folder(0, test_root().c_str()));
        // The commands are switched on by hand because no menu rules have run yet. A reset may
        // switch them off again, so tests that reset before a dispatch enable their command once
        // more.
        for (int command : {1, 3, 4, 5, 8, 9})
            menu_enable(command, 1);
    }
    // Open windows are closed first, then the interface's live pointers are cleared so that none
    // refers to a closed record. The images go after the windows, and the base fixture ends last
    // because SetUp started it first.
    void TearDown() override {
        for (WindowRecord &r : win_table)
            if (r.kind != WIN_KIND_FREE)
                win_close(&r);
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        simage_destroy_all();
        SettingsTest::TearDown();
    }
    // A face count, material count and the first material's name, to see that nothing moved.
    struct Shape {
        int vertices, faces, materials;
        std::string first;
        // The defaulted operator compares member by member, so a member added later joins the
        // check by itself. Colours are not part of a Shape; the import test checks them
        // separately.
        bool operator==(const Shape &) const = default;
    };
    static Shape shape() {
        // The first name is read only if there is a material, since an emptied document has no
        // material 0 to ask for.
        return {scene_root->vertices.count, scene_root->faces.count, materials_count(),
                materials_count() ? material_name(0) : ""};
    }
    // The platform's counter keeps running, so a test notes the value before a command and
    // compares with that value plus one.
    static long beeps() { return plat_beep_count(); }
};

// File choosers are answered from a queue that the test fills before each dispatch, so the answers
// must be pushed in the order in which the command asks for them.
TEST_F(CommandTest, FileOpen) {
    small_scene();
    Shape before = shape();
    // a cancel does nothing
    plat_answer_push_cancel();
    cmd_dispatch(1);
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(error_log(), "");

    // a text file that no opener rates: error text 102, the scene as it was
    std::string text = folder() + "notes.txt";
    std::FILE *f = std::fopen(text.c_str(), "w");
    std::fputs("just text\n", f);
    std::fclose(f);
    plat_answer_push(text);
    cmd_dispatch(1);
    EXPECT_EQ(shape(), before);
    EXPECT_NE(error_log().find(msg_text_error(102)), std::string::npos) << error_log();

    // an opener that throws (a file gone or unreadable by the time it is opened): error text
    // 102 and the scene as it was; one that fails half-way through a read resets the document
    struct Throwing : Quenor::CDocumentOpener {
        bool half;
        explicit Throwing(bool half) : half(half) { extension_ = ".boom", description_ = "boom"; }
        // The rating claims any file, and as the list holds no other opener during the loop, the
        // command has to go through this one.
        int probe(const char *, int) override { return 1000; }
        int open(const char *, const Quenor::IDocumentAction &, int) override {
            // The added vertex makes the scene differ from its state before the open. That is what
            // separates a read that failed half-way, after which the document is reset, from one
            // that failed before it touched anything.
            if (half)
                vertex(1, 2, 3);
            throw std::runtime_error("CTesQdlFileStream: cannot open");
        }
    };
    std::string boom = folder() + "x.boom";
    std::fclose(std::fopen(boom.c_str(), "w"));
    // The order counts: the untouched case runs first and leaves the scene intact for the second,
    // which ends with the document reset.
    for (bool half : {false, true}) {
        document_openers.clear();
        document_openers.add(new Throwing(half));
        std::remove(error_log_path());
        plat_answer_push(boom);
        cmd_dispatch(1);
        EXPECT_NE(error_log().find(msg_text_error(102)), std::string::npos) << error_log();
        if (!half)
            EXPECT_EQ(shape(), before);
        else
            EXPECT_EQ(materials_count(), 0) << "the half-read scene was reset";
    }
    // The regular openers are put back for the .qdl files below. Rebuilding the same small scene
    // makes the Shape taken at the start valid again.
    document_openers.clear();
    document_openers_register();
    reset();
    small_scene();

    // with a named document, no to question 117 opens nothing, yes merges
    std::string doc = folder() + "doc.qdl";
    ASSERT_NO_THROW(write(doc));
    scene_root->path = doc;
    answer_question(SDLK_ESCAPE); // no to question 117
    plat_answer_push(doc);
    cmd_dispatch(1);
    EXPECT_EQ(shape(), before);
    // The declined command may have left its file answer unread. Dropping it ensures that the next
    // command takes the answer pushed for it.
    plat_answer_clear();
    answer_question(SDLK_RETURN); // yes to question 117
    plat_answer_push(doc);
    cmd_dispatch(1);
    // The document is merged into an equal scene, so its one face becomes two. Materials are
    // appended too and not joined by name, which gives two called Wall.
    EXPECT_EQ(scene_root->faces.count, 2 * before.faces);
    EXPECT_EQ(materials_count(), 2);

    // while a document is busy the command only beeps
    long b = beeps();
    // The flag is a global, set by hand for this one dispatch and put back at once so that nothing
    // later runs as busy.
    document_busy = 1;
    cmd_dispatch(1);
    document_busy = 0;
    EXPECT_EQ(beeps(), b + 1);
}

// The menu rules follow the document File > Open read: Save as needs its faces.
TEST_F(CommandTest, FileOpenComputesTheRulesForTheDocumentRead) {
    small_scene();
    std::string doc = folder() + "rules.qdl";
    ASSERT_NO_THROW(write(doc));
    reset();
    // Save as is off for the empty document. The rules are not updated by the test after the open,
    // so the command itself must have recomputed them for the check at the end to hold.
    menu_update_all();
    EXPECT_EQ(cmd_is_enabled(5), 0);
    plat_answer_push(doc);
    cmd_dispatch(1);
    EXPECT_GT(scene_root->faces.count, 0);
    EXPECT_EQ(cmd_is_enabled(5), 1);
}

TEST_F(CommandTest, SettingsImportMatchesMaterialsByName) {
    struct Case {
        std::vector<std::string> scene, source;
        std::vector<int> expect; // for each scene material: the source material it got, -1 none
    };
    const Case cases[] = {
        {{"Wall"}, {"Wall", "Wall"}, {0}},
        {{"Glass", "Glass", "Glass"}, {"Glass"}, {0, 0, 0}},
        {{"Glass", "Glass", "Glass"}, {"Glass", "Glass"}, {-1, -1, -1}},
        {{"Stone"}, {"Brick"}, {-1}},
        {{"Glass", "Wall", "Glass"}, {"Glass", "Wall", "Glass"}, {0, 1, 2}},
    };
    int n = 0;
    // A name found once in the scene takes its first match. Several scene materials of one name
    // share a single source material, or pair off in order when both sides have equally many: the
    // two Glass entries of the last case get 0 and 2. Three against two cannot be paired, so none
    // of them changes.
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        // the source: each material's red channel tells which one it is
        reset();
        for (std::size_t i = 0; i < c.source.size(); ++i)
            add_material(c.source[i].c_str(), leaf(200 + (int)i, 0, 0));
        int a = vertex(0, 0, 0), b = vertex(9, 0, 0), d = vertex(0, 9, 0);
        scene_add_triangle(0, a, b, d, false);
        std::string source = folder() + "source.qdl";
        ASSERT_NO_THROW(write(source));
        reset();
        for (std::size_t i = 0; i < c.scene.size(); ++i)
            add_material(c.scene[i].c_str(), leaf(10, 0, 0));
        for (int i = 0; i < 2; ++i)
            vertex(i, 1, 2);
        // The scene has two vertices where the source has three, so an import that brought
        // geometry along would change the vertex count even though both have one face.
        scene_add_triangle(0, 0, 1, 0, false);
        CameraRecord cam = camera_record_default();
        std::strcpy(cam.name, "Keep");
        camera_add_record(&cam);
        material_set_flags(0, material_flag_no_shadow); // flags are only ever added
        scene_refresh_after_load(); // the sun and the default light, as a loaded scene has them
        // Taken after the refresh, which adds lights of its own; an earlier count would differ
        // from the later one without any fault in the import.
        int lights = light_count;
        Shape before = shape();
        CameraRecord camera_before = camera_table.records[0];
        plat_answer_push(source);
        cmd_dispatch(8);
        EXPECT_EQ(error_log(), "");
        for (std::size_t i = 0; i < c.scene.size(); ++i) {
            auto *leaf_node = (PropLeaf *)material_tree((int)i);
            ASSERT_NE(leaf_node, nullptr);
            // Unmatched materials keep their own red of 10. Matched ones show 200 plus the source
            // index, so source 2 is expected as 202.
            int expect = c.expect[i] < 0 ? 10 : 200 + c.expect[i];
            EXPECT_EQ(leaf_node->surface.diffuse[0], expect) << i;
            EXPECT_STREQ(material_name((int)i), c.scene[i].c_str());
        }
        EXPECT_TRUE(material_flags(0) & material_flag_no_shadow);
        EXPECT_EQ(scene_root->vertices.count, before.vertices);
        EXPECT_EQ(scene_root->faces.count, before.faces);
        EXPECT_EQ(light_count, lights);
        ASSERT_EQ(camera_table.count, 1);
        EXPECT_EQ(std::memcmp(&camera_table.records[0], &camera_before, sizeof camera_before), 0);
    }

    // a broken source beeps, logs its exception and leaves the scene as it was
    std::string broken = folder() + "broken.qdl";
    std::FILE *f = std::fopen(broken.c_str(), "w");
    std::fputs("not a document", f);
    std::fclose(f);
    std::remove(error_log_path());
    // The scene is still that of the last case, with Glass as its first material and a red of 200
    // from source 0. The final check relies on that colour to show that the failed import changed
    // nothing.
    Shape before = shape();
    long b = beeps();
    plat_answer_push(broken);
    cmd_dispatch(8);
    EXPECT_EQ(beeps(), b + 1);
    EXPECT_NE(error_log().find("Exception : "), std::string::npos) << error_log();
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(((PropLeaf *)material_tree(0))->surface.diffuse[0], 200);
}

TEST_F(CommandTest, OpenWithSettings) {
    // the settings document: its own materials, camera, light, panorama and animation
    add_material("Wall", leaf(222, 0, 0));
    int a = vertex(0, 0, 0), b = vertex(5, 0, 0), c = vertex(0, 5, 0);
    scene_add_triangle(0, a, b, c, false);
    CameraRecord cam = camera_record_default();
    std::strcpy(cam.name, "Their camera");
    camera_add_record(&cam);
    PanoramaNode n = node("Their node", 4);
    pano_node_add(&n);
    Animation anim{};
    std::strcpy(anim.name, "Their anim");
    anim_table_append(anim);
    ViewObject v;
    v.set_name("Their view");
    view_objects_insert_copy(0, v);
    ParallelView p;
    p.name = "Their plan";
    parallel_view_append(p);
    std::string settings = folder() + "settings.qdl";
    ASSERT_NO_THROW(write(settings));

    // the geometry document: two faces, its own camera and animation
    reset();
    add_material("Wall", leaf(10, 0, 0));
    // Floor has no namesake in the settings document and must keep its red of 11, while Wall is in
    // both and must take 222.
    add_material("Floor", leaf(11, 0, 0));
    a = vertex(0, 0, 0), b = vertex(9, 0, 0), c = vertex(0, 9, 0);
    scene_add_triangle(0, a, b, c, false);
    // The same three vertices in the opposite order give a second face. Two faces here against one
    // in the settings document tell whose geometry was loaded.
    scene_add_triangle(1, a, c, b, false);
    CameraRecord mine = camera_record_default();
    std::strcpy(mine.name, "My camera");
    camera_add_record(&mine);
    Animation own{};
    std::strcpy(own.name, "My anim");
    anim_table_append(own);
    std::string geometry = folder() + "geometry.qdl";
    ASSERT_NO_THROW(write(geometry));

    // a cancel of either chooser answers false with no change
    reset();
    plat_answer_push_cancel();
    menu_enable(9, 1); // a reset may leave the command disabled
    cmd_dispatch(9);
    EXPECT_EQ(materials_count(), 0);
    // The command asks for the geometry first and the settings second, so this pair cancels at the
    // second chooser, after a valid first choice.
    plat_answer_push(geometry);
    plat_answer_push_cancel();
    menu_enable(9, 1); // a reset may leave the command disabled
    cmd_dispatch(9);
    EXPECT_EQ(materials_count(), 0);

    plat_answer_push(geometry);
    plat_answer_push(settings);
    menu_enable(9, 1); // a reset may leave the command disabled
    cmd_dispatch(9);
    EXPECT_EQ(scene_root->faces.count, 2);
    ASSERT_EQ(materials_count(), 2);
    EXPECT_EQ(((PropLeaf *)material_tree(0))->surface.diffuse[0], 222) << "matched from the second";
    EXPECT_EQ(((PropLeaf *)material_tree(1))->surface.diffuse[0], 11);
    // Cameras are replaced, not appended: the geometry document had one of its own, and a count of
    // 1 with the other name shows that it gave way. The animation below follows the same rule.
    ASSERT_EQ(camera_table.count, 1);
    EXPECT_STREQ(camera_table.records[0].name, "Their camera");
    int nodes = 0;
    pano_nodes_get(&nodes);
    EXPECT_EQ(nodes, 1);
    ASSERT_EQ(anim_count, 1);
    EXPECT_STREQ(anim_table[0].name, "Their anim");
    ASSERT_EQ(view_objects_count(), 1);
    ASSERT_EQ(parallel_view_count(), 1);
    EXPECT_EQ(parallel_view_at(0).name, "Their plan");
    EXPECT_FALSE(cmd_is_enabled(4));
    EXPECT_TRUE(cmd_is_enabled(5));
    EXPECT_TRUE(cmd_is_enabled(3));

    // a declined load question stops the command with nothing emptied
    scene_root->path = geometry;
    answer_question(SDLK_ESCAPE); // no to question 117
    plat_answer_push(geometry);
    plat_answer_push(settings);
    menu_enable(9, 1); // a reset may leave the command disabled
    cmd_dispatch(9);
    // These are the counts the successful run left. A command that emptied the tables before
    // asking would fail here even though it then loaded nothing.
    EXPECT_EQ(anim_count, 1);
    EXPECT_EQ(camera_table.count, 1);
    EXPECT_EQ(scene_root->faces.count, 2);

    // a broken settings document resets the document and disables 4, 5, 3 and 8
    std::string broken = folder() + "broken.qdl";
    std::FILE *f = std::fopen(broken.c_str(), "w");
    std::fputs("not a document", f);
    std::fclose(f);
    reset();
    // Command 8 is switched on by hand so that finding it off at the end is the failed command's
    // doing and not a leftover from the reset.
    menu_enable(8, 1);
    plat_answer_push(geometry);
    plat_answer_push(broken);
    menu_enable(9, 1); // a reset may leave the command disabled
    cmd_dispatch(9);
    // The geometry file was sound, so an empty document shows that its contents are discarded as
    // well when the settings cannot be read.
    EXPECT_EQ(materials_count(), 0);
    EXPECT_EQ(scene_root->faces.count, 0);
    for (int command : {4, 5, 3, 8})
        EXPECT_FALSE(cmd_is_enabled(command)) << command;
}
