// The host call-back (see plug_host_callback.h). State: the registry shared by every call-back
// object and the global PlugHostCallback, which a static object deletes at exit.
//
// Values a plug hands back are checked before they reach the registry: a name must end within
// its 512 bytes and not be empty, and the file code must be printable ASCII, since a zero byte
// would split the text pairs and shift every later entry.
#include "scene/plugins/plug_host_callback.h"

#include <cstring>
#include <new>

#include "platform/heap.h"
#include "scene/plugins/plug_engine.h"

namespace {

constexpr std::size_t name_size = 512;      // the name buffer handed to a plug
// A new entry takes the name's length + 8 bytes: the name and its zero, "*", four code bytes and a
// zero, then the empty text that ends the list. Stopping at 2040 minus the length keeps all of
// that within plug_registry_size.
constexpr int64_t registry_room = 2040;     // bytes in use before an entry of a given name fits
constexpr int32_t register_mode_import = 3; // the mode importers register with
constexpr char empty_registry[2] = {0, 0};

// One registry serves every call-back object, so init or destroy on any of them discards the
// entries and makes earlier text pointers stale.
struct {
    char *text = nullptr; // plug_registry_size bytes, or none
    int32_t count = 0;
    PlugHostCallback *instance = nullptr;
} host;

// Deletes the global instance when the program ends.
struct InstanceAtExit {
    // Goes through the operation table, so host_destroy also clears host.instance and frees the
    // registry.
    ~InstanceAtExit() {
        if (host.instance)
            host.instance->ops->destroy(host.instance);
    }
} instance_at_exit;

// Pointer and count are reset together with the free, because init and destroy both come through
// here and a leftover pointer would be freed twice.
void registry_release() {
    plat_heap_free(host.text);
    host.text = nullptr;
    host.count = 0;
}

// ---- Base operations ----------------------------------------------------------------------------

void base_destroy(quenor_callback *cb) {
    registry_release();
    delete cb;
}

// Starts an empty registry, dropping whatever was registered before; 0 means no memory, and the
// create functions then destroy the object.
int32_t base_init(quenor_callback *) {
    registry_release();
    host.text = (char *)plat_heap_alloc(plug_registry_size);
    if (!host.text)
        return 0;
    // registry_end takes a zero first byte as the end of the list, so this must be set before
    // anything is added.
    host.text[0] = host.text[1] = '\0';
    return 1;
}

// The program's dispatcher comes first, then the current plug's own command slot; with neither,
// the command comes back unchanged. An exception from either becomes a PLUG_ERR_ code.
int32_t base_dispatch(quenor_callback *cb, int32_t command) {
    if (cb->dispatcher)
        return plug_result([&] { return cb->dispatcher(command); });
    quenor_plug *plug = cb->current_plug;
    if (plug && plug->ops && plug->ops->command)
        return plug_result([&] { return plug->ops->command(plug, command); });
    return command;
}

void base_set_current_plug(quenor_callback *cb, quenor_plug *plug) { cb->current_plug = plug; }
void *base_get_module(quenor_callback *cb) { return cb->module; }
void base_set_module(quenor_callback *cb, void *module) { cb->module = module; }
void base_nop(quenor_callback *) {}
uint32_t base_get_signature(quenor_callback *) { return 0; }

// The operation table picks the handler, so the same function installs nothing for a base object
// and file importers for the host. The handler has already done its work when it is returned; only
// its result is read before it is deleted. A throw leaves the value at 0.
int32_t base_install(quenor_callback *cb, quenor_plug *plug) {
    if (!plug || !plug->ops || !plug->ops->get_kind)
        return 0;
    int32_t result = 0;
    plug_guard([&] {
        PlugKindHandler *handler = cb->ops->make_kind_handler(cb, plug, plug->ops->get_kind(plug));
        if (!handler)
            return;
        result = handler->result;
        delete handler;
    });
    return result;
}

void *base_alloc(quenor_callback *, uint32_t size) { return plat_heap_alloc(size); }
void base_free_block(quenor_callback *, void *block) { plat_heap_free(block); }
PlugKindHandler *base_make_kind_handler(quenor_callback *, quenor_plug *, uint32_t) { return nullptr; }
char *base_registry_text(quenor_callback *) {
    // The fallback is a constant shared by all callers, so the returned text must never be written
    // to.
    return host.text ? host.text : const_cast<char *>(empty_registry);
}
int32_t base_registry_count(quenor_callback *) { return host.count; }

// ---- The importer's kind handler ----------------------------------------------------------------

bool code_printable(uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned byte = (code >> shift) & 0xFF;
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    return true;
}

// Only the second code is stored; the first code and the mode are ignored. The count after adding
// is the entry's position starting at 1, which leaves 0 to mean not installed.
int32_t handler_register_type(PlugKindHandler *, uint32_t, uint32_t second, const char *name, int32_t) {
    if (host.text)
        registry_add(host.text, &host.count, name, second);
    return host.count;
}

void handler_install(PlugKindHandler *h, quenor_plug *plug) {
    h->plug = plug;
    h->result = 0;
    // Zeroed so that a plug which writes nothing yields an empty name, refused below.
    char name[name_size] = {};
    uint32_t first = 0, second = 0;
    void *module = nullptr;
    int32_t thrown = plug_guard([&] {
        // Fetched first so that a later refusal can name the module in its report.
        module = plug->ops->get_module(plug);
        plug->ops->get_name(plug, name);
        plug->ops->get_codes(plug, &first, &second);
    });
    if (thrown)
        return; // the engine reports the plug's failure
    // The search for the closing zero must come first: registry_add calls strlen on this buffer
    // and would otherwise read past its end.
    if (!std::memchr(name, 0, name_size) || name[0] == '\0' || !code_printable(second)) {
        // A plug may call this through its call-back: nothing the report throws may reach it.
        plug_guard(
            [&] { plug_report(module, "the plug's name or file code cannot be registered", 0, false); });
        return;
    }
    h->result = h->ops->register_type(h, first, second, name, register_mode_import);
}

constexpr PlugKindHandlerOps kind_handler_ops = {handler_install, handler_register_type};

// ---- The program's call-back --------------------------------------------------------------------

void host_destroy(quenor_callback *cb) {
    // Cleared before the delete, so that the registry readers fall back to the empty list and the
    // exit object does not delete it again.
    if (host.instance == cb)
        host.instance = nullptr;
    registry_release();
    delete static_cast<PlugHostCallback *>(cb);
}

uint32_t host_get_signature(quenor_callback *) { return PLUG_HOST_SIGNATURE; }

// Returns a handler that has already run install, owned by the caller, or none for another kind, a
// missing plug or no memory.
PlugKindHandler *host_make_kind_handler(quenor_callback *, quenor_plug *plug, uint32_t kind) {
    if (kind != PLUG_KIND_FILE_IMPORTER || !plug)
        return nullptr;
    auto *handler = new (std::nothrow) PlugKindHandler{&kind_handler_ops, 0, nullptr, 0};
    if (handler)
        handler->ops->install(handler, plug);
    return handler;
}

// Entries are matched to slots by position. Only destroy, the signature and the handler factory
// differ from the base table.
constexpr quenor_callback_ops host_ops = {
    host_destroy,       base_init,           base_dispatch,   base_set_current_plug,
    base_get_module,    base_set_module,     base_nop,        host_get_signature,
    base_install,       base_alloc,          base_free_block, host_make_kind_handler,
    base_registry_text, base_registry_count,
};

} // namespace

