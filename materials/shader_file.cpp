// Shader files (see shader_file.h). State: the item and link pools, the item-id table, the base
// path of numbered pictures and the counts that bound one read, all in shader_files below.
// A malformed interface part throws ShadeTreeError from deep inside the reader; the read catches
// it once, reports error text 201 and frees what was read.
#include "materials/shader_file.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/subimage.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "core/units.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shadetree_io.h"
#include "platform/files.h"

// Reads a shader file into a description (window layout plus a list of linked items) and a
// material tree, and writes both back as text. A read goes through one shared scanner: the items
// are parsed and entered in an id table, a second pass turns link ids into pointers, then the tree
// is read and, on request, its nodes are tied to the items that edit them. Reader and printer
// handle the fields in the same order, so a change to one needs the same change in the other. The
// pools, id table and counters are shared, so one read has to finish before the next starts.
constexpr int shader_item_refill = 50;  // item records added to the free list at a time
constexpr int shader_link_refill = 100; // link records added at a time
constexpr int shader_items_max = 2000;  // items in one file
// Bounds the count on reading and the positions on writing: a list may hold 1000 entries, so the
// highest position is 999.
constexpr int shader_id_list_max = 1000;
constexpr int shader_links_max = 20000; // links in one file
constexpr int shader_table_count_max = 4096;
constexpr std::size_t shader_path_max = 255; // bytes of a picture path
constexpr std::size_t shader_long_token = 512;

constexpr int error_cannot_open = 10;
constexpr int error_cannot_create = 21;
constexpr int error_item_id_range = 46;
constexpr int error_unknown_item = 50;
constexpr int error_damaged = 201;

// A batch of records obtained with one allocation. Records go back one by one to the free list
// while the block stays allocated, so a later read reuses them.
struct ShaderItemBlock {
    ShaderItemBlock *next;
    ShaderDescItem items[shader_item_refill];
};

struct ShaderLinkBlock {
    ShaderLinkBlock *next;
    ShaderDescLink links[shader_link_refill];
};

static struct {
    ShaderDescItem *free_items; // chained through next
    ShaderDescLink *free_links; // chained through next_of_owner
    ShaderItemBlock *item_blocks;
    ShaderLinkBlock *link_blocks;
    // Describes the file read last, not every living description. A resolved link holds its target
    // directly and no longer needs this table.
    ShaderDescItem **ids; // shader_desc_id_count entries; null until the first read
    std::string picture_base;
    int items_read; // counts of the read under way, against the bounds
    int links_read;
} shader_files;

int shader_desc_free_calls = 0;

// ---- Pools ------------------------------------------------------------------------------------

static ShaderDescItem *shader_item_take() {
    // An empty free list, as at the start, is refilled from a new block. Each record is pushed to
    // the front, so the last one of the block is handed out first.
    if (!shader_files.free_items) {
        auto *block = (ShaderItemBlock *)mem_alloc(sizeof(ShaderItemBlock));
        if (!block)
            throw std::bad_alloc(); // reported by mem_alloc
        block->next = shader_files.item_blocks;
        shader_files.item_blocks = block;
        for (ShaderDescItem &item : block->items) {
            item.next = shader_files.free_items;
            shader_files.free_items = &item;
        }
    }
    ShaderDescItem *item = shader_files.free_items;
    shader_files.free_items = item->next;
    // A reused record still holds its old pointers and free-list link. Zeroing it here lets
    // shader_item_release run on an item whose reading stopped halfway, because pointers not yet
    // filled are null rather than stale.
    std::memset((void *)item, 0, sizeof *item);
    item->stamp = -1;
    return item;
}

static ShaderDescLink *shader_link_take() {
    if (!shader_files.free_links) {
        auto *block = (ShaderLinkBlock *)mem_alloc(sizeof(ShaderLinkBlock));
        if (!block)
            throw std::bad_alloc();
        block->next = shader_files.link_blocks;
        shader_files.link_blocks = block;
        for (ShaderDescLink &link : block->links) {
            link.next_of_owner = shader_files.free_links;
            shader_files.free_links = &link;
        }
    }
    ShaderDescLink *link = shader_files.free_links;
    shader_files.free_links = link->next_of_owner;
    std::memset((void *)link, 0, sizeof *link);
    link->stamp = -1;
    return link;
}

