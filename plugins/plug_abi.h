/* The plug-in interface: the one header that the program's plug-in engine, the plug-ins we ship and
 * every test plug include. It fixes the binary interface between the program and a plug loaded
 * from the "Plug" folder: the plug object and the host call-back object (each a struct whose first
 * member points at its table of operations, every operation taking the object first), the
 * exported containers, the engine's exported functions, the entry a plug exports and the version
 * marker a plug carries. C11 and C++20; integer widths are fixed because LP64 "long" is 64-bit.
 *
 * Four-character codes are 32-bit values whose characters read from the most significant byte
 * down; PLUG_FOURCC builds them, since multi-character literals warn under GCC. */
#ifndef TESSARINE_PLUG_ABI_H
#define TESSARINE_PLUG_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PLUG_EXPORT extern "C" __attribute__((visibility("default")))
#define PLUG_EXPORT_DATA extern "C" __attribute__((visibility("default")))
#define PLUG_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define PLUG_EXPORT __attribute__((visibility("default")))
#define PLUG_EXPORT_DATA extern __attribute__((visibility("default")))
#define PLUG_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define PLUG_FOURCC(a, b, c, d)                                                                              \
    ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) |                            \
                ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

#define PLUG_KIND_FILE_IMPORTER PLUG_FOURCC('i', 'n', 'p', 'f') /* a plug that imports a file */
#define PLUG_HOST_SIGNATURE PLUG_FOURCC('q', 'd', 'l', '2')     /* the program's call-back object */
#define PLUG_SELECT_ALL PLUG_FOURCC('a', 'l', 'l', 'p')         /* plug iteration: every plug */
#define PLUG_SELECT_HOOK PLUG_FOURCC('h', 'o', 'o', 'k')        /* plug iteration: by hook number */
#define PLUG_SELECT_KIND PLUG_FOURCC('k', 'i', 'n', 'd')        /* plug iteration: by kind */

/* The version marker. A plug writes PLUG_FILE_VERSION("2.0.0") once at file level; the engine
 * loads only files whose marker text begins with '2', and reads the marker before loading the
 * file, so the constructors of a refused plug never run. */
#define PLUG_FILE_VERSION_TAG "PLUGFILEVERSION="
#define PLUG_FILE_VERSION(text)                                                                              \
    __attribute__((section(".plugversion"), used)) static const char plug_file_version_marker[] =            \
        PLUG_FILE_VERSION_TAG text

/* The engine's result codes: 0 success, 1 to 12 the engine's own texts, 13 and 14 never shown,
 * 15 version refused; negative codes belong to the plug (its get_error_text). */
enum {
    PLUG_OK = 0,
    PLUG_ERR_OPEN = 2,
    PLUG_ERR_READ = 3,
    PLUG_ERR_WRITE = 4,
    PLUG_ERR_EOF = 5,
    PLUG_ERR_IN_FILE = 6,
    PLUG_ERR_CLOSE = 7,
    PLUG_ERR_LOAD = 8,
    PLUG_ERR_MEMORY = 9,
    PLUG_ERR_TRIANGULATION = 10,
    PLUG_ERR_NO_RESOURCE = 11,
    PLUG_ERR_NO_PLUG = 12,
    PLUG_DONE_SILENT = 13,
    PLUG_ERR_BUSY = 14,
    PLUG_ERR_VERSION = 15
};

/* Countries of the engine's texts: 0 English, 1 French; other values fall back to English and
 * are passed on to the plugs. Verbosity 1 shows system and standard messages. */
enum { PLUG_COUNTRY_ENGLISH = 0, PLUG_COUNTRY_FRENCH = 1 };
enum { PLUG_MESSAGE_VERBOSE = 1 };

typedef struct quenor_plug quenor_plug;
typedef struct quenor_callback quenor_callback;
typedef struct PlugKindHandler PlugKindHandler; /* the host's own; opaque to plugs */

/* ---- The plug object ------------------------------------------------------------------------- */

/* A plug's operations in slot order. The engine calls the named slots; reserved slots keep their
 * places in the table and are never called. Name and error-text buffers are 512 bytes. */
