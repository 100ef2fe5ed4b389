// Vectors and matrices: the small value classes of the program's 3D arithmetic. vec3d and vec3f
// are points and directions (photo matching, the preview's drop target and picking, billboards,
// the document writer); mat4d and mat4f are affine transforms, row-major, applied to column
// vectors, with the translation in column 3. The rest (vec4, quaternions, projection builders) is
// kept for completeness. No state, no allocation, no error reports: bad arithmetic follows IEEE
// rules. Operations return new values and leave their operands alone, except those named
// "assign", the setters, the left products and the in-place transpose, inverse and normalise.
#pragma once

#include <cmath>

// Carries out 3D arithmetic in two precisions. The vector types spell out a double and a float
// version side by side, while the matrix and quaternion types hold the elements and pass them to
// the templates in mat4_rows and quat_math, so a change there reaches both precisions. Matrices
// act on column vectors: in a product the right factor applies first, and the pre_ methods put
// their step on the left so that it applies last.
struct vec3f;

// Vectors of length 2^-23 (the float epsilon) or less are left alone by in-place normalisation.
constexpr double vec_normalize_floor = 1.1920928955078125e-7;
// Absolute tolerances, compared per component and so in the units of the coordinates;
// vec3d_parallel applies the finer one to unit vectors.
constexpr double vec_near_tolerance = 0.001;
constexpr double vec_near_tolerance5 = 0.00001;

struct vec3d {
    double x, y, z;

    vec3d() = default; // components unset
    constexpr vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    // The parameters are values, so a caller may pass expressions of this same vector: all three
    // are computed before x is overwritten.
    vec3d &vec3d_set(double ax, double ay, double az) {
        x = ax;
        y = ay;
        z = az;
        return *this;
    }
    vec3d &vec3d_set_from_ptrs(const double *px, const double *py, const double *pz) {
        return vec3d_set(*px, *py, *pz);
    }
    vec3d &vec3d_copy(const vec3d &o) { return vec3d_set(o.x, o.y, o.z); }
    vec3d &vec3d_from_points(const vec3d &a, const vec3d &b) {
        return vec3d_set(b.x - a.x, b.y - a.y, b.z - a.z);
    }
    // Only declared here because its body reads the members of vec3f, which is still incomplete at
    // this point.
    inline vec3d &vec3d_from_vec3f(const vec3f &f);
    void vec3d_get(double &ox, double &oy, double &oz) const {
        ox = x;
        oy = y;
        oz = z;
    }

    vec3d vec3d_add(const vec3d &b) const { return {x + b.x, y + b.y, z + b.z}; }
    vec3d vec3d_sub(const vec3d &b) const { return {x - b.x, y - b.y, z - b.z}; }
    vec3d vec3d_negate() const { return {-x, -y, -z}; }
    vec3d vec3d_scale(double s) const { return {x * s, y * s, z * s}; }
    vec3d vec3d_div(double s) const { return {x / s, y / s, z / s}; }
    // Changes this vector but returns a copy, so a further call chained to the result works on the
    // copy. The same holds for the other assign methods of vec3d and vec3f.
    vec3d vec3d_add_assign(const vec3d &b) { return vec3d_set(x + b.x, y + b.y, z + b.z); }
    vec3d vec3d_sub_assign(const vec3d &b) { return vec3d_set(x - b.x, y - b.y, z - b.z); }
    vec3d vec3d_scale_assign(double s) { return vec3d_set(x * s, y * s, z * s); }
    vec3d vec3d_div_assign(double s) { return vec3d_set(x / s, y / s, z / s); }

