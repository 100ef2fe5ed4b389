// The host call-back: the object every plug receives in its entry, through which it reaches the
// program (the import host's command entry and its begin and end functions, the heap, the main
// window) and the data-type registry. PlugHostCallback is the program's own: it answers the host
// signature 'qdl2' and installs file importers (kind 'inpf') by registering their name and file
// pattern, which the document openers read to offer one opener per importable type.
// State (plug_host_callback.cpp): the registry (a 2048-byte buffer of text pairs and a count,
// shared by every call-back object) and the one global PlugHostCallback, deleted at exit.
// Called by the plug-in engine, by plugs, by the program's plug-in set-up and document openers.
#pragma once

#include <cstdint>

#include "plugins/plug_abi.h"

constexpr int32_t plug_registry_size = 2048; // bytes of the data-type registry

// The five words a call-back object is built from.
struct PlugCallbackInit {
    plug_command_entry_fn command_entry;
    plug_import_fn begin_import;
    plug_import_fn end_import;
    plug_dispatcher_fn dispatcher; // may be none
    void *main_window;
};

// The program's call-back: the base object with the host's operation table, no fields of its own.
struct PlugHostCallback : quenor_callback {};

// The handler that installs one plug of a kind the host knows.
struct PlugKindHandler;
struct PlugKindHandlerOps {
    void (*install)(PlugKindHandler *self, quenor_plug *plug);
    int32_t (*register_type)(PlugKindHandler *self, uint32_t first, uint32_t second, const char *name,
                             int32_t mode);
};
struct PlugKindHandler {
    const PlugKindHandlerOps *ops;
    int32_t result; // the install value: the registry position of the new entry, or 0
    quenor_plug *plug;
    int32_t position;
};

// The base operations, for call-backs that add nothing of their own (tests, tools).
extern const quenor_callback_ops quenor_callback_base_ops;

// Fills a call-back object's fields from the initialiser; current_plug and module start as none.
void quenor_callback_construct(quenor_callback *cb, const quenor_callback_ops *ops,
                               const PlugCallbackInit &init);

// A heap object with the base operations, init run; none when init fails. Ends with ops->destroy.
quenor_callback *quenor_callback_create(const PlugCallbackInit &init);

// Builds the one global PlugHostCallback (deleting an earlier one) and runs init; none, with the
// instance deleted, when init fails.
PlugHostCallback *plug_host_callback_create(const PlugCallbackInit &init);
PlugHostCallback *plug_host_callback(); // the global instance, or none

// The registry of the global instance: pairs of texts (a name, then "*" and the four bytes of the
// file code) ended by an empty text, and the number of pairs. An empty list without an instance.
const char *plug_registry_text();
int32_t plug_registry_count();

// Appends {name, "*" + the code's four bytes high byte first} to a registry buffer and adds 1 to
// *count, unless the bytes in use are at least 2040 minus the name's length.
void registry_add(char *buffer, int32_t *count, const char *name, uint32_t code);
