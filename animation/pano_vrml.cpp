// The VRML97 world of a rendered panorama group (see pano_vrml.h).
#include "animation/pano_vrml.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "animation/pano_hotspots.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "animation/panorama.h"
#include "app/pref_manager.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"

// Writes the text of a VRML world through one shared writer, vw, so only one world can be in
// progress. An export opens the file, writes one node or walks the group, and closes. Node entries
// go to the file at once, while link scripts and routes collect in strings until the close, which
// puts the routes after the nodes and scripts they name. A failed write stops later output and
// comes to light at the close, whose result decides whether the export succeeded.
constexpr int error_world_write = 129;
constexpr const char *prototype_path = "proto/vistaproto15.wrl#Vista";

constexpr const char *header_first =
    "#VRML V2.0 utf8\n\nEXTERNPROTO Vista [\n\texposedField\tSFString\t\ttype\n\texposedField\tMFNode\t\t"
    "texture\n\texposedField\tMFVec2f\t\tvFov\n\texposedField\tMFVec2f\t\thFov\n\texposedField\tSFVec2f\t\t"
    "pitchRange\n\texposedField\tSFVec2f\t\tyawRange\n\texposedField\tSFVec2f\t\tzoomRange\n\texposedField\t"
    "MFColor\t\tgroundColor\n\texposedField\tMFFloat\t\tgroundRange\n\texposedField\tMFColor\t\tskyColor\n\t"
    "exposedField\tMFFloat\t\tskyRange\n\n\teventOut\tSFVec2f\tclickPt\n\teventOut\tSFVec2f\toverPt\n\t"
    "eventOut\tSFBool\tisBound\n\teventIn\tSFBool\tset_bind\n] ";
constexpr const char *header_second = "\n\nNavigationInfo {\n\ttype \"VISTA\"\n\theadlight FALSE\n}\n\n";
// Numbers are padded to at least two digits, so picture 3 is Node03 and picture 120 is Node120.
// The routes build the same names and must keep the same padding.
constexpr const char *node_format = "DEF Node%.2d Vista {\n\ttype \"CYLINDER\"\n\ttexture ImageTexture { url "
                                    "\"%s\" }\n\tvFov %f %f\n\tpitchRange %f %f\n}\n\n";
constexpr const char *script_format =
    "DEF Link%.2d_%.2d%s Script {\n\turl \"rst:link\"\n\n\teventIn SFVec2f clickPt\n\teventIn SFVec2f "
    "overPt\n\teventOut SFBool value_changed\n\n\tfield SFBool outValue TRUE\n\tfield SFVec2f xBounds %8f "
    "%8f\n\tfield SFVec2f yBounds %8f %8f\n\tfield SFString transition \"CUT\"\n}\n\n";
// The first two routes carry the pointer events of node a into the script; the third lets the
// script bind node b, which makes the jump.
constexpr const char *route_format =
    "ROUTE Node%.2d.clickPt TO Link%.2d_%.2d%s.clickPt\nROUTE Node%.2d.overPt TO "
    "Link%.2d_%.2d%s.overPt\nROUTE Link%.2d_%.2d%s.value_changed TO "
    "Node%.2d.set_bind\n\n";

// The one world being written.
static struct {
    AtomicFile file;
    std::string base;
    std::string scripts, routes;
    std::map<std::pair<int, int>, int> script_names; // scripts made for each ordered pair
    int pixels, lines;
} vw;

std::string pano_vrml_prototype_address() {
    std::string server;
    // Preferences that cannot be read count as an empty server, so the export goes on with the
    // relative address.
    try {
        tessarine::pref_manager store(app_preferences_tag);
        server = store.get_string(pano_vrml_server_key);
    } catch (...) {
        server.clear();
    }
    // Trailing slashes are removed so that the join adds exactly one: "host//" gives "host/"
    // before the path.
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server.empty() ? std::string(prototype_path) : server + "/" + prototype_path;
}

