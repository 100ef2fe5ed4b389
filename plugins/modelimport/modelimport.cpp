// The model import plug: reads a model file with assimp and hands it to the program's command
// entry as import records (plug_abi.h): the ambient colour, the materials in first-use order, the
// meshes of the node tree depth first, then the cameras and the lights. It speaks only the plug
// interface: the operation table of its plug object, the host call-back's command entry and the
// records. Everything assimp gives is checked before it is sent (indices, counts, finite numbers);
// what cannot be sent is skipped. Each plug of the family is this file plus an entry file that
// names its file type (modelimport.h). Interface thread only, one import at a time.
#include "plugins/modelimport/modelimport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "plugins/modelimport/dae_cameras.h"
#include "plugins/plug_abi.h"

PLUG_FILE_VERSION("2.0.0");

namespace {

constexpr uint32_t code_wait = PLUG_FOURCC('w', 'a', 'i', 't'); // ignored by the host
constexpr int chunk_faces = 50000;                              // faces of one 'ltri' or 'plyd'
constexpr int chunk_indices = 1 << 24;                          // and their corner indices, well inside int32
constexpr int camera_max = 255;
constexpr double camera_fov_default = 50; // degrees, where the file gives none
constexpr int light_max = 129;
constexpr std::size_t path_max = 4095;    // bytes of the path open keeps
constexpr std::size_t map_path_max = 254; // bytes of an image map's path
constexpr std::size_t name_max = 23;      // bytes of a material, camera or light name

// How Debian's assimp 5.2 delivers each type: whether its points are z-up (else y-up,
// right-handed), whether the axes come from the FBX metadata, and centimetres per file unit.
struct AxesRow {
    ModelKind kind;
    bool z_up;
    bool fbx_axes;
    double centimetres;
};

constexpr std::array<AxesRow, 8> axes_table = {{
    {ModelKind::obj, false, false, 100.0},    // no unit in the file: metres taken
    {ModelKind::ply, false, false, 100.0},    // likewise
    {ModelKind::dae, false, false, 100.0},    // up axis and unit already in the root transform
    {ModelKind::max3ds, false, false, 100.0}, // turned from z-up in the root transform
    {ModelKind::dxf, false, false, 100.0},    // likewise
    {ModelKind::glb, false, false, 100.0},    // metres by the format
    {ModelKind::fbx, false, true, 1.0},       // the metadata's axes and UnitScaleFactor
    {ModelKind::stl, true, false, 0.1},       // no axes in the format: z-up millimetres
}};

constexpr const AxesRow &axes_of(ModelKind kind) {
    for (const AxesRow &row : axes_table)
        if (row.kind == kind)
            return row;
    return axes_table[0];
}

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

Mat4 from_ai(const aiMatrix4x4 &a) {
    const ai_real *p = &a.a1;
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = (double)p[4 * i + j];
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

// The world transform of a node: its parents' transforms first.
Mat4 world_of(const aiNode *node) {
    std::vector<const aiNode *> chain;
    for (; node && chain.size() < 100000; node = node->mParent)
        chain.push_back(node);
    Mat4 w = identity();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        w = mul(w, from_ai((*it)->mTransformation));
    return w;
}

// ---- The plug ---------------------------------------------------------------------------------

class ProgressSender : public Assimp::ProgressHandler {
  public:
    explicit ProgressSender(quenor_callback *cb) : callback(cb), last(std::chrono::steady_clock::now()) {}
    bool Update(float) override {
        auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::milliseconds(100)) {
            last = now;
            // A record of its own: the host refuses a command without one, and ignores the code.
            std::int32_t nothing = 0;
            if (callback && callback->command_entry)
                callback->command_entry(&nothing, code_wait);
        }
        return true;
    }

  private:
    quenor_callback *callback;
    std::chrono::steady_clock::time_point last;
};

struct ModelPlug {
    quenor_plug base; // first: the host sees a quenor_plug
    void *module = nullptr;
    quenor_callback *callback = nullptr;
    int32_t install_value = 0;
    int32_t country = 0;
    std::string path;
    std::string error_text;
    std::unique_ptr<Assimp::Importer> importer;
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

// The import itself: what assimp gave, turned into records in plug space.
class Sender {
  public:
    Sender(ModelPlug &p, const aiScene &s) : plug(p), scene(s) {
        const AxesRow &row = axes_of(modelimport_entry.kind);
        double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // file axes to right-handed y-up
        double k = row.centimetres;
        if (row.fbx_axes)
            fbx_axes(axes, &k);
        // Plug space is right-handed z-up: a y-up point (X, Y, Z) goes as (X, -Z, Y).
        for (int j = 0; j < 3; ++j) {
            if (row.z_up) {
                for (int i = 0; i < 3; ++i)
                    linear[i][j] = axes[i][j];
            } else {
                linear[0][j] = axes[0][j];
                linear[1][j] = -axes[2][j];
                linear[2][j] = axes[1][j];
            }
        }
        scale = k;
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

    void to_plug_point(const Mat4 &w, const aiVector3D &v, double out[3]) const {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = w.m[i][0] * v.x + w.m[i][1] * v.y + w.m[i][2] * v.z + w.m[i][3];
        for (int i = 0; i < 3; ++i)
            out[i] = scale * (linear[i][0] * p[0] + linear[i][1] * p[1] + linear[i][2] * p[2]);
    }
    // A direction through the world transform and the axes, unit length; false when it has none.
    bool to_plug_direction(const Mat4 &w, const aiVector3D &v, double out[3]) const {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = w.m[i][0] * v.x + w.m[i][1] * v.y + w.m[i][2] * v.z;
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
        const aiMesh *mesh;
        Mat4 world;
        int material; // relative number
    };

    ModelPlug &plug;
    const aiScene &scene;
    double linear[3][3] = {};
    double scale = 1;
    std::vector<MeshRef> refs;
    std::vector<int> relative_of; // assimp material index -> relative number, -1 unused
    std::vector<unsigned> material_order;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

    int32_t command(void *record, uint32_t code) {
        return plug.callback && plug.callback->command_entry ? plug.callback->command_entry(record, code) : 0;
    }

    bool meta_number(const char *key, double *out) const {
        const aiMetadata *md = scene.mMetaData;
        if (!md)
            return false;
        for (unsigned i = 0; i < md->mNumProperties; ++i) {
            if (std::strcmp(md->mKeys[i].C_Str(), key) != 0 || !md->mValues[i].mData)
                continue;
            const void *d = md->mValues[i].mData;
            switch (md->mValues[i].mType) {
            case AI_INT32:
                *out = *(const int32_t *)d;
                return true;
            case AI_UINT64:
                *out = (double)*(const uint64_t *)d;
                return true;
            case AI_FLOAT:
                *out = *(const float *)d;
                return true;
            case AI_DOUBLE:
                *out = *(const double *)d;
                return true;
            case AI_BOOL:
                *out = *(const bool *)d ? 1 : 0;
                return true;
            default:
                return false;
            }
        }
        return false;
    }

    // The FBX file's axes from its metadata: the y-up point's coordinates are the point's
    // coordinates along right, up and front. A metadata set that names an axis twice is ignored.
    void fbx_axes(double axes[3][3], double *k) const {
        const char *names[3][2] = {
            {"CoordAxis", "CoordAxisSign"}, {"UpAxis", "UpAxisSign"}, {"FrontAxis", "FrontAxisSign"}};
        double rows[3][3] = {};
        int used = 0;
        bool ok = true;
        for (int r = 0; r < 3 && ok; ++r) {
            double axis = r, sign = 1;
            meta_number(names[r][0], &axis);
            meta_number(names[r][1], &sign);
            int a = (int)axis;
            if (!(axis >= 0 && axis <= 2) || (used & (1 << a)) || !(sign == 1 || sign == -1)) {
                ok = false;
                break;
            }
            used |= 1 << a;
            rows[r][a] = sign;
        }
        if (ok)
            std::memcpy(axes, rows, sizeof rows);
        double unit = 1;
        if (meta_number("UnitScaleFactor", &unit) && std::isfinite(unit) && unit > 0)
            *k = unit;
    }

    bool material_ok(const aiMesh *mesh) const { return mesh->mMaterialIndex < scene.mNumMaterials; }

    // Whether face f of the mesh can be sent: at least three corners, all inside the mesh.
    static bool face_ok(const aiMesh *mesh, const std::vector<char> &finite, unsigned f) {
        const aiFace &face = mesh->mFaces[f];
        if (face.mNumIndices < 3 || face.mNumIndices > (unsigned)chunk_indices || !face.mIndices)
            return false;
        for (unsigned i = 0; i < face.mNumIndices; ++i)
            if (face.mIndices[i] >= mesh->mNumVertices || !finite[face.mIndices[i]])
                return false;
        return true;
    }

    // Walks the node tree depth first (an explicit stack: a deep tree cannot overflow ours),
    // keeping every sendable mesh reference with its world transform, the materials in first-use
    // order and the box of the points.
    void collect() {
        relative_of.assign(scene.mNumMaterials, -1);
        if (!scene.mRootNode)
            return;
        struct Item {
            const aiNode *node;
            Mat4 world;
        };
        std::vector<Item> stack{{scene.mRootNode, from_ai(scene.mRootNode->mTransformation)}};
        while (!stack.empty()) {
            Item it = stack.back();
            stack.pop_back();
            const aiNode *node = it.node;
            for (unsigned i = 0; i < node->mNumMeshes && node->mMeshes; ++i) {
                unsigned m = node->mMeshes[i];
                if (m >= scene.mNumMeshes || !scene.mMeshes || !scene.mMeshes[m])
                    continue;
                const aiMesh *mesh = scene.mMeshes[m];
                if (!mesh->mVertices || !mesh->mFaces || !material_ok(mesh))
                    continue;
                if ((scene.mFlags & AI_SCENE_FLAGS_INCOMPLETE) && mesh->mNumBones > 0)
                    continue; // assimp's stand-in for a scene without geometry

                std::vector<char> finite(mesh->mNumVertices);
                std::vector<double> pts(3 * (std::size_t)mesh->mNumVertices);
                for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                    to_plug_point(it.world, mesh->mVertices[v], &pts[3 * (std::size_t)v]);
                    finite[v] = finite3(&pts[3 * (std::size_t)v]);
                }
                bool any = false;
                for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                    if (!face_ok(mesh, finite, f))
                        continue;
                    any = true;
                    const aiFace &face = mesh->mFaces[f];
                    for (unsigned c = 0; c < face.mNumIndices; ++c) {
                        const double *p = &pts[3 * (std::size_t)face.mIndices[c]];
                        for (int a = 0; a < 3; ++a) {
                            lo[a] = std::min(lo[a], p[a]);
                            hi[a] = std::max(hi[a], p[a]);
                        }
                    }
                }
                if (!any)
                    continue;
                int &rel = relative_of[mesh->mMaterialIndex];
                if (rel < 0) {
                    rel = (int)material_order.size();
                    material_order.push_back(mesh->mMaterialIndex);
                }
                refs.push_back({mesh, it.world, rel});
            }
            // Children pushed last first, so the first child is walked next.
            for (unsigned c = node->mNumChildren; c-- > 0;)
                if (node->mChildren && node->mChildren[c])
                    stack.push_back(
                        {node->mChildren[c], mul(it.world, from_ai(node->mChildren[c]->mTransformation))});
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
    static void light_colour(const aiColor3D &c, uint8_t out[3]) {
        double v[3] = {c.r, c.g, c.b};
        double top = std::max({v[0], v[1], v[2]});
        for (int i = 0; i < 3; ++i)
            out[i] = to_byte((std::isfinite(top) && top > 1 ? v[i] / top : v[i]) * 255);
    }

    void send_ambient() {
        for (unsigned i = 0; i < scene.mNumLights && scene.mLights; ++i) {
            const aiLight *l = scene.mLights[i];
            if (!l || l->mType != aiLightSource_AMBIENT)
                continue;
            aiColor3D c = l->mColorAmbient;
            if (c.IsBlack())
                c = l->mColorDiffuse;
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
    std::string texture_path(const aiMaterial *m) const {
        aiString tex;
        if (m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) != AI_SUCCESS || tex.length == 0)
            return "";
        std::string given = tex.C_Str();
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
            const aiMaterial *m = scene.mMaterials ? scene.mMaterials[index] : nullptr;
            plug_shade_leaf leaf{};
            leaf.type = PLUG_SHADE_LEAF;
            leaf.refraction_index = 1.0;
            leaf.spec_exponent = 1;
            leaf.sixth_exponent = 1;
            std::string name, tex;
            if (m) {
                aiColor3D kd(0.6f, 0.6f, 0.6f), ks(0, 0, 0), kr(0, 0, 0);
                float shininess = 0, strength = 1, opacity = 1, ior = 0, reflectivity = 1;
                m->Get(AI_MATKEY_COLOR_DIFFUSE, kd);
                m->Get(AI_MATKEY_COLOR_SPECULAR, ks);
                m->Get(AI_MATKEY_COLOR_REFLECTIVE, kr);
                m->Get(AI_MATKEY_SHININESS, shininess);
                m->Get(AI_MATKEY_SHININESS_STRENGTH, strength);
                m->Get(AI_MATKEY_OPACITY, opacity);
                m->Get(AI_MATKEY_REFRACTI, ior);
                m->Get(AI_MATKEY_REFLECTIVITY, reflectivity);
                double d[3] = {kd.r, kd.g, kd.b}, s[3] = {ks.r, ks.g, ks.b}, r[3] = {kr.r, kr.g, kr.b};
                for (int i = 0; i < 3; ++i) {
                    leaf.diffuse[i] = to_byte(d[i] * 255);
                    leaf.specular[i] = to_byte(s[i] * strength * 255);
                    leaf.reflection[i] = to_byte(r[i] * reflectivity * 255);
                    leaf.transmission[i] = to_byte((1.0 - (double)opacity) * 255);
                }
                leaf.spec_exponent = std::isfinite(shininess) && shininess > 1 ? shininess : 1.0;
                leaf.refraction_index = std::isfinite(ior) && ior > 0 ? ior : 1.0;
                aiString n;
                if (m->Get(AI_MATKEY_NAME, n) == AI_SUCCESS && n.length > 0 &&
                    std::strcmp(n.C_Str(), AI_DEFAULT_MATERIAL_NAME) != 0)
                    name = n.C_Str();
                tex = texture_path(m);
            }
            if (name.empty() && tex.empty()) {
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
            copy_cut(rec.name, sizeof rec.name, name.c_str(), name_max);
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
        for (const MeshRef &ref : refs) {
            const aiMesh *mesh = ref.mesh;
            std::vector<char> finite(mesh->mNumVertices);
            std::vector<double> pts(3 * (std::size_t)mesh->mNumVertices);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                to_plug_point(ref.world, mesh->mVertices[v], &pts[3 * (std::size_t)v]);
                finite[v] = finite3(&pts[3 * (std::size_t)v]);
            }
            plug_current_material_record crsh = (uint32_t)ref.material;
            command(&crsh, PLUG_CMD_CURRENT_MATERIAL);
            local.assign(mesh->mNumVertices, -1);
            unsigned f = 0;
            while (f < mesh->mNumFaces) {
                verts.clear();
                indices.clear();
                counts.clear();
                used.clear();
                bool polygons = false;
                for (; f < mesh->mNumFaces && (int)counts.size() < chunk_faces; ++f) {
                    if (!face_ok(mesh, finite, f))
                        continue;
                    const aiFace &face = mesh->mFaces[f];
                    if (indices.size() + face.mNumIndices > (std::size_t)chunk_indices)
                        break;
                    for (unsigned c = 0; c < face.mNumIndices; ++c) {
                        unsigned v = face.mIndices[c];
                        if (local[v] < 0) {
                            local[v] = (int)used.size();
                            used.push_back(v);
                            verts.insert(verts.end(), &pts[3 * (std::size_t)v], &pts[3 * (std::size_t)v] + 3);
                        }
                        indices.push_back(local[v]);
                    }
                    counts.push_back((int32_t)face.mNumIndices);
                    polygons = polygons || face.mNumIndices > 3;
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

    const aiNode *node_named(const aiString &name) const {
        return scene.mRootNode && name.length > 0 ? scene.mRootNode->FindNode(name) : nullptr;
    }

    // Plug (x, y, z) as the scene holds it: (x, z, y).
    static void to_scene(const double p[3], double out[3]) {
        out[0] = p[0];
        out[1] = p[2];
        out[2] = p[1];
    }

    // The camera's horizontal field of view in degrees. assimp gives the full angle in radians
    // (FBX: the file's FieldOfView); for COLLADA it has not read the file's optics, which are
    // read here instead.
    double camera_fov(const aiCamera *cam, const std::map<std::string, DaeOptics> &optics) const {
        if (modelimport_entry.kind == ModelKind::dae) {
            auto it = optics.find(cam->mName.C_Str());
            return it == optics.end() ? camera_fov_default : dae_horizontal_fov(it->second, camera_fov_default);
        }
        double fov = cam->mHorizontalFOV;
        if (modelimport_entry.kind == ModelKind::glb && cam->mAspect > 0) {
            // assimp gives glTF's vertical angle times the aspect ratio, not the horizontal angle.
            double vertical = fov / cam->mAspect;
            fov = 2 * std::atan(cam->mAspect * std::tan(vertical / 2));
        }
        fov *= 180.0 / M_PI;
        return std::isfinite(fov) && fov > 0 && fov < 180 ? fov : camera_fov_default;
    }

    void send_cameras() {
        int sent = 0;
        std::map<std::string, DaeOptics> optics;
        if (modelimport_entry.kind == ModelKind::dae && scene.mNumCameras > 0)
            optics = dae_camera_optics(plug.path);
        for (unsigned i = 0; i < scene.mNumCameras && scene.mCameras && sent < camera_max; ++i) {
            const aiCamera *cam = scene.mCameras[i];
            if (!cam)
                continue;
            const aiNode *node = node_named(cam->mName);
            Mat4 w = node ? world_of(node) : identity();
            plug_camera_record r{};
            double dir[3], up[3];
            to_plug_point(w, cam->mPosition, r.eye);
            if (!finite3(r.eye) || !to_plug_direction(w, cam->mLookAt, dir))
                continue;
            if (!to_plug_direction(w, cam->mUp, up))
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
            r.fov = camera_fov(cam, optics);
            r.roll = roll_of(dir, up);
            r.flags = 0;
            copy_cut(r.name, sizeof r.name, cam->mName.C_Str(), name_max);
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
        for (unsigned i = 0; i < scene.mNumLights && scene.mLights && sent < light_max; ++i) {
            const aiLight *l = scene.mLights[i];
            if (!l)
                continue;
            plug_light_record r{};
            switch (l->mType) {
            case aiLightSource_POINT:
            case aiLightSource_AREA:
                r.kind = 1;
                break;
            case aiLightSource_DIRECTIONAL:
                r.kind = 0;
                break;
            case aiLightSource_SPOT:
                r.kind = 2;
                break;
            default:
                continue; // the ambient colour went as 'ambi'
            }
            const aiNode *node = node_named(l->mName);
            Mat4 w = node ? world_of(node) : identity();
            to_plug_point(w, l->mPosition, r.position);
            if (!finite3(r.position))
                continue;
            double dir[3] = {0, 0, -1};
            bool has_dir = to_plug_direction(w, l->mDirection, dir);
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
                double outer = l->mAngleOuterCone, inner = l->mAngleInnerCone;
                double half = outer / 2 * 180.0 / M_PI;
                r.half_cone = std::isfinite(half) && half > 0 ? std::min(half, 179.999) : 20.0;
                double frac = outer > 0 ? inner / outer : 1.0;
                r.spot_fraction = std::isfinite(frac) ? std::clamp(frac, 0.0, 1.0) : 1.0;
            }
            light_colour(l->mColorDiffuse, r.colour);
            copy_cut(r.name, sizeof r.name, l->mName.C_Str(), name_max);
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

int32_t op_run(quenor_plug *p, int32_t) {
    return guarded([&]() -> int32_t {
        ModelPlug &m = *self_of(p);
        m.importer = std::make_unique<Assimp::Importer>();
        m.importer->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        m.importer->SetProgressHandler(new ProgressSender(m.callback)); // the importer owns it
        const aiScene *scene = m.importer->ReadFile(
            m.path, aiProcess_SortByPType | aiProcess_JoinIdenticalVertices | aiProcess_FindDegenerates |
                        aiProcess_FindInvalidData | aiProcess_ValidateDataStructure);
        // An incomplete scene is refused, unless it holds cameras or lights: a file of cameras or
        // lights alone comes back incomplete, with a skeleton mesh assimp makes up in place of
        // the geometry it does not have, which is not sent (Sender::collect).
        bool incomplete = scene && (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE);
        if (!scene || (incomplete && scene->mNumCameras == 0 && scene->mNumLights == 0)) {
            const char *e = m.importer->GetErrorString();
            m.error_text = std::string("assimp: ") + (e && *e ? e : "the file holds no complete scene");
            return -1;
        }
        Sender sender(m, *scene);
        return sender.send();
    });
}

int32_t op_finish(quenor_plug *p) {
    return guarded([&]() -> int32_t {
        self_of(p)->importer.reset();
        return PLUG_OK;
    });
}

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