    double vec3d_dot(const vec3d &b) const { return x * b.x + y * b.y + z * b.z; }
    // Not commutative: (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1), and swapping the operands
    // gives (0, 0, -1).
    vec3d vec3d_cross(const vec3d &b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    double vec3d_length2() const { return x * x + y * y + z * z; }
    double vec3d_length() const { return std::sqrt(vec3d_length2()); }
    double vec3d_distance(const vec3d &b) const { return vec3d_sub(b).vec3d_length(); }

    vec3d &vec3d_normalize() {
        double len = vec3d_length();
        if (len > vec_normalize_floor)
            vec3d_set(x * (1.0 / len), y * (1.0 / len), z * (1.0 / len));
        return *this;
    }
    // No guard: a zero vector gives non-finite components, as callers of the copy expect.
    vec3d vec3d_normalized() const {
        double inv = 1.0 / vec3d_length();
        return {x * inv, y * inv, z * inv};
    }
    bool vec3d_is_nonzero() const { return x != 0 || y != 0 || z != 0; }
    // Tests a box, not a distance, and the limits are strict: a tolerance of 0 rejects even equal
    // vectors, and a NaN component makes the result false.
    bool vec3d_near_within(const vec3d &b, double e) const {
        return std::fabs(x - b.x) < e && std::fabs(y - b.y) < e && std::fabs(z - b.z) < e;
    }
    bool vec3d_near_equal(const vec3d &b) const { return vec3d_near_within(b, vec_near_tolerance); }
    bool vec3d_near_equal5(const vec3d &b) const { return vec3d_near_within(b, vec_near_tolerance5); }
    // t = 0 gives this vector and t = 1 gives b; t is not clamped, so values outside that range
    // extrapolate. From 0 to 8 with t = 0.25 a component becomes 2.
    vec3d vec3d_lerp(const vec3d &b, double t) const {
        return {(1 - t) * x + t * b.x, (1 - t) * y + t * b.y, (1 - t) * z + t * b.z};
    }
    // Scales both to length 1 and accepts the same or the opposite direction. A zero vector turns
    // into NaNs, which fail the comparisons, so it is parallel to nothing.
    bool vec3d_parallel(const vec3d &b) const {
        vec3d ua = vec3d_normalized(), ub = b.vec3d_normalized();
        return ua.vec3d_near_equal5(ub) || ua.vec3d_near_equal5(ub.vec3d_negate());
    }

    vec3d operator+(const vec3d &b) const { return vec3d_add(b); }
    vec3d operator-(const vec3d &b) const { return vec3d_sub(b); }
    vec3d operator-() const { return vec3d_negate(); }
    vec3d operator*(double s) const { return vec3d_scale(s); }
    vec3d operator/(double s) const { return vec3d_div(s); }
};

inline vec3d vec3d_scale_fn(double s, const vec3d &v) { return {s * v.x, s * v.y, s * v.z}; }
inline double vec3d_dot(const vec3d &a, const vec3d &b) { return a.vec3d_dot(b); }
inline vec3d vec3d_cross_fn(const vec3d &a, const vec3d &b) { return a.vec3d_cross(b); }

// Single-precision counterpart of vec3d; the two share no code, so a rule changed in one has to be
// changed in the other by hand.
struct vec3f {
    float x, y, z;

    vec3f() = default; // components unset
    constexpr vec3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    vec3f &vec3f_set(float ax, float ay, float az) {
        x = ax;
        y = ay;
        z = az;
        return *this;
    }
    vec3f &vec3f_set_from_ptrs(const float *px, const float *py, const float *pz) {
        return vec3f_set(*px, *py, *pz);
    }
    vec3f &vec3f_copy(const vec3f &o) { return vec3f_set(o.x, o.y, o.z); }
    vec3f &vec3f_from_points(const vec3f &a, const vec3f &b) {
        return vec3f_set(b.x - a.x, b.y - a.y, b.z - a.z);
    }
    // Rounds each coordinate to about seven significant digits, so going to float and back does
    // not in general restore the value.
    vec3f &vec3f_from_vec3d(const vec3d &d) { return vec3f_set((float)d.x, (float)d.y, (float)d.z); }
    void vec3f_get(float &ox, float &oy, float &oz) const {
        ox = x;
        oy = y;
        oz = z;
    }