static void shader_link_give_back(ShaderDescLink *link) {
    link->next_of_owner = shader_files.free_links;
    shader_files.free_links = link;
}

static bool shader_id_valid(int id) { return id >= 0 && id < shader_desc_id_count; }

// An item's table, links, id entry and pictures go; the record returns to its pool.
static void shader_item_release(ShaderDescItem *item) {
    // The kind tells which part of data is filled, so entries is looked at for a table alone.
    if (item->kind == shader_kind::table)
        mem_free(item->data.table.entries);
    for (ShaderDescLink *link = item->links; link;) {
        // Fetched before the link is given back, because giving it back overwrites next_of_owner
        // with the free-list chain.
        ShaderDescLink *next = link->next_of_owner;
        shader_link_give_back(link);
        link = next;
    }
    // The entry is cleared if it still names this very item. A later item with the same id, or a
    // later read, may have taken the entry over, and that one must stay. Links of other items that
    // target this one are not unhooked, so a single item cannot be released out of a resolved
    // description that lives on.
    if (shader_files.ids && shader_id_valid(item->id) && shader_files.ids[item->id] == item)
        shader_files.ids[item->id] = nullptr;
    if (item->image2)
        simage_destroy(item->image2);
    if (item->image1)
        simage_destroy(item->image1);
    mem_free(item->picture1);
    mem_free(item->picture2);
    item->next = shader_files.free_items;
    shader_files.free_items = item;
}

// ---- Descriptions -----------------------------------------------------------------------------

ShaderDesc *shader_desc_new() {
    auto *desc = (ShaderDesc *)mem_alloc(sizeof(ShaderDesc));
    if (!desc)
        throw std::bad_alloc();
    std::memset((void *)desc, 0, sizeof *desc);
    desc->reals[1] = 1.0;
    desc->interface = 9999;
    return desc;
}

// Releases the items with their links and pictures, then the description itself. The tree nodes
// that binding stored in the items are left alone, since they belong to whoever owns the tree.
// Null is accepted and not counted.
void shader_desc_free(ShaderDesc *desc) {
    if (!desc)
        return;
    shader_desc_free_calls++;
    for (ShaderDescItem *item = desc->items; item;) {
        ShaderDescItem *next = item->next;
        shader_item_release(item);
        item = next;
    }
    mem_free(desc);
}

// Can run while descriptions are alive: their links point straight at the targets, and releasing
// an item tests the table for null first. A null table is allocated again by the next read.
void shader_desc_ids_free() { shader_files.ids = (ShaderDescItem **)mem_free(shader_files.ids); }

// Has to run before the items of a file are read. Otherwise an id left from an earlier file could
// be taken as a link target and point into another description, perhaps one already freed.
static void shader_ids_clear() {
    if (!shader_files.ids) {
        shader_files.ids = (ShaderDescItem **)mem_alloc(sizeof(ShaderDescItem *) * shader_desc_id_count);
        if (!shader_files.ids)
            throw std::bad_alloc();
    }
    std::memset((void *)shader_files.ids, 0, sizeof(ShaderDescItem *) * shader_desc_id_count);
}

// Hands each picture of the items, and the name of each texture item, to the library's copy
// routine. Items without a picture are skipped, and the description itself is not changed.
void shader_desc_collect_files(const ShaderDesc *desc, const char *prefix, int source_volume,
                               const char *source_folder, int dest_volume, const char *dest_folder) {
    if (!desc)
        return;
    auto collect = [&](const char *file) {
        if (file)
            shaderlib_copy_renamed_file(1, file, source_volume, source_folder, prefix, dest_volume,
                                        dest_folder);
    };
    for (const ShaderDescItem *item = desc->items; item; item = item->next) {
        collect(item->picture1);
        collect(item->picture2);
        if (item->kind == shader_kind::texture)
            collect(item->data.texture);
    }
}

// A new copy of the picture's substitute; the old path is freed. A refused copy keeps the old.
static void shader_rebase_picture(char **picture) {
    if (!*picture)
        return;
    char *copy = str_dup(name_subst_lookup(*picture));
    if (!copy)
        return;
    // The old path goes after the copy exists, because the lookup may hand back the very pointer
    // it was given. Freeing first would then copy from freed memory.
    mem_free(*picture);
    *picture = copy;
}

