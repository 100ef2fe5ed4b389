// sdrtool: reads a shader file with the program's own reader, as a dropped or downloaded shader
// is read, and reports what it holds, or writes it back as the shader writer would.
//
//   sdrtool check FILE   the counts, the bound slots, the tree's shape and the binding's result
//   sdrtool print FILE   to standard output exactly what shader_file_write would write
//
// Exit status: 0 when the file was read (and bound, when it has an interface part), 2 when the
// binding failed, 1 when the file was refused or cannot be opened. The program's error texts
// (what it appends to its error log during the run) are copied to standard error.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/paths.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "platform/files.h"
#include "platform/locale.h"

// The build tree keeps its tools in build/tools and the data in build/data: the program folder
// is the one that holds "data".
static void sdrtool_find_program_folder() {
    std::string folder = plat_program_folder();
    if (!path_folder_exists(folder + "/data") && path_folder_exists(folder + "/../data")) {
        std::string parent = std::filesystem::path(folder + "/..").lexically_normal().string();
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        plat_set_program_folder(parent);
    }
}

// Folders and the message catalogue of language 1, leaving the current folder as it was, so that
// a relative FILE names what the caller means.
static void sdrtool_init() {
    rsqrt_table_init(); // the math tables, as the program's module set-up makes them
    trig_tables_init();
    noise_init();
    sdrtool_find_program_folder();
    std::string here = path_current_folder();
    dirs_init();
    texture_search_skip_questions(1); // a tool run asks nothing
    try {
        msg_load_catalogue((dirs_app_folder() + "/1.mes").c_str(), nullptr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sdrtool: the message catalogue cannot be read: %s\n", e.what());
    }
    if (::chdir(here.c_str()) != 0)
        std::fprintf(stderr, "sdrtool: cannot return to %s\n", here.c_str());
}

static long long sdrtool_log_size() {
    std::ifstream log(error_log_path(), std::ios::binary | std::ios::ate);
    return log ? (long long)log.tellg() : 0;
}

// What the program wrote to its error log since offset, copied to standard error.
static void sdrtool_copy_log(long long offset) {
    std::ifstream log(error_log_path(), std::ios::binary);
    if (!log)
        return;
    log.seekg(offset);
    std::string line;
    while (std::getline(log, line))
        if (!line.empty())
            std::fprintf(stderr, "%s\n", line.c_str());
}

struct TreeShape {
    int nodes = 0;
    std::map<char, int> per_letter;
    int depth = 0;
    std::map<const PropNode *, std::string> names; // "c#1": letter and number in pre-order
};

static void sdrtool_walk(const PropNode *node, int depth, TreeShape *shape) {
    for (; node; ++depth) {
        shape->nodes++;
        if (depth > shape->depth)
            shape->depth = depth;
        int n = ++shape->per_letter[node->kind];
        shape->names[node] = std::string(1, node->kind) + "#" + std::to_string(n);
        switch (node->kind) {
        case 'c':
            sdrtool_walk(static_cast<const PropSolid *>(node)->child, depth + 1, shape);
            node = static_cast<const PropSolid *>(node)->child2;
            break;
        case 'm':
            node = static_cast<const PropMapping *>(node)->child;
            break;
        case 't':
            node = static_cast<const PropTurbulence *>(node)->child;
            break;
        default:
            return;
        }
    }
}

static void sdrtool_print_counts(const ShaderDesc *desc) {
    int items = 0, links = 0, unresolved = 0;
    for (const ShaderDescItem *item = desc ? desc->items : nullptr; item; item = item->next) {
        ++items;
        for (const ShaderDescLink *link = item->links; link; link = link->next_of_owner) {
            ++links;
            unresolved += link->target == nullptr;
        }
    }
    std::printf("items=%d links=%d unresolved=%d interface=%d\n", items, links, unresolved,
                desc ? (int)desc->interface : -1);
}

static void sdrtool_print_slots(const ShaderDesc *desc, const TreeShape &shape) {
    for (int slot = 0; desc && slot < shader_desc_slot_count; ++slot)
        for (const ShaderDescItem *item = desc->items; item; item = item->next) {
            if (item->kind < shader_kind::LEAF || item->kind > shader_kind::MAP || item->param_a != slot ||
                !item->node)
                continue;
            auto found = shape.names.find(item->node);
            std::printf("slot %d item %d kind %d -> %s\n", slot, (int)item->id, (int)item->kind,
                        found == shape.names.end() ? "?" : found->second.c_str());
        }
}

static int sdrtool_check(ShaderDesc *desc, PropNode *tree) {
    int bound = desc && tree ? shader_desc_bind(desc, tree) : -1;
    TreeShape shape;
    sdrtool_walk(tree, 1, &shape);
    sdrtool_print_counts(desc);
    sdrtool_print_slots(desc, shape);
    std::printf("tree nodes=%d c=%d e=%d m=%d t=%d depth=%d maps=%d\n", shape.nodes, shape.per_letter['c'],
                shape.per_letter['e'], shape.per_letter['m'], shape.per_letter['t'], shape.depth,
                tree ? texture_refs.count : 0);
    std::printf("bind=%s\n", bound < 0 ? "none" : bound ? "ok" : "failed");
    return bound == 0 ? 2 : 0;
}

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (argc != 3 || (std::string(argv[1]) != "check" && std::string(argv[1]) != "print")) {
        std::fprintf(stderr, "usage: sdrtool check|print FILE\n");
        return 1;
    }
    sdrtool_init();
    long long log_start = sdrtool_log_size();
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(argv[2], &tree, -1);
    int status = 1;
    if (desc || tree) {
        if (std::string(argv[1]) == "check") {
            status = sdrtool_check(desc, tree);
        } else {
            shader_file_print(stdout, desc, tree);
            status = 0;
        }
    }
    std::fflush(stdout);
    sdrtool_copy_log(log_start);
    shader_desc_free(desc);
    proptree_free(tree);
    texture_free_all();
    return status;
}