    vec3f vec3f_add(const vec3f &b) const { return {x + b.x, y + b.y, z + b.z}; }
    vec3f vec3f_sub(const vec3f &b) const { return {x - b.x, y - b.y, z - b.z}; }
    vec3f vec3f_negate() const { return {-x, -y, -z}; }
    vec3f vec3f_scale(float s) const { return {x * s, y * s, z * s}; }
    vec3f vec3f_div_scalar(float s) const { return {x / s, y / s, z / s}; }
    vec3f vec3f_div(const float &s) const { return vec3f_div_scalar(s); }
    vec3f vec3f_add_assign(const vec3f &b) { return vec3f_set(x + b.x, y + b.y, z + b.z); }
    vec3f vec3f_sub_assign(const vec3f &b) { return vec3f_set(x - b.x, y - b.y, z - b.z); }
    vec3f vec3f_scale_assign(float s) { return vec3f_set(x * s, y * s, z * s); }
    vec3f vec3f_div_assign(float s) { return vec3f_set(x / s, y / s, z / s); }

    float vec3f_dot(const vec3f &b) const { return x * b.x + y * b.y + z * b.z; }
    vec3f vec3f_cross(const vec3f &b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    float vec3f_length() const { return std::sqrt(x * x + y * y + z * z); }

    vec3f &vec3f_normalize() {
        float len = vec3f_length();
        if (len > (float)vec_normalize_floor)
            vec3f_set(x * (1.0f / len), y * (1.0f / len), z * (1.0f / len));
        return *this;
    }
    vec3f vec3f_normalized() const {
        float inv = 1.0f / vec3f_length();
        return {x * inv, y * inv, z * inv};
    }
    bool vec3f_is_nonzero() const { return x != 0 || y != 0 || z != 0; }
    // The differences are taken in double, so neither they nor the tolerance e is rounded to float
    // before the comparison.
    bool vec3f_near_within(const vec3f &b, double e) const {
        return std::fabs((double)x - b.x) < e && std::fabs((double)y - b.y) < e &&
               std::fabs((double)z - b.z) < e;
    }
    bool vec3f_near_equal(const vec3f &b) const { return vec3f_near_within(b, vec_near_tolerance); }
    bool vec3f_near_equal5(const vec3f &b) const { return vec3f_near_within(b, vec_near_tolerance5); }
    vec3f vec3f_lerp(const vec3f &b, float t) const {
        return {(1 - t) * x + t * b.x, (1 - t) * y + t * b.y, (1 - t) * z + t * b.z};
    }

    vec3f operator+(const vec3f &b) const { return vec3f_add(b); }
    vec3f operator-(const vec3f &b) const { return vec3f_sub(b); }
    vec3f operator-() const { return vec3f_negate(); }
    vec3f operator*(float s) const { return vec3f_scale(s); }
};

inline vec3d &vec3d::vec3d_from_vec3f(const vec3f &f) { return vec3d_set(f.x, f.y, f.z); }
inline vec3f vec3f_scale_fn(float s, const vec3f &v) { return {s * v.x, s * v.y, s * v.z}; }
inline float vec3f_dot_fn(const vec3f &a, const vec3f &b) { return a.vec3f_dot(b); }
inline vec3f vec3f_cross_fn(const vec3f &a, const vec3f &b) { return a.vec3f_cross(b); }

// w is carried and interpolated like the other components; nothing here divides by it.
struct vec4d {
    double x, y, z, w;
    vec4d() = default;
    constexpr vec4d(double ax, double ay, double az, double aw) : x(ax), y(ay), z(az), w(aw) {}
    vec4d &vec4d_copy(const vec4d &o) { return *this = o; }
    void vec4d_get(double &ox, double &oy, double &oz, double &ow) const {
        ox = x;
        oy = y;
        oz = z;
        ow = w;
    }
    vec4d vec4d_lerp(const vec4d &b, double t) const {
        return {(1 - t) * x + t * b.x, (1 - t) * y + t * b.y, (1 - t) * z + t * b.z, (1 - t) * w + t * b.w};
    }
};

struct vec4f {
    float x, y, z, w;
    vec4f() = default;
    constexpr vec4f(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    vec4f &vec4f_copy(const vec4f &o) { return *this = o; }
    void vec4f_get(float &ox, float &oy, float &oz, float &ow) const {
        ox = x;
        oy = y;
        oz = z;
        ow = w;
    }
    vec4f vec4f_lerp(const vec4f &b, float t) const {
        return {(1 - t) * x + t * b.x, (1 - t) * y + t * b.y, (1 - t) * z + t * b.z, (1 - t) * w + t * b.w};
    }
};

// The element arithmetic shared by mat4d and mat4f, on 16 values in row-major order.
namespace mat4_rows {

template <class T> void identity(T *m) {
    // i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? T(1) : T(0);
}

// out must not overlap a or b: elements are written while both are still being read. With column
// vectors the product applies b first and a second.
template <class T> void multiply(const T *a, const T *b, T *out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            T sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = sum;
        }
}

// The program's rotation: with column vectors it turns (1, 0, 0) about +z by a to
// (cos a, -sin a, 0), the transpose of the textbook right-handed matrix. Billboards, the photo
// matching and the preview's picking are built on this convention; it must not be "corrected".
template <class T> void rotation(T *m, T x, T y, T z, T a) {
    // a is in radians, and the axis (x, y, z) must already have length 1, because nothing here
    // normalises it. For the z axis the diagonal becomes cos a, cos a, 1.
    T c = std::cos(a), s = std::sin(a), t = 1 - c;
    identity(m);
    m[0] = x * x + c * (1 - x * x);
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = y * y + c * (1 - y * y);
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = z * z + c * (1 - z * z);
}

template <class T> void transpose(T *m) {
    // c starts past the diagonal so that each pair is swapped once; running over the whole row
    // would swap every pair back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            T keep = m[4 * r + c];
            m[4 * r + c] = m[4 * c + r];
            m[4 * c + r] = keep;
        }
}

// Cofactor inverse in place. A zero determinant is not tested: IEEE arithmetic then fills the
// matrix with infinities and NaNs, which is what callers of the original expect.
template <class T> void invert(T *m) {
    // The cofactors go to a separate array because they read elements of m, which the last loop
    // overwrites. They are stored already transposed: the cofactor of m[1] lies in inv[4].
    T inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of m, so it has to run before m is overwritten. For a scale by
    // 2, 4 and 5 it is 40; inv[0] is 20 and the first element becomes 0.5.
    T det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] / det;
}

// Replaces m by left x m. The copy is needed because multiply cannot write into an operand; left
// is not copied, so it must be a different matrix from m.
template <class T> void pre_multiply(T *m, const T *left) {
    T old[16];
    for (int i = 0; i < 16; ++i)
        old[i] = m[i];
    multiply(left, old, m);
}

template <class T> void translation(T *m, T tx, T ty, T tz) {
    identity(m);
    m[3] = tx;
    m[7] = ty;
    m[11] = tz;
}

template <class T> void scaling(T *m, T sx, T sy, T sz) {
    identity(m);
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

// S x T: the box (l..r, b..t, n..f) moved to start at the near plane and scaled to 2 x 2 x 1.
template <class T> void ortho(T *m, T l, T r, T b, T t, T n, T f) {
    // The translation is the right factor, so it acts first. With l = 0 and r = 4, x = 4 moves to
    // 2 and scales by 0.5 to 1; z runs from 0 at n to 1 at f. Each pair of bounds must differ, or
    // the scale divides by zero.
    T s[16], tr[16];
    scaling(s, 2 / (r - l), 2 / (t - b), 1 / (f - n));
    translation(tr, -(l + r) / 2, -(b + t) / 2, -n);
    multiply(s, tr, m);
}

template <class T> void oblique(T *m, T l, T r, T b, T t, T n, T f, T p, T q) {
    // The shear acts before the projection: x gains p times z and y gains q times z, so points at
    // z = 0 are not sheared. With p = 0.5 a point at z = 4 shifts by 2 in x.
    T o[16], shear[16];
    ortho(o, l, r, b, t, n, f);
    identity(shear);
    shear[2] = p;
    shear[6] = q;
    multiply(o, shear, m);
}

template <class T> void perspective(T *m, T fov_degrees, T aspect, T n, T f) {
    identity(m);
    T g = T(1) / std::tan(fov_degrees * T(0.017453293) * T(0.5));
    // m[5] is m[0] times aspect in both branches; the branch decides which axis keeps the angle: x
    // when aspect exceeds 1, else y. At 90 degrees g is about 1, so aspect 2 gives 1 and 2, and
    // aspect 0.5 gives 2 and 1.
    if (aspect > 1) {
        m[0] = g;
        m[5] = g * aspect;
    } else {
        m[0] = g / aspect;
        m[5] = g;
    }
    // Row 3 copies z into w, so the depth after the division by w is 0 at n and 1 at f. With n = 1
    // and f = 5 the two elements are 1.25 and -1.25, and z = 5 gives 5 / 5. n and f must differ.
    m[10] = f / (f - n);
    m[11] = -n * f / (f - n);
    m[14] = 1;
    m[15] = 0;
}

} // namespace mat4_rows

// There is no constructor: a local declared without an initialiser has unset elements, and mat4d()
// is all zeros, not the identity, so both need filling before use.
struct mat4d {
    double m[16]; // element [r][c] at 4r + c

