// Vectors and matrices: normalisation, tolerances, the program's rotation convention, products,
// transforms and the inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/fastmath.h"
#include "core/vecmath.h"

namespace {

// Checks the double and float vectors, matrices and quaternions against hand-worked values, and
// against identities such as a matrix times its inverse. This helper compares a vector component
// by component within a tolerance, and the matrix tests mostly use it on transformed points. The
// cases depend on one convention: matrices act on column vectors, are stored row by row, and
// rotate opposite to the textbook sense. Random cases use fixed seeds, so a failure can be
// repeated.
void expect_vec(const vec3d &v, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(VecMath, NormaliseInPlace) {
    // A power of two is exact in float as well, so the cast below keeps the boundary case exactly
    // on the threshold for both precisions.
    const double tiny = 1.1920928955078125e-7;
    struct Case {
        vec3d in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, 4}, {0.6, 0, 0.8}},
        {{tiny, 0, 0}, {tiny, 0, 0}}, // exactly 2^-23: left alone
        {{0, 2 * tiny, 0}, {0, 1, 0}},
    };
    for (auto &c : cases) {
        vec3d v = c.in;
        // The method returns the object itself, which lets calls be chained; the address check
        // would catch a returned copy.
        vec3d &same = v.vec3d_normalize();
        EXPECT_EQ(&same, &v);
        expect_vec(v, c.out.x, c.out.y, c.out.z, 1e-15);
        vec3f f((float)c.in.x, (float)c.in.y, (float)c.in.z);
        f.vec3f_normalize();
        EXPECT_NEAR(f.x, c.out.x, 1e-7);
        EXPECT_NEAR(f.y, c.out.y, 1e-7);
        EXPECT_NEAR(f.z, c.out.z, 1e-7);
    }
    // The copy has no guard.
    EXPECT_FALSE(std::isfinite(vec3d(0, 0, 0).vec3d_normalized().x));
    // Dividing by a zero length gives a value that is not finite, so callers of the copying form
    // must rule out zero vectors first.
    EXPECT_FALSE(std::isfinite(vec3f(0, 0, 0).vec3f_normalized().x));
}

