// modelread: the model reader process. The import plug (model_child.cpp) starts it for each
// model, so that assimp, which crashes or runs away on some damaged files, never runs inside
// the program. It limits its own address space and processor time as its arguments say, reads
// the model with assimp, post-processes it as the import always has, and writes the model
// stream (model_stream.h) on its standard output, a pipe to the plug.
//   modelread KIND FILE ADDRESS_SPACE_BYTES CPU_SECONDS
// KIND is the plug's type ("obj", "dae", ...), which fixes the file's axes and unit. Exit 0 after
// a whole stream (a model, or assimp's refusal with its reason), 3 when memory ran out, 2 for a
// usage error, 1 for anything else. State: none beyond main's.
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "plugins/modelimport/dae_cameras.h"
#include "plugins/modelimport/model_stream.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_memory = 3;
constexpr double fov_unknown = 0; // the plug then takes its default

// How Debian's assimp 5.2 delivers each type: whether its points are z-up (else y-up,
// right-handed), whether the axes come from the FBX metadata, and centimetres per file unit.
struct AxesRow {
    const char *kind;
    bool z_up;
    bool fbx_axes;
    double centimetres;
};

constexpr std::array<AxesRow, 8> axes_table = {{
    {"obj", false, false, 100.0}, // no unit in the file: metres taken
    {"ply", false, false, 100.0}, // likewise
    {"dae", false, false, 100.0}, // up axis and unit already in the root transform
    {"3ds", false, false, 100.0}, // turned from z-up in the root transform
    {"dxf", false, false, 100.0}, // likewise
    {"glb", false, false, 100.0}, // metres by the format
    {"fbx", false, true, 1.0},    // the metadata's axes and UnitScaleFactor
    {"stl", true, false, 0.1},    // no axes in the format: z-up millimetres
}};

const AxesRow *axes_of(const std::string &kind) {
    for (const AxesRow &row : axes_table)
        if (kind == row.kind)
            return &row;
    return nullptr;
}

