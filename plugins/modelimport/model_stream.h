// The model stream: what the model reader process (model_reader.cpp) found in a model file, as
// the import plug (modelimport.cpp) needs it, and its compact binary form on the pipe between
// them. The writer runs in the reader process; the parser runs in the program and takes the
// bytes as outside input: every count is checked against the bytes that remain before anything
// is allocated for it, every index against what it indexes, every number for being finite, and
// the stream must end exactly at its end mark. No state of its own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct StreamNode {
    std::int32_t parent = -1;    // an earlier node (nodes come depth first), -1 for the root only
    double transform[4][4] = {}; // the node's own transform, rows as assimp keeps them
    std::string name;
    std::vector<std::uint32_t> meshes; // indices of the stream's meshes
};

struct StreamMesh {
    std::uint32_t material = 0;              // index of the stream's materials
    std::vector<float> points;               // x, y, z of each vertex, file axes
    std::vector<std::uint32_t> face_offsets; // where each face's corners start in corners
    std::vector<std::uint32_t> corners;      // vertex indices of every face, one after the other
    std::size_t vertex_count() const { return points.size() / 3; }
    std::size_t face_count() const { return face_offsets.size(); }
    std::size_t face_size(std::size_t f) const {
        return (f + 1 < face_offsets.size() ? face_offsets[f + 1] : corners.size()) - face_offsets[f];
    }
};

struct StreamMaterial {
    float diffuse[3] = {0.6f, 0.6f, 0.6f}, specular[3] = {}, reflective[3] = {};
    float shininess = 0, strength = 1, opacity = 1, refraction = 0, reflectivity = 1;
    std::string name;    // "" for none or assimp's default material
    std::string texture; // the diffuse texture's path as the file gives it, "" for none
};

struct StreamCamera {
    std::string name;
    float position[3] = {}, look_at[3] = {}, up[3] = {};
    double fov = 0; // horizontal field of view in degrees, 0 where the file gives none
};

enum class StreamLightKind : std::uint32_t {
    directional = 1,
    point = 2,
    spot = 3,
    ambient = 4,
    area = 5,
    other = 0
};

struct StreamLight {
    StreamLightKind kind = StreamLightKind::other;
    std::string name;
    float position[3] = {}, direction[3] = {};
    float diffuse[3] = {}, ambient[3] = {};
    float inner_cone = 0, outer_cone = 0; // radians, full angles
};

struct StreamModel {
    bool refused = false; // assimp read no scene: error holds its reason
    std::string error;
    double linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // file axes to the plug's, right-handed z-up
    double scale = 1;                                        // centimetres per file unit
    std::vector<StreamNode> nodes;                           // depth first, the root first
    std::vector<StreamMesh> meshes;
    std::vector<StreamMaterial> materials;
    std::vector<StreamCamera> cameras;
    std::vector<StreamLight> lights;
};

// A stream that is short, inconsistent or outside the limits.
struct StreamDamaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr std::size_t stream_text_max = 4096; // bytes of one name or texture path

// The model as bytes, ready for the pipe.
std::string model_stream_write(const StreamModel &model);
// The model from bytes; throws StreamDamaged. Allocates no more than the bytes can fill.
StreamModel model_stream_read(const std::uint8_t *data, std::size_t size);