void shader_desc_rebase_paths(ShaderDesc *desc) {
    if (!desc)
        return;
    for (ShaderDescItem *item = desc->items; item; item = item->next) {
        shader_rebase_picture(&item->picture1);
        shader_rebase_picture(&item->picture2);
        if (item->kind != shader_kind::texture)
            continue;
        const char *renamed = name_subst_lookup(item->data.texture);
        // Comparing the pointers, not the text, tells whether there is a substitute: without one
        // the lookup returns its argument. The name lives in a fixed array inside the item, so a
        // longer substitute is cut to fit.
        if (renamed != item->data.texture) {
            char cut[shader_desc_name_bytes];
            str_copy_bounded(cut, renamed, sizeof cut);
            std::memcpy(item->data.texture, cut, sizeof cut);
        }
    }
}

// ---- Binding ----------------------------------------------------------------------------------

static ShaderDescItem *shader_slot(ShaderDescItem *const *slots, int counter) {
    // A counter past the last slot gives null, so a tree with more nodes than there are slots
    // fails the kind check instead of reading outside the array.
    return counter >= 0 && counter < shader_desc_slot_count ? slots[counter] : nullptr;
}

// Takes the current slot for node when its item has the kind; false when it has not.
static bool shader_bind_check(ShaderDescItem *const *slots, int *counter, PropNode *node, std::int32_t kind) {
    ShaderDescItem *item = shader_slot(slots, *counter);
    if (!item || item->kind != kind)
        return false;
    item->node = node;
    ++*counter;
    return true;
}

// The walk of the binding: a 'c' node, then its subtree B, then its subtree A.
static bool shader_bind_walk(PropNode *node, ShaderDescItem *const *slots, int *counter) {
    // The loop follows child and the recursion takes child2, both advancing the same counter. A
    // checker with a leaf on each side uses slot 0 for the checker, slot 1 for the leaf under
    // child2 and slot 2 for the leaf under child. Changing this order would tie items to the wrong
    // nodes.
    while (node) {
        switch (node->kind) {
        case 'c': {
            auto *solid = static_cast<PropSolid *>(node);
            if (!shader_bind_check(slots, counter, node, shader_kind::CHECKER) ||
                !shader_bind_walk(solid->child2, slots, counter))
                return false;
            node = solid->child;
            break;
        }
        case 'e':
            return shader_bind_check(slots, counter, node, shader_kind::LEAF);
        case 'm': {
            auto *map = static_cast<PropMapping *>(node);
            ShaderDescItem *item = shader_slot(slots, *counter);
            // Maps are the one optional kind. If the map is not an own map, or the current slot is
            // not a MAP item, the walk passes on to the child without advancing the counter, and
            // the same slot is tried on the next node.
            if ((map->map_flags & map_flag_own) && item && item->kind == shader_kind::MAP)
                shader_bind_check(slots, counter, node, shader_kind::MAP);
            node = map->child;
            break;
        }
        case 't':
            if (!shader_bind_check(slots, counter, node, shader_kind::TURBULENT))
                return false;
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        default:
            return false;
        }
    }
    return false; // a branch without its leaf
}

// Relies on the association kinds having neighbouring numbers from LEAF to MAP. A new kind
// numbered in between would be taken as an association too.
static bool shader_is_association(std::int32_t kind) {
    return kind >= shader_kind::LEAF && kind <= shader_kind::MAP;
}

// Ties the association items to the nodes of the tree, with param_a giving the place of an item in
// the walk. Returns 1 when each node that needs an item found one of its kind. Slots left over do
// not count as a failure. When the walk fails midway, the items already matched keep their node,
// so a result of 0 does not mean that nothing was bound.
int shader_desc_bind(ShaderDesc *desc, PropNode *tree) {
    if (!desc)
        return 0;
    ShaderDescItem *slots[shader_desc_slot_count] = {};
    for (ShaderDescItem *item = desc->items; item; item = item->next) {
        if (!shader_is_association(item->kind))
            continue;
        // A place outside the slots, or one taken twice, makes the order ambiguous, so the binding
        // gives up before any node is stored.
        if (item->param_a < 0 || item->param_a >= shader_desc_slot_count || slots[item->param_a])
            return 0;
        slots[item->param_a] = item;
    }
    int counter = 0;
    return shader_bind_walk(tree, slots, &counter) ? 1 : 0;
}

// ---- Reading the interface part ---------------------------------------------------------------

