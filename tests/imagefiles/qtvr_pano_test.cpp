// The QuickTime VR panorama writer's atoms against hand-computed bytes, the atom containers'
// layout and identifiers, and the node numbers the writer refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_pano.h"
#include "platform/qtatoms.h"
#include "platform/qtfile.h"
#include "tests/imagefiles/qtvr_atom_reader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Calls the table builders with small arguments and compares their output with literal bytes, or
// with single fields read at fixed offsets. The container test builds a tree through the qtf_atom
// calls, serialises it and reads it back with the independent parser of the atom reader, so that
// writer and reader check each other. The last test drives the writer's movie state with bad node
// numbers and looks at both that state and the folder. The table tests need no set-up, while the
// last one calls qt_start first.
float float_at(const Bytes &b, std::size_t at) { return qtvrtest::bef(b.data() + at); }

TEST(QtvrAtoms, EachTableByteForByte) {
    const std::int16_t rect[4] = {10, 20, 30, 40};
    struct Case {
        const char *name;
        Bytes got, want;
    };
    const Case cases[] = {
        {"vrsg", qtvr_vrsg_data("ab"), {0, 1, 0, 2, 'a', 'b', 0}},
        {"vrsc", qtvr_vrsc_data(5), {0, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"impn 1", qtvr_impn_data(2, 0x100, 1), [] {
             // The arguments 2, 0x100 and 1 land big-endian at bytes 4, 16 and 20; everything
             // after byte 23 stays zero.
             Bytes b(56, 0);
             const unsigned char head[] = {0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1};
             std::memcpy(b.data(), head, sizeof head);
             return b;
         }()},
        {"impn 2", qtvr_impn_data(1, 0x300, 0), [] {
             // The first argument is now 1, yet bytes 12 to 15 still hold 2: that word is a
             // constant and not a copy of the argument.
             Bytes b(56, 0);
             const unsigned char head[] = {0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0};
             std::memcpy(b.data(), head, sizeof head);
             return b;
         }()},
        {"nloc", qtvr_nloc_data(qtf_code("pano")),
         {0, 2, 0, 0, 'p', 'a', 'n', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ndhd", qtvr_ndhd_data(qtf_code("pano"), 3, 7),
         {0, 2, 0, 0, 'p', 'a', 'n', 'o', 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"hsin", qtvr_hsin_data(4, 0, 0, 0, rect), [] {
             Bytes b(68, 0);
             const unsigned char head[] = {0, 2, 0, 0, 'l', 'i', 'n', 'k', 0, 0, 0, 4};
             std::memcpy(b.data(), head, sizeof head);
             // The four rect values are 16-bit and start at byte 48, so 10 is stored as 0, 10.
             const unsigned char r[] = {0, 10, 0, 20, 0, 30, 0, 40};
             std::memcpy(b.data() + 48, r, sizeof r);
             return b;
         }()},
        {"link", qtvr_link_data(2, 0, 0, 0), [] {
             Bytes b(72, 0);
             const unsigned char head[] = {0, 2, 0, 0, 0, 0, 0, 2};
             std::memcpy(b.data(), head, sizeof head);
             // The last byte of the four at 32, just before the first angle at 36, holds 7
             // although no argument asks for it.
             b[35] = 7;
             return b;
         }()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    // Floats at their offsets, big-endian.
    Bytes h = qtvr_hsin_data(4, 180, -5, 60, rect);
    // Three different values, one of them negative, would show a swapped order or a lost sign,
    // which the zeros in the table above cannot.
    EXPECT_EQ(float_at(h, 28), 180.0f);
    EXPECT_EQ(float_at(h, 32), -5.0f);
    EXPECT_EQ(float_at(h, 36), 60.0f);
    Bytes l = qtvr_link_data(2, -90, 3, 87);
    EXPECT_EQ(float_at(l, 36), -90.0f);
    EXPECT_EQ(float_at(l, 40), 3.0f);
    EXPECT_EQ(float_at(l, 44), 87.0f);
}

TEST(QtvrAtoms, ThePanoramaDescription) {
    // atan(0.87266) is about 41.11 degrees. The shortened 3.14159 is deliberate in the expected
    // value: EXPECT_DOUBLE_EQ allows only 4 units in the last place, so a more exact pi would not
    // match.
    double t = std::atan(1000 * 3.14159 / 3600) * 57.29582790879778;
    EXPECT_NEAR(t, 41.11, 0.005);
    EXPECT_DOUBLE_EQ(qtvr_half_angle(1000, 3600), t);
    struct Case {
        double percent, fov;
    };
    // The full vertical angle is 2 * 41.11 = 82.22. Percent 50 gives half of it, 41.11, while 0
    // gives 65.78, which is 80 percent.
    for (Case c : {Case{0, 65.78}, Case{50, 41.11}}) {
        Bytes p = qtvr_pdat_data(180, 2, c.percent, 1000, 3600, 2);
        ASSERT_EQ(p.size(), 84u);
        EXPECT_EQ(qtvrtest::be32(p.data()), 0x00020000u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 4), 2u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 8), 2u);
        EXPECT_EQ(float_at(p, 12), 0.0f);
        EXPECT_EQ(float_at(p, 16), 360.0f);
        // The cast rounds t to float as the stored field is, so that exact comparison works.
        EXPECT_EQ(float_at(p, 20), (float)-t);
        EXPECT_EQ(float_at(p, 24), (float)t);
        EXPECT_NEAR(float_at(p, 32), 82.22, 0.01);
        EXPECT_EQ(float_at(p, 36), 180.0f);
        EXPECT_EQ(float_at(p, 40), 2.0f);
        EXPECT_NEAR(float_at(p, 44), c.fov, 0.01) << c.percent;
        EXPECT_EQ(qtvrtest::be32(p.data() + 48), 1000u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 52), 3600u);
        // The halves of this word are 1 and 24; the same three words come again from byte 60.
        EXPECT_EQ(qtvrtest::be32(p.data() + 56), 0x00010018u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 60), 1000u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 64), 3600u);
        EXPECT_EQ(qtvrtest::be32(p.data() + 68), 0x00010018u);
    }
}