    mat4d &mat4d_copy(const mat4d &o) { return *this = o; }
    mat4d &mat4d_identity() {
        mat4_rows::identity(m);
        return *this;
    }
    mat4d &mat4d_set_translation(double tx, double ty, double tz) {
        mat4_rows::translation(m, tx, ty, tz);
        return *this;
    }
    mat4d &mat4d_set_scale(double sx, double sy, double sz) {
        mat4_rows::scaling(m, sx, sy, sz);
        return *this;
    }
    mat4d &mat4d_set_rotation(double x, double y, double z, double a) {
        mat4_rows::rotation(m, x, y, z, a);
        return *this;
    }
    // Left products: the new step applies after the transform already held.
    mat4d &mat4d_pre_translate(double tx, double ty, double tz) {
        // The order matters: after a scale by 2, a pre-translation by 3 takes x = 1 to 5, while
        // the translation followed by the pre-scale takes it to 8.
        return mat4d_pre_multiply(mat4d().mat4d_set_translation(tx, ty, tz));
    }
    mat4d &mat4d_pre_scale(double sx, double sy, double sz) {
        return mat4d_pre_multiply(mat4d().mat4d_set_scale(sx, sy, sz));
    }
    mat4d &mat4d_pre_rotate(double x, double y, double z, double a) {
        return mat4d_pre_multiply(mat4d().mat4d_set_rotation(x, y, z, a));
    }
    mat4d &mat4d_pre_multiply(const mat4d &left) {
        mat4_rows::pre_multiply(m, left.m);
        return *this;
    }
    mat4d mat4d_multiply(const mat4d &b) const {
        mat4d out;
        mat4_rows::multiply(m, b.m, out.m);
        return out;
    }
    // Leaves out row 3 and does no division by w, which suits affine matrices only; a perspective
    // matrix needs mat4d_transform_vec4 and a division by the caller.
    vec3d mat4d_transform_point(const vec3d &p) const {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    // Ignores the translation, as a direction has no position. The length changes with a scale in
    // the matrix, so a unit vector may need normalising again.
    vec3d mat4d_transform_direction(const vec3d &d) const {
        return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                m[8] * d.x + m[9] * d.y + m[10] * d.z};
    }
    vec4d mat4d_transform_vec4(const vec4d &v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
    }
    mat4d &mat4d_transpose() {
        mat4_rows::transpose(m);
        return *this;
    }
    mat4d &mat4d_invert() {
        mat4_rows::invert(m);
        return *this;
    }

