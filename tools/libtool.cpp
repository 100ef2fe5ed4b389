// tools/libtool: makes and inspects shader libraries.
//
//   libtool make OUTDIR [LIST]       the families of a library list (data/library/library.txt
//                                    when none is given): shaders, textures, item lists, family
//                                    files, previews, and the download folder's marker
//   libtool scan ROOT                what the library loads from ROOT (English names): one
//                                    "family NAME" line a family, one "item FILE NAME" line an item
//   libtool prw2tga IN.PRW OUT.tga   a preview as an uncompressed top-down Targa file
//   libtool gen ROOT FAMILIES ITEMS  a generated library (benchmarks and tests)
//
// Exit status 0 when done, 1 when something could not be read or written, 2 for a usage error.
// State: none beyond the program's modules, which it starts as the render tool does.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_image.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "library/download.h"
#include "library/library_list.h"
#include "library/name_files.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/texture.h"
#include "platform/display.h"
#include "platform/locale.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/render_still.h"
#include "tools/render/render_scenes.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int exit_done = 0, exit_failed = 1, exit_usage = 2;
constexpr int swatch_aa = 2; // the previews' antialiasing level

int usage() {
    std::fprintf(
        stderr,
        "usage: libtool make OUTDIR [LIST] | scan ROOT | prw2tga IN.PRW OUT.tga | gen ROOT FAMILIES ITEMS\n");
    return exit_usage;
}

std::string absolute(const char *path) { return fs::absolute(path).lexically_normal().string(); }

void start_up() {
    plat_display_init();
    app_modules_init();
    mif_init();
    mif_set_error_handler(app_image_error);
    mif_set_warning_handler(app_image_warning);
    mif_set_memory_handler(app_image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    dirs_folders.document = dirs_folders.app;
    msg_load_language(1);
    itf_load(0);
    app_start();
    render_settings_reset();
    scene_recreate();
    shaderlib_language_index = 1;
}

// ---- make -------------------------------------------------------------------------------------

// The colour of an item goes into its leaf and into the shader's colour chip: the diffuse
// colour of a plain shader, the transmission of glass, the reflection of a mirror (over a grey
// diffuse of half its value).
void colour_apply(const LibraryListItem &item, ShaderDesc *desc, PropNode *tree) {
    Surface *s = tree ? proptree_leaf_surface(tree) : nullptr;
    if (!item.has_colour || !s)
        return;
    std::int32_t *target = s->diffuse;
    if (item.shader == "glass.SDR")
        target = s->transmission;
    if (item.shader == "mirror.SDR") {
        target = s->reflection;
        for (int k = 0; k < 3; ++k)
            s->diffuse[k] = item.colour[k] / 2;
    }
    for (int k = 0; k < 3; ++k)
        target[k] = item.colour[k];
    for (ShaderDescItem *i = desc ? desc->items : nullptr; i; i = i->next)
        if (i->kind == shader_kind::colour) {
            for (int k = 0; k < 3; ++k)
                i->data.rgb[k] = item.colour[k];
            break;
        }
}

// The pictures of a shader file's image maps: the quoted name after each "m" node letter.
std::vector<std::string> map_pictures(const std::string &path) {
    std::vector<std::string> names;
    FILE *fp = std::fopen(path.c_str(), "r");
    char line[4096];
    while (fp && std::fgets(line, sizeof line, fp)) {
        const char *p = line + std::strspn(line, " \t");
        if (p[0] != 'm' || (p[1] != ' ' && p[1] != '\t'))
            continue;
        p = std::strchr(p, '"');
        const char *end = p ? std::strchr(p + 1, '"') : nullptr;
        if (end)
            names.emplace_back(p + 1, end);
    }
    if (fp)
        std::fclose(fp);
    return names;
}

// The view of the scene's camera record, as the render tool takes it.
void camera_from_record(const CameraRecord &r) {
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = r.eye[k];
        camera.target[k] = r.target[k];
        camera.up[k] = r.up[k];
    }
    camera.roll = r.roll;
    camera.field_of_view = r.fov;
    camera_view_direction_update();
}

