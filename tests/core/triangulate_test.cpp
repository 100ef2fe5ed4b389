// Polygon triangulation: the classic cases, a property run over star-shaped polygons with holes
// in random planes, a comparison with a plain recursive form of the algorithm (the triangles
// must be the same, in the same order), a fuzz run over non-simple input from "files", and a
// face of 100,000 vertices. Leaks of index lists show up under the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/triangulate.h"

namespace {

using Contours = std::vector<std::vector<int>>;

// Contours in lists from mem_alloc, as the callers hand them over.
struct Input {
    // No destructor frees the index lists, because poly_triangulate consumes them. A test that
    // stops before that call must free what is left, as TouchingHoleIsMergedFirst does.
    std::vector<PolyContour> contours;
    int count;
    explicit Input(const Contours &lists) : contours(lists.size()), count((int)lists.size()) {
        for (std::size_t k = 0; k < lists.size(); ++k) {
            contours[k].count = (int)lists[k].size();
            // The extra byte keeps the request above zero for an empty contour, whose list is then
            // a real block with nothing copied into it.
            contours[k].indices = (int *)mem_alloc(lists[k].size() * sizeof(int) + 1);
            if (!lists[k].empty())
                std::memcpy(contours[k].indices, lists[k].data(), lists[k].size() * sizeof(int));
        }
    }
    // Has to be asked before the cut, which brings count down to 0.
    int triangles() const { return poly_triangle_count(count, contours.data()); }
};

// The vertex table and the output in heap blocks of their exact sizes, so that any read or write
// past them is caught by the address sanitizer.
struct Cut {
    double *vertices;
    int vertex_count;
    int *output;
    int capacity;
    int written;
    Cut(const std::vector<double> &vt, Input &in, int capacity_)
        : vertex_count((int)vt.size() / 3), capacity(capacity_) {
        // The one spare byte avoids a request of size zero and is smaller than any element, so an
        // access to the element after the last still leaves the block.
        vertices = (double *)std::malloc(vt.size() * sizeof(double) + 1);
        std::memcpy(vertices, vt.data(), vt.size() * sizeof(double));
        output = (int *)std::malloc((std::size_t)capacity * 3 * sizeof(int) + 1);
        written = poly_triangulate(&in.count, in.contours.data(), vertices, vertex_count, output, capacity);
    }
    ~Cut() {
        std::free(vertices);
        std::free(output);
    }
    std::vector<int> triangles() const { return {output, output + 3 * written}; }
};

// The cross product of b - a and c - a: its length is twice the triangle's area and its direction
// gives the winding. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1).
void cross3(const double *a, const double *b, const double *c, double out[3]) {
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    out[0] = u[1] * w[2] - u[2] * w[1];
    out[1] = u[2] * w[0] - u[0] * w[2];
    out[2] = u[0] * w[1] - u[1] * w[0];
}

double norm3(const double n[3]) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }

// Twice the area vector of a contour, right-handed (the fan from its first vertex).
void area_vector(const std::vector<int> &c, const std::vector<double> &vt, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    // Fan triangles outside a concave contour count negatively and cancel out. Writing k + 1 <
    // size, not k < size - 1, keeps an empty contour from wrapping the unsigned size; fewer than
    // three vertices give a zero vector.
    for (std::size_t k = 1; k + 1 < c.size(); ++k) {
        double n[3];
        cross3(&vt[3 * c[0]], &vt[3 * c[k]], &vt[3 * c[k + 1]], n);
        for (int i = 0; i < 3; ++i)
            out[i] += n[i];
    }
}

double contour_area(const std::vector<int> &c, const std::vector<double> &vt) {
    double n[3];
    area_vector(c, vt, n);
    return norm3(n) / 2;
}

// The plain form: packed lists, every walk over every vertex, and real recursion.
struct Reference {
    const double *vt;
    // The two table columns that serve as plane coordinates once the third axis has been dropped.
    int u, v;
    std::vector<int> out;
    double U(int vertex) const { return vt[3 * vertex + u]; }
    double V(int vertex) const { return vt[3 * vertex + v]; }

