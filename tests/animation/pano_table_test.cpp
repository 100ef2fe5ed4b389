// Panorama nodes and links: the reset and its defaults, the limits, the node and camera
// conversions, the link index, the node names, the group walk on a hand-worked fixture and the
// repair of damaged loaded tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/pano_table.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "platform/message_box.h"
#include "render/camera.h"

namespace {

// Counts newlines, so an entry counts once its line is ended. No path, or a log that cannot be
// opened, counts as 0, which lets a test measure growth even when the log does not exist yet.
int error_log_line_count() {
    const char *path = error_log_path();
    FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return 0;
    int n = 0;
    // The character is kept in an int so that EOF stays distinct from a byte of 255.
    for (int c; (c = std::fgetc(f)) != EOF;)
        n += c == '\n';
    std::fclose(f);
    return n;
}

class PanoTableTest : public ::testing::Test {
  protected:
    // The tables, settings and camera are globals, so they are reset both here and in TearDown.
    // The camera has no reset of its own and is kept as a copy.
    void SetUp() override {
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        saved_camera = camera;
        pano_render_settings_reset();
        pano_reset();
    }
    void TearDown() override {
        pano_reset();
        pano_render_settings_reset();
        camera = saved_camera;
    }

  public:
    // Compares every byte, including what follows the end of a name and any padding. This is
    // stricter than comparing fields and suits slots that should be plain copies of the default.
    static bool same_node(const PanoramaNode &a, const PanoramaNode &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static bool same_link(const PanoramaLink &a, const PanoramaLink &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static PanoramaNode named(const char *name) {
        PanoramaNode n = pano_node_default();
        std::strcpy(n.name, name);
        return n;
    }
    // Joins two nodes by number and leaves the rest of the link at its defaults. The nodes need
    // not exist: the link index test adds links to an empty node table.
    static void link(int a, int b) {
        PanoramaLink l = pano_link_default();
        l.node_a = a, l.node_b = b;
        pano_link_add(&l);
    }
    CameraState saved_camera;
};

TEST_F(PanoTableTest, ResetFillsEveryTableWithTheDefaultsAndClearsTheEditingState) {
    // The tables, the editing state and the undo counts are first given other values, so that the
    // checks below see the work of the reset and not an untouched start.
    PanoramaNode n = named("x");
    pano_node_add(&n);
    link(0, 0);
    PanoEditState *e = pano_edit_state();
    e->current_node = 3, e->mode = 1, e->node = pano_nodes_get(nullptr);
    pano_undo_counts_set(4, 5);
    pano_reset();
    int counts[4];
    PanoramaNode *nodes = pano_nodes_get(&counts[0]);
    PanoramaLink *links = pano_links_get(&counts[1]);
    PanoramaNode *undo_nodes = pano_nodes_undo_get(&counts[2]);
    PanoramaLink *undo_links = pano_links_undo_get(&counts[3]);
    for (int c : counts)
        EXPECT_EQ(c, 0);
    PanoramaNode dn = pano_node_default();
    PanoramaLink dl = pano_link_default();
    // 0x22 is 0x20, the group's entry flag, together with 0x02, the mark; the repair tests further
    // down change each of them separately.
    EXPECT_EQ(dn.flags, 0x22);
    // -1 stands for no node, since 0 is a valid node number.
    EXPECT_EQ(dl.node_a, -1);
    // Goes through all the slots, not only the used ones, in both the live and the undo table,
    // because stale data in an unused slot would otherwise stay hidden behind a count of 0.
    for (int i = 0; i < pano_node_slots; ++i) {
        EXPECT_TRUE(same_node(nodes[i], dn)) << i;
        EXPECT_TRUE(same_node(undo_nodes[i], dn)) << i;
    }
    for (int i = 0; i < pano_link_slots; ++i) {
        EXPECT_TRUE(same_link(links[i], dl)) << i;
        EXPECT_TRUE(same_link(undo_links[i], dl)) << i;
    }
    EXPECT_EQ(e->current_node, -1);
    EXPECT_EQ(e->mode, -1);
    EXPECT_EQ(e->undo_current_node, -1);
    EXPECT_EQ(e->undo_mode, -1);
    EXPECT_EQ(e->node, nullptr);
    EXPECT_EQ(e->link, nullptr);
    EXPECT_EQ(e->node_list, nullptr);
}

TEST_F(PanoTableTest, The150thNodeIsRefusedWithErrorText128AndABeep) {
    PanoramaNode n = pano_node_default();
    // 148 nodes go in here and the 149th just after returns the new count of 149. The next call
    // returns 149 again, so a caller tells a refusal by the count not having grown.
    for (int i = 0; i < 148; ++i)
        pano_node_add(&n);
    EXPECT_EQ(pano_node_add(&n), 149);
    long beeps = plat_beep_count();
    long shown = status_shown.count;
    EXPECT_EQ(pano_node_add(&n), 149);
    // Exactly one message per refusal. The check that the text is not empty keeps the comparison
    // with error text 128 from passing on two empty strings.
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_STREQ(status_shown.text, msg_text_error(128));
    EXPECT_NE(status_shown.text[0], 0);
    EXPECT_EQ(status_shown.error, 1);
    EXPECT_EQ(status_shown.beep, 1);
    (void)beeps;
    // Null returns 0 and not the current count of 149.
    EXPECT_EQ(pano_node_add(nullptr), 0);
}

TEST_F(PanoTableTest, NodesAndCamerasConvertBothWays) {
    struct Case {
        const char *what;
        double eye[3], target[3];
        double direction[3];
    };
    // The direction is target minus eye with the height dropped, brought to length 1. The level
    // view gives (300, 400) / 500 = (0.6, 0.8). The rising view keeps only z = -100, hence (0, 0,
    // -1). Straight down leaves nothing horizontal, and the direction falls back to +x.
    const Case cases[] = {
        {"level view", {0, 150, 0}, {300, 150, 400}, {0.6, 0, 0.8}},
        {"rising view", {10, 0, 10}, {10, 500, -90}, {0, 0, -1}},
        {"straight down", {0, 400, 0}, {0, 0, 0}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        CameraRecord r{};
        std::strcpy(r.name, "Entrance");
        for (int k = 0; k < 3; ++k)
            r.eye[k] = c.eye[k], r.target[k] = c.target[k];
        PanoramaNode n{};
        pano_node_from_camera(&r, &n);
        EXPECT_STREQ(n.name, "Entrance") << c.what;
        EXPECT_EQ(n.flags, 0x22) << c.what;
        EXPECT_DOUBLE_EQ(n.zoom, 0.6) << c.what;
        for (int k = 0; k < 3; ++k) {
            // The direction goes through a division by its length, so it is compared with a
            // tolerance; the position is expected to equal the eye exactly.
            EXPECT_NEAR(n.direction[k], c.direction[k], 1e-12) << c.what << " " << k;
            EXPECT_EQ(n.position[k], c.eye[k]) << c.what;
        }
        pano_camera_from_node(&n);
        camera_setup(view_panoramic);
        // A zero direction would show up here as values that are not finite, which is why the
        // straight-down case matters.
        for (double v : camera.world_to_image)
            EXPECT_TRUE(std::isfinite(v)) << c.what << ": the node's camera has a frame";
        // The view stays level even for cameras that looked up or down, because the height was
        // dropped on the way into the node.
        EXPECT_NEAR(camera.view_direction[1], 0, 1e-9) << c.what;
    }
    // The default node has no direction at all; its camera looks along +x.
    PanoramaNode d = pano_node_default();
    pano_camera_from_node(&d);
    camera_setup(view_panoramic);
    EXPECT_NEAR(camera.view_direction[0], 1, 1e-6);
    for (double v : camera.world_to_image)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(PanoTableTest, TheNodeFieldOfViewFollowsTheViewerWindow) {
    struct Case {
        int width, height;
        double fov;
    };
    // 87 degrees is the angle across the shorter side. A 320x240 window widens it by 4/3 in the
    // tangent: tan(43.5) = 0.949, times 4/3 is 1.265, whose arc tangent is 51.7 degrees, doubled
    // 103.4. Square and tall windows keep 87.
    const Case cases[] = {{320, 240, 2 * std::atan(std::tan(43.5 * M_PI / 180) * 4 / 3) * 180 / M_PI},
                          {240, 320, 87},
                          {300, 300, 87}};
    for (const Case &c : cases) {
        pano_render_settings.width = c.width, pano_render_settings.height = c.height;
        PanoramaNode n = pano_node_default();
        // Starts from 0 so that a correct value afterwards proves the angle was worked out and
        // written back into the node as well as into the camera.
        n.fov = 0;
        pano_camera_from_node(&n);
        EXPECT_NEAR(n.fov, c.fov, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(camera.field_of_view, c.fov, 1e-9);
    }
    // Holds the formula in the table against a number worked out by hand, so a slip in the
    // expected value itself would show.
    EXPECT_NEAR(cases[0].fov, 103.4, 0.05);
}

TEST_F(PanoTableTest, CameraRecordsFromANodeByMode) {
    PanoramaNode a = named("A"), b = named("B");
    a.position[0] = 100, a.position[1] = 150, a.position[2] = 0;
    a.direction[0] = 0, a.direction[2] = 1;
    b.position[0] = 500, b.position[1] = 170, b.position[2] = 0;
    b.direction[0] = 1;
    pano_node_add(&a);
    pano_node_add(&b);
    PanoramaLink l = pano_link_default();
    l.node_a = 0, l.node_b = 1;
    // Each end of the link has its own arrival direction: node 0, the link's node_a, uses
    // arrival_a = (-1, 0, 0), and node 1 uses arrival_b = (0, 0, -1).
    l.arrival_a[0] = -1, l.arrival_b[2] = -1;
    // A link target holds only x and z. The height comes from the node looking at it, so target_a
    // of (400, 0) becomes (400, 150, 0) for node 0.
    l.target_a[0] = 400, l.target_a[1] = 0;
    l.target_b[0] = 500, l.target_b[1] = 300; // straight ahead of B along +z
    pano_link_add(&l);
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    const PanoramaLink *link = pano_links_get(nullptr);
    struct Case {
        int node, mode;
        double direction[3], target[3];
    };
    // Modes 0 and 2 look along the node's own direction and mode 3 along the arrival direction of
    // its end of the link, with the target 50 ahead: node 1 in mode 2 gives 500 + 50 = 550. Mode 4
    // looks at the link target and puts the record's target on that point, whatever the distance.
    const Case cases[] = {
        {0, 0, {0, 0, 1}, {100, 150, 50}},
        {1, 2, {1, 0, 0}, {550, 170, 0}},
        {0, 3, {-1, 0, 0}, {50, 150, 0}},
        {1, 3, {0, 0, -1}, {500, 170, -50}},
        {1, 4, {0, 0, 1}, {500, 170, 300}},
        {0, 4, {1, 0, 0}, {400, 150, 0}},
    };
    for (const Case &c : cases) {
        CameraRecord r{};
        // A value other than 0, so that the check for 0 below shows the field is written and not
        // just left alone.
        r.blur = 3;
        pano_camera_record_from_node(&nodes[c.node], link, c.mode, &r, 50);
        std::string what = "node " + std::to_string(c.node) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(r.flags, 2u) << what;
        EXPECT_EQ(r.roll, 0) << what;
        EXPECT_EQ(r.blur, 0) << what;
        EXPECT_EQ(r.up[1], 1) << what;
        EXPECT_STREQ(r.name, nodes[c.node].name) << what;
        EXPECT_EQ(r.fov, nodes[c.node].fov) << what;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.direction[k], c.direction[k], 1e-12) << what;
            EXPECT_NEAR(r.target[k], c.target[k], 1e-12) << what;
            EXPECT_EQ(r.eye[k], nodes[c.node].position[k]) << what;
        }
    }
}

TEST_F(PanoTableTest, LinkIndexOnlyForUsedSlots) {
    // The pointer is taken before any link is added and used after, so the test also relies on the
    // table staying where it is.
    PanoramaLink *links = pano_links_get(nullptr);
    EXPECT_EQ(pano_link_index(&links[0]), -1) << "empty table";
    link(0, 1);
    link(1, 2);
    // Lies outside the table. Its contents match an unused slot's, but a link is known by its
    // place in the table, so it has no index.
    PanoramaLink outside = pano_link_default();
    EXPECT_EQ(pano_link_index(&links[1]), 1);
    EXPECT_EQ(pano_link_index(&links[0]), 0);
    EXPECT_EQ(pano_link_index(&links[2]), -1) << "an unused slot";
    EXPECT_EQ(pano_link_index(&outside), -1);
    EXPECT_EQ(pano_link_index(nullptr), -1);
}

TEST_F(PanoTableTest, NamesGoToEveryEmptySlotFromMessage358) {
    // With an empty message the slots would be named with nothing, and the comparisons below would
    // say little.
    ASSERT_NE(msg_text(358)[0], 0);
    PanoramaNode n = named("Hall");
    pano_node_add(&n);
    // The same local node is added twice more without a name, so slots 1 and 2 are empty while
    // slot 0 keeps "Hall" and must not be renamed.
    n.name[0] = 0;
    pano_node_add(&n);
    pano_node_add(&n);
    pano_name_nodes();
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    EXPECT_STREQ(nodes[0].name, "Hall");
    std::string five = msg_format(358, 5);
    // The slot number has to appear in the text, otherwise all the slots would get the same name.
    // Numbering starts at 0: slot 5 is named with 5.
    EXPECT_NE(five.find('5'), std::string::npos);
    EXPECT_STREQ(nodes[5].name, five.c_str()) << "unused slots are named too";
    EXPECT_STREQ(nodes[1].name, msg_format(358, 1));
    EXPECT_STREQ(nodes[149].name, msg_format(358, 149));
    EXPECT_EQ(pano_create_list_count(), msg_list_count(msg_block(18)));
}

TEST_F(PanoTableTest, SettingsResetToTheFreshDocumentsValuesAndTheDefaultOutputFolder) {
    // Fills dirs_folders, from which both the reset and the expected folder below are taken.
    dirs_init();
    // The folder and the resolution are changed first, so that the reset has something to
    // overwrite.
    std::strcpy(pano_render_settings.folder, "/elsewhere");
    pano_render_settings.resolution = 2;
    pano_render_settings_reset();
    const PanoRenderSettings &s = pano_render_settings;
    EXPECT_EQ(s.output_type, 8);
    EXPECT_EQ(s.resolution, 1);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 240);
    EXPECT_EQ(s.antialiasing, 2);
    EXPECT_STREQ(s.folder, dirs_folders.default_output.path);
    EXPECT_EQ(s.folder_volume, dirs_folders.default_output.volume);
    EXPECT_STRNE(s.folder, dirs_folders.app.path) << "the application folder is never written to";
}

// ---- the walk ----

// Seven nodes: a star around 0 (links to 1, 2, 3), a chain 3 - 4 - 5, and two links between
// 5 and 6, listed so that table order and link direction both matter.
class PanoWalkTest : public PanoTableTest {
  public:
    // Settles the tables at the end, so that link counts and flags agree with the links and a
    // further settle finds nothing to change. The tests below start from that state.
    static void seven_nodes() {
        for (int i = 0; i < 7; ++i) {
            PanoramaNode n = pano_node_default();
            pano_node_add(&n);
        }
        link(0, 2);
        link(3, 4);
        link(1, 0);
        link(0, 3);
        link(5, 4);
        link(5, 6);
        link(6, 5);
        pano_tables_settle();
    }
    // Collects the nodes in the order the walk reports them. The callback is a plain function
    // pointer and cannot capture, so the vector travels through the context pointer and must
    // outlive the call.
    static std::vector<int> order(int start) {
        std::vector<int> seen;
        pano_group_walk(start, [](int node, void *c) { static_cast<std::vector<int> *>(c)->push_back(node); },
                        &seen);
        return seen;
    }
};

TEST_F(PanoWalkTest, DepthFirstInTableOrderAndEachNodeOnce) {
    seven_nodes();
    // From 0: link 0 (0-2) visits 2 (2 has only that link back), link 2 (1-0) visits 1, link 3
    // (0-3) visits 3, whose first link (3-4) visits 4, then 5 through link 4 (5-4), then 6
    // through link 5; the second 5-6 link finds 6 visited.
    EXPECT_EQ(order(0), (std::vector<int>{0, 2, 1, 3, 4, 5, 6}));
    // Comes up short if visited marks from the first walk still count in the second.
    EXPECT_EQ(order(0), (std::vector<int>{0, 2, 1, 3, 4, 5, 6})) << "a second walk numbers alike";
    // From 6, link 5 leads to 5, link 4 to 4, link 1 to 3 and link 3 to 0, each followed against
    // or along its direction. At 0 the table order then gives 2 by link 0 and 1 by link 2.
    EXPECT_EQ(order(6), (std::vector<int>{6, 5, 4, 3, 0, 2, 1}));
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    // Both links between 5 and 6 count, whichever way they point: node 5 has links 4, 5 and 6,
    // node 6 has links 5 and 6.
    EXPECT_EQ(nodes[5].link_count, 3);
    EXPECT_EQ(nodes[6].link_count, 2);
}

// ---- the repair ----

TEST_F(PanoWalkTest, DamagedTablesAreSettled) {
    // Each case breaks one rule in settled tables and checks what the repair made of it. Both
    // steps are plain function pointers, so the lambdas take the tables as arguments and capture
    // nothing.
    struct Case {
        const char *what;
        void (*damage)(PanoramaNode *nodes, PanoramaLink *links);
        void (*check)(const PanoramaNode *nodes, const PanoramaLink *links);
    };
    const Case cases[] = {
        {"link count 0 with links",
         [](PanoramaNode *n, PanoramaLink *) { n[0].link_count = 0, n[3].link_count = 0; },
         [](const PanoramaNode *n, const PanoramaLink *) {
             // The count is worked out again from the link table: 0-2, 1-0 and 0-3 touch node 0.
             EXPECT_EQ(n[0].link_count, 3);
             EXPECT_EQ(order(0).size(), 7u) << "the walk reaches every node";
         }},
        {"a position that is not a number",
         [](PanoramaNode *n, PanoramaLink *) { n[2].position[1] = NAN; },
         [](const PanoramaNode *n, const PanoramaLink *) {
             for (int k = 0; k < 3; ++k)
                 EXPECT_EQ(n[2].position[k], 200);
         }},
        {"two entries in one group",
         [](PanoramaNode *n, PanoramaLink *) { n[4].flags |= 0x20; },
         [](const PanoramaNode *n, const PanoramaLink *) {
             // All seven nodes form one group, which may have a single entry. Node 0 keeps it and
             // the later one, node 4, loses it.
             EXPECT_TRUE(n[0].flags & 0x20);
             EXPECT_FALSE(n[4].flags & 0x20);
         }},
        {"no mark anywhere",
         [](PanoramaNode *n, PanoramaLink *) {
             for (int i = 0; i < 7; ++i)
                 n[i].flags &= ~0x02;
         },
         [](const PanoramaNode *n, const PanoramaLink *) {
             for (int i = 0; i < 7; ++i)
                 EXPECT_TRUE(n[i].flags & 0x02) << i;
         }},
        {"a group whose members disagree on the mark",
         [](PanoramaNode *n, PanoramaLink *) { n[5].flags &= ~0x02; },
         [](const PanoramaNode *n, const PanoramaLink *) { EXPECT_TRUE(n[5].flags & 0x02); }},
        {"two current nodes",
         [](PanoramaNode *n, PanoramaLink *) { n[1].flags |= 0x01, n[5].flags |= 0x01; },
         [](const PanoramaNode *n, const PanoramaLink *) {
             // Of two current nodes the one with the lower number stays current.
             EXPECT_TRUE(n[1].flags & 0x01);
             EXPECT_FALSE(n[5].flags & 0x01);
         }},
        {"a region angle of 3 radians and a height of 2",
         [](PanoramaNode *, PanoramaLink *l) { l[1].region_a[2][0] = 3, l[1].region_b[0][1] = -2; },
         [](const PanoramaNode *, const PanoramaLink *l) {
             // 3 radians is about 172 degrees and is cut to 89, about 1.553 radians. The height of
             // -2 is brought to -1 and keeps its sign.
             EXPECT_NEAR(l[1].region_a[2][0], 89 * M_PI / 180, 1e-12);
             EXPECT_EQ(l[1].region_b[0][1], -1);
         }},
        {"an arrival direction that is infinite",
         [](PanoramaNode *, PanoramaLink *l) { l[3].arrival_b[0] = INFINITY, l[3].arrival_b[2] = 1; },
         [](const PanoramaNode *, const PanoramaLink *l) {
             // One infinite component clears the whole vector, including the valid z of 1.
             for (int k = 0; k < 3; ++k)
                 EXPECT_EQ(l[3].arrival_b[k], 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pano_reset();
        seven_nodes();
        // The return value is 0 only when nothing had to be put right, so this proves that what
        // the second call reports comes from the damage.
        ASSERT_EQ(pano_tables_settle(), 0) << "the fixture is sound";
        PanoramaNode *nodes = pano_nodes_get(nullptr);
        PanoramaLink *links = pano_links_get(nullptr);
        c.damage(nodes, links);
        int log_before = error_log_line_count();
        EXPECT_GT(pano_tables_settle(), 0);
        // One line per repair and not one per correction: clearing the mark on seven nodes adds a
        // single line too.
        EXPECT_EQ(error_log_line_count(), log_before + 1);
        for (int i = 0; i < 7; ++i)
            EXPECT_FALSE(nodes[i].flags & 0x40) << "the repair's walks leave no visited mark";
        c.check(nodes, links);
        // The first case's check walks the group itself, so visited marks are cleared before the
        // last settle, which must find nothing left to correct.
        pano_nodes_clear_visited();
        EXPECT_EQ(pano_tables_settle(), 0) << "settled tables stay as they are";
    }
}

} // namespace
