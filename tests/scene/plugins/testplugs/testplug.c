/* The fixture plug, built several times with compile definitions:
 *   TP_NAME (an identifier, the plug's name), TP_CODE (its file code), TP_KIND (its kind),
 *   TP_VERSION (its version marker; none without it), TP_NO_ENTRY (no main_entry),
 *   TP_NULL_ENTRY (main_entry answers null), TP_NAME_NO_ZERO (a name filling its 512 bytes),
 *   TP_NO_COMMAND (its table lacks the command slot), TP_CALLS_HOST (main_entry calls the
 *   program's tableau_dyn_add_info and plg_get_plug_name).
 * testplug_throw.cpp builds it as C++, where run can throw. */
#include <stdio.h>
#include <string.h>

#include "tests/scene/plugins/testplugs/testplug.h"

#ifdef __cplusplus
#include <new>
#include <stdexcept>
#endif

/* Plays a plug whose answers the tests decide and whose calls they can read back. Both go through
   the static state: log_call writes the order of open, run, finish and command into it, and its
   knobs set what the first three answer. A test reaches it through testplug_get_state, looked up
   in the loaded module, so each loaded fixture keeps a record of its own. main_entry clears the
   record, fills in the call-back and the module and, in the plain build, hands out the static plug
   with its table. */
#define TP_TEXT2(x) #x
/* The extra step lets the argument expand first: TP_TEXT(TP_NAME) gives "A" with the default name,
   where TP_TEXT2(TP_NAME) would give "TP_NAME". */
#define TP_TEXT(x) TP_TEXT2(x)

#ifndef TP_NAME
#define TP_NAME A
#endif
#ifndef TP_CODE
#define TP_CODE 0x2E647866 /* '.dxf' */
#endif
#ifndef TP_KIND
#define TP_KIND 0x696E7066 /* 'inpf' */
#endif

#ifdef TP_VERSION
PLUG_FILE_VERSION(TP_TEXT(TP_VERSION));
#endif

typedef struct test_plug {
    quenor_plug base;
} test_plug;

/* Static, so the pointer from testplug_get_state holds for as long as the module stays loaded. */
static testplug_state state;
static test_plug the_plug;

PLUG_EXPORT testplug_state *testplug_get_state(void) { return &state; }

/* Appends at the present end, so "open+;" becomes "open+;run+;". snprintf gets the room that is
   left, so a full log is cut and keeps its terminator. */
static void log_call(const char *name) {
    size_t used = strlen(state.log);
    /* The call-back is null until main_entry has run, and null counts as not current; so does
       another plug being current. */
    int current = state.callback && state.callback->current_plug == &the_plug.base;
    snprintf(state.log + used, sizeof state.log - used, "%s%s;", name, current ? "+" : "");
}

static void *tp_get_module(quenor_plug *self) {
    (void)self;
    return state.module;
}

static void tp_set_install_value(quenor_plug *self, int32_t value) {
    (void)self;
    state.install_value = value;
}

static int32_t tp_get_hook(quenor_plug *self) {
    (void)self;
    /* 0 means no override, so a test cannot force hook 0 through this knob. */
    return state.hook_override ? state.hook_override : state.install_value;
}

static void tp_get_name(quenor_plug *self, char *out) {
    (void)self;
#ifdef TP_NAME_NO_ZERO
    /* The letters take all 512 bytes and no zero follows, so a reader must stop by length. */
    memset(out, 'N', 512);
#else
    snprintf(out, 512, "%s", TP_TEXT(TP_NAME));
#endif
}

static uint32_t tp_get_kind(quenor_plug *self) {
    (void)self;
    return TP_KIND;
}

static int32_t tp_open(quenor_plug *self, void *args) {
    (void)self;
    /* Logged before the answer is given, so an open that fails still shows up in the log. */
    log_call("open");
    /* args points to a pointer to the path, hence the double step. A null args leaves open_path as
       it was. */
    if (args)
        snprintf(state.open_path, sizeof state.open_path, "%s", *(char **)args);
    return state.open_result;
}