[[noreturn]] static void shader_malformed(const char *what) { throw ShadeTreeError(what); }

// Peeking leaves the value in place for the scanner call that follows, and turns a file that ends
// early into the one error that the read reports as damage.
static void shader_need_value() {
    if (scan_peek_nonblank() == -1)
        shader_malformed("the file ends where a value is expected");
}

static int shader_int() {
    shader_need_value();
    return scan_read_int();
}

static double shader_real() {
    shader_need_value();
    double v = scan_read_double();
    // Refuses infinities and NaN here, so the code that uses or prints these values does not meet
    // them.
    if (!std::isfinite(v))
        shader_malformed("a real out of range");
    return v;
}

// A real that is stored truncated to an int.
static int shader_real_as_int() {
    double v = shader_real();
    // The bounds are those of the truncated value: 2147483647.9 passes and becomes 2147483647,
    // while 2147483648.0 is refused. Converting a double beyond the range of int is undefined, so
    // the test must come before the cast. Written this way round, it would refuse NaN as well.
    if (!(v > (double)INT_MIN - 1.0 && v < (double)INT_MAX + 1.0))
        shader_malformed("a real out of the range of ints");
    return (int)v;
}

static void shader_name(char *out) {
    shader_need_value();
    scan_read_token(out, shader_desc_name_bytes);
}

