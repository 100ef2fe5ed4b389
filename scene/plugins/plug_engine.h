// The exported plug-in engine: finds the plug files ("*.plg") in <program folder>/Plug, checks
// their version marker and who may write them, loads them, asks each for its plug object, keeps
// the plugs in load order and runs them on request (scripts). It reports its own errors through
// a table of twelve texts in English and French. The program exports the engine (the plg_*
// functions and the plug_engine_* members of plugins/plug_abi.h) so that plugs and the program
// share one engine. State (plug_engine.cpp): the one global engine, the running-script flag,
// the loader's last text and the outcome of each file looked at. Called by the program's
// plug-in set-up and document openers, by plugs, and by tools/plugcheck; interface thread only.
//
// This header holds the engine's own functions, which plugs do not see.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "plugins/plug_abi.h"

// A module path: the engine keeps one per module it looks at.
struct ps {
    std::string path;
};

// What became of one file the engine looked at, in the order it looked at them (tools and tests).
struct PlugOutcome {
    std::string path;
    int32_t code = 0;            // 0 accepted, else the code reported
    quenor_plug *plug = nullptr; // for an installed plug
    int32_t install_value = 0;   // the value the host computed for it
};
const std::vector<PlugOutcome> &plug_engine_outcomes();

// The global engine, or none.
plug_engine *plug_engine_global();

// ---- Calls into a plug ------------------------------------------------------------------------

// Runs a call into a plug (or into code that calls one) so that no exception crosses the
// interface: 0 when it returned, PLUG_ERR_MEMORY for std::bad_alloc, PLUG_ERR_IN_FILE for
// anything else.
template <typename F> int32_t plug_guard(F &&call) noexcept {
    try {
        call();
        return PLUG_OK;
    } catch (const std::bad_alloc &) {
        return PLUG_ERR_MEMORY;
    } catch (...) {
        return PLUG_ERR_IN_FILE;
    }
}

// A plug operation's result, or the guard's code when it threw.
template <typename F> int32_t plug_result(F &&call) noexcept {
    int32_t result = PLUG_OK;
    int32_t thrown = plug_guard([&] { result = call(); });
    return thrown ? thrown : result;
}

// True when the plug and its table hold every slot the engine calls.
bool plug_ops_complete(const quenor_plug *plug);

// The file name of a module (after its last '/'), "" for an unknown one.
std::string plug_module_name(void *module);

// One report of the engine: "<module file name>: <text> (<code>)", cut to the message buffer on a
// character boundary, control characters made spaces. It always goes to the error log and as one
// line to stderr; with show it is also put into msg_buffer and, once the interface is up, shown
// in the error window.
void plug_report(void *module, const std::string &text, int32_t code, bool show);

// ---- The engine's own functions ---------------------------------------------------------------

// The string table: base + id, 1..12 English and 501..512 French, into a 512-byte buffer.
// 0, or PLUG_ERR_NO_RESOURCE (buffer "") for a missing string.
int32_t load_text(void *module, int32_t base, int32_t id, char *buffer);
int32_t map_country(const plug_engine *e, int32_t id);

void plug_install(ps *file, plug_engine *e);
void get_plug_folder(const ps *module_file, ps *folder);
int32_t check_version(ps *file);
int32_t valide_plug_version(const char *name, ps *file);
std::string concat_file_name(const std::string &folder, const char *name);
int32_t check_module(const std::string &folder, const char *name, ps *file);

quenor_plug *get_plug_from_name(plug_engine *e, const char *name);
quenor_plug *get_plug_from_menu_text(plug_engine *e, int16_t menu, int16_t item);
quenor_plug *get_plug_from_hook(plug_engine *e, int32_t hook);
quenor_plug *get_plug_from_data_file(plug_engine *e, const char *path);

using PlugFilter = int32_t (*)(quenor_plug *plug, int32_t value);
using PlugAction = void (*)(quenor_callback *callback, quenor_plug *plug, void *data);
void iterate(plug_engine *e, PlugFilter filter, int32_t value, PlugAction action, void *data);
void plug_iterate(plug_engine *e, uint32_t selector, int32_t value, PlugAction action, void *data);
void plug_iterate_set_country(plug_engine *e, int32_t country, void *data);

void show_err(plug_engine *e, int32_t code, quenor_plug *plug);
void show_standard_err(plug_engine *e, int32_t code);
void show_standard_err(plug_engine *e, int32_t code, quenor_plug *plug);
void show_plug_err(plug_engine *e, int32_t code, quenor_plug *plug);
void show_err_system(plug_engine *e, int32_t code, ps *file);