static int32_t tp_run(quenor_plug *self, int32_t arg) {
    (void)arg;
    /* Has to come before the throws, or a run that throws would be missing from the log. */
    log_call("run");
#ifdef __cplusplus
    /* The exception leaves run without a result, straight into its caller. A C build has no such
       branch, and there both throw actions simply answer run_result. */
    if (state.run_action == TESTPLUG_RUN_THROW)
        throw std::runtime_error("run failed");
    if (state.run_action == TESTPLUG_RUN_THROW_MEMORY)
        throw std::bad_alloc();
#endif
    /* run_action is still set during the inner call, so an accepted inner script would nest again
       without end; the recursion stops because the engine refuses it. The refusal goes to
       inner_result, and run goes on to its own answer. */
    if (state.run_action == TESTPLUG_RUN_NEST)
        state.inner_result = plg_script_fich_hook(tp_get_hook(self), state.open_path);
    return state.run_result;
}

static int32_t tp_finish(quenor_plug *self) {
    (void)self;
    log_call("finish");
    return state.finish_result;
}

static void tp_get_codes(quenor_plug *self, uint32_t *first, uint32_t *second) {
    (void)self;
    *first = PLUG_FOURCC('T', 'E', 'S', 'T');
    *second = TP_CODE;
}

static void tp_get_error_text(quenor_plug *self, int32_t code, char *out) {
    (void)self;
    snprintf(out, 512, "own error %d", (int)code);
}

/* With TP_NO_COMMAND nothing refers to this function, and the attribute keeps the compiler from
   warning. */
__attribute__((unused)) static int32_t tp_command(quenor_plug *self, int32_t command) {
    (void)self;
    log_call("command");
    state.last_command = command;
    /* Adding 100 makes the plug's answer differ from the command: 7 gives 107. */
    return command + 100;
}

static void tp_set_plug_country(quenor_plug *self, int32_t country) {
    (void)self;
    state.country = country;
}

#ifdef TP_NO_COMMAND
/* The slot keeps its place in the table but holds null, so a caller has to test it before the
   call. */
#define TP_COMMAND_SLOT NULL
#else
#define TP_COMMAND_SLOT tp_command
#endif

/* Filled by position, so the order must follow quenor_plug_ops, with NULL for each operation left
   out. Builds with TP_NO_ENTRY or TP_NULL_ENTRY do not use the table, hence the attribute. */
__attribute__((unused)) static const quenor_plug_ops tp_ops = {tp_get_module,
                                                               NULL,
                                                               tp_set_install_value,
                                                               tp_get_hook,
                                                               NULL,
                                                               NULL,
                                                               tp_get_name,
                                                               tp_get_kind,
                                                               tp_open,
                                                               tp_run,
                                                               tp_finish,
                                                               NULL,
                                                               tp_get_codes,
                                                               tp_get_error_text,
                                                               NULL,
                                                               NULL,
                                                               NULL,
                                                               NULL,
                                                               NULL,
                                                               NULL,
                                                               TP_COMMAND_SLOT,
                                                               tp_set_plug_country};

#ifndef TP_NO_ENTRY
PLUG_EXPORT quenor_plug *main_entry(void *module, quenor_callback *callback) {
    /* Sets the knobs back to 0, so a test can only turn them once the plug is loaded. It has to
       come before the fields below are filled. */
    memset(&state, 0, sizeof state);
    state.callback = callback;
    state.module = module;
#ifdef TP_CALLS_HOST
    {
        /* Calls into the program while main_entry is still running and keeps only the results; the
           list itself is on the stack and is destroyed here. */
        tableau_dyn t;
        int32_t value = 7;
        tableau_dyn_init(&t, NULL, 0, 4);
        state.host_add_ok = tableau_dyn_add_info(&t, &value, sizeof value);
        state.host_count = tableau_dyn_get_count(&t);
        tableau_dyn_destroy(&t);
        /* Asks for plug 0 before this plug has been handed over to the engine. */
        state.host_name_ok = plg_get_plug_name(0, state.host_name);
    }
#endif
#ifdef TP_NULL_ENTRY
    return NULL;
#else
    the_plug.base.ops = &tp_ops;
    return &the_plug.base;
#endif
}
#endif