    static int *list_of(const std::vector<int> &l) {
        int *p = (int *)mem_alloc(l.size() * sizeof(int) + 1);
        if (!l.empty())
            std::memcpy(p, l.data(), l.size() * sizeof(int));
        return p;
    }
    // Fills the gap with the last contour, so the order of the holes changes. The list in slot k
    // is not freed here; callers free or hand it on first.
    static void remove(int *count, PolyContour *cs, int k) {
        cs[k] = cs[*count - 1];
        --*count;
    }
    // Frees the current outline, so pointers into it are dead afterwards. Whatever is still needed
    // from the old list must be copied out before the call.
    void replace_outline(PolyContour *cs, const std::vector<int> &l) {
        mem_free(cs[0].indices);
        cs[0] = {(int)l.size(), list_of(l)};
    }

    // Cuts the outline in slot 0 completely, recursing on the smaller or merged outlines it
    // produces. It returns with some list still in slot 0, which the caller has to free or
    // replace.
    void step(int *count, PolyContour *cs) {
        poly_remove_collinear(&cs[0], vt, u, v);
        // Read only now, because removing collinear vertices can shorten the list.
        int n = cs[0].count;
        if (n < 3)
            return;
        const int *ix = cs[0].indices;
        // The vertex with the smallest U is a convex corner of a simple outline, so an ear can be
        // tried there. The strict comparison keeps the first of equal ones, which the order of the
        // triangles depends on.
        int I = 0;
        for (int k = 1; k < n; ++k)
            if (U(ix[k]) < U(ix[I]))
                I = k;
        int P = (I + n - 1) % n, N = (I + 1) % n;
        // The search starts from whichever neighbour has the larger U, since nothing in the
        // triangle P, I, N lies beyond it. With I = (0,0), P = (0,4), N = (4,0) it starts at N
        // with the limit t = 4. If c is still P or N at the end, no vertex blocks the ear.
        int cc = 0, c = U(ix[N]) <= U(ix[P]) ? P : N, m = 0;
        int cv = ix[c];
        double t = U(cv);
        auto consider = [&](int contour, int pos) {
            int j = cs[contour].indices[pos];
            if ((m = poly_edge_overlap(cs, I, contour, pos, vt, u, v)) != 0) {
                cc = contour;
                c = pos;
                return true;
            }
            bool nearer = U(j) < t || (U(j) == t && std::fabs(V(j) - V(ix[I])) < std::fabs(V(cv) - V(ix[I])));
            if (nearer && poly_point_in_ear(contour, pos, P, I, N, u, v, cs, vt)) {
                cc = contour;
                c = pos;
                cv = j;
                t = U(j);
            }
            return false;
        };
        bool stop = false;
        for (int s = 1; s <= n - 3 && !stop; ++s)
            stop = consider(0, (N + s) % n);
        for (int h = 1; h < *count && !stop; ++h) {
            int hc = cs[h].count;
            // The walk starts at P modulo the hole's size: for P = 7 and three vertices it goes 1,
            // 2, 0. The start matters, because the first overlap ends the search and ties keep the
            // earlier vertex.
            for (int q = 0; q < hc && !stop && hc > 0; ++q)
                stop = consider(h, (P % hc + q) % hc);
        }
        auto run = [&](int from, int len) {
            std::vector<int> l;
            for (int k = 0; k < len; ++k)
                l.push_back(ix[(from + k) % n]);
            return l;
        };
        // Forward steps from a to b around the outline: with n = 5, from 3 to 1 is 3.
        auto dist = [&](int a, int b) { return (b - a + n) % n; };
        if (m == 0 && cc != 0) {
            std::vector<int> l = run(I, n + 1);
            const PolyContour &hole = cs[cc];
            for (int q = 0; q <= hole.count; ++q)
                l.push_back(hole.indices[(c + q) % hole.count]);
            // The hole has been copied by now. Its slot must be cleared after that copy, since
            // remove() overwrites what the reference points to.
            mem_free(cs[cc].indices);
            remove(count, cs, cc);
            replace_outline(cs, l);
            step(count, cs);
        } else if (m == 0 && c != P && c != N) {
            std::vector<int> first = run(I, dist(I, c) + 1), second = run(c, dist(c, I) + 1);
            replace_outline(cs, first);
            step(count, cs);
            replace_outline(cs, second);
            // The hole count is shared, so holes joined to the first half are already gone when
            // the second is cut.
            step(count, cs);
        } else if (m == 0) {
            out.insert(out.end(), {ix[P], ix[I], ix[N]});
            std::vector<int> l(ix, ix + n);
            l.erase(l.begin() + I);
            replace_outline(cs, l);
            step(count, cs);
        } else if (cc != 0) {
            // An edge of a hole, from c to its successor, runs along an edge at I: I-N for m = 2,
            // P-I otherwise. Both edges are left out and the two rings are joined where they were,
            // so no vertex is repeated: 4 and 3 vertices give 7.
            std::vector<int> l = run(m == 2 ? N : I, n);
            const PolyContour &hole = cs[cc];
            for (int q = 0; q < hole.count; ++q)
                l.push_back(hole.indices[(c + 1 + q) % hole.count]);
            mem_free(cs[cc].indices);
            remove(count, cs, cc);
            replace_outline(cs, l);
            step(count, cs);
        } else {
            // The same overlap within the outline splits it in two without repeated vertices. With
            // n = 8, I = 0, P = 7, m = 1 and c = 3 the parts are 0 to 3 and 4 to 7.
            int start = m == 2 ? N : I, end = m == 1 ? P : I, after = (c + 1) % n;
            std::vector<int> first = run(start, dist(start, c) + 1),
                             second = run(after, dist(after, end) + 1);
            replace_outline(cs, first);
            step(count, cs);
            replace_outline(cs, second);
            step(count, cs);
        }
    }

