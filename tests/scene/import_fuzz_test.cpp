// Seeded random records through the import host (the program's 15-bit generator): every
// pointer-free command with random bytes, random 'mate' trees in valid memory, and random
// geometry records whose counts and indices lie partly inside and partly outside their arrays.
// Nothing may crash or trip a sanitizer, the tables stay within their sizes, and every refused
// record adds nothing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/rand15.h"
#include "materials/proptree.h"
#include "scene/import_geometry.h"
#include "scene/import_materials.h"
#include "tests/scene/import_fixture.h"

namespace {

using ImportFuzzTest = ImportTest;

// Each byte takes one call of the generator and keeps its low eight bits. The number of bytes
// asked for therefore shifts everything drawn afterwards, and changing a record's size changes the
// rest of the seeded run.
void random_bytes(void *out, std::size_t n) {
    auto *b = static_cast<unsigned char *>(out);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = (unsigned char)(rand15() & 0xFF);
}

// A double that is sometimes not finite, sometimes huge, mostly small.
double random_double() {
    // One draw in eight is a raw bit pattern and one in eight is NaN or positive infinity. The
    // other six are multiples of 1/64 from -256 to just under 256.
    switch (rand15() % 8) {
    case 0: {
        double d;
        random_bytes(&d, sizeof d);
        return d;
    }
    case 1:
        return (rand15() & 1) ? NAN : INFINITY;
    default:
        return (rand15() - 16384) / 64.0;
    }
}

// For a size of 64, one draw in ten is -1 to -3, one is 65 to 67 and one is the billion. The
// remaining seven lie from 0 to 64, both ends included.
int random_count(int size) {
    switch (rand15() % 10) {
    case 0:
        return -1 - rand15() % 3;
    case 1:
        return size + 1 + rand15() % 3;
    case 2:
        // This still fits 32 bits, but three times it does not, so a size computed from it in int
        // would overflow.
        return 1000000000;
    default:
        return rand15() % (size + 1);
    }
}

bool finite_all(const double *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Sends 100 imports of 200 records for each code. Table sizes are asserted after each record, so a
// failure stops at the record that caused it. The number of refusals is predicted for cameras
// alone.
TEST_F(ImportFuzzTest, RandomPointerFreeRecordsKeepTheTablesAndCountTheirRefusals) {
    // Each test seeds the generator itself, so its records do not depend on which tests ran before
    // it.
    rand15_seed(26);
    const uint32_t codes[] = {
        PLUG_CMD_AMBIENT,         PLUG_CMD_ATMOSPHERE,       PLUG_CMD_BACKGROUND,     PLUG_CMD_LIGHT_POWER,
        PLUG_CMD_RENDER_SWITCHES, PLUG_CMD_CAMERA,           PLUG_CMD_LIGHT,          PLUG_CMD_SURFACE,
        PLUG_CMD_BASIS,           PLUG_CMD_CURRENT_MATERIAL, PLUG_CMD_RENAME_MATERIAL};
    // The bytes are viewed as records that hold doubles, hence the alignment of 8.
    alignas(8) unsigned char record[512];
    for (uint32_t code : codes) {
        for (int chunk = 0; chunk < 100; ++chunk) {
            // Emptying the camera table gives each import room again. Once the table is full,
            // further cameras are no longer expected to count as refusals, and the prediction
            // would test nothing.
            light_table_reset();
            camera_table_reset();
            ASSERT_EQ(plug_import_begin(), 0);
            int expected = 0;
            for (int i = 0; i < 200; ++i) {
                random_bytes(record, sizeof record);
                if (code == PLUG_CMD_CAMERA) {
                    auto *c = reinterpret_cast<plug_camera_record *>(record);
                    const double used[8] = {c->roll,   c->fov,       c->eye[0],    c->eye[1],
                                            c->eye[2], c->target[0], c->target[1], c->target[2]};
                    // Read before the send, because an accepted camera may take the last place in
                    // the table.
                    bool room = camera_table.count < camera_table_size;
                    // A camera counts once even if several of its numbers are not finite and its
                    // name has no terminator within the array as well. This matches one refusal
                    // for one record.
                    expected += room && (!finite_all(used, 8) || !std::memchr(c->name, 0, sizeof c->name));
                }
                // Four random bytes would hardly ever form a small index, so n is drawn from -1 to
                // 2.
                if (code == PLUG_CMD_RENAME_MATERIAL)
                    reinterpret_cast<plug_rename_record *>(record)->n = rand15() % 4 - 1;
                send(code, record);
                ASSERT_LE(camera_table.count, camera_table_size);
                ASSERT_LE(light_count, light_table_size);
                ASSERT_GE(ambient_colour[0], 0);
                ASSERT_LE(ambient_colour[0], 255);
            }
            // Compared while the import is still open. The expected number restarts at 0 for each
            // import, so the host's counter has to restart at plug_import_begin too.
            if (code == PLUG_CMD_CAMERA) {
                EXPECT_EQ(import_state.refusals, expected);
            }
            plug_import_end();
        }
    }
    // Materials are not cleared between the imports as lights and cameras are, so what the runs
    // added is released here, the trees first.
    materials_free_trees();
    materials_clear();
}

// A pool of shading records in valid memory whose children point into the pool.
struct TreePool {
    // Each record has its own heap block, so the child pointers stay valid when the vector grows
    // and moves its elements.
    std::vector<std::unique_ptr<unsigned char[]>> records;
    std::vector<std::unique_ptr<double[]>> tables;
    // Gives null one time in four. Because add stores a new record before it asks for children,
    // the result can be that record itself, so a cycle may already arise here.
    const void *random_child() {
        if (records.empty() || rand15() % 4 == 0)
            return nullptr;
        return records[(std::size_t)rand15() % records.size()].get();
    }
    const double *random_table(int32_t *count) {
        // Room for every usable count random_count gives (up to 67).
        tables.emplace_back(new double[68]);
        for (int i = 0; i < 68; ++i)
            tables.back()[(std::size_t)i] = random_double();
        *count = random_count(64);
        // The count stays as drawn when the pointer is null, so a positive count without a table
        // also reaches the host.
        return rand15() % 8 == 0 ? nullptr : tables.back().get();
    }
    // Fills the block with random bytes first, then sets the pointers of the map, solid and
    // turbulence kinds. In the other order the random bytes would replace the pointers with wild
    // addresses.
    const void *add() {
        records.emplace_back(new unsigned char[512]);
        unsigned char *r = records.back().get();
        random_bytes(r, 512);
        // The last entry is a bare 5 instead of a shading constant. A record with that tag keeps
        // its random contents, as a leaf does.
        const uint8_t types[] = {PLUG_SHADE_LEAF, PLUG_SHADE_MAP, PLUG_SHADE_SOLID, PLUG_SHADE_TURBULENCE, 5};
        r[0] = types[rand15() % 5];
        if (r[0] == PLUG_SHADE_MAP) {
            auto *m = reinterpret_cast<plug_shade_map *>(r);
            // Three paths in four surely end within their first 255 bytes, and position 0 gives an
            // empty path. The rest have a terminator only where a random byte happens to be zero.
            if (rand15() % 4)
                m->path[rand15() % 255] = '\0';
            m->child = random_child();
        } else if (r[0] == PLUG_SHADE_SOLID) {
            auto *s = reinterpret_cast<plug_shade_solid *>(r);
            for (plug_shade_profile &p : s->profiles)
                p.values = random_table(&p.count);
            s->child = random_child();
            s->child2 = random_child();
        } else if (r[0] == PLUG_SHADE_TURBULENCE) {
            auto *t = reinterpret_cast<plug_shade_turbulence *>(r);
            t->table = random_table(&t->table_count);
            t->child = random_child();
        }
        return r;
    }
};

// Sends 2000 materials in a single import, with roots taken from a growing pool, then measures the
// trees that were built. Later roots can reach anything added before them.
TEST_F(ImportFuzzTest, RandomMaterialTreesAreBuiltWithinTheirLimits) {
    rand15_seed(127);
    TreePool pool;
    ASSERT_EQ(plug_import_begin(), 0);
    for (int i = 0; i < 2000; ++i) {
        const void *root = pool.add();
        plug_material_record m{};
        random_bytes(&m, sizeof m);
        // Has to follow random_bytes, which would otherwise leave a random address in the root.
        // One record in eight has no root.
        m.root = rand15() % 8 ? root : nullptr;
        if (rand15() % 4)
            m.name[rand15() % 24] = '\0';
        if (rand15() % 4)
            m.shader_file[rand15() % 24] = '\0';
        send(PLUG_CMD_MATERIAL, &m);
        // Self-references through the pool make cycles; the walk stays bounded.
        if (pool.records.size() > 50 && rand15() % 3 == 0) {
            // From the 51st record on, about one round in three picks a record and, if it is a
            // map, makes it its own child. A walk without a limit would never leave it.
            auto *r = pool.records[(std::size_t)rand15() % pool.records.size()].get();
            if (r[0] == PLUG_SHADE_MAP)
                reinterpret_cast<plug_shade_map *>(r)->child = r;
        }
    }
    for (int i = 0; i < materials_count(); ++i) {
        int nodes = 0, maps = 0;
        PropLeaf **n = nullptr;
        PropMapping **mp = nullptr;
        // The rows come from the stored tree and not from the plug's records, so a cycle followed
        // too far would show up as too many nodes.
        proptree_rows_get(i, &nodes, &n, &maps, &mp, 0);
        EXPECT_LE(nodes, 2 * import_tree_nodes_max + 1) << i;
    }
    plug_import_end();
}

// One random geometry record with arrays of the stated sizes; its code.
struct GeometryRecord {
    uint32_t code = 0;
    // The record holds plain pointers into the vectors below. They must outlive the send and must
    // not be resized after their address is taken, and a copy of the struct would still point into
    // the original.
    alignas(8) unsigned char record[512] = {};
    std::vector<double> points;
    std::vector<int32_t> ints, ints2, ints3, ints4;
    std::vector<uint8_t> bytes;
};

void random_points(std::vector<double> &v, int n, int per) {
    // A negative n counts as zero, and one spare element is added, so data() has an element to
    // point at even for an empty grid.
    v.assign((std::size_t)(n > 0 ? n : 0) * (std::size_t)per + 1, 0);
    for (double &d : v)
        d = rand15() % 16 == 0 ? random_double() : (rand15() % 200) / 4.0;
}

// Both ends are included: -2 to 6 gives nine values. Callers pass -1 and the vertex count as ends
// to get indices just outside the array on either side.
void random_ints(std::vector<int32_t> &v, int n, int lo, int hi) {
    v.assign((std::size_t)(n > 0 ? n : 0) + 1, 0);
    for (int32_t &x : v)
        x = lo + rand15() % (hi - lo + 1);
}

void make_geometry(GeometryRecord &g) {
    // Fields that the cases below do not set keep these random bytes, while the pointers and
    // counts are overwritten.
    random_bytes(g.record, sizeof g.record);
    const uint32_t codes[] = {PLUG_CMD_BOX,           PLUG_CMD_TRIANGLES,     PLUG_CMD_CONE,
                              PLUG_CMD_SPHERE_M,      PLUG_CMD_TORUS,         PLUG_CMD_PARABOLOID,
                              PLUG_CMD_CYLINDER,      PLUG_CMD_PATCH,         PLUG_CMD_NURBS,
                              PLUG_CMD_POLYGON,       PLUG_CMD_POLYGON_HOLES, PLUG_CMD_POLYHEDRON,
                              PLUG_CMD_FACE_SMOOTHING};
    // The 13 is the length of the list above and has to change with it.
    g.code = codes[rand15() % 13];
    int n = 3 + rand15() % 20;
    switch (g.code) {
    case PLUG_CMD_BOX: {
        auto *b = reinterpret_cast<plug_box_record *>(g.record);
        for (double *v : {b->origin, b->a, b->b, b->c})
            for (int k = 0; k < 3; ++k)
                v[k] = rand15() % 4 ? (rand15() % 100) / 3.0 : random_double();
        random_ints(g.ints, 6, -2, 6);
        b->face_materials = rand15() % 2 ? g.ints.data() : nullptr;
        break;
    }
    case PLUG_CMD_TRIANGLES: {
        auto *t = reinterpret_cast<plug_triangles_record *>(g.record);
        int triangles = 1 + rand15() % 20;
        random_ints(g.ints, 3 * triangles, -1, n);
        random_ints(g.ints2, triangles, -2, 4);
        // The random count may be up to three above n, and the array then grows with it. A
        // negative count or the billion leaves the array at n points.
        t->vertex_count = rand15() % 8 ? n : random_count(n);
        // The vertex array holds the stated count whenever it is a usable one.
        random_points(g.points,
                      t->vertex_count >= 0 && t->vertex_count <= n + 3 ? std::max(n, t->vertex_count) : n, 3);
        t->vertices = reinterpret_cast<const double(*)[3]>(g.points.data());
        // One record in eight states a count that is no multiple of three, such as 11 for four
        // triangles.
        t->index_count = rand15() % 8 ? 3 * triangles : 3 * triangles - 1;
        t->indices = g.ints.data();
        t->materials = rand15() % 2 ? g.ints2.data() : nullptr;
        break;
    }
    case PLUG_CMD_CONE:
    case PLUG_CMD_SPHERE_M:
    case PLUG_CMD_TORUS:
    case PLUG_CMD_PARABOLOID:
    case PLUG_CMD_CYLINDER: {
        auto *r = reinterpret_cast<plug_surface_of_revolution *>(g.record);
        double *fields[] = {&r->point_a[2],  &r->point_b[2],  &r->sweep,      &r->radius,
                            &r->ring_radius, &r->tube_radius, &r->tube_start, &r->tube_end};
        // Five times in six the value is a step of 1/8 from -50 to 49.875, so negative radii, zero
        // heights and reversed ends occur along with the values that are not finite.
        for (double *f : fields)
            *f = rand15() % 6 ? (rand15() % 800 - 400) / 8.0 : random_double();
        for (int k = 0; k < 3; ++k)
            r->centre[k] = (rand15() % 100) / 4.0;
        for (double &m : r->matrix)
            m = (rand15() % 9 - 4) / 2.0;
        r->material = rand15() % 4 - 1;
        break;
    }
    case PLUG_CMD_PATCH: {
        auto *p = reinterpret_cast<plug_patch_record *>(g.record);
        for (auto &pt : p->points)
            for (double &d : pt)
                d = rand15() % 16 ? (rand15() % 100) / 4.0 : random_double();
        p->material = rand15() % 4 - 1;
        break;
    }
    case PLUG_CMD_NURBS: {
        auto *r = reinterpret_cast<plug_nurbs_record *>(g.record);
        // Orders run from 1 to 5 and counts from 0 to 6, so empty grids and orders above the
        // number of points both occur.
        int ou = 1 + rand15() % 5, ov = 1 + rand15() % 5, cu = rand15() % 7, cv = rand15() % 7;
        random_points(g.points, cu * cv, 4);
        // Every fourth number is a weight and is replaced by 1, 2 or 3, which keeps the weights
        // finite and positive.
        for (std::size_t i = 3; i < g.points.size(); i += 4)
            g.points[i] = 1 + rand15() % 3;
        // Growing the vector may move its storage, so this must come before the address is taken
        // for r->points.
        g.points.push_back(0);
        // The running value k rises by 0 or 1 at each step. One entry in six is k - 1 without
        // changing k: after 0, 1, 1 comes 0, which makes the knots decrease, and the row goes on
        // from 1.
        auto knots = [&](std::vector<int32_t> &store, int count, int order) {
            store.assign((std::size_t)(count + order) + 1, 0);
            int k = 0;
            for (int32_t &x : store)
                x = rand15() % 6 == 0 ? k - 1 : (k += rand15() % 2);
        };
        knots(g.ints, cu, ou);
        knots(g.ints2, cv, ov);
        // The record needs knots as doubles while GeometryRecord stores integers. These vectors
        // outlive the function but are refilled by the next NURBS record, so only the latest one
        // may be sent.
        static thread_local std::vector<double> ku, kv;
        ku.assign(g.ints.begin(), g.ints.end());
        kv.assign(g.ints2.begin(), g.ints2.end());
        r->order_u = ou, r->order_v = ov, r->count_u = cu, r->count_v = cv;
        r->points = reinterpret_cast<const double(*)[4]>(g.points.data());
        r->knots_u = ku.data();
        r->knots_v = kv.data();
        r->material = -1;
        break;
    }
    case PLUG_CMD_POLYGON: {
        auto *p = reinterpret_cast<plug_polygon_record *>(g.record);
        random_points(g.points, n, 3);
        p->count = rand15() % 8 ? n : random_count(n);
        // With n = 10 a drawn 12 becomes 10 or -12, so the stated count never exceeds the points
        // that exist.
        if (p->count > n)
            p->count = rand15() % 2 ? n : -p->count; // beyond the array is the plug's own fault only in size
        p->points = reinterpret_cast<const double(*)[3]>(g.points.data());
        p->material = rand15() % 3 - 1;
        break;
    }
    case PLUG_CMD_POLYGON_HOLES: {
        auto *p = reinterpret_cast<plug_holed_polygon_record *>(g.record);
        int contours = 1 + rand15() % 3;
        random_ints(g.ints, contours, 3, 6);
        int total = 0;
        for (int c = 0; c < contours; ++c)
            total += g.ints[(std::size_t)c];
        random_points(g.points, total, 3);
        p->contours = contours;
        p->points_per_contour = g.ints.data();
        // One record in four draws a total one below, equal to or one above the sum. The next step
        // turns one above into one below, so the total never passes the array.
        p->total = rand15() % 4 ? total : total + rand15() % 3 - 1;
        if (p->total > total)
            p->total = total - 1;
        p->points = reinterpret_cast<const double(*)[3]>(g.points.data());
        p->material = -1;
        break;
    }
    // Four levels depend on each other: faces give contours, contours give point counts, and these
    // give indices. Two faces with 1 and 2 contours need 3 sizes, and sizes 3, 4 and 5 need 12
    // indices.
    case PLUG_CMD_POLYHEDRON: {
        auto *p = reinterpret_cast<plug_polyhedron_record *>(g.record);
        int faces = 1 + rand15() % 4;
        random_ints(g.ints, faces, 1, 2);
        int entries = 0;
        for (int f = 0; f < faces; ++f)
            entries += g.ints[(std::size_t)f];
        random_ints(g.ints2, entries, 3, 5);
        int total = 0;
        for (int c = 0; c < entries; ++c)
            total += g.ints2[(std::size_t)c];
        random_ints(g.ints3, total, -1, n);
        random_points(g.points, n, 3);
        random_ints(g.ints4, faces, -1, 3);
        p->faces = faces;
        p->contours_per_face = g.ints.data();
        p->points_per_contour = g.ints2.data();
        p->total = rand15() % 4 ? total : total - 1;
        p->indices = g.ints3.data();
        p->vertex_count = n;
        p->vertices = reinterpret_cast<const double(*)[3]>(g.points.data());
        p->smooth = rand15() % 2;
        p->materials = rand15() % 2 ? g.ints4.data() : nullptr;
        break;
    }
    default: {
        auto *s = reinterpret_cast<plug_face_smoothing_record *>(g.record);
        g.bytes.assign(8, 1);
        // Gives 0 to 8, never more than the eight flags stored above.
        s->count = (uint32_t)(rand15() % 9);
        s->flags = rand15() % 8 ? g.bytes.data() : nullptr;
        break;
    }
    }
}

TEST_F(ImportFuzzTest, RandomGeometryRecordsAreBuiltOrRefusedWhole) {
    rand15_seed(27);
    set_tessellation_quality(64);
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s{};
    s.refraction_index = 1;
    for (int i = 0; i < 3; ++i)
        send(PLUG_CMD_SURFACE, &s);
    for (int i = 0; i < 10000; ++i) {
        GeometryRecord g;
        make_geometry(g);
        // The refusal count is read anew for each record, so its restart with a new import does
        // not disturb the comparison.
        int v = scene_root->vertices.count, f = scene_root->faces.count, refusals = import_state.refusals;
        send(g.code, g.record);
        // Counted without refusing the record: triangles with points that are not finite, and
        // polyhedron faces beyond the smoothing flags.
        bool partial = g.code == PLUG_CMD_POLYHEDRON;
        if (g.code == PLUG_CMD_TRIANGLES)
            for (double d : g.points)
                partial |= !std::isfinite(d);
        if (import_state.refusals > refusals && !partial) {
            ASSERT_EQ(scene_root->vertices.count, v) << i << " " << std::hex << g.code;
            ASSERT_EQ(scene_root->faces.count, f) << i;
        }
        // Starting a new import every thousand records also restarts the welding. The last round
        // opens one more import, which the call after the loop ends.
        if (i % 1000 == 999) {
            plug_import_end();
            ASSERT_EQ(plug_import_begin(), 0);
        }
    }
    plug_import_end();
    set_tessellation_quality(512);
}

} // namespace
