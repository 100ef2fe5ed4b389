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
#endif

#ifdef __cplusplus
}
#endif

#endif /* TESSARINE_PLUG_ABI_H */
