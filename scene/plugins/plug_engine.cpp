// The exported plug-in engine (see plug_engine.h). State: the one global engine, the flags that
// keep a nested script or a rebuild from pulling the engine away under a running call, the
// loader's last text and the outcome of each file looked at by the last init.
//
// Loading is the only gate before foreign code runs, so it is strict: plugs come only from
// <program folder>/Plug by absolute path, a folder or file that others may write is refused, the
// version marker is read before the file is loaded, and every call into a plug runs inside a
// handler so that no exception crosses the interface in either direction.
#include "scene/plugins/plug_engine.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "platform/heap.h"
#include "platform/modules.h"
#include "scene/plugins/plug_containers.h"

namespace {

struct PlugText {
    int32_t id;
    const char *text;
};

// Ids 1..12 English, 501..512 French (500 × country). String 1 also names the plug folder.
constexpr PlugText plug_texts[] = {
    {1, "Plug"},
    {2, "Error opening file"},
    {3, "Error reading file"},
    {4, "Error writing file"},
    {5, "End of file encountered"},
    {6, "Error in file"},
    {7, "Error closing file"},
    {8, "Unable to load module"},
    {9, "Not enough memory"},
    {10, "Error in triangulation"},
    {11, "Resource not found"},
    {12, "This command is not associated with a plug"},
    {501, "Plug"},
    {502, "Erreur en ouverture"},
    {503, "Erreur en lecture"},
    {504, "Erreur en écriture"},
    {505, "Fin de fichier rencontrée"},
    {506, "Erreur dans le fichier"},
    {507, "Erreur en fermeture de fichier"},
    {508, "Impossible de charger un module"},
    {509, "Mémoire insuffisante"},
    {510, "Erreur de triangulation"},
    {511, "Ressource non trouvée"},
    {512, "Commande non associée à un module externe"},
};

constexpr int32_t country_step = 500;        // string base of a country: 500 × country
constexpr std::size_t text_size = 512;       // the engine's text and name buffers
constexpr std::size_t folder_path_max = 254; // a plug folder this long is not scanned
constexpr std::size_t file_path_max = 260;   // a plug file path this long is skipped

struct {
    plug_engine *global = nullptr;
    int busy = 0;                // init or a script runs: the engine must not be rebuilt or deleted
    bool script_running = false; // a script runs: a nested one is refused
    char load_error[256] = "";   // the loader's text for the last refused module
    std::vector<PlugOutcome> outcomes;
} engine_state;

// Keeps the engine busy for the length of a call that may reach plug code.
struct BusyEngine {
    BusyEngine() { ++engine_state.busy; }
    ~BusyEngine() { --engine_state.busy; }
    BusyEngine(const BusyEngine &) = delete;
    BusyEngine &operator=(const BusyEngine &) = delete;
};

} // namespace

const std::vector<PlugOutcome> &plug_engine_outcomes() { return engine_state.outcomes; }
plug_engine *plug_engine_global() { return engine_state.global; }

// ---- Texts and reports --------------------------------------------------------------------------

int32_t load_text(void * /*module: the engine's texts are its own table*/, int32_t base, int32_t id,
                  char *buffer) {
    buffer[0] = '\0';
    int64_t wanted = (int64_t)base + id;
    for (const PlugText &t : plug_texts) {
        if (t.id == wanted) {
            std::snprintf(buffer, text_size, "%s", t.text);
            return PLUG_OK;
        }
    }
    return PLUG_ERR_NO_RESOURCE;
}

int32_t map_country(const plug_engine *e, int32_t id) {
    int64_t mapped = (int64_t)id + (int64_t)country_step * e->host_country;
    return mapped < 0 || mapped > INT32_MAX ? -1 : (int32_t)mapped; // -1: no such string
}

// The text id of the engine's country, falling back to the English table.
static std::string country_text(const plug_engine *e, int32_t id) {
    char buffer[text_size];
    if (load_text(e->module, map_country(e, id), 0, buffer) != PLUG_OK)
        load_text(e->module, 0, id, buffer);
    return buffer;
}

static std::string english_text(int32_t id) {
    char buffer[text_size];
    load_text(nullptr, 0, id, buffer);
    return buffer;
}

