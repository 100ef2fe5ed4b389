// The model stream's writer and parser (see model_stream.h). Layout, native byte order (both
// ends run on the same machine):
//   "TMS1", u8 refused; refused: text error, then "TMSE"
//   else: f64 linear[9], f64 scale,
//         u32 nodes   { i32 parent, f64 transform[16], text name, u32 n, u32 mesh[n] }
//         u32 meshes  { u32 material, u32 vertices, f32 point[3 * vertices],
//                       u32 faces, u32 size[faces], u32 corner[sum of sizes] }
//         u32 materials { f32 diffuse[3], specular[3], reflective[3], f32 shininess, strength,
//                         opacity, refraction, reflectivity, text name, text texture }
//         u32 cameras { text name, f32 position[3], look_at[3], up[3], f64 fov }
//         u32 lights  { u32 kind, text name, f32 position[3], direction[3], diffuse[3],
//                       ambient[3], f32 inner, outer }
//         "TMSE"
//   text: u32 length (at most stream_text_max), the bytes.
#include "plugins/modelimport/model_stream.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns a StreamModel into one string of bytes and back. The writer appends the fields in the
// order of the layout above; the parser moves a bounds-checked cursor through the same order and
// throws StreamDamaged at the first value it refuses, so a caller gets a whole model or none. The
// fields carry no tags, so each write function and its read function must change together, along
// with the smallest sizes used to check counts. Mesh and material numbers are checked last, when
// the sizes of both lists are known.
constexpr char magic_start[4] = {'T', 'M', 'S', '1'};
// Written last, so a stream cut short by a dying reader lacks it.
constexpr char magic_end[4] = {'T', 'M', 'S', 'E'};
// The plug interface counts in int32: no count of the stream may go beyond it.
constexpr std::uint64_t count_max = (std::uint64_t)std::numeric_limits<std::int32_t>::max();

// Appends the raw bytes of each value with no padding, so fields do not fall on aligned offsets:
// after the mark and the refused byte, the next one starts at offset 5.
class Writer {
  public:
    std::string out;
    // The type of v fixes the width in the stream, so callers convert first: a std::size_t passed
    // as it is would take 8 bytes where the parser reads 4.
    template <class T> void put(const T &v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    template <class T> void put_array(const T *v, std::size_t n) {
        out.append(reinterpret_cast<const char *>(v), sizeof(T) * n);
    }
    void text(const std::string &t) {
        // A longer text is cut here, or the parser would refuse the whole model for it. The cut
        // counts bytes, not characters.
        std::size_t n = t.size() < stream_text_max ? t.size() : stream_text_max;
        put((std::uint32_t)n);
        out.append(t.data(), n);
    }
    void count(std::size_t n) { put((std::uint32_t)n); }
};

// A cursor over bytes it does not own; they must outlive it. at never passes size, so remaining
// cannot wrap below zero.
class Parser {
  public:
    Parser(const std::uint8_t *d, std::size_t n) : data(d), size(n) {}

    std::size_t remaining() const { return size - at; }
    void take(void *out, std::size_t n) {
        // Compared with what is left rather than as at + n, a sum that could overflow for a huge
        // n.
        if (n > remaining())
            throw StreamDamaged("the stream ends early");
        std::memcpy(out, data + at, n);
        at += n;
    }
    // Copies through take instead of casting the pointer, because the position may not be aligned
    // for T. T must be a plain type for which any bytes are acceptable to copy.
    template <class T> T get() {
        T v;
        take(&v, sizeof v);
        return v;
    }
    float real32() {
        // Refusing NaN and infinity here spares the code that uses the model from testing each
        // number.
        float v = get<float>();
        if (!std::isfinite(v))
            throw StreamDamaged("a number that is not finite");
        return v;
    }
    double real64() {
        double v = get<double>();
        if (!std::isfinite(v))
            throw StreamDamaged("a number that is not finite");
        return v;
    }
    void reals(float *out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = real32();
    }
    // A count of items of at least item_bytes each: no more than the bytes left can hold.
    std::size_t count(std::size_t item_bytes) {
        std::uint32_t n = get<std::uint32_t>();
        // Dividing avoids the overflow that n * item_bytes could meet. With 40 bytes left and
        // items of 12, 40 / 12 is 3, so a count of 4 is refused. This keeps a false count from
        // making the caller allocate far more than the stream could fill.
        if (n > count_max || (item_bytes > 0 && n > remaining() / item_bytes))
            throw StreamDamaged("a count larger than the stream");
        return n;
    }
    std::string text() {
        std::uint32_t n = get<std::uint32_t>();
        // Checked before the string is made, so a false length allocates nothing.
        if (n > stream_text_max || n > remaining())
            throw StreamDamaged("a text longer than the limit or the stream");
        std::string t(reinterpret_cast<const char *>(data + at), n);
        at += n;
        return t;
    }
    // The marks have no terminating zero, hence the array of exactly four and memcmp.
    void mark(const char (&m)[4]) {
        char got[4];
        take(got, 4);
        if (std::memcmp(got, m, 4) != 0)
            throw StreamDamaged("a missing mark");
    }
    bool at_end() const { return at == size; }