typedef struct quenor_plug_ops {
    void *(*get_module)(quenor_plug *self);                                  /* 0: the plug's own module */
    void *reserved_1;                                                        /* 1 */
    void (*set_install_value)(quenor_plug *self, int32_t value);             /* 2: value from the host */
    int32_t (*get_hook)(quenor_plug *self);                                  /* 3: 0 means none */
    void *reserved_4;                                                        /* 4 */
    void *reserved_5;                                                        /* 5 */
    void (*get_name)(quenor_plug *self, char *out);                          /* 6: into 512 bytes */
    uint32_t (*get_kind)(quenor_plug *self);                                 /* 7: PLUG_KIND_FILE_IMPORTER */
    int32_t (*open)(quenor_plug *self, void *args);                          /* 8: 0 = go on */
    int32_t (*run)(quenor_plug *self, int32_t arg);                          /* 9: 0 = success */
    int32_t (*finish)(quenor_plug *self);                                    /* 10: stands after 0, 0 */
    void *reserved_11;                                                       /* 11 */
    void (*get_codes)(quenor_plug *self, uint32_t *first, uint32_t *second); /* 12: second '.dxf' */
    void (*get_error_text)(quenor_plug *self, int32_t code, char *out);      /* 13: into 512 bytes */
    void *reserved_14;                                                       /* 14 */
    void *reserved_15;                                                       /* 15 */
    void *reserved_16;                                                       /* 16 */
    void *reserved_17;                                                       /* 17 */
    void *reserved_18;                                                       /* 18 */
    void *reserved_19;                                                       /* 19 */
    int32_t (*command)(quenor_plug *self, int32_t command);                  /* 20: forwarded by the host */
    void (*set_plug_country)(quenor_plug *self, int32_t country);            /* 21 */
} quenor_plug_ops;

/* A plug embeds this as its first member. */
struct quenor_plug {
    const quenor_plug_ops *ops;
};

/* ---- The host call-back object --------------------------------------------------------------- */

typedef int32_t (*plug_command_entry_fn)(void *record, uint32_t code);
typedef int32_t (*plug_import_fn)(void);
typedef int32_t (*plug_dispatcher_fn)(int32_t command);

typedef struct quenor_callback_ops {
    void (*destroy)(quenor_callback *self);                             /* 0: deletes the object */
    int32_t (*init)(quenor_callback *self);                             /* 1: 1, or 0 without memory */
    int32_t (*dispatch)(quenor_callback *self, int32_t command);        /* 2 */
    void (*set_current_plug)(quenor_callback *self, quenor_plug *plug); /* 3 */
    void *(*get_module)(quenor_callback *self);                         /* 4 */
    void (*set_module)(quenor_callback *self, void *module);            /* 5 */
    void (*nop)(quenor_callback *self);                                 /* 6: does nothing */
    uint32_t (*get_signature)(quenor_callback *self);                   /* 7: PLUG_HOST_SIGNATURE */
    int32_t (*install)(quenor_callback *self, quenor_plug *plug);       /* 8: the install value */
    void *(*alloc)(quenor_callback *self, uint32_t size);               /* 9: the host's heap */
    void (*free_block)(quenor_callback *self, void *block);             /* 10 */
    PlugKindHandler *(*make_kind_handler)(quenor_callback *self, quenor_plug *plug, uint32_t kind); /* 11 */
    char *(*registry_text)(quenor_callback *self);    /* 12: pairs of texts */
    int32_t (*registry_count)(quenor_callback *self); /* 13 */
} quenor_callback_ops;

struct quenor_callback {
    const quenor_callback_ops *ops;
    void *module;                        /* set by the engine */
    void *main_window;                   /* the program's frame window */
    plug_command_entry_fn command_entry; /* the program's command entry */
    plug_import_fn begin_import;         /* called before a file import runs */
    plug_import_fn end_import;           /* called after it ran */
    plug_dispatcher_fn dispatcher;       /* optional forwarder of plug commands */
    quenor_plug *current_plug;           /* the plug running a file script, else none */
};

/* ---- Exported containers --------------------------------------------------------------------- */

/* A growable array of fixed-size records in one block of the host's heap (a given block must come
 * from the call-back's alloc). Indexes past the records held are ignored. */
typedef struct tableau_dyn {
    char *tab;
    uint32_t taille;       /* size of the block */
    uint32_t taille_prise; /* bytes in use */
    uint32_t count;        /* records added */
    int32_t taille_elem;   /* record size */
} tableau_dyn;

PLUG_EXPORT void tableau_dyn_init(tableau_dyn *t, void *block, int32_t size, int32_t elem);
PLUG_EXPORT void tableau_dyn_init_default(tableau_dyn *t); /* (none, 0, 4) */
PLUG_EXPORT void tableau_dyn_destroy(tableau_dyn *t);
PLUG_EXPORT tableau_dyn *tableau_dyn_assign(tableau_dyn *t, const tableau_dyn *other);
PLUG_EXPORT int16_t tableau_dyn_add_info(tableau_dyn *t, const void *data, uint32_t len);
PLUG_EXPORT int16_t tableau_dyn_add_elem(tableau_dyn *t, const void *data);
PLUG_EXPORT void tableau_dyn_delete_info(tableau_dyn *t, uint32_t index);
PLUG_EXPORT void tableau_dyn_get_info(const tableau_dyn *t, uint32_t index, void *out);
PLUG_EXPORT void *tableau_dyn_get_adresse_elem(const tableau_dyn *t, uint32_t index);
PLUG_EXPORT uint32_t tableau_dyn_get_count(const tableau_dyn *t);
PLUG_EXPORT char *tableau_dyn_get_tab(const tableau_dyn *t);
PLUG_EXPORT uint32_t tableau_dyn_get_taille_prise(const tableau_dyn *t);
PLUG_EXPORT void tableau_dyn_clear_all_info(tableau_dyn *t);