    std::vector<int> triangulate(const Contours &lists, const std::vector<double> &table) {
        vt = table.data();
        Input in(lists);
        int count = in.count;
        PolyContour *cs = in.contours.data();
        double normal[3];
        poly_newell_normal(cs[0], vt, normal);
        double ax = std::fabs(normal[0]), ay = std::fabs(normal[1]), az = std::fabs(normal[2]);
        // Drops the axis along which the normal is longest, so the projected outline keeps as much
        // area as possible. A normal of (0,0,1) gives u = 0, v = 1.
        if (ax > ay && ax > az)
            u = 1, v = 2;
        else if (ay > az)
            u = 0, v = 2;
        else
            u = 0, v = 1;
        if (count > 1) {
            for (int h = 1; h < count; ++h) {
                double hn[3];
                poly_newell_normal(cs[h], vt, hn);
                // A positive product means that the hole winds like the outline. It is reversed,
                // because bridges and merges need holes running the other way.
                if (hn[0] * normal[0] + hn[1] * normal[1] + hn[2] * normal[2] > 0)
                    for (int a = 0, b = cs[h].count - 1; a < b; ++a, --b)
                        std::swap(cs[h].indices[a], cs[h].indices[b]);
            }
            poly_merge_touching_holes(&count, cs, vt, u, v);
        }
        // Each pass takes the contour with the smallest U as the outline, which puts an enclosing
        // contour before its holes, and removes at least that one, so the loop ends. If all the
        // remaining contours are empty, best stays 0 and they are removed one by one.
        while (count > 0) {
            int best = 0;
            bool found = false;
            double best_u = 0;
            for (int k = 0; k < count; ++k)
                for (int q = 0; q < cs[k].count; ++q)
                    if (!found || U(cs[k].indices[q]) < best_u) {
                        best = k;
                        best_u = U(cs[k].indices[q]);
                        found = true;
                    }
            std::swap(cs[0], cs[best]);
            step(&count, cs);
            mem_free(cs[0].indices);
            remove(&count, cs, 0);
        }
        return out;
    }
};

// Works on its own copies of the lists, so the same contours can be given to the tested function
// afterwards.
std::vector<int> reference_triangles(const Contours &lists, const std::vector<double> &vt) {
    return Reference().triangulate(lists, vt);
}

std::vector<double> flat(const std::vector<std::vector<double>> &points) {
    std::vector<double> vt;
    for (auto &p : points)
        vt.insert(vt.end(), p.begin(), p.end());
    return vt;
}