  private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

void write_node(Writer &w, const StreamNode &n) {
    w.put(n.parent);
    // Sixteen numbers, row by row, as read_node's two loops take them back.
    w.put_array(&n.transform[0][0], 16);
    w.text(n.name);
    w.count(n.meshes.size());
    w.put_array(n.meshes.data(), n.meshes.size());
}

void write_mesh(Writer &w, const StreamMesh &m) {
    w.put(m.material);
    w.count(m.vertex_count());
    w.put_array(m.points.data(), 3 * m.vertex_count());
    w.count(m.face_count());
    // Sizes are sent rather than offsets; read_mesh rebuilds the offsets by adding them up, so the
    // two cannot disagree.
    for (std::size_t f = 0; f < m.face_count(); ++f)
        w.put((std::uint32_t)m.face_size(f));
    w.put_array(m.corners.data(), m.corners.size());
}

void write_material(Writer &w, const StreamMaterial &m) {
    w.put_array(m.diffuse, 3);
    w.put_array(m.specular, 3);
    w.put_array(m.reflective, 3);
    // This order is repeated by index in read_material.
    const float v[5] = {m.shininess, m.strength, m.opacity, m.refraction, m.reflectivity};
    w.put_array(v, 5);
    w.text(m.name);
    w.text(m.texture);
}

void write_camera(Writer &w, const StreamCamera &c) {
    w.text(c.name);
    w.put_array(c.position, 3);
    w.put_array(c.look_at, 3);
    w.put_array(c.up, 3);
    w.put(c.fov);
}

void write_light(Writer &w, const StreamLight &l) {
    // Widened to a fixed 32 bits, so the stream does not depend on the size of the enum.
    w.put((std::uint32_t)l.kind);
    w.text(l.name);
    w.put_array(l.position, 3);
    w.put_array(l.direction, 3);
    w.put_array(l.diffuse, 3);
    w.put_array(l.ambient, 3);
    w.put(l.inner_cone);
    w.put(l.outer_cone);
}

// Smallest sizes of the items, for the counts' checks.
constexpr std::size_t node_bytes_min = 4 + 128 + 4 + 4;
// The material number and two counts of zero, 12 bytes. A minimum set too high would refuse good
// streams; one set too low only weakens the check.
constexpr std::size_t mesh_bytes_min = 4 + 4 + 4;
// Nine colour parts and five single numbers, then the lengths of two empty texts: 64 bytes.
constexpr std::size_t material_bytes_min = 14 * 4 + 4 + 4;
constexpr std::size_t camera_bytes_min = 4 + 9 * 4 + 8;
// Kind and name length, then four vectors of three and the two cone angles: 64 bytes.
constexpr std::size_t light_bytes_min = 4 + 4 + 14 * 4;

StreamNode read_node(Parser &p, std::size_t index) {
    StreamNode n;
    n.parent = p.get<std::int32_t>();
    // Node 0 must be the root, with parent -1; node 3 may name only 0, 1 or 2. That rules out
    // cycles and lets a user of the list go through it once, with each parent already handled.
    if (index == 0 ? n.parent != -1 : (n.parent < 0 || (std::size_t)n.parent >= index))
        throw StreamDamaged("a node whose parent does not come before it");
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            n.transform[i][j] = p.real64();
    n.name = p.text();
    // Only the count is checked here: the meshes come later in the stream, so their numbers wait
    // for model_stream_read.
    std::size_t count = p.count(4);
    n.meshes.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        n.meshes[i] = p.get<std::uint32_t>();
    return n;
}

StreamMesh read_mesh(Parser &p) {
    StreamMesh m;
    m.material = p.get<std::uint32_t>();
    // A point is three 4-byte numbers.
    std::size_t vertices = p.count(12);
    m.points.resize(3 * vertices);
    for (std::size_t i = 0; i < 3 * vertices; ++i)
        m.points[i] = p.real32();
    std::size_t faces = p.count(4);
    m.face_offsets.resize(faces);
    std::uint64_t total = 0;
    for (std::size_t f = 0; f < faces; ++f) {
        std::uint32_t n = p.get<std::uint32_t>();
        // Stored before the size is added, so it is where the face starts. Sizes 3, 0, 4 give
        // offsets 0, 3, 3 and a total of 7; a face with no corners shares its offset with the
        // next.
        m.face_offsets[f] = (std::uint32_t)total;
        total += n;
        // Tested at each face, so the total always fits the 32-bit offset stored on the next
        // round.
        if (total > count_max)
            throw StreamDamaged("more corners than the interface counts");
    }
    // The sizes alone do not prove that the corners follow, so this comes before the allocation.
    if (total > p.remaining() / 4)
        throw StreamDamaged("more corners than the stream holds");
    m.corners.resize((std::size_t)total);
    for (std::size_t c = 0; c < total; ++c) {
        std::uint32_t v = p.get<std::uint32_t>();
        // In a mesh without points this refuses every corner.
        if (v >= vertices)
            throw StreamDamaged("a corner outside its mesh");
        m.corners[c] = v;
    }
    return m;
}

StreamMaterial read_material(Parser &p) {
    StreamMaterial m;
    p.reals(m.diffuse, 3);
    p.reals(m.specular, 3);
    p.reals(m.reflective, 3);
    float v[5];
    p.reals(v, 5);
    m.shininess = v[0];
    m.strength = v[1];
    m.opacity = v[2];
    m.refraction = v[3];
    m.reflectivity = v[4];
    m.name = p.text();
    m.texture = p.text();
    return m;
}

StreamCamera read_camera(Parser &p) {
    StreamCamera c;
    c.name = p.text();
    p.reals(c.position, 3);
    p.reals(c.look_at, 3);
    p.reals(c.up, 3);
    c.fov = p.real64();
    return c;
}

StreamLight read_light(Parser &p) {
    StreamLight l;
    std::uint32_t kind = p.get<std::uint32_t>();
    // Tested before the cast, with area taken as the highest kind: one added after it in the enum
    // would be refused until this line changes.
    if (kind > (std::uint32_t)StreamLightKind::area)
        throw StreamDamaged("a light of no known kind");
    l.kind = (StreamLightKind)kind;
    l.name = p.text();
    p.reals(l.position, 3);
    p.reals(l.direction, 3);
    p.reals(l.diffuse, 3);
    p.reals(l.ambient, 3);
    l.inner_cone = p.real32();
    l.outer_cone = p.real32();
    return l;
}

} // namespace

std::string model_stream_write(const StreamModel &model) {
    Writer w;
    w.put_array(magic_start, 4);
    w.put((std::uint8_t)(model.refused ? 1 : 0));
    // A refusal carries the reason alone; whatever else the model holds is not written.
    if (model.refused) {
        w.text(model.error);
        w.put_array(magic_end, 4);
        // A member of a local object is not moved on return by itself; without the move the whole
        // stream would be copied.
        return std::move(w.out);
    }
    w.put_array(&model.linear[0][0], 9);
    w.put(model.scale);
    w.count(model.nodes.size());
    for (const StreamNode &n : model.nodes)
        write_node(w, n);
    w.count(model.meshes.size());
    for (const StreamMesh &m : model.meshes)
        write_mesh(w, m);
    w.count(model.materials.size());
    for (const StreamMaterial &m : model.materials)
        write_material(w, m);
    w.count(model.cameras.size());
    for (const StreamCamera &c : model.cameras)
        write_camera(w, c);
    w.count(model.lights.size());
    for (const StreamLight &l : model.lights)
        write_light(w, l);
    w.put_array(magic_end, 4);
    return std::move(w.out);
}

// The bytes are needed only during the call, since texts and arrays are copied out of them. Throws
// StreamDamaged on any fault, and the partly built model is dropped.
StreamModel model_stream_read(const std::uint8_t *data, std::size_t size) {
    Parser p(data, size);
    StreamModel model;
    p.mark(magic_start);
    std::uint8_t refused = p.get<std::uint8_t>();
    if (refused > 1)
        throw StreamDamaged("an unknown answer");
    model.refused = refused == 1;
    if (model.refused) {
        model.error = p.text();
    } else {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                model.linear[i][j] = p.real64();
        model.scale = p.real64();
        // Zero is refused as well as negative numbers, as it would flatten the model to a point.
        if (!(model.scale > 0))
            throw StreamDamaged("a unit that is not positive");
        // Zero nodes are accepted, and then there is no root. The same holds for the other lists:
        // each may be empty.
        std::size_t n = p.count(node_bytes_min);
        for (std::size_t i = 0; i < n; ++i)
            model.nodes.push_back(read_node(p, i));
        n = p.count(mesh_bytes_min);
        for (std::size_t i = 0; i < n; ++i)
            model.meshes.push_back(read_mesh(p));
        n = p.count(material_bytes_min);
        for (std::size_t i = 0; i < n; ++i)
            model.materials.push_back(read_material(p));
        n = p.count(camera_bytes_min);
        for (std::size_t i = 0; i < n; ++i)
            model.cameras.push_back(read_camera(p));
        n = p.count(light_bytes_min);
        for (std::size_t i = 0; i < n; ++i)
            model.lights.push_back(read_light(p));
        // Every reference inside the model, now that its parts are known.
        for (const StreamNode &node : model.nodes)
            for (std::uint32_t m : node.meshes)
                if (m >= model.meshes.size())
                    throw StreamDamaged("a node naming a mesh that is not there");
        // A mesh without corners is exempt: the reader sends one it could not use as an empty
        // mesh, with no material chosen for it.
        for (const StreamMesh &mesh : model.meshes)
            if (!mesh.corners.empty() && mesh.material >= model.materials.size())
                throw StreamDamaged("a mesh with faces naming a material that is not there");
    }
    // Both kinds of answer end here. A missing mark also shows that writer and parser have fallen
    // out of step.
    p.mark(magic_end);
    // Anything left over means the output was not one single stream, so the model is refused even
    // though it parsed.
    if (!p.at_end())
        throw StreamDamaged("bytes after the end mark");
    return model;
}