// A shipped shader names its pictures without a folder: they lie beside it wherever the
// library is, and the file must not depend on the machine that made it.
void maps_forget_folders(PropNode *node) {
    for (; node; node = node->kind == 'm' ? ((PropMapping *)node)->child : nullptr) {
        if (node->kind != 'm')
            return;
        if (Texture *t = texture_record(((PropMapping *)node)->texture))
            t->folder_path[0] = '\0';
    }
}

// The render of the swatch scene with the item's tree on the sphere, read back as 80 x 80.
bool swatch_render(const std::string &folder, const std::string &sdr, const std::string &work,
                   std::vector<std::uint32_t> &pixels) {
    scene_recreate();
    render_scene_build("swatch", work);
    dirs_chdir(0, folder.c_str()); // the tree's pictures lie beside the shader
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read(sdr.c_str(), &tree, 0);
    shader_desc_free(desc);
    if (!tree)
        return false;
    proptree_free(material_table.records[0].tree);
    material_table.records[0].tree = tree;
    rayscene_octree_build();
    sun_update_light_factors();
    camera_from_record(*camera_table.current);
    StillRenderSettings &s = still_settings;
    s.width = s.height = prw_side;
    s.antialiasing = swatch_aa;
    s.ray_tracing = 1;
    s.shadows = 1;
    s.transparency = 1;
    s.alpha = 0;
    s.output_type = 3; // uncompressed Targa
    std::snprintf(s.output_folder, sizeof s.output_folder, "%s", work.c_str());
    std::snprintf(s.output_name, sizeof s.output_name, "%s", "swatch.tga");
    std::remove((work + "/swatch.tga").c_str());
    render_still(1, nullptr, 0, -1);
    MifImage *image = mif_open_read(nullptr, (work + "/swatch.tga").c_str(), -1, 0, nullptr);
    if (!image || image->width != prw_side || image->height != prw_side) {
        if (image)
            mif_close(image);
        return false;
    }
    pixels.assign(prw_pixels, 0);
    bool ok = true;
    for (int y = 0; y < prw_side && ok; ++y)
        ok = mif_read_line(image, &pixels[(std::size_t)y * prw_side], prw_side) > 0;
    bool bottom_up = image->bottom_up != 0;
    mif_close(image);
    if (bottom_up)
        for (int y = 0; y < prw_side / 2; ++y)
            std::swap_ranges(&pixels[(std::size_t)y * prw_side],
                             &pixels[(std::size_t)y * prw_side + prw_side],
                             &pixels[(std::size_t)(prw_side - 1 - y) * prw_side]);
    return ok;
}

bool item_make(const LibraryListItem &item, const std::string &shaders, const std::string &folder,
               const std::string &work) {
    ShaderDesc *desc = nullptr;
    PropNode *tree = nullptr;
    CustomPicker *picker = nullptr;
    std::string source = shaders + "/" + item.shader;
    if (!shader_file_read_all(source.c_str(), &desc, &tree, &picker)) {
        std::fprintf(stderr, "libtool: cannot read %s\n", source.c_str());
        return false;
    }
    colour_apply(item, desc, tree);
    maps_forget_folders(tree);
    std::string sdr = item.base + ".SDR";
    bool ok = shader_file_write(desc, tree, (folder + "/" + sdr).c_str()) == 1;
    shader_desc_free(desc);
    proptree_free(tree);
    name_subst_clear();
    for (const std::string &p : map_pictures(source)) {
        ok = ok && file_copy(p.c_str(), 0, shaders.c_str(), p.c_str(), 0, folder.c_str());
        name_subst_add(p.c_str(), p.c_str());
    }
    std::vector<std::uint32_t> pixels;
    ok = ok && swatch_render(folder, sdr, work, pixels) &&
         prw_write((folder + "/" + sdr).c_str(), pixels.data());
    ShaderLibraryEntry entry = {};
    entry.names[0] = item.names[0].c_str();
    entry.names[1] = item.names[1].c_str();
    names_fill(entry.names, item.names[1].c_str());
    std::snprintf(entry.file, sizeof entry.file, "%s", sdr.c_str());
    ok = ok && item_list_write(&entry);
    name_subst_clear();
    if (!ok)
        std::fprintf(stderr, "libtool: the item %s could not be made\n", item.base.c_str());
    return ok;
}