static char *shader_dup(const std::string &text) {
    char *copy = str_dup(text.c_str());
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

// Picture n of the file: its path minus the last four bytes, n and ".jpg" when that exists in the
// user folder, else ".tga".
static char *shader_numbered_picture(int n) {
    // With a file "a/wood.abc" and n 2, the base becomes "a/wood" and the candidates are
    // "a/wood2.jpg" and "a/wood2.tga". A path of four bytes or fewer is kept whole. The ".tga"
    // name is returned without a test that it exists.
    std::string base = shader_files.picture_base;
    if (base.size() > 4)
        base.resize(base.size() - 4);
    std::string jpg = base + std::to_string(n) + ".jpg";
    // A relative path is tested against the current directory, so the change has to come before
    // file_exists. It is not undone here.
    dirs_chdir_user();
    std::string chosen = file_exists(jpg.c_str()) ? jpg : base + std::to_string(n) + ".tga";
    if (chosen.size() > shader_path_max)
        shader_malformed("a picture path longer than 255 bytes");
    return shader_dup(chosen);
}

// A quoted path, or a number: none when negative, else a numbered picture.
static char *shader_picture() {
    if (scan_peek_nonblank() == '"') {
        // Larger than the path limit, so that a path of 256 bytes or more can be recognised as too
        // long and refused rather than cut to a different name.
        char token[shader_long_token];
        scan_read_token(token, sizeof token);
        if (std::strlen(token) > shader_path_max)
            shader_malformed("a picture path longer than 255 bytes");
        return shader_dup(token);
    }
    int n = shader_int();
    return n < 0 ? nullptr : shader_numbered_picture(n);
}

static void shader_read_id_list(ShaderDescItem *item) {
    int n = shader_int();
    if (n < 0 || n > shader_id_list_max)
        shader_malformed("an id list count out of range");
    // The tail pointer keeps the links in file order, and position keeps the place in the list. "4
    // 12 -1 7 -1" gives two links: id 12 at position 0 and id 7 at position 2. Skipped entries do
    // not count against the limit on links.
    ShaderDescLink **tail = &item->links;
    for (int i = 0; i < n; ++i) {
        int id = shader_int();
        if (id < 0)
            continue; // skipped, but it keeps its position
        if (++shader_files.links_read > shader_links_max)
            shader_malformed("too many links");
        ShaderDescLink *link = shader_link_take();
        link->target_id = id;
        link->position = i;
        link->owner = item;
        *tail = link;
        tail = &link->next_of_owner;
    }
}

static void shader_read_table(ShaderDescTable *table) {
    table->min = shader_real();
    table->max = shader_real();
    table->table_extra = shader_int();
    int count = shader_int();
    if (count < 0 || count > shader_table_count_max)
        shader_malformed("a table count out of range");
    if (count > 0) {
        // Stored in the item before the values are read, so that when a value turns out malformed
        // the release of the item also frees this array. A count of 0 leaves entries null.
        table->entries = (double *)mem_alloc(sizeof(double) * (std::size_t)count);
        if (!table->entries)
            throw std::bad_alloc();
        table->count = count;
        for (int i = 0; i < count; ++i)
            table->entries[i] = shader_real();
    }
    table->cursor = 0;
}

static void shader_read_kind_data(ShaderDescItem *item) {
    ShaderDescKindData &d = item->data;
    switch (item->kind) {
    case shader_kind::colour:
        for (std::int32_t &channel : d.rgb)
            channel = shader_int();
        break;
    case shader_kind::slider:
        d.range.min = shader_real();
        d.range.max = shader_real();
        break;
    case shader_kind::threshold:
        d.threshold = shader_real();
        break;
    case shader_kind::texture:
        shader_name(d.texture);
        break;
    case shader_kind::angle:
        // The fraction is dropped, so 44.9 is kept as 44 and is written back as 44.
        d.degrees = shader_real_as_int();
        break;
    case shader_kind::table:
        shader_read_table(&d.table);
        break;
    default:
        break; // other kinds carry no data
    }
}

// An id outside 0 to 999 is shown with error text 46 and stays out of the table.
static void shader_register(ShaderDescItem *item) {
    if (!shader_id_valid(item->id)) {
        msg_format_error(error_item_id_range, item->id);
        error_show(0);
        return;
    }
    // When an id occurs twice the later item takes the entry, so links to that id reach the later
    // one. Both items stay in the description's list.
    shader_files.ids[item->id] = item;
}

// One "> " record, after its ">".
static ShaderDescItem *shader_read_item() {
    ShaderDescItem *item = shader_item_take();
    // Until it is returned, the item is in no description, so freeing the description would miss
    // it. The handler releases it, which also clears its id entry, and lets the error travel on.
    try {
        item->id = shader_int();
        item->kind = shader_int();
        item->code = shader_int();
        item->style = shader_int();
        shader_register(item);
        // A name is present for style 1 alone. Reading one for another style would swallow the
        // first number of the rectangle.
        if (item->style == 1)
            shader_name(item->name);
        for (std::int32_t &v : item->rect)
            v = shader_int();
        shader_read_id_list(item);
        item->param_a = shader_int();
        item->param_b = shader_int();
        item->picture1 = shader_picture();
        item->picture2 = shader_picture();
        item->value = shader_real();
        shader_read_kind_data(item);
    } catch (...) {
        shader_item_release(item);
        throw;
    }
    return item;
}

static void shader_read_interface(ShaderDesc *desc) {
    // The two names are optional on reading: a first character other than a quote means that the
    // window rectangle comes first.
    if (scan_peek_nonblank() == '"') {
        shader_name(desc->name1);
        shader_name(desc->name2);
    }
    for (std::int32_t &v : desc->window_rect)
        v = shader_int();
    for (std::int32_t &v : desc->picker_rect)
        v = shader_int();
    for (double &v : desc->reals)
        v = shader_real();
    desc->interface = shader_int();
    ShaderDescItem *last = nullptr;
    while (scan_peek_nonblank() == '>') {
        scan_getc();
        if (++shader_files.items_read > shader_items_max)
            shader_malformed("too many items");
        ShaderDescItem *item = shader_read_item();
        // The finished item is chained in before the next one is read, so an error in a later
        // record leaves the earlier ones reachable for shader_desc_free.
        item->prev = last;
        if (last)
            last->next = item;
        else
            desc->items = item;
        last = item;
    }
    if (!desc->items)
        shader_malformed("an interface part without items");
}

// Every link finds its target in this file's id table and goes to the front of its users; an
// unknown id is shown with error text 50 and its link stays unresolved in its owner's list.
static void shader_resolve(ShaderDesc *desc) {
    // Runs after all items are read, because a link may name an item that stands later in the
    // file. An unknown id does not fail the read, so code that follows links must expect a null
    // target.
    for (ShaderDescItem *item = desc->items; item; item = item->next) {
        for (ShaderDescLink *link = item->links; link; link = link->next_of_owner) {
            int id = link->target_id;
            ShaderDescItem *target = shader_id_valid(id) ? shader_files.ids[id] : nullptr;
            if (!target) {
                msg_format_error(error_unknown_item, id);
                error_show(0);
                continue;
            }
            link->target = target;
            link->next_of_target = target->users;
            target->users = link;
        }
    }
}

// ---- Reading a file ---------------------------------------------------------------------------

struct ShaderReadRequest {
    bool want_tree;      // read the tree; else only its picture names
    int material;        // passed to the tree reader
    bool need_interface; // a file without an interface part gives nothing
    // Store the tree nodes in the items; has an effect when a tree was read as well.
    bool bind;
};

// Either part can be there without the other: a file without an interface part gives a tree and no
// description, and a read that did not ask for the tree gives a description alone.
struct ShaderReadResult {
    ShaderDesc *desc = nullptr;
    PropNode *tree = nullptr;
};

// Found without regard to case; only a regular file is opened, so a path naming a FIFO or a
// device can neither block nor feed the reader.
static bool shader_file_open(const char *path) {
    if (!path || !path[0])
        return false;
    std::optional<std::string> real = plat_resolve_regular_nocase(path);
    if (!real)
        return false;
    return scan_open_file(real->c_str()) == 1;
}

static void shader_tree_part(const ShaderReadRequest &request, ShaderReadResult *out) {
    if (!request.want_tree) {
        if (!shadetree_scan_map_names())
            shader_malformed("a picture name longer than 255 bytes");
        return;
    }
    out->tree = shadetree_read(request.material);
    if (!out->tree)
        shader_malformed("the tree cannot be read");
}

// Steps 3 to 7 of the read, on the open scanner; desc is the fresh description, freed here when
// it is not handed out.
static void shader_read_parts(ShaderDesc *desc, const ShaderReadRequest &request, ShaderReadResult *out) {
    if (scan_next_nonblank() != '!')
        shader_malformed("no first line");
    // A second '!' straight after the first means there is no interface part, which is what
    // shader_file_print writes for a null description. When the caller needs an interface, the
    // tree is not read either and both results stay null.
    if (scan_peek_nonblank() == '!') {
        scan_getc();
        if (!request.need_interface)
            shader_tree_part(request, out);
        return;
    }
    shader_read_interface(desc);
    shader_resolve(desc);
    if (scan_next_nonblank() != '!')
        shader_malformed("no tree after the interface part");
    shader_tree_part(request, out);
    if (out->tree && request.bind)
        shader_desc_bind(desc, out->tree); // the result is for the callers that report it
    // Handed out as the last step. An error thrown anywhere above leaves out->desc null, and
    // shader_read_file takes that as the sign to free the description.
    out->desc = desc;
}

// Has to run before scan_close, since the message takes its line number from the scanner.
static void shader_report_damaged(const char *path) {
    msg_format_error(error_damaged, path, scan_line_number());
    error_show(0);
}

// The whole read: false when the file cannot be opened (error text 10).
static bool shader_read_file(const char *path, const ShaderReadRequest &request, ShaderReadResult *out) {
    shader_files.picture_base = path ? path : "";
    if (!shader_file_open(path)) {
        msg_format_error(error_cannot_open, path ? path : "");
        error_show(0);
        return false;
    }
    scan_set_end_allowed(1);
    ShaderDesc *desc = nullptr;
    // Nothing may leave this block as an exception, because the scanner must still be closed and
    // its end setting put back below. A damaged file therefore still makes the function return
    // true; callers learn of it from the null results.
    try {
        desc = shader_desc_new();
        shader_ids_clear();
        shader_files.items_read = shader_files.links_read = 0;
        shader_read_parts(desc, request, out);
    } catch (const ShadeTreeError &) {
        shader_report_damaged(path);
    } catch (const ScanError &) {
        shader_report_damaged(path);
    } catch (const std::exception &) {
        // a shortage, reported by the allocator
    }
    // Differs after an error and for a file without an interface part; in both cases the
    // description was not handed out and is freed here. If its allocation failed, both pointers
    // are null and there is nothing to free.
    if (out->desc != desc) {
        shader_desc_free(desc);
        if (!out->desc && request.need_interface) {
            proptree_free(out->tree);
            out->tree = nullptr;
        }
    }
    scan_set_end_allowed(0);
    scan_close();
    return true;
}

// Reads for a caller that can do without the interface: a null result may come with a valid tree.
// A null tree_out means the tree is scanned for its picture names alone. The caller owns what is
// returned.
ShaderDesc *shader_file_read(const char *path, PropNode **tree_out, int material) {
    if (tree_out)
        *tree_out = nullptr;
    ShaderReadResult result;
    shader_read_file(path, {tree_out != nullptr, material, false, true}, &result);
    if (tree_out)
        *tree_out = result.tree;
    return result.desc;
}

// Returns 1 as soon as the file could be opened, even when it is damaged or has no interface part,
// so callers must test the outputs, which are set to null first. The items are not bound to the
// tree here; shader_desc_bind is left to the caller.
int shader_file_read_all(const char *path, ShaderDesc **desc_out, PropNode **tree_out,
                         CustomPicker **picker_out) {
    if (desc_out)
        *desc_out = nullptr;
    if (tree_out)
        *tree_out = nullptr;
    if (picker_out)
        *picker_out = nullptr;
    ShaderReadResult result;
    if (!shader_read_file(path, {tree_out != nullptr, -1, true, false}, &result))
        return 0;
    if (desc_out)
        *desc_out = result.desc;
    else
        shader_desc_free(result.desc);
    if (tree_out)
        *tree_out = result.tree;
    if (picker_out && result.desc)
        *picker_out = cpk_load_for_shader(path);
    return 1;
}

// ---- Writing ----------------------------------------------------------------------------------

// A real of an item, through the number formatter (precision by magnitude).
static void shader_print_number(FILE *file, const char *before, double x, const char *after) {
    std::fprintf(file, "%s%s%s", before, units_format_number(-1, x), after);
}

// The fixed list length of an association item; -1 for the other kinds.
static int shader_fixed_length(const ShaderDescItem *item) {
    switch (item->kind) {
    case shader_kind::LEAF:
        return 19;
    case shader_kind::CHECKER:
        return 22;
    case shader_kind::MAP:
        return 43;
    // The length grows with the tables linked: two of them give 13. Links whose target was not
    // found are not counted.
    case shader_kind::TURBULENT: {
        int tables = 0;
        for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner)
            tables += link->target && link->target->kind == shader_kind::table;
        return 11 + tables;
    }
    default:
        return -1;
    }
}

