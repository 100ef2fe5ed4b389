/* The interface header seen from C: compiled as C11 with every warning an error, it reports the
 * sizes and offsets a C plug sees, for the test to hold against the C++ view. */
#include <stddef.h>

#include "plugins/plug_abi.h"

typedef struct plug_abi_row {
    const char *what;
    size_t value;
} plug_abi_row;

#define ROW(what)                                                                                            \
    { #what, what }

static const plug_abi_row rows[] = {
    ROW(sizeof(quenor_plug_ops)),
    ROW(offsetof(quenor_plug_ops, command)),
    ROW(offsetof(quenor_plug_ops, set_plug_country)),
    ROW(sizeof(quenor_callback_ops)),
    ROW(offsetof(quenor_callback_ops, registry_count)),
    ROW(sizeof(quenor_callback)),
    ROW(offsetof(quenor_callback, command_entry)),
    ROW(offsetof(quenor_callback, dispatcher)),
    ROW(offsetof(quenor_callback, current_plug)),
    ROW(sizeof(tableau_dyn)),
    ROW(offsetof(tableau_dyn, taille_elem)),
    ROW(sizeof(plug_engine)),
    ROW(offsetof(plug_engine, callback)),
    ROW(offsetof(plug_engine, host_country)),
    ROW(sizeof(eng_init_struct)),
    ROW(offsetof(eng_init_struct, country)),
    ROW(sizeof(resource_focus)),
    ROW(offsetof(resource_focus, word_b)),
    ROW(PLUG_FOURCC('i', 'n', 'p', 'f')),
};

const plug_abi_row *plug_abi_layout_c(size_t *count);
const plug_abi_row *plug_abi_layout_c(size_t *count) {
    *count = sizeof rows / sizeof rows[0];
    return rows;
}
