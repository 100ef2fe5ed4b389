// The model import plug: has a model file read by the model reader process (model_reader.cpp,
// "modelread" beside the plug in the Plug folder: assimp crashes or runs away on some damaged
// files, so it never runs inside the program), checks the stream it writes (model_stream.h) and
// hands the model to the program's command entry as import records (plug_abi.h): the ambient
// colour, the materials in first-use order, the meshes of the node tree depth first, then the
// cameras and the lights. Nothing is sent before the whole stream has been read and checked, so
// a reader that fails leaves nothing of its model in the scene. It speaks only the plug
// interface: the operation table of its plug object, the host call-back's command entry and the
// records. Each plug of the family is this file plus an entry file that names its file type
// (modelimport.h). Interface thread only, one import at a time.
#include "plugins/modelimport/modelimport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "plugins/modelimport/model_child.h"
#include "plugins/modelimport/model_stream.h"
#include "plugins/plug_abi.h"

PLUG_FILE_VERSION("2.0.0");

namespace {

constexpr uint32_t code_wait =
    PLUG_FOURCC('w', 'a', 'i', 't');             // keep-alive: the host pumps, non-zero asks to stop
constexpr int chunk_faces = 50000;               // faces of one 'ltri' or 'plyd'
constexpr int chunk_indices = 1 << 24;           // and their corner indices, well inside int32
constexpr const char *reader_name = "modelread"; // the model reader program, in the Plug folder
constexpr int camera_max = 255;
constexpr double camera_fov_default = 50; // degrees, where the file gives none
constexpr int light_max = 129;
constexpr std::size_t path_max = 4095;    // bytes of the path open keeps
constexpr std::size_t map_path_max = 254; // bytes of an image map's path
constexpr std::size_t name_max = 23;      // bytes of a material, camera or light name

// ---- Small helpers ---------------------------------------------------------------------------

// Copies text into a field of size bytes, cut to at most limit bytes on a UTF-8 boundary.
void copy_cut(char *out, std::size_t size, const char *text, std::size_t limit) {
    if (size == 0)
        return;
    std::size_t n = std::strlen(text);
    if (limit > size - 1)
        limit = size - 1;
    if (n > limit) {
        n = limit;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

long long st_size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

bool finite3(const double *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

uint8_t to_byte(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return (uint8_t)std::lround(v);
}

struct Mat4 {
    double m[4][4];
};

Mat4 identity() {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    return r;
}

Mat4 from_rows(const double (&m)[4][4]) {
    Mat4 r{};
    std::memcpy(r.m, m, sizeof r.m);
    return r;
}

Mat4 mul(const Mat4 &a, const Mat4 &b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// ---- The plug ---------------------------------------------------------------------------------

struct ModelPlug {
    quenor_plug base; // first: the host sees a quenor_plug
    void *module = nullptr;
    quenor_callback *callback = nullptr;
    int32_t install_value = 0;
    int32_t country = 0;
    std::string path;
    std::string error_text;
};

ModelPlug *self_of(quenor_plug *p) { return reinterpret_cast<ModelPlug *>(p); }

// Runs f, turning every exception into a result: 9 out of memory, 6 anything else.
template <class F> int32_t guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return PLUG_ERR_MEMORY;
    } catch (...) {
        return PLUG_ERR_IN_FILE;
    }
}

// The import itself: the checked stream, turned into records in plug space.
class Sender {
  public:
    Sender(ModelPlug &p, const StreamModel &s) : plug(p), model(s) {
        std::memcpy(linear, model.linear, sizeof linear);
        scale = model.scale;
        // World transforms: nodes come depth first, each after its parent.
        worlds.reserve(model.nodes.size());
        for (const StreamNode &n : model.nodes)
            worlds.push_back(n.parent < 0 ? from_rows(n.transform)
                                          : mul(worlds[(std::size_t)n.parent], from_rows(n.transform)));
    }

    int32_t send() {
        collect();
        send_ambient();
        send_materials();
        send_geometry();
        send_cameras();
        send_lights();
        return PLUG_OK;
    }

    void to_plug_point(const Mat4 &w, const float *v, double out[3]) const {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = w.m[i][0] * v[0] + w.m[i][1] * v[1] + w.m[i][2] * v[2] + w.m[i][3];
        for (int i = 0; i < 3; ++i)
            out[i] = scale * (linear[i][0] * p[0] + linear[i][1] * p[1] + linear[i][2] * p[2]);
    }
    // A direction through the world transform and the axes, unit length; false when it has none.
    bool to_plug_direction(const Mat4 &w, const float *v, double out[3]) const {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = w.m[i][0] * v[0] + w.m[i][1] * v[1] + w.m[i][2] * v[2];
        for (int i = 0; i < 3; ++i)
            out[i] = linear[i][0] * p[0] + linear[i][1] * p[1] + linear[i][2] * p[2];
        double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (!std::isfinite(n) || n < 1e-12)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] /= n;
        return true;
    }

  private:
    struct MeshRef {
        const StreamMesh *mesh;
        std::size_t node; // whose world transform applies
        int material;     // relative number
    };

    ModelPlug &plug;
    const StreamModel &model;
    double linear[3][3] = {};
    double scale = 1;
    std::vector<Mat4> worlds; // by node
    std::vector<MeshRef> refs;
    std::vector<int> relative_of; // stream material index -> relative number, -1 unused
    std::vector<unsigned> material_order;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

    int32_t command(void *record, uint32_t code) {
        return plug.callback && plug.callback->command_entry ? plug.callback->command_entry(record, code) : 0;
    }

    // Whether face f of the mesh can be sent: at least three corners, all finite (the stream's
    // check already keeps every corner inside its mesh).
    static bool face_ok(const StreamMesh &mesh, const std::vector<char> &finite, std::size_t f) {
        std::size_t n = mesh.face_size(f);
        if (n < 3 || n > (std::size_t)chunk_indices)
            return false;
        const uint32_t *c = &mesh.corners[mesh.face_offsets[f]];
        for (std::size_t i = 0; i < n; ++i)
            if (!finite[c[i]])
                return false;
        return true;
    }

    // The mesh's points in plug space through the node's world transform, and which are finite.
    void plug_points(const StreamMesh &mesh, const Mat4 &w, std::vector<double> &pts,
                     std::vector<char> &finite) const {
        std::size_t n = mesh.vertex_count();
        finite.assign(n, 0);
        pts.resize(3 * n);
        for (std::size_t v = 0; v < n; ++v) {
            to_plug_point(w, &mesh.points[3 * v], &pts[3 * v]);
            finite[v] = finite3(&pts[3 * v]);
        }
    }

    // Walks the nodes in their depth-first order, keeping every sendable mesh reference, the
    // materials in first-use order and the box of the points.
    void collect() {
        relative_of.assign(model.materials.size(), -1);
        std::vector<char> finite;
        std::vector<double> pts;
        for (std::size_t n = 0; n < model.nodes.size(); ++n) {
            for (uint32_t m : model.nodes[n].meshes) {
                const StreamMesh &mesh = model.meshes[m];
                if (mesh.corners.empty())
                    continue;
                plug_points(mesh, worlds[n], pts, finite);
                bool any = false;
                for (std::size_t f = 0; f < mesh.face_count(); ++f) {
                    if (!face_ok(mesh, finite, f))
                        continue;
                    any = true;
                    const uint32_t *c = &mesh.corners[mesh.face_offsets[f]];
                    for (std::size_t i = 0; i < mesh.face_size(f); ++i) {
                        const double *p = &pts[3 * (std::size_t)c[i]];
                        for (int a = 0; a < 3; ++a) {
                            lo[a] = std::min(lo[a], p[a]);
                            hi[a] = std::max(hi[a], p[a]);
                        }
                    }
                }
                if (!any)
                    continue;
                int &rel = relative_of[mesh.material];
                if (rel < 0) {
                    rel = (int)material_order.size();
                    material_order.push_back(mesh.material);
                }
                refs.push_back({&mesh, n, rel});
            }
        }
    }

    bool have_box() const { return lo[0] <= hi[0]; }
    void box_centre(double c[3]) const {
        for (int a = 0; a < 3; ++a)
            c[a] = have_box() ? (lo[a] + hi[a]) / 2 : 0;
    }
    double box_diagonal() const {
        if (!have_box())
            return 100;
        double d2 = 0;
        for (int a = 0; a < 3; ++a)
            d2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
        return std::max(std::sqrt(d2), 100.0);
    }

    // Colour channels scaled so that the largest is at most 1, then to bytes.
    static void light_colour(const float *c, uint8_t out[3]) {
        double v[3] = {c[0], c[1], c[2]};
        double top = std::max({v[0], v[1], v[2]});
        for (int i = 0; i < 3; ++i)
            out[i] = to_byte((std::isfinite(top) && top > 1 ? v[i] / top : v[i]) * 255);
    }

    void send_ambient() {
        for (const StreamLight &l : model.lights) {
            if (l.kind != StreamLightKind::ambient)
                continue;
            const float *c = l.ambient;
            if (c[0] == 0 && c[1] == 0 && c[2] == 0)
                c = l.diffuse;
            uint8_t b[3];
            light_colour(c, b);
            plug_ambient_record r = {{b[0], b[1], b[2]}};
            command(&r, PLUG_CMD_AMBIENT);
            return;
        }
    }

    // ---- Materials

    static bool readable_texture(const std::string &name) {
        static const char *const exts[] = {".tga",  ".bmp", ".jpg", ".jpeg", ".tif",
                                           ".tiff", ".gif", ".rgb", ".sgi"};
        std::size_t dot = name.find_last_of('.');
        if (dot == std::string::npos)
            return false;
        std::string ext = name.substr(dot);
        for (char &c : ext)
            c = (char)std::tolower((unsigned char)c);
        for (const char *e : exts)
            if (ext == e)
                return true;
        return false;
    }

    // The diffuse texture's path as the host should read it, or "" for colour only.
    std::string texture_path(const StreamMaterial &m) const {
        const std::string &given = m.texture;
        if (given.empty())
            return "";
        if (given[0] == '*') {
            std::fprintf(stderr, "modelimport: embedded texture %s: the colour is used\n", given.c_str());
            return "";
        }
        namespace fs = std::filesystem;
        fs::path folder = fs::path(plug.path).parent_path();
        fs::path resolved;
        bool foreign = given.find('\\') != std::string::npos ||
                       (given.size() > 1 && given[1] == ':' && std::isalpha((unsigned char)given[0]));
        if (foreign) {
            // A path of the original platform: its file name, looked up in the model's folder.
            std::size_t cut = given.find_last_of("\\/:");
            resolved = folder / given.substr(cut + 1);
        } else if (given[0] == '/') {
            resolved = given;
        } else {
            resolved = folder / given;
        }
        std::string out = resolved.lexically_normal().string();
        if (!readable_texture(out)) {
            std::fprintf(stderr,
                         "modelimport: texture %s is not a format the program reads: the colour is used\n",
                         given.c_str());
            return "";
        }
        if (out.size() > map_path_max) // dropped, never cut: a cut path could name another file
            return "";
        return out;
    }

    void send_materials() {
        for (unsigned index : material_order) {
            const StreamMaterial &m = model.materials[index];
            plug_shade_leaf leaf{};
            leaf.type = PLUG_SHADE_LEAF;
            leaf.sixth_exponent = 1;
            for (int i = 0; i < 3; ++i) {
                leaf.diffuse[i] = to_byte(m.diffuse[i] * 255.0);
                leaf.specular[i] = to_byte((double)m.specular[i] * m.strength * 255);
                leaf.reflection[i] = to_byte((double)m.reflective[i] * m.reflectivity * 255);
                leaf.transmission[i] = to_byte((1.0 - (double)m.opacity) * 255);
            }
            leaf.spec_exponent = m.shininess > 1 ? m.shininess : 1.0;
            leaf.refraction_index = m.refraction > 0 ? m.refraction : 1.0;
            std::string tex = texture_path(m);
            if (m.name.empty() && tex.empty()) {
                plug_surface_record s{};
                std::memcpy(s.diffuse, leaf.diffuse, 3);
                std::memcpy(s.specular, leaf.specular, 3);
                std::memcpy(s.reflection, leaf.reflection, 3);
                std::memcpy(s.transmission, leaf.transmission, 3);
                s.spec_exponent = leaf.spec_exponent;
                s.refraction_index = leaf.refraction_index;
                s.sixth_exponent = 1;
                command(&s, PLUG_CMD_SURFACE);
                continue;
            }
            plug_shade_map map{};
            plug_material_record rec{};
            rec.smooth_cos = -1;
            rec.texture_scale = 1.0;
            copy_cut(rec.name, sizeof rec.name, m.name.c_str(), name_max);
            rec.root = &leaf;
            if (!tex.empty()) {
                map.type = PLUG_SHADE_MAP;
                copy_cut(map.path, sizeof map.path, tex.c_str(), map_path_max);
                map.projection = 64;
                map.repeat_bits = 0x10 | 1 | 2;
                map.options = 8;
                std::memcpy(map.base, leaf.diffuse, 3);
                std::memcpy(map.specular, leaf.specular, 3);
                std::memcpy(map.reflection, leaf.reflection, 3);
                std::memcpy(map.transmission, leaf.transmission, 3);
                map.spec_exponent = leaf.spec_exponent;
                map.refraction_index = leaf.refraction_index;
                map.sixth_exponent = 1;
                map.colour_weight = 0;
                map.axis_u[0] = 1;
                map.axis_v[1] = 1;
                map.size_u = map.size_v = 100;
                map.child = &leaf;
                rec.root = &map;
            }
            command(&rec, PLUG_CMD_MATERIAL);
        }
    }

    // ---- Geometry

    void send_geometry() {
        std::vector<int> local;       // mesh vertex -> chunk vertex, -1 unused
        std::vector<double> verts;    // the chunk's vertices, plug space
        std::vector<int32_t> indices; // corners, chunk numbering
        std::vector<int32_t> counts;  // corners of each face
        std::vector<int32_t> ones;    // one contour a face
        std::vector<unsigned> used;   // mesh vertices the chunk uses
        std::vector<char> finite;
        std::vector<double> pts;
        for (const MeshRef &ref : refs) {
            const StreamMesh &mesh = *ref.mesh;
            plug_points(mesh, worlds[ref.node], pts, finite);
            plug_current_material_record crsh = (uint32_t)ref.material;
            command(&crsh, PLUG_CMD_CURRENT_MATERIAL);
            local.assign(mesh.vertex_count(), -1);
            std::size_t f = 0;
            while (f < mesh.face_count()) {
                verts.clear();
                indices.clear();
                counts.clear();
                used.clear();
                bool polygons = false;
                for (; f < mesh.face_count() && (int)counts.size() < chunk_faces; ++f) {
                    if (!face_ok(mesh, finite, f))
                        continue;
                    std::size_t n = mesh.face_size(f);
                    if (indices.size() + n > (std::size_t)chunk_indices)
                        break;
                    const uint32_t *c = &mesh.corners[mesh.face_offsets[f]];
                    for (std::size_t i = 0; i < n; ++i) {
                        unsigned v = c[i];
                        if (local[v] < 0) {
                            local[v] = (int)used.size();
                            used.push_back(v);
                            verts.insert(verts.end(), &pts[3 * (std::size_t)v], &pts[3 * (std::size_t)v] + 3);
                        }
                        indices.push_back(local[v]);
                    }
                    counts.push_back((int32_t)n);
                    polygons = polygons || n > 3;
                }
                for (unsigned v : used)
                    local[v] = -1;
                if (counts.empty())
                    continue;
                const auto *vp = reinterpret_cast<const double(*)[3]>(verts.data());
                if (!polygons) {
                    plug_triangles_record t{};
                    t.vertex_count = (int32_t)used.size();
                    t.vertices = vp;
                    t.index_count = (int32_t)indices.size();
                    t.indices = indices.data();
                    t.materials = nullptr;
                    command(&t, PLUG_CMD_TRIANGLES);
                } else {
                    ones.assign(counts.size(), 1);
                    plug_polyhedron_record p{};
                    p.faces = (int32_t)counts.size();
                    p.contours_per_face = ones.data();
                    p.points_per_contour = counts.data();
                    p.total = (int32_t)indices.size();
                    p.indices = indices.data();
                    p.vertex_count = (int32_t)used.size();
                    p.vertices = vp;
                    p.smooth = 1;
                    p.materials = nullptr;
                    command(&p, PLUG_CMD_POLYHEDRON);
                }
            }
        }
    }

    // ---- Cameras and lights

    // The world transform of the first node of that name, depth first (assimp's FindNode), or
    // the identity.
    Mat4 world_named(const std::string &name) const {
        if (!name.empty())
            for (std::size_t n = 0; n < model.nodes.size(); ++n)
                if (model.nodes[n].name == name)
                    return worlds[n];
        return identity();
    }

    // Plug (x, y, z) as the scene holds it: (x, z, y).
    static void to_scene(const double p[3], double out[3]) {
        out[0] = p[0];
        out[1] = p[2];
        out[2] = p[1];
    }

    void send_cameras() {
        int sent = 0;
        for (const StreamCamera &cam : model.cameras) {
            if (sent >= camera_max)
                break;
            Mat4 w = world_named(cam.name);
            plug_camera_record r{};
            double dir[3], up[3];
            to_plug_point(w, cam.position, r.eye);
            if (!finite3(r.eye) || !to_plug_direction(w, cam.look_at, dir))
                continue;
            if (!to_plug_direction(w, cam.up, up))
                up[0] = 0, up[1] = 0, up[2] = 1;
            double c[3];
            box_centre(c);
            double d =
                std::sqrt((c[0] - r.eye[0]) * (c[0] - r.eye[0]) + (c[1] - r.eye[1]) * (c[1] - r.eye[1]) +
                          (c[2] - r.eye[2]) * (c[2] - r.eye[2]));
            if (!(d >= 100))
                d = 100;
            for (int a = 0; a < 3; ++a)
                r.target[a] = r.eye[a] + dir[a] * d;
            r.fov = cam.fov > 0 && cam.fov < 180 ? cam.fov : camera_fov_default;
            r.roll = roll_of(dir, up);
            r.flags = 0;
            copy_cut(r.name, sizeof r.name, cam.name.c_str(), name_max);
            command(&r, PLUG_CMD_CAMERA);
            ++sent;
        }
    }

    // The signed angle that turns the vertical plane through the view direction onto the camera's
    // up, in the scene's frame: s = (0, 1, 0) x f and u = f x s; the roll matrix's rows (c, n) and
    // (-n, c) bring the camera's up onto the image's vertical when n = -(up . s) / r and
    // c = (up . u) / r.
    static double roll_of(const double dir_plug[3], const double up_plug[3]) {
        double f[3], w[3];
        to_scene(dir_plug, f);
        to_scene(up_plug, w);
        double s[3] = {f[2], 0, -f[0]}; // (0, 1, 0) x f
        double sl = std::sqrt(s[0] * s[0] + s[2] * s[2]);
        if (sl < 1e-12)
            return 0; // looking straight up or down: no vertical plane
        for (int i = 0; i < 3; ++i)
            s[i] /= sl;
        double u[3] = {f[1] * s[2] - f[2] * s[1], f[2] * s[0] - f[0] * s[2], f[0] * s[1] - f[1] * s[0]};
        double ws = w[0] * s[0] + w[1] * s[1] + w[2] * s[2];
        double wu = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
        if (std::fabs(ws) < 1e-12 && std::fabs(wu) < 1e-12)
            return 0;
        return std::atan2(-ws, wu);
    }

    void send_lights() {
        int sent = 0;
        double centre[3];
        box_centre(centre);
        for (const StreamLight &l : model.lights) {
            if (sent >= light_max)
                break;
            plug_light_record r{};
            switch (l.kind) {
            case StreamLightKind::point:
            case StreamLightKind::area:
                r.kind = 1;
                break;
            case StreamLightKind::directional:
                r.kind = 0;
                break;
            case StreamLightKind::spot:
                r.kind = 2;
                break;
            default:
                continue; // the ambient colour went as 'ambi'
            }
            Mat4 w = world_named(l.name);
            to_plug_point(w, l.position, r.position);
            if (!finite3(r.position))
                continue;
            double dir[3] = {0, 0, -1};
            bool has_dir = to_plug_direction(w, l.direction, dir);
            if (r.kind != 1 && !has_dir)
                continue;
            if (r.kind == 0 && r.position[0] == 0 && r.position[1] == 0 && r.position[2] == 0) {
                double diag = box_diagonal();
                for (int a = 0; a < 3; ++a)
                    r.position[a] = centre[a] - dir[a] * diag;
            }
            if (r.kind != 1)
                for (int a = 0; a < 3; ++a)
                    r.target[a] = r.position[a] + dir[a];
            if (r.kind == 2) {
                double outer = l.outer_cone, inner = l.inner_cone;
                double half = outer / 2 * 180.0 / M_PI;
                r.half_cone = std::isfinite(half) && half > 0 ? std::min(half, 179.999) : 20.0;
                double frac = outer > 0 ? inner / outer : 1.0;
                r.spot_fraction = std::isfinite(frac) ? std::clamp(frac, 0.0, 1.0) : 1.0;
            }
            light_colour(l.diffuse, r.colour);
            copy_cut(r.name, sizeof r.name, l.name.c_str(), name_max);
            r.shadows = 1;
            r.shown_fraction = 1;
            command(&r, PLUG_CMD_LIGHT);
            ++sent;
        }
    }
};

// ---- The operation table ------------------------------------------------------------------------

void *op_get_module(quenor_plug *p) { return self_of(p)->module; }
void op_set_install_value(quenor_plug *p, int32_t v) { self_of(p)->install_value = v; }
int32_t op_get_hook(quenor_plug *p) { return self_of(p)->install_value; }

void op_get_name(quenor_plug *p, char *out) {
    if (!out)
        return;
    const char *name =
        self_of(p)->country == PLUG_COUNTRY_FRENCH ? modelimport_entry.french : modelimport_entry.english;
    copy_cut(out, 512, name, 511);
}

uint32_t op_get_kind(quenor_plug *) { return PLUG_KIND_FILE_IMPORTER; }

void op_get_codes(quenor_plug *, uint32_t *first, uint32_t *second) {
    if (first)
        *first = PLUG_KIND_FILE_IMPORTER;
    if (second)
        *second = modelimport_entry.code;
}

int32_t op_open(quenor_plug *p, void *args) {
    return guarded([&]() -> int32_t {
        ModelPlug &m = *self_of(p);
        m.path.clear();
        m.error_text.clear();
        const char *path = args ? *(char **)args : nullptr;
        if (!path)
            return PLUG_ERR_OPEN;
        std::size_t n = strnlen(path, path_max + 1);
        if (n == 0 || n > path_max) // a cut path would name another file
            return PLUG_ERR_OPEN;
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, R_OK) != 0)
            return PLUG_ERR_OPEN;
        m.path.assign(path, n);
        return PLUG_OK;
    });
}