// Association items write their fixed length with " -1" where no link is; a link beyond that
// length makes the list longer rather than being dropped. Colour items keep their gaps too, since
// a link's position picks its channel. Every other kind writes its links without gaps.
static void shader_print_id_list(FILE *file, const ShaderDescItem *item) {
    int fixed = shader_fixed_length(item);
    // Positions are lost for these kinds: links at 0 and 2 with ids 12 and 7 are written as "2 12
    // 7" and come back at positions 0 and 1.
    if (fixed < 0 && item->kind != shader_kind::colour) {
        int n = 0;
        for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner)
            ++n;
        std::fprintf(file, "    %d", n);
        for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner)
            std::fprintf(file, " %d", (int)link->target_id);
        std::fputs("\n", file);
        return;
    }
    // Colour items start from 0 and grow to their last link, so links at 0 and 2 give "3 12 -1 7".
    // A LEAF item starts from 19, and a link at position 20 makes it 21. Positions from 1000 on do
    // not lengthen the list, since the reader refuses a longer one.
    int length = fixed < 0 ? 0 : fixed;
    for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner)
        if (link->position >= length && link->position < shader_id_list_max)
            length = link->position + 1;
    std::vector<int> entries((std::size_t)length, -1);
    for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner)
        if (link->position >= 0 && link->position < length)
            entries[(std::size_t)link->position] = link->target_id;
    std::fprintf(file, "    %d", length);
    for (int id : entries)
        std::fprintf(file, " %d", id);
    std::fputs("\n", file);
}

