/* The fixture plugs' record of what they were asked, read by the tests through the symbol
 * testplug_get_state that every fixture exports, and the knobs the tests turn. */
#ifndef TESSARINE_TESTPLUG_H
#define TESSARINE_TESTPLUG_H

#include "plugins/plug_abi.h"

enum {
    TESTPLUG_RUN_PLAIN = 0,
    TESTPLUG_RUN_THROW = 1,        /* C++ fixture only: std::runtime_error */
    TESTPLUG_RUN_THROW_MEMORY = 2, /* C++ fixture only: std::bad_alloc */
    TESTPLUG_RUN_NEST = 3          /* runs a file script of its own hook from inside run */
};

typedef struct testplug_state {
    char log[2048];      /* "open+;run+;finish+;": '+' when the plug was the current plug */
    char open_path[512]; /* the path that open's argument pointed to */
    int32_t open_result; /* knobs: what open, run and finish answer */
    int32_t run_result;
    int32_t finish_result;
    int32_t run_action;    /* TESTPLUG_RUN_* */
    int32_t inner_result;  /* the nested script's result */
    int32_t hook_override; /* the hook to answer; 0: the install value */
    int32_t install_value;
    int32_t country;
    int32_t last_command;
    int32_t host_add_ok; /* results of the calls into the program made from main_entry */
    uint32_t host_count;
    int32_t host_name_ok;
    char host_name[512];
    quenor_callback *callback;
    void *module;
} testplug_state;

typedef testplug_state *(*testplug_state_fn)(void);

#endif
