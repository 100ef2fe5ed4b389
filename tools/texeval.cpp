// texeval: a developer tool that evaluates a shader's texture tree over a plane and writes the
// diffuse colour as a picture, or prints the surface at one point.
//   texeval FILE.SDR OUT.tga [--size N] [--plane x|y|z] [--at V] [--extent L] [--render]
//   texeval probe FILE.SDR X Y Z [NX NY NZ]
// Each pixel of the N x N picture (256) is the centre of its cell in an L x L square (400 cm) of
// the plane axis = V (z = 0). For z the first axis runs right and y up; for x, y right and z up;
// for y, z right and x up. The normal is the plane's positive axis, the ray comes against it from
// distance L. The shader file's folder is the document folder, so that pictures beside it are
// found; no question is asked. --render uses the final render's lookups.
// Exit status: 0 done, 1 the shader cannot be read (its error text on standard error), 2 the
// picture cannot be written, 64 usage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "core/paths.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/tex_eval.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "platform/files.h"
#include "render/render_output.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"

namespace {

constexpr int exit_unreadable = 1;
constexpr int exit_file = 2;
constexpr int exit_usage = 64;

int usage() {
    std::fprintf(stderr, "usage: texeval FILE.SDR OUT.tga [--size N] [--plane x|y|z] [--at V] [--extent L] "
                         "[--render]\n"
                         "       texeval probe FILE.SDR X Y Z [NX NY NZ]\n");
    return exit_usage;
}

void image_error(const char *text, int) { std::fprintf(stderr, "texeval: %s\n", text ? text : ""); }
void image_warning(const char *) {}
int image_memory(std::size_t) { return 0; }

// The build tree keeps its tools in build/tools and the data in build/data.
void find_program_folder() {
    std::string folder = plat_program_folder();
    if (!path_folder_exists(folder + "/data") && path_folder_exists(folder + "/../data")) {
        std::string parent = std::filesystem::path(folder + "/..").lexically_normal().string();
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        plat_set_program_folder(parent);
    }
}

long long log_size() {
    std::ifstream log(error_log_path(), std::ios::binary | std::ios::ate);
    return log ? (long long)log.tellg() : 0;
}

void copy_log(long long offset) {
    std::ifstream log(error_log_path(), std::ios::binary);
    if (!log)
        return;
    log.seekg(offset);
    std::string line;
    while (std::getline(log, line))
        if (!line.empty())
            std::fprintf(stderr, "%s\n", line.c_str());
}

// The tables, the page provider with a scene root for the texture tiles, the picture formats and
// the folders, as the application sets them up.
void setup() {
    find_program_folder();
    std::string here = path_current_folder();
    trig_tables_init();
    rsqrt_table_init();
    noise_init();
    swapper_create(app_memory_alert);
    scene_recreate();
    mif_init();
    mif_set_error_handler(image_error);
    mif_set_warning_handler(image_warning);
    mif_set_memory_handler(image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    try {
        msg_load_catalogue((dirs_app_folder() + "/1.mes").c_str(), nullptr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "texeval: the message catalogue cannot be read: %s\n", e.what());
    }
    texture_search_skip_questions(1);
    if (::chdir(here.c_str()) != 0)
        std::fprintf(stderr, "texeval: cannot return to %s\n", here.c_str());
}

// The shader's tree; its folder becomes the document folder first. Null, with the error text on
// standard error, when it cannot be read.
PropNode *read_tree(const char *path, ShaderDesc **desc) {
    std::string full = path;
    if (path[0] != '/') {
        full = path_current_folder();
        full += '/';
        full += path;
    }
    std::string folder = full.substr(0, full.rfind('/'));
    if (folder.empty())
        folder.assign(1, '/');
    if (folder.size() < sizeof dirs_folders.document.path) {
        dirs_folders.document.volume = 0;
        std::strcpy(dirs_folders.document.path, folder.c_str());
        dirs_folders.document_set = true;
    }
    long long start = log_size();
    PropNode *tree = nullptr;
    *desc = shader_file_read(full.c_str(), &tree, -1);
    if (!tree) {
        copy_log(start);
        std::fprintf(stderr, "texeval: %s: no texture tree can be read\n", path);
    }
    return tree;
}

void context_at(ShadeContext *c, const double *point, const double *normal, double distance) {
    *c = ShadeContext{};
    for (int k = 0; k < 3; ++k) {
        c->point[k] = point[k];
        c->normal[k] = normal[k];
        c->direction[k] = -normal[k];
    }
    c->distance = distance;
    c->inv_distance = distance != 0 ? 1 / distance : 0;
}

int cmd_probe(int argc, char **argv) {
    if (argc != 6 && argc != 9)
        return usage();
    double p[3], n[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k)
        p[k] = std::atof(argv[3 + k]);
    if (argc == 9)
        for (int k = 0; k < 3; ++k)
            n[k] = std::atof(argv[6 + k]);
    ShaderDesc *desc = nullptr;
    PropNode *tree = read_tree(argv[2], &desc);
    if (!tree)
        return exit_unreadable;
    ShadeContext c;
    context_at(&c, p, n, 400);
    c.material_tree = tree;
    const Surface *s = tex_eval(&c, tree);
    if (!s) {
        std::printf("none\n");
    } else {
        std::printf("diffuse=%d,%d,%d specular=%d,%d,%d reflection=%d,%d,%d transmission=%d,%d,%d "
                    "channels=0x%03X\n",
                    s->diffuse[0], s->diffuse[1], s->diffuse[2], s->specular[0], s->specular[1],
                    s->specular[2], s->reflection[0], s->reflection[1], s->reflection[2], s->transmission[0],
                    s->transmission[1], s->transmission[2], (unsigned)s->channels);
    }
    shader_desc_free(desc);
    proptree_free(tree);
    return 0;
}

int clamp255(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

int cmd_slice(int argc, char **argv) {
    const char *in = argv[1], *out = argv[2];
    int size = 256;
    char plane = 'z';
    double at = 0, extent = 400;
    bool render = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--size" && has_value)
            size = std::atoi(argv[++i]);
        else if (a == "--plane" && has_value)
            plane = argv[++i][0];
        else if (a == "--at" && has_value)
            at = std::atof(argv[++i]);
        else if (a == "--extent" && has_value)
            extent = std::atof(argv[++i]);
        else if (a == "--render")
            render = true;
        else
            return usage();
    }
    if (size < 1 || size > 8192 || !(extent > 0) || (plane != 'x' && plane != 'y' && plane != 'z'))
        return usage();
    ShaderDesc *desc = nullptr;
    PropNode *tree = read_tree(in, &desc);
    if (!tree)
        return exit_unreadable;
    // The axes of the plane: right, up and the normal.
    int right = plane == 'z' ? 0 : (plane == 'x' ? 1 : 2);
    int up = plane == 'z' ? 1 : (plane == 'x' ? 2 : 0);
    int across = plane == 'z' ? 2 : (plane == 'x' ? 0 : 1);
    double normal[3] = {0, 0, 0};
    normal[across] = 1;
    std::vector<std::uint32_t> pixels((std::size_t)size * (std::size_t)size);
    // The filter is set up as for the preview; --render then takes the final render's lookups.
    texture_filter_setup();
    final_render_active = render ? 1 : 0;
    double cell = extent / size;
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column) {
            double p[3];
            p[right] = -extent / 2 + (column + 0.5) * cell;
            p[up] = extent / 2 - (row + 0.5) * cell;
            p[across] = at;
            ShadeContext c;
            context_at(&c, p, normal, extent);
            c.material_tree = tree;
            const Surface *s = tex_eval(&c, tree);
            std::uint32_t rgb = 0;
            if (s)
                rgb = (std::uint32_t)clamp255(s->diffuse[0]) << 16 |
                      (std::uint32_t)clamp255(s->diffuse[1]) << 8 | (std::uint32_t)clamp255(s->diffuse[2]);
            pixels[(std::size_t)row * size + column] = rgb;
        }
    final_render_active = 0;
    shader_desc_free(desc);
    proptree_free(tree);
    MifImage *slot = mif_create("utga24", out, -1, size, size, 0, nullptr);
    if (!slot) {
        std::fprintf(stderr, "texeval: cannot create %s\n", out);
        return exit_file;
    }
    bool written = true;
    for (int i = 0; i < size && written; ++i) {
        int row = slot->bottom_up ? size - 1 - i : i;
        written = mif_write_line(slot, pixels.data() + (std::size_t)row * size, size) == size;
    }
    if (!mif_close(slot))
        written = false;
    if (!written) {
        std::fprintf(stderr, "texeval: cannot write %s\n", out);
        return exit_file;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    setup();
    if (std::strcmp(argv[1], "probe") == 0)
        return cmd_probe(argc, argv);
    return cmd_slice(argc, argv);
}