static void shader_print_kind_data(FILE *file, const ShaderDescItem *item) {
    const ShaderDescKindData &d = item->data;
    switch (item->kind) {
    case shader_kind::colour:
        std::fprintf(file, "   %d %d %d\n", (int)d.rgb[0], (int)d.rgb[1], (int)d.rgb[2]);
        break;
    case shader_kind::slider:
        shader_print_number(file, "   ", d.range.min, " ");
        shader_print_number(file, "", d.range.max, "\n");
        break;
    case shader_kind::threshold:
        shader_print_number(file, "   ", d.threshold, "\n");
        break;
    case shader_kind::texture:
        // The substitute goes to the file while the item keeps its own name, unlike
        // shader_desc_rebase_paths, which changes the item.
        std::fprintf(file, "   \"%s\"\n", name_subst_lookup(d.texture));
        break;
    case shader_kind::angle:
        shader_print_number(file, "   ", d.degrees, "\n");
        break;
    case shader_kind::table:
        shader_print_number(file, "   ", d.table.min, " ");
        shader_print_number(file, "", d.table.max, "\n");
        std::fprintf(file, "   %d %d\n", (int)d.table.table_extra, (int)d.table.count);
        std::fputs("  ", file);
        for (int i = 0; i < d.table.count && d.table.entries; ++i)
            shader_print_number(file, " ", d.table.entries[i], "");
        std::fputs("\n", file);
        break;
    default:
        break;
    }
}