bool meta_number(const aiScene &scene, const char *key, double *out) {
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
void fbx_axes(const aiScene &scene, double axes[3][3], double *k) {
    const char *names[3][2] = {
        {"CoordAxis", "CoordAxisSign"}, {"UpAxis", "UpAxisSign"}, {"FrontAxis", "FrontAxisSign"}};
    double rows[3][3] = {};
    int used = 0;
    bool ok = true;
    for (int r = 0; r < 3 && ok; ++r) {
        double axis = r, sign = 1;
        meta_number(scene, names[r][0], &axis);
        meta_number(scene, names[r][1], &sign);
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
    if (meta_number(scene, "UnitScaleFactor", &unit) && std::isfinite(unit) && unit > 0)
        *k = unit;
}

// File axes to the plug's right-handed z-up: a y-up point (X, Y, Z) goes as (X, -Z, Y).
void set_axes(const aiScene &scene, const AxesRow &row, StreamModel &model) {
    double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double k = row.centimetres;
    if (row.fbx_axes)
        fbx_axes(scene, axes, &k);
    for (int j = 0; j < 3; ++j) {
        if (row.z_up) {
            for (int i = 0; i < 3; ++i)
                model.linear[i][j] = axes[i][j];
        } else {
            model.linear[0][j] = axes[0][j];
            model.linear[1][j] = -axes[2][j];
            model.linear[2][j] = axes[1][j];
        }
    }
    model.scale = k;
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The node tree depth first, the first child first (an explicit stack: a deep tree cannot
// overflow ours). Mesh numbers outside the scene are left out.
void add_nodes(const aiScene &scene, StreamModel &model) {
    if (!scene.mRootNode)
        return;
    std::vector<std::pair<const aiNode *, int32_t>> stack{{scene.mRootNode, -1}};
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        StreamNode n;
        n.parent = parent;
        const ai_real *p = &node->mTransformation.a1;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                n.transform[i][j] = std::isfinite(p[4 * i + j]) ? (double)p[4 * i + j] : 0.0;
        n.name = node->mName.C_Str();
        for (unsigned i = 0; i < node->mNumMeshes && node->mMeshes; ++i)
            if (node->mMeshes[i] < scene.mNumMeshes)
                n.meshes.push_back(node->mMeshes[i]);
        int32_t self = (int32_t)model.nodes.size();
        model.nodes.push_back(std::move(n));
        for (unsigned c = node->mNumChildren; c-- > 0;)
            if (node->mChildren && node->mChildren[c])
                stack.push_back({node->mChildren[c], self});
    }
}

// A mesh as the plug takes it; faces it could not send (corners outside the mesh) go with no
// corners, and assimp's stand-in skeleton of a scene without geometry goes empty.
StreamMesh mesh_of(const aiScene &scene, const aiMesh *mesh) {
    StreamMesh m;
    if (!mesh || !mesh->mVertices || !mesh->mFaces || mesh->mMaterialIndex >= scene.mNumMaterials)
        return m;
    if ((scene.mFlags & AI_SCENE_FLAGS_INCOMPLETE) && mesh->mNumBones > 0)
        return m;
    m.material = mesh->mMaterialIndex;
    // A point that is not finite goes as the origin, and the faces that use it go with no corners.
    std::vector<char> bad(mesh->mNumVertices, 0);
    m.points.resize(3 * (std::size_t)mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const aiVector3D &p = mesh->mVertices[v];
        bad[v] = !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        float *out = &m.points[3 * (std::size_t)v];
        out[0] = bad[v] ? 0 : p.x;
        out[1] = bad[v] ? 0 : p.y;
        out[2] = bad[v] ? 0 : p.z;
    }
    m.face_offsets.reserve(mesh->mNumFaces);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace &face = mesh->mFaces[f];
        m.face_offsets.push_back((uint32_t)m.corners.size());
        bool ok = face.mIndices && face.mNumIndices >= 3;
        for (unsigned i = 0; ok && i < face.mNumIndices; ++i)
            ok = face.mIndices[i] < mesh->mNumVertices && !bad[face.mIndices[i]];
        if (ok)
            m.corners.insert(m.corners.end(), face.mIndices, face.mIndices + face.mNumIndices);
    }
    return m;
}

StreamMaterial material_of(const aiMaterial *m) {
    StreamMaterial out;
    if (!m)
        return out;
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
    const float d[3] = {kd.r, kd.g, kd.b}, s[3] = {ks.r, ks.g, ks.b}, r[3] = {kr.r, kr.g, kr.b};
    for (int i = 0; i < 3; ++i) {
        out.diffuse[i] = finite_or(d[i], 0.6f);
        out.specular[i] = finite_or(s[i], 0);
        out.reflective[i] = finite_or(r[i], 0);
    }
    out.shininess = finite_or(shininess, 0);
    out.strength = finite_or(strength, 1);
    out.opacity = finite_or(opacity, 1);
    out.refraction = finite_or(ior, 0);
    out.reflectivity = finite_or(reflectivity, 1);
    aiString n;
    if (m->Get(AI_MATKEY_NAME, n) == AI_SUCCESS && n.length > 0 &&
        std::strcmp(n.C_Str(), AI_DEFAULT_MATERIAL_NAME) != 0)
        out.name = n.C_Str();
    aiString tex;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS && tex.length > 0)
        out.texture = tex.C_Str();
    return out;
}

void put3(float out[3], const aiVector3D &v) {
    out[0] = finite_or(v.x, 0);
    out[1] = finite_or(v.y, 0);
    out[2] = finite_or(v.z, 0);
}
void put3(float out[3], const aiColor3D &v) {
    out[0] = finite_or(v.r, 0);
    out[1] = finite_or(v.g, 0);
    out[2] = finite_or(v.b, 0);
}

// The camera's horizontal field of view in degrees. assimp gives the full angle in radians
// (FBX: the file's FieldOfView); glTF's is its vertical angle times the aspect ratio, and for
// COLLADA assimp has not read the file's optics, which are read from the file instead.
double camera_fov(const std::string &kind, const aiCamera *cam,
                  const std::map<std::string, DaeOptics> &optics) {
    if (kind == "dae") {
        auto it = optics.find(cam->mName.C_Str());
        return it == optics.end() ? fov_unknown : dae_horizontal_fov(it->second, fov_unknown);
    }
    double fov = cam->mHorizontalFOV;
    if (kind == "glb" && cam->mAspect > 0)
        fov = 2 * std::atan(cam->mAspect * std::tan(fov / cam->mAspect / 2));
    fov *= 180.0 / M_PI;
    return std::isfinite(fov) && fov > 0 && fov < 180 ? fov : fov_unknown;
}

StreamLightKind kind_of(aiLightSourceType t) {
    switch (t) {
    case aiLightSource_DIRECTIONAL:
        return StreamLightKind::directional;
    case aiLightSource_POINT:
        return StreamLightKind::point;
    case aiLightSource_SPOT:
        return StreamLightKind::spot;
    case aiLightSource_AMBIENT:
        return StreamLightKind::ambient;
    case aiLightSource_AREA:
        return StreamLightKind::area;
    default:
        return StreamLightKind::other;
    }
}

void fill_model(const aiScene &scene, const std::string &kind, const std::string &path, StreamModel &model) {
    set_axes(scene, *axes_of(kind), model);
    add_nodes(scene, model);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
        model.meshes.push_back(mesh_of(scene, scene.mMeshes ? scene.mMeshes[i] : nullptr));
    for (unsigned i = 0; i < scene.mNumMaterials; ++i)
        model.materials.push_back(material_of(scene.mMaterials ? scene.mMaterials[i] : nullptr));
    std::map<std::string, DaeOptics> optics;
    if (kind == "dae" && scene.mNumCameras > 0)
        optics = dae_camera_optics(path);
    for (unsigned i = 0; i < scene.mNumCameras && scene.mCameras; ++i) {
        const aiCamera *cam = scene.mCameras[i];
        if (!cam)
            continue;
        StreamCamera c;
        c.name = cam->mName.C_Str();
        put3(c.position, cam->mPosition);
        put3(c.look_at, cam->mLookAt);
        put3(c.up, cam->mUp);
        c.fov = camera_fov(kind, cam, optics);
        model.cameras.push_back(std::move(c));
    }
    for (unsigned i = 0; i < scene.mNumLights && scene.mLights; ++i) {
        const aiLight *l = scene.mLights[i];
        if (!l)
            continue;
        StreamLight s;
        s.kind = kind_of(l->mType);
        s.name = l->mName.C_Str();
        put3(s.position, l->mPosition);
        put3(s.direction, l->mDirection);
        put3(s.diffuse, l->mColorDiffuse);
        put3(s.ambient, l->mColorAmbient);
        s.inner_cone = finite_or(l->mAngleInnerCone, 0);
        s.outer_cone = finite_or(l->mAngleOuterCone, 0);
        model.lights.push_back(std::move(s));
    }
}

bool write_all(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (std::size_t)n;
    }
    return true;
}