TEST(Triangulate, ClassicCases) {
    const std::vector<double> square = flat({{0, 0, 0},
                                             {10, 0, 0},
                                             {10, 10, 0},
                                             {0, 10, 0}, // outline
                                             {3, 3, 0},
                                             {7, 3, 0},
                                             {7, 7, 0},
                                             {3, 7, 0}, // a hole, same winding
                                             {5, 0, 0},
                                             {10, 5, 0},
                                             {5, 10, 0},
                                             {0, 5, 0}, // midpoints
                                             {5, 0, 0},
                                             {6, 3, 0},
                                             {4, 3, 0}}); // a touching hole
    // A hole adds its vertices plus two for the bridge: 4 + 4 + 2 - 2 = 8 triangles and 100 - 16 =
    // 84 of area. The touching hole needs just one repeated vertex, so 8 vertices give 6
    // triangles, and its own area is 2 * 3 / 2 = 3.
    struct Case {
        const char *name;
        Contours contours;
        int triangles;
        double area;
    } cases[] = {
        {"convex quad", {{0, 1, 2, 3}}, 2, 100},
        {"square with a hole", {{0, 1, 2, 3}, {4, 5, 6, 7}}, 8, 84},
        {"hole already reversed", {{0, 1, 2, 3}, {7, 6, 5, 4}}, 8, 84},
        {"midpoints dropped", {{0, 8, 1, 9, 2, 10, 3, 11}}, 2, 100},
        {"touching hole", {{0, 1, 2, 3}, {12, 14, 13}}, 6, 97},
        {"collinear contour", {{0, 8, 1}}, 0, 0},
        {"two vertices", {{0, 1}}, 0, 0},
    };
    for (auto &c : cases) {
        Input in(c.contours);
        // Four spare places let surplus triangles show up in the count instead of being held back
        // by the capacity.
        Cut run(square, in, in.triangles() + 4);
        EXPECT_EQ(run.written, c.triangles) << c.name;
        EXPECT_EQ(in.count, 0) << c.name;
        double area = 0, n[3];
        for (int t = 0; t < run.written; ++t) {
            const int *tri = run.output + 3 * t;
            cross3(&square[3 * tri[0]], &square[3 * tri[1]], &square[3 * tri[2]], n);
            // The outlines run counter-clockwise seen from +z, and the triangles must keep that
            // winding.
            EXPECT_GT(n[2], 0) << c.name << ": winding of triangle " << t;
            area += norm3(n) / 2;
        }
        EXPECT_NEAR(area, c.area, 1e-9) << c.name;
    }
}

TEST(Triangulate, TouchingHoleIsMergedFirst) {
    const std::vector<double> vt =
        flat({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 0, 0}, {6, 3, 0}, {4, 3, 0}});
    Input in({{0, 1, 2, 3}, {4, 6, 5}});
    poly_merge_touching_holes(&in.count, in.contours.data(), vt.data(), 0, 1);
    ASSERT_EQ(in.count, 1);
    std::vector<int> merged(in.contours[0].indices, in.contours[0].indices + in.contours[0].count);
    // Vertex 4 lies on the edge from 0 to 1, so the hole is spliced in there: the walk enters at
    // 4, goes round by 6 and 5, and returns to 4 before going on to 1.
    EXPECT_EQ(merged, (std::vector<int>{0, 4, 6, 5, 4, 1, 2, 3}));
    mem_free(in.contours[0].indices);
}

// With x constant, a projection that kept x would flatten the square to a line and yield no
// triangles.
TEST(Triangulate, PlaneXConstIsProjectedOntoYZ) {
    const std::vector<double> vt = flat({{3, 0, 0}, {3, 4, 0}, {3, 4, 2}, {3, 0, 2}});
    Input in({{0, 1, 2, 3}});
    Cut run(vt, in, 2);
    EXPECT_EQ(run.written, 2);
}