static void shader_print_item(FILE *file, const ShaderDescItem *item) {
    std::fprintf(file, "> %d %d %d %d", (int)item->id, (int)item->kind, (int)item->code, (int)item->style);
    if (item->style == 1)
        std::fprintf(file, " \"%s\"", item->name);
    std::fputs("\n", file);
    std::fprintf(file, "   %d %d %d %d\n", (int)item->rect[0], (int)item->rect[1], (int)item->rect[2],
                 (int)item->rect[3]);
    shader_print_id_list(file, item);
    std::fprintf(file, "   %d %d\n", (int)item->param_a, (int)item->param_b);
    // A -1 marks a missing picture, since shader_picture returns null for a negative number. A
    // picture that was given by number is written as its full quoted path, because the item keeps
    // the path and not the number.
    if (item->picture1)
        std::fprintf(file, "   \"%s\" ", name_subst_lookup(item->picture1));
    else
        std::fputs("   -1 ", file);
    if (item->picture2)
        std::fprintf(file, "\"%s\"\n", name_subst_lookup(item->picture2));
    else
        std::fputs("-1\n", file);
    shader_print_number(file, "   ", item->value, "\n");
    shader_print_kind_data(file, item);
}

static void shader_print_interface(FILE *file, const ShaderDesc *desc) {
    // Both names are written even when empty, as the quote is what tells the reader that they are
    // there.
    std::fprintf(file, "\"%s\" \"%s\"\n", desc->name1, desc->name2);
    const std::int32_t *w = desc->window_rect, *p = desc->picker_rect;
    std::fprintf(file, "%d %d %d %d\n", (int)w[0], (int)w[1], (int)w[2], (int)w[3]);
    std::fprintf(file, "%d %d %d %d\n", (int)p[0], (int)p[1], (int)p[2], (int)p[3]);
    // Six decimals are kept, so 0.0000004 is written as 0.000000.
    std::fprintf(file, "%f %f %f\n", desc->reals[0], desc->reals[1], desc->reals[2]);
    std::fprintf(file, "%d\n", (int)desc->interface);
    for (const ShaderDescItem *item = desc->items; item; item = item->next)
        shader_print_item(file, item);
}

// Writes to a stream that the caller opened and checks no errors itself. With a null description
// the two lines starting with '!' follow each other, which the reader takes as a file without an
// interface part.
void shader_file_print(FILE *file, const ShaderDesc *desc, const PropNode *tree) {
    std::fprintf(file, "!# %s shader file\n", version_text());
    if (desc)
        shader_print_interface(file, desc);
    if (tree) {
        std::fputs("!#\n", file);
        shadetree_write(file, 0, tree);
    }
}

// The existing file of that name in any letter case is the one replaced.
static std::string shader_write_target(const char *path) {
    // Where file names are case sensitive, writing "Wood" beside an existing "wood" would leave
    // two files that the case-blind lookup on reading could confuse. With no match the path is
    // used as given.
    std::optional<std::string> real = plat_resolve_nocase(path);
    return real ? *real : std::string(path);
}

int shader_file_write(const ShaderDesc *desc, const PropNode *tree, const char *path) {
    // Nothing to write is answered with 0 and no message, unlike the failures below, which show
    // error text 21.
    if (!desc && !tree)
        return 0;
    AtomicFile out;
    FILE *file = path && path[0] ? file_atomic_begin(out, shader_write_target(path).c_str()) : nullptr;
    if (file) {
        shader_file_print(file, desc, tree);
        // A failed print shows up in the stream's error flag and not in the printing functions, so
        // it is passed on through failed before the commit decides.
        if (std::ferror(file))
            out.failed = true;
        if (file_atomic_commit(out))
            return 1;
    }
    msg_format_error(error_cannot_create, path ? path : "");
    error_show(0);
    return 0;
}