/* A resource-module holder kept for plugs built against it. */
typedef struct resource_focus resource_focus;
typedef struct resource_focus_ops {
    void (*destroy)(resource_focus *self);
    int32_t (*has_resource)(resource_focus *self, uint32_t id, int32_t type); /* always 1 */
} resource_focus_ops;

struct resource_focus {
    const resource_focus_ops *ops;
    uint16_t word_a; /* kept and copied, read by nobody */
    uint16_t word_b;
};

PLUG_EXPORT_DATA const resource_focus_ops resource_focus_vtable;
PLUG_EXPORT void resource_focus_init(resource_focus *r, void *module);
PLUG_EXPORT void resource_focus_copy(resource_focus *r, const resource_focus *other);
PLUG_EXPORT resource_focus *resource_focus_assign(resource_focus *r, const resource_focus *other);
PLUG_EXPORT void resource_focus_destroy(resource_focus *r);
PLUG_EXPORT int32_t resource_focus_has_resource(resource_focus *r, uint32_t id, int32_t type);

/* ---- The engine ------------------------------------------------------------------------------ */

typedef struct plug_engine {
    int32_t initialised;       /* 1 after the plug folder was scanned; scripts refused while 0 */
    void *module;              /* the program's module */
    tableau_dyn *plugs;        /* quenor_plug pointers in load order */
    quenor_callback *callback; /* the host call-back given to every plug */
    int32_t message_verbose;   /* PLUG_MESSAGE_VERBOSE shows system and standard messages */
    int32_t host_country;      /* texts of this country, English when it has none */
} plug_engine;

typedef struct eng_init_struct {
    void *module;
    quenor_callback *callback;
    int32_t message_verbose;
    int32_t country;
} eng_init_struct;

/* The engine's members. Name buffers (out) are 512 bytes. */
PLUG_EXPORT void plug_engine_construct(plug_engine *e);
PLUG_EXPORT void plug_engine_destroy(plug_engine *e);
PLUG_EXPORT plug_engine *plug_engine_assign(plug_engine *e, const plug_engine *other);
PLUG_EXPORT int32_t plug_engine_init(plug_engine *e, eng_init_struct *s);
PLUG_EXPORT int32_t plug_engine_get_plug_name(plug_engine *e, uint32_t index, char *out);
PLUG_EXPORT void plug_engine_plug_iterate_install(plug_engine *e, int32_t kind);
PLUG_EXPORT int32_t plug_engine_get_host_country(plug_engine *e);
PLUG_EXPORT int32_t plug_engine_script_simple(plug_engine *e, quenor_plug *plug);
PLUG_EXPORT int32_t plug_engine_script_simple_hook(plug_engine *e, int32_t hook);
PLUG_EXPORT int32_t plug_engine_script_fich(plug_engine *e, quenor_plug *plug, char *path);
PLUG_EXPORT int32_t plug_engine_script_fich_file_name(plug_engine *e, char *path);
PLUG_EXPORT int32_t plug_engine_script_fich_hook(plug_engine *e, int32_t hook, char *path);
PLUG_EXPORT void plug_engine_set_country(plug_engine *e, int32_t country);
PLUG_EXPORT void plug_engine_set_message_verbose(plug_engine *e, int32_t verbose);

/* The plain functions, all on the one global engine; without one they do nothing, scripts answer
 * PLUG_ERR_NO_PLUG and plg_get_plug_name gives "" and 0. */
PLUG_EXPORT plug_engine *plg_build(eng_init_struct *s);
PLUG_EXPORT void plg_delete(void);
PLUG_EXPORT void plg_set_country(int32_t country);
PLUG_EXPORT void plg_set_message_verbose(int32_t verbose);
PLUG_EXPORT void plg_iterate_install(int32_t kind);
PLUG_EXPORT int32_t plg_script_simple(quenor_plug *plug);
PLUG_EXPORT int32_t plg_script_simple_hook(int32_t hook);
PLUG_EXPORT int32_t plg_script_fich_hook(int32_t hook, char *path);
PLUG_EXPORT int32_t plg_get_plug_name(uint32_t index, char *out);

/* The entry every plug exports: its plug object, or none. */
typedef quenor_plug *(*plug_main_entry_fn)(void *module, quenor_callback *callback);
PLUG_EXPORT quenor_plug *main_entry(void *module, quenor_callback *callback);

/* ---- Import records ---------------------------------------------------------------------------
 * What a file-importer plug hands to the program's command entry (callback->command_entry) while
 * an import runs: a pointer to one of these records and its four-character code. Plug points are
 * z-up; the program exchanges y and z itself. Records without pointers keep their byte offsets
 * exactly (reserved fields fill the bytes nobody names); records with pointers take the natural
 * x86-64 alignment in the same field order. Texts are zero-terminated inside their fields. */