TEST(Triangulate, EdgeAndEarTests) {
    // Outline (0,0) (4,0) (4,4) (0,4); I = 0, so P = (0,4) and N = (4,0).
    const std::vector<double> vt = flat({{0, 0, 0},
                                         {4, 0, 0},
                                         {4, 4, 0},
                                         {0, 4, 0}, // 0-3
                                         {1, 0, 0},
                                         {3, 0, 0},
                                         {0, 1, 0},
                                         {0, 3, 0}, // 4-7 on the edges
                                         {1, 1, 0},
                                         {3, 3, 0},
                                         {0, 0, 0}}); // 8-10
    int outline[4] = {0, 1, 2, 3};
    int on_n[2] = {4, 5}, on_p[2] = {7, 6}, inside[2] = {8, 9}, zero[2] = {10, 10};
    // The index lists may live on the stack because the two functions called here only read them.
    PolyContour cs[5] = {{4, outline}, {2, on_n}, {2, on_p}, {2, inside}, {2, zero}};
    EXPECT_EQ(poly_edge_overlap(cs, 0, 1, 0, vt.data(), 0, 1), 2);
    EXPECT_EQ(poly_edge_overlap(cs, 0, 2, 0, vt.data(), 0, 1), 1);
    EXPECT_EQ(poly_edge_overlap(cs, 0, 3, 0, vt.data(), 0, 1), 0);
    // Point (1,1) is inside the ear because 1 + 1 is below 4, the sum along the line from P to N.
    EXPECT_TRUE(poly_point_in_ear(3, 0, 3, 0, 1, 0, 1, cs, vt.data()));
    EXPECT_FALSE(poly_point_in_ear(3, 1, 3, 0, 1, 0, 1, cs, vt.data())); // (3,3) is beyond P-N
    EXPECT_FALSE(poly_point_in_ear(4, 0, 3, 0, 1, 0, 1, cs, vt.data())); // coincides with I
    // A zero-length edge P-I: nothing lies on it, and nothing divides by zero.
    int squashed[4] = {0, 10, 1, 2};
    PolyContour flat_cs[2] = {{4, squashed}, {2, zero}};
    EXPECT_EQ(poly_edge_overlap(flat_cs, 1, 1, 0, vt.data(), 0, 1), 0);
}

struct Frame {
    double origin[3], e1[3], e2[3];
};

// Builds two perpendicular unit vectors by taking from b its part along a and scaling the rest.
// Lengths and areas laid out in the plane are therefore unchanged in space.
Frame random_frame(std::mt19937 &gen) {
    std::normal_distribution<double> g(0, 1);
    std::uniform_real_distribution<double> off(-500, 500);
    Frame f;
    double a[3] = {g(gen), g(gen), g(gen)}, b[3] = {g(gen), g(gen), g(gen)};
    double la = norm3(a);
    for (double &x : a)
        x /= la;
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int i = 0; i < 3; ++i)
        b[i] -= d * a[i];
    double lb = norm3(b);
    for (int i = 0; i < 3; ++i) {
        f.e1[i] = a[i];
        f.e2[i] = b[i] / lb;
        f.origin[i] = off(gen);
    }
    return f;
}

void add_point(std::vector<double> &vt, const Frame &f, double x, double y) {
    for (int i = 0; i < 3; ++i)
        vt.push_back(f.origin[i] + x * f.e1[i] + y * f.e2[i]);
}

// A star-shaped ring of n points around (cx, cy), radii in [r0, r1], counter-clockwise or not.
// Rings with a vertex nearly straight (|cross| under 1e-4 in the plane, so still above the 1e-5 of
// the collinear walk after any projection) are drawn again: the counts assume general position.
std::vector<int> star(std::vector<double> &vt, const Frame &f, std::mt19937 &gen, int n, double cx, double cy,
                      double r0, double r1, bool ccw) {
    // Vertex k stays between 0.1 and 0.9 of its own sector, so angles strictly increase and
    // neighbours are at least 0.2 of a sector apart.
    std::uniform_real_distribution<double> jitter(0.1, 0.9), radius(r0, r1);
    std::vector<double> x(n), y(n);
    for (bool straight = true; straight;) {
        for (int k = 0; k < n; ++k) {
            double a = 2 * M_PI * (k + jitter(gen)) / n, rr = radius(gen);
            x[k] = cx + rr * std::cos(ccw ? a : -a);
            y[k] = cy + rr * std::sin(ccw ? a : -a);
        }
        straight = false;
        for (int k = 0; k < n && !straight; ++k) {
            int p = (k + n - 1) % n, s = (k + 1) % n;
            straight = std::fabs((x[k] - x[p]) * (y[s] - y[k]) - (y[k] - y[p]) * (x[s] - x[k])) < 1e-4;
        }
    }
    std::vector<int> c;
    for (int k = 0; k < n; ++k) {
        // The index is taken before the point is appended, so it names the new vertex.
        c.push_back((int)vt.size() / 3);
        add_point(vt, f, x[k], y[k]);
    }
    return c;
}

// The environment variable replaces the usual number of runs. Text that is not a number gives 0
// runs, and then the closing checks of the fuzz test fail.
int property_runs(int normal) {
    const char *env = std::getenv("TESSARINE_PROPERTY_RUNS");
    return env ? std::atoi(env) : normal;
}