const quenor_callback_ops quenor_callback_base_ops = {
    base_destroy,       base_init,           base_dispatch,   base_set_current_plug,
    base_get_module,    base_set_module,     base_nop,        base_get_signature,
    base_install,       base_alloc,          base_free_block, base_make_kind_handler,
    base_registry_text, base_registry_count,
};

void quenor_callback_construct(quenor_callback *cb, const quenor_callback_ops *ops,
                               const PlugCallbackInit &init) {
    cb->ops = ops;
    cb->module = nullptr;
    cb->main_window = init.main_window;
    cb->command_entry = init.command_entry;
    cb->begin_import = init.begin_import;
    cb->end_import = init.end_import;
    cb->dispatcher = init.dispatcher;
    cb->current_plug = nullptr;
}

quenor_callback *quenor_callback_create(const PlugCallbackInit &init) {
    auto *cb = new (std::nothrow) quenor_callback;
    if (!cb)
        return nullptr;
    quenor_callback_construct(cb, &quenor_callback_base_ops, init);
    if (!cb->ops->init(cb)) {
        cb->ops->destroy(cb);
        return nullptr;
    }
    return cb;
}

PlugHostCallback *plug_host_callback_create(const PlugCallbackInit &init) {
    // The old instance must go before the new init: its destroy releases the shared registry and
    // would take the new buffer with it.
    if (host.instance)
        host.instance->ops->destroy(host.instance);
    auto *cb = new (std::nothrow) PlugHostCallback;
    if (!cb)
        return nullptr;
    quenor_callback_construct(cb, &host_ops, init);
    // Set before init so that host_destroy, on failure, finds and clears it.
    host.instance = cb;
    if (!cb->ops->init(cb)) {
        cb->ops->destroy(cb);
        return nullptr;
    }
    return cb;
}

PlugHostCallback *plug_host_callback() { return host.instance; }

// The text stays valid only until the next init or destroy of a call-back object.
const char *plug_registry_text() {
    return host.instance ? host.instance->ops->registry_text(host.instance) : empty_registry;
}

int32_t plug_registry_count() {
    return host.instance ? host.instance->ops->registry_count(host.instance) : 0;
}

// The offset of the empty text that ends the list, found pair by pair within the buffer.
static int64_t registry_end(const char *buffer) {
    // With one entry named "AB", the name takes 3 bytes and the code text 6, so the end is at 9.
    // An empty name would look like the end of the list. If no end is found, the result is at
    // least 2048, which registry_add refuses.
    std::size_t at = 0;
    while (at < (std::size_t)plug_registry_size && buffer[at] != '\0') {
        for (int text = 0; text < 2 && at < (std::size_t)plug_registry_size; ++text)
            at += strnlen(buffer + at, plug_registry_size - at) + 1;
    }
    return (int64_t)at;
}

void registry_add(char *buffer, int32_t *count, const char *name, uint32_t code) {
    int64_t length = (int64_t)std::strlen(name);
    int64_t used = registry_end(buffer);
    // With a 10-byte name, the last offset accepted is 2029; the entry and the closing empty text
    // then fill bytes 2029 to 2046.
    if (used >= registry_room - length)
        return;
    char *at = buffer + used;
    // Overwrites the old closing empty text; a new one is written after the code.
    std::memcpy(at, name, (std::size_t)length + 1);
    at += length + 1;
    *at++ = '*';
    // 0x41424344 is stored as 0x41, 0x42, 0x43, 0x44, whatever the machine's byte order.
    for (int shift = 24; shift >= 0; shift -= 8)
        *at++ = (char)((code >> shift) & 0xFF);
    *at++ = '\0';
    *at = '\0';
    *count += 1;
}