#define PLUG_CMD_AMBIENT PLUG_FOURCC('a', 'm', 'b', 'i')
#define PLUG_CMD_ATMOSPHERE PLUG_FOURCC('a', 't', 'm', 'o')
#define PLUG_CMD_BACKGROUND PLUG_FOURCC('b', 'k', 'g', 'd')
#define PLUG_CMD_LIGHT_POWER PLUG_FOURCC('m', 'l', 'g', 't')
#define PLUG_CMD_RENDER_SWITCHES PLUG_FOURCC('p', 'v', 'p', 'm')
#define PLUG_CMD_BASIS PLUG_FOURCC('b', 'a', 's', 'e')
#define PLUG_CMD_BOX PLUG_FOURCC('b', 'o', 'x', ' ')
#define PLUG_CMD_CAMERA PLUG_FOURCC('c', 'a', 'm', 'e')
#define PLUG_CMD_CONE PLUG_FOURCC('c', 'o', 'n', 'e')
#define PLUG_CMD_CYLINDER PLUG_FOURCC('c', 'y', 'l', 'i')
#define PLUG_CMD_PARABOLOID PLUG_FOURCC('p', 'a', 'r', 'a')
#define PLUG_CMD_SPHERE PLUG_FOURCC('s', 'p', 'h', 'e')
#define PLUG_CMD_TORUS PLUG_FOURCC('t', 'o', 'r', 'u')
#define PLUG_CMD_CONE_M PLUG_FOURCC('c', 'o', 'n', 'm')
#define PLUG_CMD_CYLINDER_M PLUG_FOURCC('c', 'y', 'l', 'm')
#define PLUG_CMD_PARABOLOID_M PLUG_FOURCC('p', 'a', 'r', 'm')
#define PLUG_CMD_SPHERE_M PLUG_FOURCC('s', 'p', 'h', 'm')
#define PLUG_CMD_TORUS_M PLUG_FOURCC('t', 'o', 'r', 'm')
#define PLUG_CMD_CURRENT_MATERIAL PLUG_FOURCC('c', 'r', 's', 'h')
#define PLUG_CMD_ERROR PLUG_FOURCC('e', 'r', 'r', ' ')
#define PLUG_CMD_POLYGON_HOLES PLUG_FOURCC('g', 'p', 'g', 'n')
#define PLUG_CMD_LIGHT PLUG_FOURCC('l', 'i', 'g', 'h')
#define PLUG_CMD_TRIANGLES PLUG_FOURCC('l', 't', 'r', 'i')
#define PLUG_CMD_MATERIAL PLUG_FOURCC('m', 'a', 't', 'e')
#define PLUG_CMD_NURBS PLUG_FOURCC('n', 'u', 'r', 'b')
#define PLUG_CMD_PATCH PLUG_FOURCC('p', 'a', 't', 'b')
#define PLUG_CMD_POLYGON PLUG_FOURCC('p', 'l', 'g', 'n')
#define PLUG_CMD_FACE_SMOOTHING PLUG_FOURCC('p', 'l', 's', 'm')
#define PLUG_CMD_POLYHEDRON PLUG_FOURCC('p', 'l', 'y', 'd')
#define PLUG_CMD_SURFACE PLUG_FOURCC('s', 'h', 'a', 'd')
#define PLUG_CMD_RENAME_MATERIAL PLUG_FOURCC('s', 'h', 'a', 'n')

/* Shading record types: the first byte of every record of a 'mate' tree. */
enum { PLUG_SHADE_LEAF = 1, PLUG_SHADE_MAP = 2, PLUG_SHADE_SOLID = 4, PLUG_SHADE_TURBULENCE = 8 };

typedef struct plug_ambient_record { /* 'ambi' */
    int32_t colour[3];
} plug_ambient_record;

typedef struct plug_atmosphere_record { /* 'atmo' */
    uint8_t on;
    uint8_t colour[3];
    uint8_t reserved[4];
    double density_up, density_level, density_down; /* 0..1 */
    double vertical_spread;
    double near_distance, far_distance;
    double turbulence;
} plug_atmosphere_record;

typedef struct plug_background_record { /* 'bkgd' */
    uint8_t image;
    uint8_t panorama;
    uint8_t mosaic;
    char path[261];
    double value;           /* the first background value */
    double panorama_offset; /* the second */
    uint8_t colour_b[3];    /* second gradient colour */
    uint8_t colour_a[3];    /* first gradient colour */
    uint8_t reserved[2];
    double exponent;
    double angle;
    double vector[3];
} plug_background_record;

typedef struct plug_light_power_record { /* 'mlgt' */
    double power;
} plug_light_power_record;

typedef struct plug_render_switches_record { /* 'pvpm' */
    uint8_t transparency, ray_tracing, shadows;
    uint8_t reserved;
    int32_t reflection_depth;
    int32_t refraction_depth;
} plug_render_switches_record;