// A VRML string's body: '"' and '\' escaped.
static std::string vrml_string(const char *text) {
    std::string out;
    for (const char *c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out;
}

template <typename... Args> static void appendf(std::string &out, const char *format, Args... args) {
    // A first pass only measures the text, so no fixed buffer can cut it. The arguments go to
    // snprintf unchecked and must match the format.
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return;
    // The extra byte is for the terminator snprintf writes; the resize below drops it again.
    std::string piece((std::size_t)n + 1, '\0');
    std::snprintf(piece.data(), piece.size(), format, args...);
    piece.resize((std::size_t)n);
    out += piece;
}

static void world_put(const std::string &text) {
    // Once a write has failed, later text is skipped, so callers need not test each call.
    if (!vw.file.fp || vw.file.failed)
        return;
    if (std::fwrite(text.data(), 1, text.size(), vw.file.fp) != text.size())
        vw.file.failed = true;
}

static std::string world_folder(const char *output_folder, const char *sub_folder) {
    std::string folder = output_folder ? output_folder : "";
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // The closing slash is required, since pano_vrml_open appends the world name directly: "out"
    // and "vr" give "out/vr/".
    return folder + sub_folder + "/";
}

static void fail(const char *world_name) {
    file_atomic_abandon(vw.file);
    msg_format_error(error_world_write, world_name);
    error_show(0);
}

int pano_vrml_open(const char *world_name, const char *base_name, int volume, const char *folder) {
    vw.base = base_name;
    // An export that failed may have left text here. The script names are cleared only at this
    // point, not at the close.
    vw.scripts.clear(), vw.routes.clear(), vw.script_names.clear();
    // Read once for each world, so all its link bounds are divided by the same picture size.
    pano_image_size(&vw.pixels, &vw.lines);
    if (!dirs_chdir(volume, folder))
        return 0;
    std::string target = std::string(folder) + world_name;
    if (!file_atomic_begin(vw.file, target.c_str()))
        return 0;
    std::string header = header_first;
    header += "\"" + vrml_string(pano_vrml_prototype_address().c_str()) + "\"";
    header += header_second;
    // A failed header write does not change the result here; it is remembered in the file state.
    world_put(header);
    return 1;
}

int pano_vrml_close(const char *, int, const char *) {
    world_put(vw.scripts);
    world_put(vw.routes);
    vw.scripts.clear(), vw.routes.clear();
    return file_atomic_commit(vw.file);
}

// The picture of a node: the base for a node rendered alone, else base_NN.
static std::string picture_name(int picture) {
    // With base "tour", picture 3 is "tour_03.jpg" and picture 0 is "tour.jpg". A name too long
    // for the buffer is cut.
    char name[300];
    if (picture > 0)
        std::snprintf(name, sizeof name, "%s_%.2d.jpg", vw.base.c_str(), picture);
    else
        std::snprintf(name, sizeof name, "%s.jpg", vw.base.c_str());
    return name;
}

static void link_write(const PanoramaLink &link, PanoramaNode *node, int node_index, int a) {
    int other = link.node_a == node_index ? link.node_b : link.node_a;
    int b = pano_picture_number(other);
    PanoHotspotBounds h{};
    pano_hotspot_bounds(&link, node, node_index, vw.pixels, vw.lines, &h);
    // The bounds are fractions of the turned picture the node shows, whose column c holds the
    // rendered line c (the render turns it clockwise with its first line at the bottom).
    // Across the seam the region wraps from u_min up to the end and on from 0 to u_max: x0 above
    // x1 tells the viewer so.
    double L = vw.lines, P = vw.pixels;
    // For 2496 lines, bounds 624 to 1248 become 0.25 to 0.5. A region across the seam, from 2340
    // on to 156, becomes 0.9375 and 0.0625.
    double x0 = h.u_min / L, x1 = h.u_max / L;
    double y0 = h.w_min / P, y1 = h.w_max / P;
    // A new pair starts at zero, so the first script has no suffix. A second link between 3 and 7
    // gives Link03_07_2, while the way back is counted on its own as Link07_03.
    int made = ++vw.script_names[{a, b}];
    char suffix[16] = "";
    if (made > 1)
        std::snprintf(suffix, sizeof suffix, "_%d", made);
    // Script and routes are added together with the same suffix, because a route finds its script
    // by that name.
    appendf(vw.scripts, script_format, a, b, suffix, x0, x1, y0, y1);
    appendf(vw.routes, route_format, a, a, b, suffix, a, a, b, suffix, a, b, suffix, b);
}

void pano_vrml_node_write(PanoramaNode *node, int node_index, int picture, int) {
    // Half of 87 degrees in radians, about 0.759; the same limits serve as field of view and pitch
    // range.
    double h = pano_vertical_fov() / 2 * M_PI / 180;
    std::string entry;
    appendf(entry, node_format, picture, vrml_string(picture_name(picture).c_str()).c_str(), -h, h, -h, h);
    world_put(entry);
    // A node exported alone has picture number 0 and gets no links, as its world holds no other
    // node to jump to.
    if (picture <= 0)
        return;
    int link_count = 0;
    PanoramaLink *links = pano_links_get(&link_count);
    int written = 0;
    // Stops at the node's link count, so a count that is too low leaves out the later links in the
    // table.
    for (int i = 0; i < link_count && written < node->link_count; ++i) {
        if (links[i].node_a != node_index && links[i].node_b != node_index)
            continue;
        link_write(links[i], node, node_index, picture);
        ++written;
    }
}

// Adapts the node writer to the group walk, which supplies only an index; the record and the
// picture number are looked up from it.
static void walk_write(int node, void *) {
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    pano_vrml_node_write(&nodes[node], node, pano_picture_number(node), count);
}

int pano_vrml_export(PanoramaNode *entry, int node_index, int node_count, const char *base_name,
                     const char *world_name, const char *sub_folder, int volume, const char *output_folder,
                     int single) {
    std::string folder = world_folder(output_folder, sub_folder);
    if (!pano_vrml_open(world_name, base_name, volume, folder.c_str())) {
        fail(world_name);
        return 0;
    }
    // The entry pointer is used only for a single node; the group walk starts from the index
    // alone.
    if (single)
        pano_vrml_node_write(entry, node_index, 0, node_count);
    else
        pano_group_walk(node_index, walk_write, nullptr);
    // A failed write anywhere in the export ends here, and fail then abandons the temporary file
    // and reports the world by name.
    if (!pano_vrml_close(world_name, volume, folder.c_str())) {
        fail(world_name);
        return 0;
    }
    return 1;
}