    mat4d &mat4d_ortho(double l, double r, double b, double t, double n, double f) {
        mat4_rows::ortho(m, l, r, b, t, n, f);
        return *this;
    }
    mat4d &mat4d_oblique(double l, double r, double b, double t, double n, double f, double p, double q) {
        mat4_rows::oblique(m, l, r, b, t, n, f, p, q);
        return *this;
    }
    mat4d &mat4d_perspective(double fov_degrees, double aspect, double n, double f) {
        mat4_rows::perspective(m, fov_degrees, aspect, n, f);
        return *this;
    }
    // Rows s, u, fw of the view frame, then the move of the eye to the origin.
    mat4d &mat4d_look_at(const vec3d &eye, const vec3d &target, const vec3d &up) {
        // eye and target must differ and up must not be parallel to the view line; otherwise a
        // zero vector can be normalised here, and NaNs spread through the matrix.
        vec3d fw = target.vec3d_sub(eye).vec3d_normalized();
        vec3d s = up.vec3d_cross(fw).vec3d_normalized();
        // fw and s are perpendicular unit vectors, so their cross product already has length 1.
        vec3d u = fw.vec3d_cross(s);
        mat4d frame;
        frame.mat4d_identity();
        const vec3d rows[3] = {s, u, fw};
        for (int r = 0; r < 3; ++r)
            rows[r].vec3d_get(frame.m[4 * r], frame.m[4 * r + 1], frame.m[4 * r + 2]);
        // Moving the eye comes first, as the right factor. With the eye at (0, 0, 5) looking at
        // the origin, fw is (0, 0, -1) and the origin lands at z = 5: depth grows ahead of the
        // viewer.
        return *this = frame.mat4d_multiply(mat4d().mat4d_set_translation(-eye.x, -eye.y, -eye.z));
    }