typedef struct plug_camera_record { /* 'came' */
    int32_t flags;
    uint8_t reserved_a[12];
    double roll; /* radians up to 2 pi, degrees above */
    double fov;  /* degrees */
    double eye[3];
    double reserved_b[3];
    double target[3];
    double reserved_c[9];
    char name[24];
} plug_camera_record;

typedef struct plug_light_record { /* 'ligh' */
    uint8_t kind;                  /* 0 parallel, 1 omni, 2 spot, 3 sun */
    char name[24];
    uint8_t colour[3];
    uint8_t reserved_a[4];
    double position[3];
    double target[3];
    double reserved_b[3];
    double half_cone; /* degrees, spots */
    double reserved_c;
    double spot_fraction;
    double shown_fraction;
    double cone[2];
    uint8_t shadows;
    int8_t extra_flags;
    uint8_t reserved_d[6];
} plug_light_record;

typedef struct plug_surface_record { /* 'shad' */
    uint8_t diffuse[3], specular[3], reflection[3], transmission[3], sixth[3];
    uint8_t reserved;
    double spec_exponent;
    double refraction_index;
    double sixth_exponent;
} plug_surface_record;

typedef struct plug_basis_record { /* 'base' */
    double basis_u[4][4];
    double basis_v[4][4];
} plug_basis_record;

typedef uint32_t plug_current_material_record; /* 'crsh' */

typedef struct plug_rename_record { /* 'shan': the name runs on from byte 4 */
    int32_t n;
    char name[];
} plug_rename_record;

typedef struct plug_material_record { /* 'mate' */
    uint8_t flags;                    /* 1 hidden, 2 casts no shadow */
    uint8_t reserved[7];
    double smooth_cos;
    double texture_scale;
    char name[24];
    char shader_file[24];
    const void *root; /* a shading record, or none */
} plug_material_record;

typedef struct plug_shade_leaf { /* type 1 */
    uint8_t type;
    uint8_t diffuse[3], specular[3], reflection[3], transmission[3], sixth[3];
    double spec_exponent;
    double reserved;
    double refraction_index;
    double sixth_exponent;
} plug_shade_leaf;

typedef struct plug_shade_map { /* type 2 */
    uint8_t type;
    char path[255];
    double origin[3];
    double angle;
    double size_u, size_v;
    double axis_u[3], axis_v[3];
    double offset_u, offset_v;
    double gap_u, gap_v;
    uint8_t reserved_a[12];
    uint8_t repeat_bits; /* 1 repeat U, 2 repeat V, 4 and 8 map flags, 0x10 fit to the material */
    uint8_t colours[6];
    uint8_t reserved_b[5];
    int32_t values[2];
    uint8_t options; /* 1, 2, 4 map options, 8 the texture is the material's own */
    uint8_t projection;
    uint8_t base[3], specular[3], reflection[3], transmission[3], sixth[3];
    uint8_t reserved_c[7];
    double spec_exponent;
    double reserved_d;
    double refraction_index;
    double sixth_exponent;
    double colour_weight;
    const void *child;
} plug_shade_map;

typedef struct plug_shade_turbulence { /* type 8 */
    uint8_t type;
    uint8_t reserved_a[7];
    double vector[3];
    double amplitude[3];
    double strength;
    double vector2[3];
    int32_t table_count;
    int32_t reserved_b;
    const double *table;
    uint8_t table_option;
    uint8_t reserved_c[7];
    const void *child;
} plug_shade_turbulence;

typedef struct plug_shade_profile {
    int32_t count;
    int32_t reserved_a;
    const double *values;
    int32_t option;
    int32_t reserved_b;
} plug_shade_profile;

typedef struct plug_shade_solid { /* type 4 */
    uint8_t type;
    uint8_t reserved_a[7];
    double origin[3];
    double frame[3][3];
    double corner[3];
    double values[3];
    int32_t value;
    uint8_t mode;
    uint8_t smoothed;
    uint8_t reserved_b[2];
    plug_shade_profile profiles[3];
    const void *child;
    const void *child2;
} plug_shade_solid;

/* Geometry records. Points are double[3] (x, y, z). */
typedef struct plug_surface_of_revolution { /* 'cone' 'cyli' 'para' 'sphe' 'toru' and the 'm' forms */
    double centre[3];
    double unused_a[3];
    double point_a[3]; /* only z: height zA */
    double point_b[3]; /* only z: height zB */
    double sweep;      /* degrees */
    double radius;
    double ring_radius;
    double tube_radius;
    double tube_start, tube_end; /* degrees */
    double matrix[12];           /* 'm' forms: 3 x 4, rows of four */
    uint8_t unused_b[32];
    int32_t material; /* 'm' forms: -1 none */
    int32_t unused_c;
} plug_surface_of_revolution;