bool limit(int resource, const char *text) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || !*text || *end)
        return false;
    if (v == 0)
        return true; // no limit asked
    struct rlimit r = {(rlim_t)v, (rlim_t)v};
    if (resource == RLIMIT_CPU)
        r.rlim_max = (rlim_t)v + 1; // SIGXCPU first, then the kill
    return setrlimit(resource, &r) == 0;
}

int run(const std::string &kind, const std::string &path) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene *scene = importer.ReadFile(path, aiProcess_SortByPType | aiProcess_JoinIdenticalVertices |
                                                       aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                                                       aiProcess_ValidateDataStructure);
    StreamModel model;
    // An incomplete scene is refused, unless it holds cameras or lights: a file of cameras or
    // lights alone comes back incomplete, with a skeleton mesh assimp makes up in place of the
    // geometry it does not have, which is not sent (mesh_of).
    bool incomplete = scene && (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE);
    if (!scene || (incomplete && scene->mNumCameras == 0 && scene->mNumLights == 0)) {
        const char *e = importer.GetErrorString();
        std::string reason = e && *e ? e : "the file holds no complete scene";
        if (reason.find("bad_alloc") != std::string::npos)
            return exit_memory; // assimp caught the failed allocation itself
        model.refused = true;
        model.error = reason;
    } else {
        fill_model(*scene, kind, path, model);
    }
    std::string bytes = model_stream_write(model);
    importer.FreeScene();
    return write_all(STDOUT_FILENO, bytes) ? exit_done : exit_failed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5 || !axes_of(argv[1]))
        _exit(exit_usage);
    if (!limit(RLIMIT_AS, argv[3]) || !limit(RLIMIT_CPU, argv[4]))
        _exit(exit_failed);
    int status = exit_failed;
    try {
        status = run(argv[1], argv[2]);
    } catch (const std::bad_alloc &) {
        status = exit_memory;
    } catch (...) {
        status = exit_failed;
    }
    // _exit: nothing of assimp's runs after the stream, and no exit handler can change the status.
    _exit(status);
}