    mat4d operator*(const mat4d &b) const { return mat4d_multiply(b); }
};

// Same layout and rules as mat4d, with the sums and the inverse worked out in float. Long chains
// of products lose accuracy sooner than in mat4d.
struct mat4f {
    float m[16]; // element [r][c] at 4r + c

    mat4f &mat4f_copy(const mat4f &o) { return *this = o; }
    mat4f &mat4f_identity() {
        mat4_rows::identity(m);
        return *this;
    }
    mat4f &mat4f_set_translation(float tx, float ty, float tz) {
        mat4_rows::translation(m, tx, ty, tz);
        return *this;
    }
    mat4f &mat4f_set_scale(float sx, float sy, float sz) {
        mat4_rows::scaling(m, sx, sy, sz);
        return *this;
    }
    mat4f &mat4f_set_rotation(float x, float y, float z, float a) {
        mat4_rows::rotation(m, x, y, z, a);
        return *this;
    }
    mat4f &mat4f_pre_translate(float tx, float ty, float tz) {
        return mat4f_pre_multiply(mat4f().mat4f_set_translation(tx, ty, tz));
    }
    mat4f &mat4f_pre_scale(float sx, float sy, float sz) {
        return mat4f_pre_multiply(mat4f().mat4f_set_scale(sx, sy, sz));
    }
    mat4f &mat4f_pre_rotate(float x, float y, float z, float a) {
        return mat4f_pre_multiply(mat4f().mat4f_set_rotation(x, y, z, a));
    }
    mat4f &mat4f_pre_multiply(const mat4f &left) {
        mat4_rows::pre_multiply(m, left.m);
        return *this;
    }
    mat4f mat4f_multiply(const mat4f &b) const {
        mat4f out;
        mat4_rows::multiply(m, b.m, out.m);
        return out;
    }
    vec3f mat4f_transform_point(const vec3f &p) const {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    vec3f mat4f_transform_direction(const vec3f &d) const {
        return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                m[8] * d.x + m[9] * d.y + m[10] * d.z};
    }
    vec4f mat4f_transform_vec4(const vec4f &v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
    }
    mat4f &mat4f_transpose() {
        mat4_rows::transpose(m);
        return *this;
    }
    mat4f &mat4f_invert() {
        mat4_rows::invert(m);
        return *this;
    }