// The model reader beside this plug's own file, in the Plug folder.
std::string reader_path() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&reader_path), &info) || !info.dli_fname)
        return "";
    return (std::filesystem::path(info.dli_fname).parent_path() / reader_name).string();
}

// The plug's type as the reader takes it: the letters of its extension code ('.obj' -> "obj").
std::string reader_kind() {
    std::string kind;
    for (int shift = 16; shift >= 0; shift -= 8)
        kind.push_back((char)std::tolower((unsigned char)(modelimport_entry.code >> shift)));
    return kind;
}

// The host's answer to the keep-alive record: anything but 0 asks the import to stop.
bool keep_alive(ModelPlug &m) {
    int32_t nothing = 0; // a record of its own: the host refuses a command without one
    return !(m.callback && m.callback->command_entry && m.callback->command_entry(&nothing, code_wait) != 0);
}

int32_t fail(ModelPlug &m, const std::string &cause) {
    m.error_text = std::filesystem::path(m.path).filename().string() + ": " + cause;
    return -1;
}

int32_t op_run(quenor_plug *p, int32_t) {
    return guarded([&]() -> int32_t {
        ModelPlug &m = *self_of(p);
        std::string reader = reader_path();
        struct stat st;
        if (reader.empty() || stat(reader.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(m, "the model reader is missing beside the plug-ins");
        ChildOutcome child = model_child_run(reader, reader_kind(), m.path,
                                             model_child_limits((std::uint64_t)st_size_of(m.path)),
                                             [&] { return keep_alive(m); });
        if (!child.ok)
            return fail(m, child.cause);
        StreamModel model;
        try {
            model = model_stream_read(child.bytes.data(), child.bytes.size());
        } catch (const StreamDamaged &e) {
            std::fprintf(stderr, "modelimport: %s: %s\n", m.path.c_str(), e.what());
            return fail(m, "damaged stream");
        }
        std::vector<std::uint8_t>().swap(child.bytes); // the stream's bytes are no longer needed
        if (model.refused)
            return fail(m, "assimp: " + model.error);
        Sender sender(m, model);
        return sender.send();
    });
}

int32_t op_finish(quenor_plug *) { return PLUG_OK; }

void op_get_error_text(quenor_plug *p, int32_t code, char *out) {
    if (!out)
        return;
    out[0] = '\0';
    guarded([&]() -> int32_t {
        if (code == -1)
            copy_cut(out, 512, self_of(p)->error_text.c_str(), 511);
        return 0;
    });
}

int32_t op_command(quenor_plug *, int32_t command) { return command; }
void op_set_plug_country(quenor_plug *p, int32_t country) { self_of(p)->country = country; }

const quenor_plug_ops model_plug_ops = {
    op_get_module,
    nullptr,
    op_set_install_value,
    op_get_hook,
    nullptr,
    nullptr,
    op_get_name,
    op_get_kind,
    op_open,
    op_run,
    op_finish,
    nullptr,
    op_get_codes,
    op_get_error_text,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    op_command,
    op_set_plug_country,
};

ModelPlug *the_plug = nullptr;

} // namespace

PLUG_EXPORT quenor_plug *main_entry(void *module, quenor_callback *callback) {
    try {
        if (!the_plug)
            the_plug = new ModelPlug;
        the_plug->base.ops = &model_plug_ops;
        the_plug->module = module;
        the_plug->callback = callback;
        return &the_plug->base;
    } catch (...) {
        return nullptr;
    }
}