TEST(QtvrAtoms, ContainersHoldTheRootAndUniqueIdentifiers) {
    QtfAtomContainer *c = qtf_atoms_new();
    QtfAtom parent, a, b, d;
    ASSERT_EQ(qtf_atom_insert(c, qtf_atom_root, qtf_code("vrnp"), 1, 1, nullptr, 0, &parent), 1);
    // Id 0 lets the container choose: the first two atoms get 1 and 2, while an explicit 7 is
    // kept.
    ASSERT_EQ(qtf_atom_insert(c, parent, qtf_code("vrni"), 0, 0, nullptr, 0, &a), 1);
    ASSERT_EQ(qtf_atom_insert(c, parent, qtf_code("vrni"), 0, 0, nullptr, 0, &b), 1);
    ASSERT_EQ(qtf_atom_insert(c, parent, qtf_code("vrni"), 7, 0, nullptr, 0, &d), 1);
    EXPECT_EQ(qtf_atom_id(c, a), 1);
    EXPECT_EQ(qtf_atom_id(c, b), 2);
    EXPECT_EQ(qtf_atom_id(c, d), 7);
    EXPECT_EQ(qtf_atom_insert(c, parent, qtf_code("vrni"), 2, 0, nullptr, 0, nullptr), 0) << "a taken id";
    const unsigned char data[3] = {9, 8, 7};
    QtfAtom leaf;
    ASSERT_EQ(qtf_atom_insert(c, a, qtf_code("nloc"), 1, 1, data, 3, &leaf), 1);
    EXPECT_EQ(qtf_atom_insert(c, leaf, qtf_code("xxxx"), 1, 1, nullptr, 0, nullptr), 0) << "data has no children";
    EXPECT_EQ(qtf_atom_find(c, parent, qtf_code("vrni"), 2), b);
    // Three 'vrni' atoms exist, so -1 for 3 shows that the last argument is an id and not a
    // position; the third atom answers to 7.
    EXPECT_EQ(qtf_atom_find(c, parent, qtf_code("vrni"), 3), -1);

    Bytes bytes = qtf_atoms_bytes(c);
    // 12 header bytes, the root and vrnp (20 each), three vrni (20 each), nloc (20 + 3).
    ASSERT_EQ(bytes.size(), 12u + 20 + 20 + 60 + 23);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), Bytes(12, 0));
    const unsigned char *root = bytes.data() + 12;
    // The root's size leaves out the 12 header bytes: 135 - 12 = 123.
    EXPECT_EQ(qtvrtest::be32(root), bytes.size() - 12);
    EXPECT_EQ(qtvrtest::code(qtvrtest::be32(root + 4)), "sean");
    EXPECT_EQ(qtvrtest::be32(root + 8), 1u);
    EXPECT_EQ(qtvrtest::be16(root + 14), 1u);
    qtvrtest::Atom tree;
    ASSERT_EQ(qtvrtest::container_parse(bytes, 0, &tree), "");
    ASSERT_EQ(tree.child("vrnp")->child_count, 3u);
    // Follows the first 'vrni', the one that received the leaf, so the three bytes must come back
    // unchanged at the deepest level.
    EXPECT_EQ(tree.child("vrnp")->child("vrni")->child("nloc")->data, Bytes(data, data + 3));
    qtf_atoms_dispose(c);
}

// A node number outside 1 .. count aborts: nothing is kept and no file is left.
TEST(QtvrAtoms, NodeNumbersOutOfRangeAbort) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "qtvr_range";
    fs::remove_all(dir);
    fs::create_directories(dir);
    qt_start();
    // With two nodes allocated, 0 and 3 lie just outside the range on either side, and -1 covers
    // negative numbers.
    for (int n : {0, 3, -1}) {
        // The refused write releases the movie, so each round creates a new one. The sizes are
        // 16.16 fixed point, hence the shift.
        ASSERT_EQ(qt_vr_movie_create("v.mov", 0, dir.string().c_str(), 320 << 16, 240 << 16), 1);
        ASSERT_EQ(qtvr_nodes_alloc(2), 1);
        EXPECT_EQ(qtvr_node_info_write("x", n, qtf_code("pano")), 0) << n;
        EXPECT_EQ(qtvr_node_count(), 0) << n;
        EXPECT_EQ(qtvr_hotspot_atom_write(1), 0) << "released";
        EXPECT_TRUE(fs::is_empty(dir)) << n;
    }
    fs::current_path(fs::temp_directory_path()); // the writer entered the folder
    fs::remove_all(dir);
}

} // namespace