std::string plug_module_name(void *module) {
    std::string path = plat_module_file_name(module);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void plug_report(void *module, const std::string &text, int32_t code, bool show) {
    char line[sizeof msg_buffer];
    std::string whole = plug_module_name(module) + ": " + text + " (" + std::to_string(code) + ")";
    std::size_t kept = utf8_cut(whole.c_str(), sizeof line - 1);
    std::memcpy(line, whole.data(), kept);
    line[kept] = '\0';
    for (std::size_t i = 0; i < kept; ++i)
        if ((unsigned char)line[i] < 0x20)
            line[i] = ' '; // a plug's text stays on its one line
    // The application run deletes the error log after the plug-in set-up, so a report written
    // at start also goes to stderr, where it survives.
    error_log_append(line);
    std::fprintf(stderr, "plug engine: %s\n", line);
    if (!show)
        return;
    std::memcpy(msg_buffer, line, kept + 1);
    if (error_interface_up)
        error_show(0); // before that, the log line above is the whole report
}

static void show_standard_err(plug_engine *e, int32_t code, quenor_plug *plug, bool show) {
    void *module = e->module;
    if (plug)
        plug_guard([&] { module = plug->ops->get_module(plug); });
    plug_report(module, country_text(e, code), code, show);
}

void show_standard_err(plug_engine *e, int32_t code, quenor_plug *plug) {
    show_standard_err(e, code, plug, e->message_verbose == PLUG_MESSAGE_VERBOSE);
}

void show_standard_err(plug_engine *e, int32_t code) {
    char buffer[text_size];
    load_text(e->module, map_country(e, code), 0, buffer); // no fallback: "" when missing
    plug_report(e->module, buffer, code, e->message_verbose == PLUG_MESSAGE_VERBOSE);
}

void show_plug_err(plug_engine *e, int32_t code, quenor_plug *plug) {
    char text[text_size] = "";
    void *module = nullptr;
    plug_guard([&] {
        module = plug->ops->get_module(plug);
        plug->ops->get_error_text(plug, code, text);
    });
    text[text_size - 1] = '\0'; // a plug's text is bounded to its buffer
    plug_report(e->module, plug_module_name(module) + "  " + text, code, true);
}

void show_err(plug_engine *e, int32_t code, quenor_plug *plug) {
    if (code <= 0) {
        show_plug_err(e, code, plug);
        return;
    }
    if (code == PLUG_DONE_SILENT || code == PLUG_ERR_BUSY)
        return;
    show_standard_err(e, code, plug);
}

void show_err_system(plug_engine *e, int32_t code, ps *file) {
    std::string text = country_text(e, code); // "" for 15, which has no text of its own
    if (text.size() + 2 + file->path.size() < text_size)
        text += (text.empty() ? "" : ": ") + file->path;
    if (code == PLUG_ERR_LOAD && engine_state.load_error[0])
        text += std::string(": ") + engine_state.load_error;
    plug_report(e->module, text, code, e->message_verbose == PLUG_MESSAGE_VERBOSE);
}

// ---- Files and modules --------------------------------------------------------------------------

std::string concat_file_name(const std::string &folder, const char *name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void get_plug_folder(const ps *module_file, ps *folder) {
    std::size_t slash = module_file->path.find_last_of('/');
    std::string base = slash == std::string::npos ? std::string() : module_file->path.substr(0, slash + 1);
    folder->path = base + english_text(1);
}

int32_t check_version(ps *file) {
    auto version = plat_file_version(file->path);
    return version && !version->empty() && (*version)[0] == '2' ? PLUG_OK : PLUG_ERR_VERSION;
}

int32_t valide_plug_version(const char * /*name*/, ps *file) { return check_version(file); }

int32_t check_module(const std::string &folder, const char *name, ps *file) {
    file->path = concat_file_name(folder, name);
    return check_version(file);
}

static void keep_load_error(const char *text) {
    std::snprintf(engine_state.load_error, sizeof engine_state.load_error, "%s", text);
}

// Loads a plug file and finds its entry: 0, or PLUG_ERR_LOAD with the reason kept.
static int32_t load_module(const ps *file, void **module, plug_main_entry_fn *entry) {
    engine_state.load_error[0] = '\0';
    if (!plat_path_trusted(file->path)) {
        keep_load_error("writable by others");
        return PLUG_ERR_LOAD;
    }
    *module = plat_module_load(file->path);
    void *symbol = *module ? plat_module_symbol(*module, "main_entry") : nullptr;
    if (!symbol) {
        keep_load_error(plat_module_error());
        return PLUG_ERR_LOAD;
    }
    *entry = reinterpret_cast<plug_main_entry_fn>(symbol);
    return PLUG_OK;
}

bool plug_ops_complete(const quenor_plug *plug) {
    const quenor_plug_ops *o = plug ? plug->ops : nullptr;
    return o && o->get_module && o->set_install_value && o->get_hook && o->get_name && o->get_kind &&
           o->open && o->run && o->finish && o->get_codes && o->get_error_text && o->command &&
           o->set_plug_country;
}

static void record_outcome(const ps *file, int32_t code, quenor_plug *plug = nullptr, int32_t value = 0) {
    engine_state.outcomes.push_back({file->path, code, plug, value});
}

// The call-back's install operation for a plug; 0 without a call-back.
static int32_t callback_install(plug_engine *e, quenor_plug *plug) {
    quenor_callback *cb = e->callback;
    if (!cb || !cb->ops || !cb->ops->install)
        return 0;
    return cb->ops->install(cb, plug);
}

// Reports a plug file that could not be installed, with the loader's reason.
static void report_not_loaded(plug_engine *e, const ps *file, const char *why) {
    std::size_t slash = file->path.find_last_of('/');
    std::string name = slash == std::string::npos ? file->path : file->path.substr(slash + 1);
    plug_report(e->module, country_text(e, PLUG_ERR_LOAD) + ": " + name + ": " + why, PLUG_ERR_LOAD, true);
}

void plug_install(ps *file, plug_engine *e) {
    if (check_version(file) != PLUG_OK) {
        show_err_system(e, PLUG_ERR_VERSION, file);
        record_outcome(file, PLUG_ERR_VERSION);
        return;
    }
    void *module = nullptr;
    plug_main_entry_fn entry = nullptr;
    if (load_module(file, &module, &entry) != PLUG_OK) {
        report_not_loaded(e, file, engine_state.load_error);
        record_outcome(file, PLUG_ERR_LOAD);
        return;
    }
    quenor_plug *plug = nullptr;
    int32_t thrown = plug_guard([&] { plug = entry(module, e->callback); });
    if (thrown || !plug) {
        int32_t code = thrown ? thrown : 0;
        plug_report(module, english_text(PLUG_ERR_MEMORY), code, true);
        record_outcome(file, code);
        return;
    }
    if (!plug_ops_complete(plug)) {
        report_not_loaded(e, file, "its operation table lacks a slot");
        record_outcome(file, PLUG_ERR_LOAD);
        return;
    }
    int32_t value = 0;
    thrown = plug_guard([&] {
        plug->ops->set_plug_country(plug, e->host_country);
        value = callback_install(e, plug);
        plug->ops->set_install_value(plug, value);
    });
    if (thrown) {
        plug_report(module, country_text(e, thrown), thrown, true);
        record_outcome(file, thrown);
        return;
    }
    if (!tableau_dyn_add_elem(e->plugs, &plug)) {
        plug_report(module, country_text(e, PLUG_ERR_MEMORY), PLUG_ERR_MEMORY, true);
        record_outcome(file, PLUG_ERR_MEMORY);
        return;
    }
    record_outcome(file, PLUG_OK, plug, value);
}

// Installs every "*.plg" of the folder, in byte order of their names.
static void install_folder(plug_engine *e, const ps *folder) {
    if (folder->path.size() >= folder_path_max) {
        plug_report(e->module, "plug folder path too long, not scanned: " + folder->path, 0, false);
        return;
    }
    for (const std::string &name : plat_list_files(folder->path, ".plg")) {
        ps file{concat_file_name(folder->path, name.c_str())};
        if (file.path.size() >= file_path_max) {
            plug_report(e->module, "plug file path too long, skipped: " + file.path, 0, false);
            continue;
        }
        plug_install(&file, e);
    }
}

// The engine's own modules: "Vopr.qnr" checked and loaded (its entry found, never called), then
// "plg_root.qnr" checked. 0, or the code, reported.
static int32_t check_engine_modules(plug_engine *e, const ps *folder) {
    ps vopr, root;
    ps *failed = &vopr;
    engine_state.load_error[0] = '\0';
    int32_t r = check_module(folder->path, "Vopr.qnr", &vopr);
    if (r == PLUG_OK) {
        void *module = nullptr;
        plug_main_entry_fn entry = nullptr;
        r = load_module(&vopr, &module, &entry);
    }
    if (r == PLUG_OK) {
        failed = &root;
        r = check_module(folder->path, "plg_root.qnr", &root);
    }
    if (r != PLUG_OK) {
        show_err_system(e, r, failed);
        record_outcome(failed, r);
        return r;
    }
    record_outcome(&vopr, PLUG_OK);
    record_outcome(&root, PLUG_OK);
    return PLUG_OK;
}

static tableau_dyn *new_plug_list() {
    auto *list = (tableau_dyn *)plat_heap_alloc(sizeof(tableau_dyn));
    if (list)
        tableau_dyn_init(list, nullptr, 0, (int32_t)sizeof(quenor_plug *));
    return list;
}

// ---- Lookups and iteration ----------------------------------------------------------------------

// Calls visit for every plug in list order until it answers true; answers that plug.
template <typename F> static quenor_plug *find_plug(plug_engine *e, F &&visit) {
    if (!e->plugs)
        return nullptr;
    TableauCursor cursor;
    quenor_plug *plug = nullptr;
    for (tableau_cursor_start(&cursor, e->plugs, &plug); tableau_cursor_more(&cursor);
         tableau_cursor_next(&cursor, &plug)) {
        if (plug && visit(plug))
            return plug;
    }
    return nullptr;
}

static int32_t hook_of(quenor_plug *plug) {
    int32_t hook = 0;
    plug_guard([&] { hook = plug->ops->get_hook(plug); });
    return hook;
}

static uint32_t kind_of(quenor_plug *plug) {
    uint32_t kind = 0;
    plug_guard([&] { kind = plug->ops->get_kind(plug); });
    return kind;
}

// The plug's name into a 512-byte buffer, always ended.
static void name_of(quenor_plug *plug, char *out) {
    std::memset(out, 0, text_size);
    plug_guard([&] { plug->ops->get_name(plug, out); });
    out[text_size - 1] = '\0';
}

quenor_plug *get_plug_from_hook(plug_engine *e, int32_t hook) {
    if (hook == 0)
        return nullptr;
    return find_plug(e, [&](quenor_plug *p) { return hook_of(p) == hook; });
}

quenor_plug *get_plug_from_name(plug_engine *e, const char *name) {
    quenor_plug *last = nullptr;
    char buffer[text_size];
    find_plug(e, [&](quenor_plug *p) {
        name_of(p, buffer);
        if (std::strcmp(buffer, name) == 0)
            last = p;
        return false;
    });
    return last;
}

quenor_plug *get_plug_from_menu_text(plug_engine *, int16_t, int16_t) { return nullptr; }

quenor_plug *get_plug_from_data_file(plug_engine *e, const char *path) {
    std::size_t n = path ? std::strlen(path) : 0;
    if (n <= 4 || path[n - 4] != '.')
        return nullptr;
    char wanted[4] = {'.', (char)(path[n - 3] & ~0x20), (char)(path[n - 2] & ~0x20),
                      (char)(path[n - 1] & ~0x20)};
    return find_plug(e, [&](quenor_plug *p) {
        uint32_t first = 0, second = 0;
        plug_guard([&] { p->ops->get_codes(p, &first, &second); });
        char code[4] = {(char)(second >> 24), (char)((second >> 16) & ~0x20), (char)((second >> 8) & ~0x20),
                        (char)(second & ~0x20)};
        return std::memcmp(code, wanted, 4) == 0;
    });
}

void iterate(plug_engine *e, PlugFilter filter, int32_t value, PlugAction action, void *data) {
    find_plug(e, [&](quenor_plug *p) {
        if (!filter || filter(p, value) == 1)
            action(e->callback, p, data);
        return false;
    });
}

static int32_t filter_hook(quenor_plug *plug, int32_t value) { return value != 0 && hook_of(plug) == value; }
static int32_t filter_kind(quenor_plug *plug, int32_t value) { return kind_of(plug) == (uint32_t)value; }

void plug_iterate(plug_engine *e, uint32_t selector, int32_t value, PlugAction action, void *data) {
    if (selector == PLUG_SELECT_ALL)
        iterate(e, nullptr, value, action, data);
    else if (selector == PLUG_SELECT_HOOK)
        iterate(e, filter_hook, value, action, data);
    else if (selector == PLUG_SELECT_KIND)
        iterate(e, filter_kind, value, action, data);
}

static void action_set_country(quenor_callback *, quenor_plug *plug, void *data) {
    int32_t country = *(const int32_t *)data;
    plug_guard([&] { plug->ops->set_plug_country(plug, country); });
}

void plug_iterate_set_country(plug_engine *e, int32_t country, void *) {
    plug_iterate(e, PLUG_SELECT_ALL, 0, action_set_country, &country);
}

static void action_install(quenor_callback *, quenor_plug *plug, void *data) {
    plug_engine *e = (plug_engine *)data;
    plug_guard([&] {
        int32_t value = callback_install(e, plug);
        plug->ops->set_install_value(plug, value);
    });
}

// ---- Scripts ------------------------------------------------------------------------------------

static void set_current_plug(plug_engine *e, quenor_plug *plug) {
    quenor_callback *cb = e->callback;
    if (cb && cb->ops && cb->ops->set_current_plug)
        cb->ops->set_current_plug(cb, plug);
}

static int32_t host_call(plug_import_fn fn) {
    return fn ? plug_result([&] { return fn(); }) : PLUG_OK;
}

// Marks a script running for its length; a script started from inside one is refused.
struct ScriptRun {
    BusyEngine busy;
    ScriptRun() { engine_state.script_running = true; }
    ~ScriptRun() { engine_state.script_running = false; }
};

// ---- Exported members ---------------------------------------------------------------------------

extern "C" {

void plug_engine_construct(plug_engine *e) {
    e->initialised = 0;
    e->module = nullptr;
    e->plugs = nullptr;
    e->callback = nullptr;
    e->message_verbose = 1;
    e->host_country = 1;
}

void plug_engine_destroy(plug_engine *e) {
    if (!e->plugs)
        return; // the plug objects and their modules stay as they are
    tableau_dyn_destroy(e->plugs);
    plat_heap_free(e->plugs);
    e->plugs = nullptr;
}

plug_engine *plug_engine_assign(plug_engine *e, const plug_engine *other) {
    *e = *other;
    return e;
}

int32_t plug_engine_init(plug_engine *e, eng_init_struct *s) {
    if (!s)
        return PLUG_ERR_NO_PLUG;
    return plug_result([&]() -> int32_t {
        BusyEngine busy;
        e->callback = s->callback;
        e->module = s->module;
        e->message_verbose = s->message_verbose;
        e->host_country = s->country;
        if (e->callback && e->callback->ops && e->callback->ops->set_module)
            e->callback->ops->set_module(e->callback, e->module);
        engine_state.outcomes.clear();
        // Plugs come from the program's own folder only, whatever module the caller names.
        ps program{plat_module_file_name(plat_module_self())}, folder;
        get_plug_folder(&program, &folder);
        if (!plat_path_trusted(folder.path)) {
            keep_load_error("writable by others");
            show_err_system(e, PLUG_ERR_LOAD, &folder);
            record_outcome(&folder, PLUG_ERR_LOAD);
            return PLUG_ERR_LOAD;
        }
        if (int32_t r = check_engine_modules(e, &folder))
            return r;
        e->plugs = new_plug_list();
        if (e->plugs) {
            install_folder(e, &folder);
            e->initialised = 1;
        }
        return PLUG_OK;
    });
}

int32_t plug_engine_get_plug_name(plug_engine *e, uint32_t index, char *out) {
    if (!out)
        return 0;
    out[0] = '\0';
    if (!e->plugs || index >= tableau_dyn_get_count(e->plugs))
        return 0;
    quenor_plug *plug = nullptr;
    tableau_dyn_get_info(e->plugs, index, &plug);
    if (!plug)
        return 0;
    char name[text_size];
    name_of(plug, name);
    std::memcpy(out, name, std::strlen(name) + 1);
    return 1;
}

void plug_engine_plug_iterate_install(plug_engine *e, int32_t kind) {
    plug_iterate(e, PLUG_SELECT_KIND, kind, action_install, e);
}

int32_t plug_engine_get_host_country(plug_engine *e) { return e->host_country; }

int32_t plug_engine_script_simple(plug_engine *e, quenor_plug *plug) {
    (void)e;
    if (!plug)
        return PLUG_OK;
    if (!plug_ops_complete(plug))
        return PLUG_ERR_NO_PLUG;
    if (engine_state.script_running)
        return PLUG_ERR_BUSY;
    ScriptRun running;
    int32_t r = plug_result([&] { return plug->ops->open(plug, nullptr); });
    if (r == PLUG_OK)
        r = plug_result([&] { return plug->ops->run(plug, 0); });
    int32_t f = plug_result([&] { return plug->ops->finish(plug); });
    return r != PLUG_OK ? r : f;
}

int32_t plug_engine_script_fich(plug_engine *e, quenor_plug *plug, char *path) {
    if (!plug_ops_complete(plug))
        return PLUG_ERR_NO_PLUG;
    // The import host's command entry pumps messages, so a second file open can arrive while a
    // script runs; it would take current_plug from under the first.
    if (engine_state.script_running)
        return PLUG_ERR_BUSY;
    ScriptRun running;
    set_current_plug(e, plug);
    quenor_callback *cb = e->callback;
    int32_t r = plug_result([&] { return plug->ops->open(plug, &path); });
    if (r == PLUG_OK) {
        r = host_call(cb ? cb->begin_import : nullptr);
        if (r == PLUG_OK) {
            r = plug_result([&] { return plug->ops->run(plug, 0); });
            host_call(cb ? cb->end_import : nullptr);
        }
    }
    int32_t f = plug_result([&] { return plug->ops->finish(plug); });
    set_current_plug(e, nullptr);
    return r != PLUG_OK ? r : f;
}

int32_t plug_engine_script_simple_hook(plug_engine *e, int32_t hook) {
    quenor_plug *plug = e->initialised ? get_plug_from_hook(e, hook) : nullptr;
    return plug ? plug_engine_script_simple(e, plug) : PLUG_ERR_NO_PLUG;
}

// Runs a file script on a plug found by a lookup and reports what it answered.
static int32_t script_fich_found(plug_engine *e, quenor_plug *plug, char *path) {
    if (!plug)
        return PLUG_ERR_NO_PLUG; // nothing shown
    int32_t r = plug_engine_script_fich(e, plug, path);
    if (r != PLUG_OK)
        show_err(e, r, plug);
    return r;
}

int32_t plug_engine_script_fich_hook(plug_engine *e, int32_t hook, char *path) {
    return plug_result(
        [&] { return script_fich_found(e, e->initialised ? get_plug_from_hook(e, hook) : nullptr, path); });
}

int32_t plug_engine_script_fich_file_name(plug_engine *e, char *path) {
    return plug_result([&] {
        return script_fich_found(e, e->initialised ? get_plug_from_data_file(e, path) : nullptr, path);
    });
}

void plug_engine_set_country(plug_engine *e, int32_t country) {
    e->host_country = country;
    plug_iterate_set_country(e, country, nullptr);
}

void plug_engine_set_message_verbose(plug_engine *e, int32_t verbose) { e->message_verbose = verbose; }

// ---- The plain functions ------------------------------------------------------------------------

void plg_delete(void) {
    // A plug that asks for this from inside a script or an init would free the engine under the
    // running call; the engine stays.
    if (engine_state.busy || !engine_state.global)
        return;
    plug_engine_destroy(engine_state.global);
    plat_heap_free(engine_state.global);
    engine_state.global = nullptr;
}

plug_engine *plg_build(eng_init_struct *s) {
    if (!s || engine_state.busy)
        return nullptr;
    plg_delete(); // the modules of the first engine stay loaded
    auto *e = (plug_engine *)plat_heap_alloc(sizeof(plug_engine));
    if (!e)
        return nullptr;
    plug_engine_construct(e);
    engine_state.global = e;
    if (plug_engine_init(e, s) != PLUG_OK) {
        plg_delete();
        return nullptr;
    }
    return e;
}

void plg_set_country(int32_t country) {
    if (engine_state.global)
        plug_engine_set_country(engine_state.global, country);
}

void plg_set_message_verbose(int32_t verbose) {
    if (engine_state.global)
        plug_engine_set_message_verbose(engine_state.global, verbose);
}

void plg_iterate_install(int32_t kind) {
    if (engine_state.global)
        plug_guard([&] { plug_engine_plug_iterate_install(engine_state.global, kind); });
}

int32_t plg_script_simple(quenor_plug *plug) {
    if (!engine_state.global)
        return PLUG_ERR_NO_PLUG;
    return plug_engine_script_simple(engine_state.global, plug);
}

int32_t plg_script_simple_hook(int32_t hook) {
    if (!engine_state.global)
        return PLUG_ERR_NO_PLUG;
    return plug_engine_script_simple_hook(engine_state.global, hook);
}

int32_t plg_script_fich_hook(int32_t hook, char *path) {
    if (!engine_state.global)
        return PLUG_ERR_NO_PLUG;
    return plug_engine_script_fich_hook(engine_state.global, hook, path);
}

int32_t plg_get_plug_name(uint32_t index, char *out) {
    if (!engine_state.global) {
        if (out)
            out[0] = '\0';
        return 0;
    }
    return plug_engine_get_plug_name(engine_state.global, index, out);
}

} // extern "C"