TEST(VecMath, TolerancesAndParallels) {
    const vec3d o(0, 0, 0);
    struct Case {
        vec3d b;
        // Both limits are strict: a difference of 0.001 already fails the first and 0.00001 the
        // second, while 0.0009 and 0.000009 pass.
        bool near, near5;
    } cases[] = {
        {{0.0009, 0, 0}, true, false},   {{0.001, 0, 0}, false, false},  {{0.5, 0, 0}, false, false},
        {{0, 0, -0.000009}, true, true}, {{0, 0.00001, 0}, true, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(o.vec3d_near_equal(c.b), c.near) << c.b.x << " " << c.b.y << " " << c.b.z;
        EXPECT_EQ(o.vec3d_near_equal5(c.b), c.near5) << c.b.x << " " << c.b.y << " " << c.b.z;
        vec3f fb((float)c.b.x, (float)c.b.y, (float)c.b.z);
        EXPECT_EQ(vec3f(0, 0, 0).vec3f_near_equal(fb), c.near);
    }
    // Opposite directions count as parallel and length plays no part, but a slope of 0.01, about
    // half a degree, is already too much.
    EXPECT_TRUE(vec3d(1, 2, 3).vec3d_parallel({-2, -4, -6}));
    EXPECT_TRUE(vec3d(1, 2, 3).vec3d_parallel({0.5, 1, 1.5}));
    EXPECT_FALSE(vec3d(1, 0, 0).vec3d_parallel({1, 0.01, 0}));
}

TEST(VecMath, VectorOperations) {
    vec3d a(1, 2, 3), b(4, -5, 6);
    expect_vec(a.vec3d_add(b), 5, -3, 9);
    expect_vec(a.vec3d_sub(b), -3, 7, -3);
    // The result runs from the first point to the second, b - a, so its signs are the reverse of
    // the subtraction above.
    expect_vec(vec3d().vec3d_from_points(a, b), 3, -7, 3);
    // Worked out: 2*6 - 3*(-5) = 27, 3*4 - 1*6 = 6, 1*(-5) - 2*4 = -13.
    expect_vec(a.vec3d_cross(b), 27, 6, -13);
    expect_vec(vec3d_cross_fn(a, b), 27, 6, -13);
    EXPECT_EQ(vec3d_dot(a, b), 12);
    EXPECT_EQ(a.vec3d_dot(b), 12);
    expect_vec(vec3d_scale_fn(2, a), 2, 4, 6);
    // A quarter of the way from a to b: 1 + 0.25*3 = 1.75 and 2 + 0.25*(-7) = 0.25.
    expect_vec(a.vec3d_lerp(b, 0.25), 1.75, 0.25, 3.75);
    EXPECT_DOUBLE_EQ(a.vec3d_distance(b), std::sqrt(9 + 49 + 9.0));
    EXPECT_EQ(a.vec3d_length2(), 14);
    vec3d c = a;
    // Unlike the operations above, this one changes its object and also returns the new value.
    vec3d copy = c.vec3d_scale_assign(2);
    expect_vec(c, 2, 4, 6);
    expect_vec(copy, 2, 4, 6);
    expect_vec(a, 1, 2, 3); // operands stay
    EXPECT_FALSE(vec3d(0, -0.0, 0).vec3d_is_nonzero());
    // There is no tolerance here. The square of 1e-300 underflows to zero, so a test on the
    // squared length would give the wrong answer.
    EXPECT_TRUE(vec3d(0, 1e-300, 0).vec3d_is_nonzero());
    vec3f f = vec3f(1, 2, 3).vec3f_cross(vec3f(4, -5, 6));
    EXPECT_EQ(f.x, 27);
    EXPECT_EQ(vec3f_dot_fn(vec3f(1, 2, 3), vec3f(4, -5, 6)), 12);
    float s = 2;
    EXPECT_EQ(vec3f(2, 4, 6).vec3f_div(s).z, 3);
    vec3d widened;
    widened.vec3d_from_vec3f(vec3f(0.5f, 1, 2));
    expect_vec(widened, 0.5, 1, 2);
}

// With column vectors the program's rotation about +z takes (1, 0, 0) to (cos a, -sin a, 0).
TEST(VecMath, RotationConvention) {
    for (double a : {0.0, 0.4, M_PI / 2, 2.5, -1.1}) {
        mat4d d;
        d.mat4d_set_rotation(0, 0, 1, a);
        expect_vec(d.mat4d_transform_point({1, 0, 0}), std::cos(a), -std::sin(a), 0, 1e-15);
        mat4f f;
        f.mat4f_set_rotation(0, 0, 1, (float)a);
        vec3f pf = f.mat4f_transform_point({1, 0, 0});
        EXPECT_NEAR(pf.x, std::cos(a), 1e-6);
        EXPECT_NEAR(pf.y, -std::sin(a), 1e-6);
        double m[16];
        mat4_rotate_axis(0, 0, 1, a, m);
        EXPECT_NEAR(m[0] * 1, std::cos(a), 1e-15);
        // Entries 0 and 4 are the first column of the row-by-row layout, which is what the point
        // (1, 0, 0) picks out.
        EXPECT_NEAR(m[4] * 1, -std::sin(a), 1e-15);
    }
}

TEST(VecMath, LeftProductsApplyAfter) {
    mat4d m;
    m.mat4d_identity().mat4d_pre_translate(1, 2, 3).mat4d_pre_rotate(0, 0, 1, M_PI / 2);
    // The translation acts first and moves the origin to (1, 2, 3); the quarter turn then maps (x,
    // y) to (y, -x), giving (2, -1, 3). In the other order the result would be (1, 2, 3).
    expect_vec(m.mat4d_transform_point({0, 0, 0}), 2, -1, 3);
    mat4f f;
    f.mat4f_identity().mat4f_pre_translate(1, 2, 3).mat4f_pre_rotate(0, 0, 1, (float)(M_PI / 2));
    vec3f pf = f.mat4f_transform_point({0, 0, 0});
    EXPECT_NEAR(pf.x, 2, 1e-6);
    EXPECT_NEAR(pf.y, -1, 1e-6);
    EXPECT_NEAR(pf.z, 3, 1e-6);
    mat4d s;
    s.mat4d_identity().mat4d_pre_translate(1, 0, 0).mat4d_pre_scale(2, 3, 4);
    // x goes 1 to 2 by the translation, then to 4 by the scale; scaling first would give 3.
    expect_vec(s.mat4d_transform_point({1, 1, 1}), 4, 3, 4);
}

TEST(VecMath, TransformsAndProducts) {
    mat4d t;
    t.mat4d_set_translation(5, 6, 7);
    expect_vec(t.mat4d_transform_direction({1, 2, 3}), 1, 2, 3);
    expect_vec(t.mat4d_transform_point({1, 2, 3}), 6, 8, 10);
    // With w at 0 the translation column is multiplied away, the same effect as transforming a
    // direction.
    vec4d w = t.mat4d_transform_vec4({1, 2, 3, 0});
    EXPECT_EQ(w.x, 1);
    EXPECT_EQ(w.w, 0);

    mat4d r;
    r.mat4d_set_rotation(0, 0, 1, 0.7);
    // Copies taken before the products, so the exact comparisons in the loop show that multiplying
    // leaves both operands untouched.
    mat4d t_keep = t, r_keep = r;
    mat4d tr = t.mat4d_multiply(r), rt = r.mat4d_multiply(t);
    bool differ = false;
    for (int i = 0; i < 16; ++i) {
        differ |= tr.m[i] != rt.m[i];
        ASSERT_EQ(t.m[i], t_keep.m[i]);
        ASSERT_EQ(r.m[i], r_keep.m[i]);
    }
    EXPECT_TRUE(differ);

    mat4d tt = t;
    tt.mat4d_transpose();
    // The x translation sits at index 3 before the transpose and at 12 after it.
    EXPECT_EQ(tt.m[12], 5);
    EXPECT_EQ(tt.m[3], 0);
}

TEST(VecMath, Inverse) {
    mat4d t;
    t.mat4d_set_translation(5, 6, 7).mat4d_invert();
    mat4d expected;
    expected.mat4d_set_translation(-5, -6, -7);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(t.m[i], expected.m[i], 1e-15);

    std::mt19937 gen(3);
    std::uniform_real_distribution<double> any(-3, 3);
    for (int k = 0; k < 200; ++k) {
        vec3d axis(any(gen), any(gen), any(gen));
        // The rotation below is given a unit axis, so its part of the matrix stays a pure
        // rotation.
        axis.vec3d_normalize();
        mat4d m;
        // The offsets keep the scale factors at 1, 0.5 and 1 or more, so no random matrix comes
        // near singular and the tolerances hold.
        m.mat4d_set_scale(1 + std::fabs(any(gen)), 0.5 + std::fabs(any(gen)), 1 + std::fabs(any(gen)))
            .mat4d_pre_rotate(axis.x, axis.y, axis.z, any(gen))
            .mat4d_pre_translate(any(gen), any(gen), any(gen));
        mat4d inv = m;
        inv.mat4d_invert();
        mat4d id = m.mat4d_multiply(inv);
        // Indices 0, 5, 10 and 15 form the diagonal, the multiples of 5.
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(id.m[i], i % 5 == 0 ? 1 : 0, 1e-9) << k;
        mat4f mf;
        for (int i = 0; i < 16; ++i)
            mf.m[i] = (float)m.m[i];
        mat4f invf = mf;
        // The inversion works in place and returns its object, so the product uses the inverted
        // matrix. Float rounding needs the wider tolerance below.
        mat4f idf = mf.mat4f_multiply(invf.mat4f_invert());
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(idf.m[i], i % 5 == 0 ? 1 : 0, 1e-4) << k;
    }
    mat4d singular;
    // The determinant is zero and nothing guards against it: the inverse holds values that are not
    // finite, with no exception to signal it.
    singular.mat4d_set_scale(0, 1, 1).mat4d_invert();
    EXPECT_FALSE(std::isfinite(singular.m[0]));
}

TEST(VecMath, Builders) {
    mat4d o;
    o.mat4d_ortho(-2, 2, -1, 1, 1, 11);
    expect_vec(o.mat4d_transform_point({2, 1, 11}), 1, 1, 1);
    // Depth runs from 0 at the near plane to 1 at the far plane, not from -1, and grows along +z.
    expect_vec(o.mat4d_transform_point({-2, -1, 1}), -1, -1, 0);
    mat4d ob;
    ob.mat4d_oblique(-2, 2, -1, 1, 1, 11, 0.5, 0.25);
    // The shear grows with z itself, not with the distance from the near plane: x is 0.5*2 over a
    // half width of 2, y is 0.25*2 over a half height of 1, and depth is (2 - 1) / 10.
    expect_vec(ob.mat4d_transform_point({0, 0, 2}), 0.5, 0.5, 0.1);

    mat4d p;
    p.mat4d_perspective(90, 2, 1, 3);
    EXPECT_NEAR(p.m[0], 1, 1e-7);
    EXPECT_NEAR(p.m[5], 2, 1e-7);
    // This entry copies z into w, so the later division by w shrinks distant points.
    EXPECT_EQ(p.m[14], 1);
    EXPECT_EQ(p.m[15], 0);
    vec4d far = p.mat4d_transform_vec4({0, 0, 3, 1});
    EXPECT_NEAR(far.z / far.w, 1, 1e-12);

    mat4d view;
    view.mat4d_look_at({1, 2, 3}, {1, 2, 10}, {0, 1, 0});
    expect_vec(view.mat4d_transform_point({1, 2, 3}), 0, 0, 0);
    // One unit ahead of the eye lands at +z, so view space looks along positive z.
    expect_vec(view.mat4d_transform_point({1, 2, 4}), 0, 0, 1);
    expect_vec(view.mat4d_transform_point({1, 3, 3}), 0, 1, 0);

    vec4d a(0, 0, 0, 0), b(4, 8, 12, 16);
    vec4d half = a.vec4d_lerp(b, 0.5);
    EXPECT_EQ(half.w, 8);
}

TEST(VecMath, Quaternions) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> any(-1, 1);
    for (int k = 0; k < 100; ++k) {
        vec3d axis(any(gen), any(gen), any(gen));
        double a = 3 * any(gen);
        // The axis goes in with its random length; since the expected matrix uses the unit axis,
        // the builder has to normalise it.
        quatd q = quatd::quatd_from_axis_angle(axis, a);
        mat4d m = q.quatd_to_matrix();
        // The textbook matrix: the transpose of the program's rotation.
        mat4d prog;
        vec3d unit = axis;
        unit.vec3d_normalize();
        prog.mat4d_set_rotation(unit.x, unit.y, unit.z, a).mat4d_transpose();
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(m.m[i], prog.m[i], 1e-12);
        quatd back = quatd::quatd_from_matrix(m);
        // q and -q describe the same rotation, so the sign of their dot product brings both to the
        // same side before comparing.
        double sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1 : 1;
        EXPECT_NEAR(back.x * sign, q.x, 1e-9);
        EXPECT_NEAR(back.w * sign, q.w, 1e-9);
    }
    // A half turn has a trace of -1 and goes through a fallback.
    mat4d half;
    half.mat4d_set_rotation(0, 1, 0, M_PI);
    quatd h = quatd::quatd_from_matrix(half);
    EXPECT_NEAR(std::fabs(h.y), 1, 1e-9);
    quatd two = quatd::quatd_from_axis_angle({0, 0, 1}, 0.5)
                    .quatd_multiply(quatd::quatd_from_axis_angle({0, 0, 1}, 0.7));
    // Turns about one axis add up to 1.2, and w holds the cosine of half the angle.
    EXPECT_NEAR(two.w, std::cos(0.6), 1e-12);
    quatd zero(0, 0, 0, 0);
    zero.quatd_normalize();
    // A zero quaternion stays zero instead of turning into NaN.
    EXPECT_EQ(zero.w, 0);
    quatf qf = quatf::quatf_from_axis_angle({1, 0, 0}, 1.0f);
    EXPECT_NEAR(qf.quatf_normalize().x, std::sin(0.5), 1e-6);
}

} // namespace
