// Fast math of the inner loops: the lattice value noise and its turbulence (solid textures, fog),
// table sine and cosine in radians and in whole degrees, a power with a fractional exponent, a
// table-seeded inverse square root, and C-style functions over 4 x 4 double matrices (the mat4d
// layout: 16 doubles, row-major, applied to column vectors) and 3-vectors.
// State: the noise table, the four trigonometric tables and the inverse square root seed table,
// filled once at start-up (rsqrt_table_init and trig_tables_init in the module set-up,
// noise_init at application start and at every reset of the still-render settings) and only
// read afterwards. Called by the renderer, the preview, the texture evaluation and the editors.
#pragma once

constexpr int noise_table_size = 256;
constexpr int trig_table_size = 1572;   // radian tables: entry i holds the value at i * 0.001
constexpr int trig_deg_table_size = 91; // degree tables: entry i holds the value at i degrees
constexpr int rsqrt_table_size = 128;

extern int NoiseTable[noise_table_size];
extern double *SinTable, *CosTable;       // trig_table_size entries, from mem_alloc
extern double *SinDegTable, *CosDegTable; // trig_deg_table_size entries, from mem_alloc
extern unsigned char *RsqrtTable;         // rsqrt_table_size entries, from mem_alloc

// Noise
void noise_init();
double noise3_raw(double x, double y, double z); // about 0 to 32767, unscaled
double noise_turbulence(double x, double y, double z);
double noise3(double x, double y, double z); // raw / 32767
double noise_fractal_sum(double x, double y, double z, double min_scale, double gain);
double noise_fbm(double x, double y, double z, double min_scale, double gain);

// Trigonometry (radians unless named _deg)
void trig_tables_init();
double fast_sin(double x);
double fast_cos(double x);
int fast_sincos(double x, double *s, double *c); // the table index used, -1 when none; outputs may be null
double fast_sin_deg(int d);
double fast_cos_deg(int d);
void fast_sincos_deg(int d, double *s, double *c); // outputs may be null
double acos_clamped(double x);

// Powers and roots
double pow_frac(double x, double y); // for y >= 0
double pow10(double x);
double pow_int(double x, int n);
void rsqrt_table_init();
double fast_rsqrt(float x); // 1 for x = 0

// Matrices (double[16], row-major) and 3-vectors (double[3])
void mat4_identity(double *m);
void mat4_copy(const double *from, double *to);
void mat4_set_translation(double tx, double ty, double tz, double *m);
void mat4_set_scale(double sx, double sy, double sz, double *m);
void mat4_rotate_axis(double x, double y, double z, double angle, double *m); // as mat4d_set_rotation
void mat4_multiply(const double *a, const double *b, double *out);            // out must not be a or b
void mat4_multiply_into(const double *a, double *b);                          // b := a x b
void mat4_transpose(double *m);
void mat4_pre_translate(double tx, double ty, double tz, double *m);
void mat4_pre_scale(double sx, double sy, double sz, double *m);
void mat4_pre_rotate_axis(double x, double y, double z, double angle, double *m);
void vec3_cross(const double *a, const double *b, double *out); // out must not be a or b
void vec3_normalize_fast(double *v);
