// Shared pieces of the document-file tests: a storage that records every call and gives back
// the geometry it was set up with, a feedback that records its calls and can stop at one, a
// manager on both that writes to and reads from memory, and the tests' own encoder, which
// frames headers, chunks and values byte by byte (without the library's writer) so that files
// of every shape, good and broken, can be made.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qdl/qdl_format.h"
#include "qdl_mem_stream.h"
#include "qdl_test_support.h"

namespace qdl_test {

using namespace QnQdl;

// A face as the storage exchanges it: contour 0 is the outer one, the others are holes.
struct FaceRecord {
    bool smoothed = false;
    int material = 0;
    std::vector<std::vector<int>> contours;
    bool operator==(const FaceRecord &) const = default;
};

inline FaceRecord face_record_of(const CQdlFace &face) {
    FaceRecord r{face.getSmoothed(), face.getMaterial(), {{}}};
    for (int i = 0; i < face.vertexCount(); ++i)
        r.contours[0].push_back(face.vertex(i));
    for (int h = 0; h < face.holeCount(); ++h) {
        r.contours.emplace_back();
        for (int i = 0; i < face.hole(h)->count(); ++i)
            r.contours.back().push_back(face.hole(h)->get(i));
    }
    return r;
}

inline void face_fill(CQdlFace *face, const FaceRecord &r) {
    face->setSmoothed(r.smoothed);
    face->setMaterial(r.material);
    for (std::size_t c = 0; c < r.contours.size(); ++c) {
        CQdlContour *hole = c ? face->appendHole() : nullptr;
        for (int v : r.contours[c])
            hole ? hole->append(v) : face->appendVertex(v);
    }
}

using Position = std::array<double, 3>;

// Gives vertices and faces to a write; records what a read hands over, in order.
class RecordingStorage : public CQdlExtStorage {
  public:
    std::vector<Position> vertices; // given by get_vertex
    std::vector<FaceRecord> faces;  // given by get_face

    std::vector<std::pair<Position, int>> added_vertices;
    std::vector<FaceRecord> added_faces;
    std::vector<std::pair<int, int>> reserved_calls; // (slot, count)
    int calls = 0;                                   // every slot
    int refuse_vertex = -1;                          // add_vertex answers false for this index
    int vertex_count_override = -1;

    void reserved0(std::int32_t a, std::int32_t) override { ++calls, reserved_calls.push_back({0, a}); }
    void reserved2(std::int32_t a, std::int32_t) override { ++calls, reserved_calls.push_back({2, a}); }
    bool add_vertex(const double p[3], int index) override {
        ++calls;
        added_vertices.push_back({{p[0], p[1], p[2]}, index});
        return index != refuse_vertex;
    }
    bool add_face(CQdlFace *face) override {
        ++calls;
        added_faces.push_back(face_record_of(*face));
        return true;
    }
    int vertex_count() override {
        ++calls;
        return vertex_count_override >= 0 ? vertex_count_override : (int)vertices.size();
    }
    bool get_vertex(double p[3], int n) override {
        ++calls;
        if (n < 0 || n >= (int)vertices.size())
            return false;
        std::memcpy(p, vertices[(std::size_t)n].data(), sizeof(double) * 3);
        return true;
    }
    int face_count() override {
        ++calls;
        return (int)faces.size();
    }
    bool get_face(CQdlFace *face, int n) override {
        ++calls;
        if (n < 0 || n >= (int)faces.size())
            return false;
        face_fill(face, faces[(std::size_t)n]);
        return true;
    }
};

class RecordingFeedback : public CQdlFeedback {
  public:
    explicit RecordingFeedback(RecordingStorage *watched = nullptr) : storage(watched) {}
    void log(const char *text) override { lines.emplace_back(text); }
    bool progress(int current, int total) override {
        calls.push_back({current, total});
        if ((int)calls.size() == stop_at) {
            storage_calls_at_stop = storage ? storage->calls : 0;
            return false;
        }
        return true;
    }

    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> calls;
    int stop_at = 0; // progress answers false at this call (1 for the first); 0 never
    int storage_calls_at_stop = -1;
    RecordingStorage *storage;
};

// A manager on its own storage and feedback, destroyed with it.
struct Doc {
    RecordingStorage storage;
    RecordingFeedback feedback{&storage};
    CQdlMgr *mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, &feedback, &storage);
    Doc() = default;
    Doc(const Doc &) = delete;
    ~Doc() { mgr->destroy(); }

    std::vector<std::uint8_t> write(int *code = nullptr) {
        MemStream out;
        int result = mgr->write(&out);
        if (code)
            *code = result;
        else
            EXPECT_EQ(result, 0) << (feedback.lines.empty() ? "" : feedback.lines.back());
        return out.data;
    }
    int read(const std::vector<std::uint8_t> &bytes, int max_read = 0) {
        MemStream in(bytes);
        in.max_read = max_read;
        return mgr->read(&in);
    }
};

// ---- the round-trip content ----

// Every property set by the schema walk, a second billboard name and quad, and the fog's
// density up that the dump test looks for.
inline void fill_round_trip(CQdlMgr *mgr) {
    fill_every_property(mgr);
    CQdlBillboard *billboard = mgr->getExtension(3)->getBillboards()->get(0);
    CQdlBillboardName *name = billboard->getData()->getNames()->append(-1);
    name->setLanguage('d' * 256 + 'e');
    name->setText("Baum");
    CQdlBillboardQuad *quad = billboard->getQuads()->append(-1);
    quad->setP0({1, 2, 3});
    quad->setFirstFace(7);
    mgr->getFog()->setDensityUp(0.6);
    mgr->setCreator("Tessarine", "4.5.0fc9");
}

