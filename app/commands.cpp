// The command dispatcher (see commands.h). State: the quit flag.
#include "app/commands.h"

constexpr int command_quit = 999;

int quit_requested;

int cmd_dispatch(int command) {
    if (command != command_quit)
        return 0;
    quit_requested = 1;
    return 1;
}