// The download folder's marker, empty, in the family folder.
bool marker_write(const std::string &folder) {
    FILE *fp = std::fopen((folder + "/" + download_marker_name).c_str(), "w");
    return fp && std::fclose(fp) == 0;
}

// The families of the list made in a library root of their own, so that the folders beside them
// in OUTDIR are never scanned nor touched: true when every family and item was made.
bool families_make(const std::vector<LibraryListFamily> &list, const std::string &built, const std::string &shaders,
                   const std::string &work) {
    for (const LibraryListFamily &family : list) {
        std::string folder = built + "/" + family.folder;
        fs::create_directories(folder);
        const char *names[library_language_count] = {family.names[0].c_str(), family.names[1].c_str()};
        names_fill(names, family.names[1].c_str());
        if (!names_file_write((folder + "/" + family.folder + ".fam").c_str(), names, nullptr))
            return false;
        if (family.downloads && !marker_write(folder))
            return false;
    }
    if (dirs_set_user_folder(0, built.c_str()) != 1)
        return false;
    shaderlib_clear();
    shaderlib_scan_folders();
    bool ok = true;
    for (const LibraryListFamily &family : list) {
        int f = family_index_by_name(family.names[1].c_str());
        if (f < 0)
            return false;
        family_select(f);
        dirs_chdir(0, shaderlib_family_folder(f).c_str());
        ok = ok && fam_write(family.folder.c_str(), f);
        for (const LibraryListItem &item : family.items)
            ok = ok && item_make(item, shaders, shaderlib_family_folder(f), work);
        // The items load in stamp order: the list's order.
        std::uint32_t stamp = (std::uint32_t)std::time(nullptr) - (std::uint32_t)family.items.size();
        for (const LibraryListItem &item : family.items)
            file_set_creation_time(stamp++, (shaderlib_family_folder(f) + "/" + item.base + ".TXT").c_str());
    }
    shaderlib_clear();
    return ok;
}

int make(const char *out_arg, const char *list_arg) {
    std::string out = absolute(out_arg), data = TESSARINE_DATA_DIR;
    std::string shaders = data + "/shaders";
    std::string list_path = list_arg ? absolute(list_arg) : data + "/library/library.txt";
    std::vector<LibraryListFamily> list = library_list_read(list_path.c_str());
    if (list.empty()) {
        std::fprintf(stderr, "libtool: cannot read %s\n", list_path.c_str());
        return exit_failed;
    }
    start_up();
    std::string work = out + "/.libtool-work", built = work + "/library";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(built);
    bool ok = families_make(list, built, shaders, work);
    // Each family replaces its folder of OUTDIR only when all were made.
    dirs_chdir(0, out.c_str());
    for (const LibraryListFamily &family : list) {
        if (!ok)
            break;
        std::string folder = out + "/" + family.folder;
        fs::remove_all(folder, ec);
        fs::rename(built + "/" + family.folder, folder, ec);
        ok = !ec;
    }
    fs::remove_all(work, ec);
    app_shutdown();
    return ok ? exit_done : exit_failed;
}

// ---- scan, prw2tga, gen -----------------------------------------------------------------------

int scan(const char *root_arg) {
    std::string root = absolute(root_arg);
    start_up();
    if (dirs_set_user_folder(0, root.c_str()) != 1) {
        std::fprintf(stderr, "libtool: cannot enter %s\n", root.c_str());
        app_shutdown();
        return exit_failed;
    }
    shaderlib_clear();
    shaderlib_scan_folders();
    for (int f = 0; f < family_count(); ++f) {
        family_select(f);
        std::printf("family %s\n", family_name(f, 1));
        for (int i = 0; i < family_item_count(f); ++i)
            std::printf("item %s %s\n", item_file(f, i), item_name(f, i, 1));
    }
    shaderlib_clear();
    app_shutdown();
    return exit_done;
}