typedef struct plug_patch_record { /* 'patb' */
    double points[16][3];          /* four rows of four */
    int32_t material;
    int32_t unused;
} plug_patch_record;

typedef struct plug_box_record { /* 'box ' */
    double origin[3];
    double a[3], b[3], c[3];
    const int32_t *face_materials; /* six, or none */
} plug_box_record;

typedef struct plug_triangles_record { /* 'ltri' */
    int32_t vertex_count;
    const double (*vertices)[3];
    int32_t index_count;
    const int32_t *indices;
    const int32_t *materials; /* one a triangle, or none */
} plug_triangles_record;

typedef struct plug_nurbs_record { /* 'nurb' */
    int32_t order_u, order_v;
    int32_t count_u, count_v;
    const double (*points)[4]; /* (x w, y w, z w, w); point (a, b) at b x count_u + a */
    const double *knots_u;     /* count_u + order_u values */
    const double *knots_v;
    int32_t material;
} plug_nurbs_record;

typedef struct plug_polygon_record { /* 'plgn' */
    int32_t count;
    const double (*points)[3];
    int32_t material;
} plug_polygon_record;

typedef struct plug_holed_polygon_record { /* 'gpgn' */
    int32_t contours;
    const int32_t *points_per_contour;
    int32_t total;
    const double (*points)[3];
    int32_t unused;
    int32_t material;
} plug_holed_polygon_record;

typedef struct plug_polyhedron_record { /* 'plyd' */
    int32_t faces;
    const int32_t *contours_per_face;
    int32_t unused;
    const int32_t *points_per_contour;
    int32_t total;
    const int32_t *indices;
    int32_t vertex_count;
    const double (*vertices)[3];
    int32_t smooth;
    const int32_t *materials; /* one a face, or none */
} plug_polyhedron_record;

typedef struct plug_face_smoothing_record { /* 'plsm' */
    uint32_t count;
    const uint8_t *flags;
} plug_face_smoothing_record;

/* ---- Layouts on x86-64 ----------------------------------------------------------------------- */

