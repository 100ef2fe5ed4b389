/* The sender plug: a file importer (kind 'inpf', file code '.snd') whose run hands the program's
 * call-back to a function that the test installs through senderplug_install, so that a test can
 * send records built from plug_abi.h through the real engine, call-back and command entry; it
 * tells the test the last country the engine passed it. */
#include <stdio.h>
#include <string.h>

#include "plugins/plug_abi.h"

/* Lends a test the moment of a real run: the engine loads this plug as a file importer, and its
   run calls a function of the test with the call-back the engine gave it. main_entry stores the
   module and the call-back and hands out the one static plug; senderplug_install sets the function
   that sp_run will call. The state sits in file statics, so self is ignored and a module holds a
   single plug. */
PLUG_FILE_VERSION("2.0.0");

typedef int32_t (*senderplug_run_fn)(quenor_callback *callback, void *context);

typedef struct sender_plug {
    quenor_plug base;
} sender_plug;

static sender_plug the_plug;
/* Borrowed from the engine in main_entry; the plug passes it on and does not destroy it. */
static quenor_callback *host;
static senderplug_run_fn run_fn;
static void *run_context;
static void *own_module;
static int32_t install_value;
/* -1 until a country is passed, so that 0, a country in its own right, can be told apart. */
static int32_t country = -1;

PLUG_EXPORT int32_t senderplug_country(void) { return country; }

/* Only stores the two pointers, so the function and its context have to stay valid for as long as
   scripts may run. A null fn takes the function out again. */
PLUG_EXPORT void senderplug_install(senderplug_run_fn fn, void *context) {
    run_fn = fn;
    run_context = context;
}

static void *sp_get_module(quenor_plug *self) {
    (void)self;
    return own_module;
}
static void sp_set_install_value(quenor_plug *self, int32_t value) {
    (void)self;
    install_value = value;
}
/* Answers the number last given to sp_set_install_value, so the hook is the engine's choice;
   before that it is 0. */
static int32_t sp_get_hook(quenor_plug *self) {
    (void)self;
    return install_value;
}
static void sp_get_name(quenor_plug *self, char *out) {
    (void)self;
    /* The caller's buffer must hold 512 bytes; the same goes for sp_get_error_text. */
    snprintf(out, 512, "%s", "Sender");
}
static uint32_t sp_get_kind(quenor_plug *self) {
    (void)self;
    return PLUG_KIND_FILE_IMPORTER;
}
static int32_t sp_open(quenor_plug *self, void *args) {
    (void)self;
    (void)args;
    return PLUG_OK;
}
static int32_t sp_run(quenor_plug *self, int32_t arg) {
    (void)self;
    (void)arg;
    /* What the test's function returns becomes the answer of run, so a test can also make the run
       fail. */
    return run_fn ? run_fn(host, run_context) : PLUG_OK;
}
static int32_t sp_finish(quenor_plug *self) {
    (void)self;
    return PLUG_OK;
}
static void sp_get_codes(quenor_plug *self, uint32_t *first, uint32_t *second) {
    (void)self;
    *first = PLUG_FOURCC('S', 'N', 'D', 'R');
    *second = PLUG_FOURCC('.', 's', 'n', 'd');
}
static void sp_get_error_text(quenor_plug *self, int32_t code, char *out) {
    (void)self;
    snprintf(out, 512, "sender error %d", (int)code);
}
static int32_t sp_command(quenor_plug *self, int32_t command) {
    (void)self;
    return command;
}
static void sp_set_plug_country(quenor_plug *self, int32_t value) {
    (void)self;
    country = value;
}

/* Filled by position: the NULL entries hold the places of operations this plug lacks, and adding
   or dropping one would shift the functions after it into the wrong slots. */
static const quenor_plug_ops sp_ops = {sp_get_module,
                                       NULL,
                                       sp_set_install_value,
                                       sp_get_hook,
                                       NULL,
                                       NULL,
                                       sp_get_name,
                                       sp_get_kind,
                                       sp_open,
                                       sp_run,
                                       sp_finish,
                                       NULL,
                                       sp_get_codes,
                                       sp_get_error_text,
                                       NULL,
                                       NULL,
                                       NULL,
                                       NULL,
                                       NULL,
                                       NULL,
                                       sp_command,
                                       sp_set_plug_country};

/* The installed function, the install value and the country are not reset here, so they last
   across a second call in the same loaded module. */
PLUG_EXPORT quenor_plug *main_entry(void *module, quenor_callback *callback) {
    own_module = module;
    host = callback;
    the_plug.base.ops = &sp_ops;
    return &the_plug.base;
}