int prw2tga(const char *in, const char *out) {
    int w = 0, h = 0;
    std::uint32_t *pixels = prw_read(in, &w, &h);
    if (!pixels) {
        std::fprintf(stderr, "libtool: %s is no preview\n", in);
        return exit_failed;
    }
    unsigned char head[18] = {0, 0, 2};
    head[12] = (unsigned char)w, head[13] = (unsigned char)(w >> 8);
    head[14] = (unsigned char)h, head[15] = (unsigned char)(h >> 8);
    head[16] = 24;
    head[17] = 0x20; // the first row is the top one
    FILE *fp = std::fopen(out, "wb");
    bool ok = fp && std::fwrite(head, 1, sizeof head, fp) == sizeof head;
    for (int i = 0; ok && i < w * h; ++i) {
        unsigned char bgr[3] = {(unsigned char)pixels[i], (unsigned char)(pixels[i] >> 8),
                                (unsigned char)(pixels[i] >> 16)};
        ok = std::fwrite(bgr, 1, 3, fp) == 3;
    }
    if (fp && std::fclose(fp) != 0)
        ok = false;
    mem_free(pixels);
    return ok ? exit_done : exit_failed;
}

int gen(const char *root_arg, int families, int items) {
    std::string root = absolute(root_arg);
    std::vector<std::uint32_t> pixels(prw_pixels);
    std::vector<std::string> none;
    for (int f = 0; f < families; ++f) {
        char family[32];
        std::snprintf(family, sizeof family, "Family %03d", f);
        std::string folder = root + "/" + family;
        fs::create_directories(folder);
        const char *names[library_language_count] = {family, family};
        names_fill(names, family);
        if (!names_file_write((folder + "/" + family + ".fam").c_str(), names, nullptr))
            return exit_failed;
        for (int i = 0; i < items; ++i) {
            char base[32], name[48];
            std::snprintf(base, sizeof base, "G%03d%04d", f, i);
            std::snprintf(name, sizeof name, "Item %d of %d", i, f);
            std::string sdr = folder + "/" + base + ".SDR";
            FILE *fp = std::fopen(sdr.c_str(), "w");
            if (!fp)
                return exit_failed;
            std::fprintf(fp, "!#\ne  %d %d %d  255 255 255  0 0 0  0 0 0  6.0  1.0  0 0 0  0.0  1.0  0\n",
                         i % 256, f % 256, 128);
            std::fclose(fp);
            for (int k = 0; k < prw_pixels; ++k)
                pixels[k] = (std::uint32_t)((k / 80 + i) * 3 % 256) << 16 | (std::uint32_t)(f % 256) << 8;
            std::vector<std::string> files = {std::string(base) + ".SDR", std::string(base) + ".PRW"};
            const char *item_names[library_language_count] = {name, name};
            names_fill(item_names, name);
            std::string list = folder + "/" + base + ".TXT";
            if (!prw_write(sdr.c_str(), pixels.data()) || !names_file_write(list.c_str(), item_names, &files))
                return exit_failed;
            file_set_creation_time(1000000000u + (std::uint32_t)i, list.c_str());
        }
    }
    return exit_done;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && (argc == 3 || argc == 4))
        return make(argv[2], argc == 4 ? argv[3] : nullptr);
    if (command == "scan" && argc == 3)
        return scan(argv[2]);
    if (command == "prw2tga" && argc == 4)
        return prw2tga(argv[2], argv[3]);
    if (command == "gen" && argc == 5) {
        int families = std::atoi(argv[3]), items = std::atoi(argv[4]);
        if (families < 1 || families > 1000 || items < 0 || items > 10000)
            return usage();
        return gen(argv[2], families, items);
    }
    return usage();
}