TEST(Triangulate, StarPolygonsWithHoles) {
    std::mt19937 gen(1234);
    std::uniform_int_distribution<int> sides(3, 200), holes(0, 4), hole_sides(3, 12), coin(0, 1);
    int runs = property_runs(300);
    for (int r = 0; r < runs; ++r) {
        std::vector<double> vt;
        Frame f = random_frame(gen);
        // Large against the absolute tolerances, so no triple becomes collinear as ears are cut.
        double size = std::exp2(std::uniform_real_distribution<double>(6, 12)(gen));
        // With 24 sides or more every outline edge stays beyond 0.58 size from the centre, and
        // the holes reach 0.45 size at most.
        int h = holes(gen), n = sides(gen);
        // With 24 sides neighbours are at most 1.8 sectors, or 27 degrees, apart, so an edge
        // passes no nearer than 0.6 * cos(13.5°), about 0.583 size.
        Contours lists = {star(vt, f, gen, h ? std::max(n, 24) : n, 0, 0, 0.6 * size, size, coin(gen))};
        for (int k = 0; k < h; ++k) {
            double a = 2 * M_PI * k / h + 0.3;
            // Four holes have centres about 0.49 size apart, well over twice the largest radius of
            // 0.1, so they never touch.
            lists.push_back(star(vt, f, gen, hole_sides(gen), 0.35 * size * std::cos(a),
                                 0.35 * size * std::sin(a), 0.05 * size, 0.1 * size, coin(gen)));
        }
        double area = contour_area(lists[0], vt);
        for (int k = 1; k <= h; ++k)
            area -= contour_area(lists[k], vt);
        double outline_normal[3];
        area_vector(lists[0], vt, outline_normal);
        std::vector<int> expected = reference_triangles(lists, vt);

        Input in(lists);
        int count = in.triangles();
        // The capacity is exactly the predicted count, so the output block has no room for a
        // surplus triangle.
        Cut run(vt, in, count);
        ASSERT_EQ(run.written, count) << "run " << r;
        ASSERT_EQ(in.count, 0);
        ASSERT_EQ(run.triangles(), expected) << "run " << r;
        double sum = 0;
        for (int t = 0; t < run.written; ++t) {
            const int *tri = run.output + 3 * t;
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(tri[k] >= 0 && tri[k] < run.vertex_count);
            double n[3];
            cross3(&vt[3 * tri[0]], &vt[3 * tri[1]], &vt[3 * tri[2]], n);
            ASSERT_GT(n[0] * outline_normal[0] + n[1] * outline_normal[1] + n[2] * outline_normal[2], 0)
                << "run " << r << " triangle " << t;
            sum += norm3(n) / 2;
        }
        // Compared as a ratio, since sizes from 64 to 4096 make the areas differ by thousands of
        // times.
        ASSERT_NEAR(sum / area, 1, 1e-9) << "run " << r;
    }
}

// Vertices on a small integer grid make collinear runs, repeated points, edges along edges and
// ties of every kind.
std::vector<double> grid_points(std::mt19937 &gen, int n, int span) {
    std::uniform_int_distribution<int> c(0, span);
    std::vector<double> vt;
    for (int k = 0; k < n; ++k)
        vt.insert(vt.end(), {(double)c(gen), (double)c(gen), 0.0});
    return vt;
}

Contours random_contours(std::mt19937 &gen, int vertex_count, bool allow_bad) {
    std::uniform_int_distribution<int> ncontours(1, 4), len(0, 40), pick(0, vertex_count - 1), bad(0, 30);
    Contours lists(ncontours(gen));
    for (auto &l : lists) {
        int n = len(gen);
        for (int k = 0; k < n; ++k) {
            int index = pick(gen);
            // Three of the 31 values spoil an index: one below the range, the first one past it,
            // and one so large that multiplying it by 3 would overflow an int.
            if (allow_bad) {
                int b = bad(gen);
                if (b == 0)
                    index = -1;
                if (b == 1)
                    index = vertex_count;
                if (b == 2)
                    index = INT_MAX;
            }
            l.push_back(index);
        }
    }
    return lists;
}