    mat4f &mat4f_ortho(float l, float r, float b, float t, float n, float f) {
        mat4_rows::ortho(m, l, r, b, t, n, f);
        return *this;
    }
    mat4f &mat4f_oblique(float l, float r, float b, float t, float n, float f, float p, float q) {
        mat4_rows::oblique(m, l, r, b, t, n, f, p, q);
        return *this;
    }
    mat4f &mat4f_perspective(float fov_degrees, float aspect, float n, float f) {
        mat4_rows::perspective(m, fov_degrees, aspect, n, f);
        return *this;
    }
    mat4f &mat4f_look_at(const vec3f &eye, const vec3f &target, const vec3f &up) {
        // Has the same preconditions as mat4d_look_at: eye apart from target, and up off the view
        // line.
        vec3f fw = target.vec3f_sub(eye).vec3f_normalized();
        vec3f s = up.vec3f_cross(fw).vec3f_normalized();
        vec3f u = fw.vec3f_cross(s);
        mat4f frame;
        frame.mat4f_identity();
        const vec3f rows[3] = {s, u, fw};
        for (int r = 0; r < 3; ++r)
            rows[r].vec3f_get(frame.m[4 * r], frame.m[4 * r + 1], frame.m[4 * r + 2]);
        // Column 3 of the result holds the negated dot products of s, u and fw with eye.
        return *this = frame.mat4f_multiply(mat4f().mat4f_set_translation(-eye.x, -eye.y, -eye.z));
    }

    mat4f operator*(const mat4f &b) const { return mat4f_multiply(b); }
};

// Rotation quaternions (x, y, z, w). They follow the textbook convention: the matrix of a
// quaternion made from an axis and an angle is the transpose of mat4d_set_rotation's for the same
// axis and angle. Nothing in the program mixes the two.
namespace quat_math {

constexpr double trace_floor = 0.00001; // below it the trace method loses precision
// Shorter quaternions are left as they are by normalize, which avoids dividing by a length near
// zero.
constexpr double length_floor = 0.00001;

template <class Q, class T> Q from_matrix(const T *m) {
    // Expects a pure rotation in the upper left 3 x 3 elements; scale or shear would distort the
    // result. For a rotation, trace + 1 is four times the square of w.
    T trace = m[0] + m[5] + m[10];
    Q q;
    if (trace + 1 > T(trace_floor)) {
        T s = T(0.5) / std::sqrt(trace + 1);
        q.w = T(0.25) / s;
        q.x = (m[9] - m[6]) * s;
        q.y = (m[2] - m[8]) * s;
        q.z = (m[4] - m[1]) * s;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        T s = 2 * std::sqrt(1 + m[0] - m[5] - m[10]);
        q.w = (m[9] - m[6]) / s;
        q.x = T(0.25) * s;
        q.y = (m[1] + m[4]) / s;
        q.z = (m[2] + m[8]) / s;
    } else if (m[5] > m[10]) {
        T s = 2 * std::sqrt(1 + m[5] - m[0] - m[10]);
        q.w = (m[2] - m[8]) / s;
        q.x = (m[1] + m[4]) / s;
        q.y = T(0.25) * s;
        q.z = (m[6] + m[9]) / s;
    } else {
        T s = 2 * std::sqrt(1 + m[10] - m[0] - m[5]);
        q.w = (m[4] - m[1]) / s;
        q.x = (m[2] + m[8]) / s;
        q.y = (m[6] + m[9]) / s;
        q.z = T(0.25) * s;
    }
    return q;
}

template <class Q, class T> void to_matrix(const Q &q, T *m) {
    // q must have length 1, as it is not normalised here. A quarter turn about z, (0, 0, 0.7071,
    // 0.7071), sets m[1] to -1 and m[4] to 1, taking (1, 0, 0) to (0, 1, 0). Row 3 and column 3
    // stay those of the identity.
    mat4_rows::identity(m);
    m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    m[1] = 2 * (q.x * q.y - q.z * q.w);
    m[2] = 2 * (q.x * q.z + q.y * q.w);
    m[4] = 2 * (q.x * q.y + q.z * q.w);
    m[5] = 1 - 2 * (q.x * q.x + q.z * q.z);
    m[6] = 2 * (q.y * q.z - q.x * q.w);
    m[8] = 2 * (q.x * q.z - q.y * q.w);
    m[9] = 2 * (q.y * q.z + q.x * q.w);
    m[10] = 1 - 2 * (q.x * q.x + q.y * q.y);
}

template <class Q> Q product(const Q &a, const Q &b) {
    // The order matters as with matrices: the product turns by b first and then by a.
    Q q;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    q.x = a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y;
    q.y = a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z;
    q.z = a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x;
    return q;
}

template <class Q> void normalize(Q &q) {
    auto len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len < length_floor)
        return;
    q.x /= len;
    q.y /= len;
    q.z /= len;
    q.w /= len;
}

} // namespace quat_math