#if defined(__x86_64__)
PLUG_STATIC_ASSERT(sizeof(quenor_plug_ops) == 22 * sizeof(void *), "quenor_plug_ops has 22 slots");
PLUG_STATIC_ASSERT(sizeof(quenor_callback_ops) == 14 * sizeof(void *), "quenor_callback_ops has 14 slots");
PLUG_STATIC_ASSERT(sizeof(quenor_callback) == 64, "quenor_callback layout");
PLUG_STATIC_ASSERT(offsetof(quenor_callback, command_entry) == 24, "quenor_callback layout");
PLUG_STATIC_ASSERT(offsetof(quenor_callback, current_plug) == 56, "quenor_callback layout");
PLUG_STATIC_ASSERT(sizeof(tableau_dyn) == 24, "tableau_dyn layout");
PLUG_STATIC_ASSERT(sizeof(plug_engine) == 40, "plug_engine layout");
PLUG_STATIC_ASSERT(sizeof(eng_init_struct) == 24, "eng_init_struct layout");
PLUG_STATIC_ASSERT(sizeof(resource_focus) == 16, "resource_focus layout");
#define PLUG_LAYOUT(type, field, at) PLUG_STATIC_ASSERT(offsetof(type, field) == (at), #type " layout")
#define PLUG_SIZE(type, n) PLUG_STATIC_ASSERT(sizeof(type) == (n), #type " size")
PLUG_SIZE(plug_ambient_record, 12);
PLUG_SIZE(plug_atmosphere_record, 64);
PLUG_LAYOUT(plug_atmosphere_record, density_up, 8);
PLUG_LAYOUT(plug_atmosphere_record, vertical_spread, 32);
PLUG_LAYOUT(plug_atmosphere_record, turbulence, 56);
PLUG_SIZE(plug_background_record, 328);
PLUG_LAYOUT(plug_background_record, path, 3);
PLUG_LAYOUT(plug_background_record, value, 264);
PLUG_LAYOUT(plug_background_record, panorama_offset, 272);
PLUG_LAYOUT(plug_background_record, colour_b, 280);
PLUG_LAYOUT(plug_background_record, colour_a, 283);
PLUG_LAYOUT(plug_background_record, exponent, 288);
PLUG_LAYOUT(plug_background_record, angle, 296);
PLUG_LAYOUT(plug_background_record, vector, 304);
PLUG_SIZE(plug_light_power_record, 8);
PLUG_SIZE(plug_render_switches_record, 12);
PLUG_LAYOUT(plug_render_switches_record, reflection_depth, 4);
PLUG_LAYOUT(plug_render_switches_record, refraction_depth, 8);
PLUG_SIZE(plug_camera_record, 200);
PLUG_LAYOUT(plug_camera_record, roll, 16);
PLUG_LAYOUT(plug_camera_record, fov, 24);
PLUG_LAYOUT(plug_camera_record, eye, 32);
PLUG_LAYOUT(plug_camera_record, target, 80);
PLUG_LAYOUT(plug_camera_record, name, 176);
PLUG_SIZE(plug_light_record, 160);
PLUG_LAYOUT(plug_light_record, name, 1);
PLUG_LAYOUT(plug_light_record, colour, 25);
PLUG_LAYOUT(plug_light_record, position, 32);
PLUG_LAYOUT(plug_light_record, target, 56);
PLUG_LAYOUT(plug_light_record, half_cone, 104);
PLUG_LAYOUT(plug_light_record, spot_fraction, 120);
PLUG_LAYOUT(plug_light_record, shown_fraction, 128);
PLUG_LAYOUT(plug_light_record, cone, 136);
PLUG_LAYOUT(plug_light_record, shadows, 152);
PLUG_LAYOUT(plug_light_record, extra_flags, 153);
PLUG_SIZE(plug_surface_record, 40);
PLUG_LAYOUT(plug_surface_record, transmission, 9);
PLUG_LAYOUT(plug_surface_record, sixth, 12);
PLUG_LAYOUT(plug_surface_record, spec_exponent, 16);
PLUG_LAYOUT(plug_surface_record, refraction_index, 24);
PLUG_LAYOUT(plug_surface_record, sixth_exponent, 32);
PLUG_SIZE(plug_basis_record, 256);
PLUG_LAYOUT(plug_basis_record, basis_v, 128);
PLUG_SIZE(plug_current_material_record, 4);
PLUG_LAYOUT(plug_rename_record, name, 4);
PLUG_SIZE(plug_material_record, 80);
PLUG_LAYOUT(plug_material_record, smooth_cos, 8);
PLUG_LAYOUT(plug_material_record, texture_scale, 16);
PLUG_LAYOUT(plug_material_record, name, 24);
PLUG_LAYOUT(plug_material_record, shader_file, 48);
PLUG_LAYOUT(plug_material_record, root, 72);
PLUG_SIZE(plug_shade_leaf, 48);
PLUG_LAYOUT(plug_shade_leaf, diffuse, 1);
PLUG_LAYOUT(plug_shade_leaf, specular, 4);
PLUG_LAYOUT(plug_shade_leaf, reflection, 7);
PLUG_LAYOUT(plug_shade_leaf, transmission, 10);
PLUG_LAYOUT(plug_shade_leaf, sixth, 13);
PLUG_LAYOUT(plug_shade_leaf, spec_exponent, 16);
PLUG_LAYOUT(plug_shade_leaf, refraction_index, 32);
PLUG_LAYOUT(plug_shade_leaf, sixth_exponent, 40);
PLUG_SIZE(plug_shade_map, 488);
PLUG_LAYOUT(plug_shade_map, path, 1);
PLUG_LAYOUT(plug_shade_map, origin, 256);
PLUG_LAYOUT(plug_shade_map, angle, 280);
PLUG_LAYOUT(plug_shade_map, size_u, 288);
PLUG_LAYOUT(plug_shade_map, size_v, 296);
PLUG_LAYOUT(plug_shade_map, axis_u, 304);
PLUG_LAYOUT(plug_shade_map, axis_v, 328);
PLUG_LAYOUT(plug_shade_map, offset_u, 352);
PLUG_LAYOUT(plug_shade_map, gap_u, 368);
PLUG_LAYOUT(plug_shade_map, gap_v, 376);
PLUG_LAYOUT(plug_shade_map, repeat_bits, 396);
PLUG_LAYOUT(plug_shade_map, colours, 397);
PLUG_LAYOUT(plug_shade_map, values, 408);
PLUG_LAYOUT(plug_shade_map, options, 416);
PLUG_LAYOUT(plug_shade_map, projection, 417);
PLUG_LAYOUT(plug_shade_map, base, 418);
PLUG_LAYOUT(plug_shade_map, specular, 421);
PLUG_LAYOUT(plug_shade_map, reflection, 424);
PLUG_LAYOUT(plug_shade_map, transmission, 427);
PLUG_LAYOUT(plug_shade_map, sixth, 430);
PLUG_LAYOUT(plug_shade_map, spec_exponent, 440);
PLUG_LAYOUT(plug_shade_map, refraction_index, 456);
PLUG_LAYOUT(plug_shade_map, sixth_exponent, 464);
PLUG_LAYOUT(plug_shade_map, colour_weight, 472);
PLUG_LAYOUT(plug_shade_map, child, 480);
PLUG_SIZE(plug_shade_turbulence, 120);
PLUG_LAYOUT(plug_shade_turbulence, vector, 8);
PLUG_LAYOUT(plug_shade_turbulence, amplitude, 32);
PLUG_LAYOUT(plug_shade_turbulence, strength, 56);
PLUG_LAYOUT(plug_shade_turbulence, vector2, 64);
PLUG_LAYOUT(plug_shade_turbulence, table_count, 88);
PLUG_LAYOUT(plug_shade_turbulence, table, 96);
PLUG_LAYOUT(plug_shade_turbulence, table_option, 104);
PLUG_LAYOUT(plug_shade_turbulence, child, 112);
PLUG_SIZE(plug_shade_profile, 24);
PLUG_SIZE(plug_shade_solid, 248);
PLUG_LAYOUT(plug_shade_solid, origin, 8);
PLUG_LAYOUT(plug_shade_solid, frame, 32);
PLUG_LAYOUT(plug_shade_solid, corner, 104);
PLUG_LAYOUT(plug_shade_solid, values, 128);
PLUG_LAYOUT(plug_shade_solid, value, 152);
PLUG_LAYOUT(plug_shade_solid, mode, 156);
PLUG_LAYOUT(plug_shade_solid, smoothed, 157);
PLUG_LAYOUT(plug_shade_solid, profiles, 160);
PLUG_LAYOUT(plug_shade_solid, profiles[1], 184);
PLUG_LAYOUT(plug_shade_solid, profiles[2], 208);
PLUG_LAYOUT(plug_shade_solid, child, 232);
PLUG_LAYOUT(plug_shade_solid, child2, 240);
PLUG_SIZE(plug_surface_of_revolution, 280);
PLUG_LAYOUT(plug_surface_of_revolution, point_a, 48);
PLUG_LAYOUT(plug_surface_of_revolution, point_b, 72);
PLUG_LAYOUT(plug_surface_of_revolution, sweep, 96);
PLUG_LAYOUT(plug_surface_of_revolution, radius, 104);
PLUG_LAYOUT(plug_surface_of_revolution, ring_radius, 112);
PLUG_LAYOUT(plug_surface_of_revolution, tube_radius, 120);
PLUG_LAYOUT(plug_surface_of_revolution, tube_start, 128);
PLUG_LAYOUT(plug_surface_of_revolution, tube_end, 136);
PLUG_LAYOUT(plug_surface_of_revolution, matrix, 144);
PLUG_LAYOUT(plug_surface_of_revolution, unused_b, 240);
PLUG_LAYOUT(plug_surface_of_revolution, material, 272);
PLUG_SIZE(plug_patch_record, 392);
PLUG_LAYOUT(plug_patch_record, material, 384);
PLUG_SIZE(plug_box_record, 104);
PLUG_LAYOUT(plug_box_record, face_materials, 96);
PLUG_SIZE(plug_triangles_record, 40);
PLUG_LAYOUT(plug_triangles_record, vertices, 8);
PLUG_LAYOUT(plug_triangles_record, index_count, 16);
PLUG_LAYOUT(plug_triangles_record, indices, 24);
PLUG_LAYOUT(plug_triangles_record, materials, 32);
PLUG_SIZE(plug_nurbs_record, 48);
PLUG_LAYOUT(plug_nurbs_record, order_v, 4);
PLUG_LAYOUT(plug_nurbs_record, count_u, 8);
PLUG_LAYOUT(plug_nurbs_record, count_v, 12);
PLUG_LAYOUT(plug_nurbs_record, points, 16);
PLUG_LAYOUT(plug_nurbs_record, knots_u, 24);
PLUG_LAYOUT(plug_nurbs_record, knots_v, 32);
PLUG_LAYOUT(plug_nurbs_record, material, 40);
PLUG_SIZE(plug_polygon_record, 24);
PLUG_LAYOUT(plug_polygon_record, points, 8);
PLUG_LAYOUT(plug_polygon_record, material, 16);
PLUG_SIZE(plug_holed_polygon_record, 40);
PLUG_LAYOUT(plug_holed_polygon_record, points_per_contour, 8);
PLUG_LAYOUT(plug_holed_polygon_record, total, 16);
PLUG_LAYOUT(plug_holed_polygon_record, points, 24);
PLUG_LAYOUT(plug_holed_polygon_record, unused, 32);
PLUG_LAYOUT(plug_holed_polygon_record, material, 36);
PLUG_SIZE(plug_polyhedron_record, 80);
PLUG_LAYOUT(plug_polyhedron_record, contours_per_face, 8);
PLUG_LAYOUT(plug_polyhedron_record, unused, 16);
PLUG_LAYOUT(plug_polyhedron_record, points_per_contour, 24);
PLUG_LAYOUT(plug_polyhedron_record, total, 32);
PLUG_LAYOUT(plug_polyhedron_record, indices, 40);
PLUG_LAYOUT(plug_polyhedron_record, vertex_count, 48);
PLUG_LAYOUT(plug_polyhedron_record, vertices, 56);
PLUG_LAYOUT(plug_polyhedron_record, smooth, 64);
PLUG_LAYOUT(plug_polyhedron_record, materials, 72);
PLUG_SIZE(plug_face_smoothing_record, 16);
PLUG_LAYOUT(plug_face_smoothing_record, flags, 8);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TESSARINE_PLUG_ABI_H */