TEST(Triangulate, SameTrianglesAsThePlainForm) {
    std::mt19937 gen(99);
    int runs = property_runs(1500);
    for (int r = 0; r < runs; ++r) {
        // A span of 4 has only 25 grid points for 60 vertices, so repeated points are certain;
        // 1000 makes them rare.
        int span = r % 3 == 0 ? 4 : (r % 3 == 1 ? 12 : 1000);
        std::vector<double> vt = grid_points(gen, 60, span);
        Contours lists = random_contours(gen, 60, false);
        if (r % 5 == 0) { // long outlines exercise the blocks
            std::vector<double> more;
            Frame f = random_frame(gen);
            lists = {star(more, f, gen, 300 + r % 400, 0, 0, 10, 30, r % 2)};
            vt = more;
        }
        std::vector<int> expected = reference_triangles(lists, vt);
        Input in(lists);
        // Eight spare places let extra triangles appear as a difference from the reference.
        Cut run(vt, in, (int)expected.size() / 3 + 8);
        ASSERT_EQ(run.triangles(), expected) << "run " << r;
    }
}

TEST(Triangulate, FuzzNeverOverrunsAndAlwaysEnds) {
    std::mt19937 gen(2024);
    int runs = property_runs(3000);
    int refused = 0, capped = 0;
    for (int r = 0; r < runs; ++r) {
        int vertex_count = 3 + r % 50;
        std::vector<double> vt = grid_points(gen, vertex_count, r % 2 ? 3 : 20);
        Contours lists = random_contours(gen, vertex_count, true);
        if (r % 7 == 0) { // a hole crossing a self-intersecting outline
            lists = {{0, 1, 2, 0, 1, 2, 1}, {2, 1, 0}};
        }
        Input in(lists);
        // Every fourth run offers half the room needed, so the cut has to stop at the capacity and
        // still release its contours.
        int capacity = r % 4 == 0 ? in.triangles() / 2 : in.triangles();
        Cut run(vt, in, capacity);
        ASSERT_LE(run.written, capacity);
        ASSERT_EQ(in.count, 0);
        for (int k = 0; k < 3 * run.written; ++k)
            ASSERT_TRUE(run.output[k] >= 0 && run.output[k] < vertex_count);
        refused += run.written == 0;
        capped += run.written == capacity && capacity > 0;
    }
    // These two checks keep the test meaningful: the random input must have led both to runs
    // without triangles and to runs that filled the output.
    EXPECT_GT(refused, 0);
    EXPECT_GT(capped, 0);
}

TEST(Triangulate, RefusedContoursAndCapacity) {
    const std::vector<double> vt = flat({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    {
        // Index 4 is the first past a table of four vertices. The outline is refused whole, yet
        // its contour is still consumed.
        Input in({{0, 1, 2, 4}});
        Cut run(vt, in, 2);
        EXPECT_EQ(run.written, 0);
        EXPECT_EQ(in.count, 0);
    }
    {
        Input in({{0, 1, 2, 3}, {0, -1, 2}}); // a bad hole is dropped, the outline stays
        Cut run(vt, in, 8);
        EXPECT_EQ(run.written, 2);
    }
    {
        Input in({{0, 1, 2, 3}});
        // The square needs two triangles, so the cut stops after the first.
        Cut run(vt, in, 1);
        EXPECT_EQ(run.written, 1);
        EXPECT_EQ(in.count, 0);
    }
    {
        Input in({{0, 1, 2, 3}});
        in.contours[0].count = -5;
        Cut run(vt, in, 2);
        EXPECT_EQ(run.written, 0);
    }
    // One vertex would give 1 - 2 = -1; the count must be 0, and the null list is not read.
    PolyContour none[1] = {{1, nullptr}};
    EXPECT_EQ(poly_triangle_count(1, none), 0);
}

TEST(Triangulate, HundredThousandVertexFace) {
    const int n = 100000;
    std::vector<double> vt;
    std::vector<int> outline;
    for (int k = 0; k < n; ++k) {
        double a = 2 * M_PI * k / n;
        // At this radius neighbours are about 6.28 apart and turn by 6.28e-5 radians, so the cross
        // product at a vertex is about 0.0025. That is above the 1e-5 of the collinear walk, so no
        // vertex is dropped and n - 2 triangles remain.
        vt.insert(vt.end(), {1e5 * std::cos(a), 0.5, 1e5 * std::sin(a)});
        outline.push_back(k);
    }
    Input in({outline});
    Cut run(vt, in, in.triangles());
    EXPECT_EQ(run.written, n - 2);
    EXPECT_EQ(in.count, 0);
}

} // namespace