struct quatd {
    double x, y, z, w;
    quatd() = default;
    constexpr quatd(double ax, double ay, double az, double aw) : x(ax), y(ay), z(az), w(aw) {}
    // The axis is taken by value, so normalising it leaves the caller's vector alone. Half the
    // angle is used because the matrix elements are quadratic in the components: a quarter turn
    // about z has z and w both 0.7071. A zero axis stays zero and leaves only w.
    static quatd quatd_from_axis_angle(vec3d axis, double a) {
        axis.vec3d_normalize();
        double s = std::sin(a / 2);
        return {s * axis.x, s * axis.y, s * axis.z, std::cos(a / 2)};
    }
    // The result type has to be named because the argument does not reveal it. The translation of
    // m is not read and is lost.
    static quatd quatd_from_matrix(const mat4d &m) { return quat_math::from_matrix<quatd>(m.m); }
    quatd &quatd_normalize() {
        quat_math::normalize(*this);
        return *this;
    }
    // Rounding in long products moves the length away from 1; quatd_normalize restores it, which
    // quatd_to_matrix relies on.
    quatd quatd_multiply(const quatd &b) const { return quat_math::product(*this, b); }
    mat4d quatd_to_matrix() const {
        mat4d out;
        quat_math::to_matrix(*this, out.m);
        return out;
    }
};

// Float counterpart of quatd. Both use the templates in quat_math; only the construction from axis
// and angle is written out twice and must be kept in step.
struct quatf {
    float x, y, z, w;
    quatf() = default;
    constexpr quatf(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    static quatf quatf_from_axis_angle(vec3f axis, float a) {
        axis.vec3f_normalize();
        float s = std::sin(a / 2);
        return {s * axis.x, s * axis.y, s * axis.z, std::cos(a / 2)};
    }
    static quatf quatf_from_matrix(const mat4f &m) { return quat_math::from_matrix<quatf>(m.m); }
    quatf &quatf_normalize() {
        quat_math::normalize(*this);
        return *this;
    }
    quatf quatf_multiply(const quatf &b) const { return quat_math::product(*this, b); }
    mat4f quatf_to_matrix() const {
        mat4f out;
        quat_math::to_matrix(*this, out.m);
        return out;
    }
};