// Twelve vertices, the last at x = 1e30; a triangle, a quad, a hexagon with a triangular hole,
// a smoothed face, and a face on the far vertex.
inline void fill_round_trip_geometry(RecordingStorage &s) {
    for (int i = 0; i < 12; ++i)
        s.vertices.push_back({i * 1.5, -i * 1.0, i * 0.25});
    s.vertices[11][0] = 1e30;
    s.faces = {
        {false, 1, {{0, 1, 2}}}, {false, 2, {{3, 4, 5, 6}}}, {false, 3, {{0, 1, 2, 3, 4, 5}, {6, 7, 8}}},
        {true, 4, {{8, 9, 10}}}, {false, 0, {{9, 10, 11}}},
    };
}

// ---- the tests' own encoder ----

struct Bytes {
    std::vector<std::uint8_t> b;

    Bytes &u8(unsigned v) {
        b.push_back((std::uint8_t)v);
        return *this;
    }
    Bytes &u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes &u64(std::uint64_t v) { return u32((std::uint32_t)v).u32((std::uint32_t)(v >> 32)); }
    Bytes &f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return u64(bits);
    }
    Bytes &raw(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &add(const Bytes &other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    Bytes &text(const std::string &s) { return u32((std::uint32_t)s.size()).raw(s); }

    // Values of the PROP chunk, each with its type byte; keys with their length.
    Bytes &key(const std::string &k) { return u8((unsigned)k.size()).raw(k); }
    Bytes &v_bool(unsigned v) { return u8(qdl_wire_bool).u8(v); }
    Bytes &v_int(std::int32_t v) { return u8(qdl_wire_int).u32((std::uint32_t)v); }
    Bytes &v_double(double d) { return u8(qdl_wire_double).f64(d); }
    Bytes &v_text(const std::string &s) { return u8(qdl_wire_text).text(s); }
    Bytes &v_object(unsigned count) { return u8(qdl_wire_object).u16(count); }
    Bytes &v_collection(std::uint32_t count) { return u8(qdl_wire_collection).u32(count); }
};

struct Chunk {
    std::string tag;
    Bytes payload;
    bool good_crc = true;
    std::int64_t length = -1; // the claimed payload length; -1 for the true one
};

// A document of the tests' own making. The default is small and good: a creator, a root with
// a fog of two keys, three vertices and one triangle.
struct DocBuilder {
    int major = qdl_format_major, minor = qdl_format_minor;
    std::uint32_t header_vertices = 3, header_faces = 1;
    std::vector<Chunk> chunks;
    Bytes trailer; // bytes after the last chunk

    static Bytes vertices(std::uint32_t n) {
        Bytes p;
        p.u32(n);
        for (std::uint32_t i = 0; i < n; ++i)
            p.f64(i).f64(2.0 * i).f64(-1.0 * i);
        return p;
    }
    static Bytes triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, unsigned flags = 0,
                          std::uint32_t material = 0) {
        Bytes f;
        return f.u8(flags).u32(material).u16(1).u32(3).u32(a).u32(b).u32(c);
    }
    static Bytes faces(const Bytes &records, std::uint32_t count) { return Bytes().u32(count).add(records); }
    // The root with the fog's enabled and density_up.
    static Bytes fog_root(const Bytes &extra_fog_keys = {}, unsigned extra_count = 0) {
        Bytes p;
        p.v_object(1).key("fog").v_object(2 + extra_count);
        p.key("enabled").v_bool(1).key("density_up").v_double(0.6);
        return p.add(extra_fog_keys);
    }

    static DocBuilder small() {
        DocBuilder d;
        d.chunks.push_back({"CRTR", Bytes().text("Tessarine").text("test")});
        d.chunks.push_back({"PROP", fog_root()});
        d.chunks.push_back({"VERT", vertices(3)});
        d.chunks.push_back({"FACE", faces(triangle(0, 1, 2), 1)});
        d.chunks.push_back({"END ", {}});
        return d;
    }

    Chunk *find(const std::string &tag) {
        for (Chunk &c : chunks)
            if (c.tag == tag)
                return &c;
        return nullptr;
    }

    static Bytes header(int major, int minor, std::uint32_t v, std::uint32_t f) {
        Bytes h;
        h.b.assign(qdl_format_magic, qdl_format_magic + sizeof qdl_format_magic);
        return h.u16((unsigned)major).u16((unsigned)minor).u32(0).u32(v).u32(f);
    }

    static Bytes frame(const Chunk &c) {
        Bytes out;
        out.raw(c.tag).u64(c.length < 0 ? c.payload.b.size() : (std::uint64_t)c.length).add(c.payload);
        std::uint32_t crc = qdl_format_crc32(0, c.payload.b.data(), c.payload.b.size());
        return out.u32(c.good_crc ? crc : crc ^ 1u);
    }

    std::vector<std::uint8_t> bytes() const {
        Bytes out = header(major, minor, header_vertices, header_faces);
        for (const Chunk &c : chunks)
            out.add(frame(c));
        return out.add(trailer).b;
    }
};

} // namespace qdl_test
