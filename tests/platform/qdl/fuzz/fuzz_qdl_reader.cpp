// Fuzz target of the document reader. Each input is read from a memory stream through
// checkFormat and CQdlMgr::read with a storage that checks what the read hands over: vertices
// in order, faces naming only vertices it received, and nothing after the feedback stopped the
// read. An accepted input must survive a round trip: written again, read back, its objects and
// geometry compare equal bit for bit, and writing the copy gives the same bytes. Since almost
// every mutation would die at a CRC check, each input is tried once more with the CRCs of every
// chunk it can frame recomputed, which lets the decoders behind the check be reached. Run by
// the CTest replay driver (fuzz_qdl_replay.cpp) and, built with -DQDL_LIBFUZZER=ON, by
// libFuzzer. State: none between inputs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qdl/qdl_format.h"
#include "tests/platform/qdl/qdl_compare.h"
#include "tests/platform/qdl/qdl_mem_stream.h"

using namespace QnQdl;

namespace {

[[noreturn]] void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz_qdl_reader: %s\n", what);
    std::abort();
}

struct FuzzFace {
    bool smoothed;
    int material;
    std::vector<std::vector<int>> contours;
    bool operator==(const FuzzFace &) const = default;
};

// Checks the order of what a read hands over and keeps it, so that a write can give it back.
class CheckingStorage : public CQdlExtStorage {
  public:
    void reserved0(std::int32_t count, std::int32_t) override {
        alive();
        if (count < 0 || !vertices.empty())
            fuzz_fail("the vertex count came late or negative");
    }
    void reserved2(std::int32_t count, std::int32_t) override {
        alive();
        if (count < 0 || !faces.empty())
            fuzz_fail("the face count came late or negative");
    }
    bool add_vertex(const double p[3], int index) override {
        alive();
        if (index != (int)vertices.size())
            fuzz_fail("vertices arrived out of order");
        vertices.push_back({p[0], p[1], p[2]});
        return true;
    }
    bool add_face(CQdlFace *face) override {
        alive();
        FuzzFace f{face->getSmoothed(), face->getMaterial(), {{}}};
        for (int i = 0; i < face->vertexCount(); ++i)
            f.contours[0].push_back(known(face->vertex(i)));
        for (int h = 0; h < face->holeCount(); ++h) {
            f.contours.emplace_back();
            for (int i = 0; i < face->hole(h)->count(); ++i)
                f.contours.back().push_back(known(face->hole(h)->get(i)));
        }
        faces.push_back(f);
        return true;
    }
    int vertex_count() override { return (int)vertices.size(); }
    bool get_vertex(double p[3], int n) override {
        std::memcpy(p, vertices.at((std::size_t)n).data(), sizeof(double) * 3);
        return true;
    }
    int face_count() override { return (int)faces.size(); }
    bool get_face(CQdlFace *face, int n) override {
        const FuzzFace &f = faces.at((std::size_t)n);
        face->setSmoothed(f.smoothed);
        face->setMaterial(f.material);
        for (std::size_t c = 0; c < f.contours.size(); ++c) {
            CQdlContour *hole = c ? face->appendHole() : nullptr;
            for (int v : f.contours[c])
                hole ? hole->append(v) : face->appendVertex(v);
        }
        return true;
    }

    bool stopped = false;
    std::vector<std::array<double, 3>> vertices;
    std::vector<FuzzFace> faces;

  private:
    void alive() const {
        if (stopped)
            fuzz_fail("the storage was called after the read was stopped");
    }
    int known(int v) const {
        if (v < 0 || v >= (int)vertices.size())
            fuzz_fail("a face names a vertex that never arrived");
        return v;
    }
};

// Answers false at one call of progress, chosen by the input, or never.
class StoppingFeedback : public CQdlFeedback {
  public:
    StoppingFeedback(CheckingStorage *watched, int stop) : storage(watched), stop_at(stop) {}
    void log(const char *) override {}
    bool progress(int current, int total) override {
        if (current < 0 || current > total)
            fuzz_fail("progress beyond its total");
        if (++calls != stop_at)
            return true;
        storage->stopped = true;
        return false;
    }
    CheckingStorage *storage;
    int stop_at, calls = 0;
};

struct Manager {
    CQdlMgr *mgr;
    Manager(CQdlFeedback *feedback, CQdlExtStorage *storage)
        : mgr(CQdlMgr::newCQdlMgr(EVersionQDL5, feedback, storage)) {}
    ~Manager() { mgr->destroy(); }
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;
};

void round_trip(CQdlMgr &first, CheckingStorage &geometry) {
    qdl_test::MemStream out;
    if (first.write(&out) != 0)
        fuzz_fail("an accepted document could not be written");
    CheckingStorage copy;
    StoppingFeedback copy_feedback(&copy, 0);
    Manager second(&copy_feedback, &copy);
    out.at = 0;
    if (second.mgr->read(&out) != 0)
        fuzz_fail("a written document could not be read back");
    if (!qdl_test::content_difference(first, *second.mgr).empty())
        fuzz_fail("the objects changed in the round trip");
    if (copy.vertices.size() != geometry.vertices.size() ||
        std::memcmp(copy.vertices.data(), geometry.vertices.data(),
                    copy.vertices.size() * sizeof(double) * 3) != 0)
        fuzz_fail("the vertices changed in the round trip");
    if (copy.faces != geometry.faces)
        fuzz_fail("the faces changed in the round trip");
    qdl_test::MemStream again;
    if (second.mgr->write(&again) != 0 || again.data != out.data)
        fuzz_fail("writing the copy gave other bytes");
}

void read_one(const std::uint8_t *data, std::size_t size) {
    qdl_test::MemStream in(data, size);
    bool document = CQdlMgr::checkFormat(&in, nullptr, 0);
    if (in.getPosition() != 0)
        fuzz_fail("checkFormat moved the stream");
    CheckingStorage storage;
    // One input in sixteen, by its size, is stopped at one of its first four progress calls.
    int stop_at = size % 16 == 3 ? 1 + (int)(size / 16 % 4) : 0;
    StoppingFeedback feedback(&storage, stop_at);
    Manager reader(&feedback, &storage);
    int code = reader.mgr->read(&in);
    if (code < qdl_result_ok || code > qdl_result_memory)
        fuzz_fail("a result code outside the list");
    if (storage.stopped != (code == qdl_result_stopped))
        fuzz_fail("a stop and the result disagree");
    if (code == qdl_result_ok && !document)
        fuzz_fail("a document that checkFormat refused was read");
    if (code == qdl_result_ok) {
        feedback.stop_at = 0; // the read went through; the write must too
        round_trip(*reader.mgr, storage);
    }
}

// The input with the CRC of every chunk that lies wholly inside it recomputed.
std::vector<std::uint8_t> crcs_recomputed(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> b(data, data + size);
    std::size_t at = (std::size_t)qdl_format_header_bytes;
    while (size >= 16 && at <= size - 16) {
        std::uint64_t length = 0;
        for (int i = 7; i >= 0; --i)
            length = length << 8 | b[at + 4 + (std::size_t)i];
        if (length > size - 16 - at)
            break;
        std::uint32_t crc = qdl_format_crc32(0, b.data() + at + 12, (std::size_t)length);
        for (int i = 0; i < 4; ++i)
            b[at + 12 + (std::size_t)length + (std::size_t)i] = (std::uint8_t)(crc >> (8 * i));
        at += 16 + (std::size_t)length;
    }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    read_one(data, size);
    std::vector<std::uint8_t> fixed = crcs_recomputed(data, size);
    if (size && std::memcmp(fixed.data(), data, size) != 0)
        read_one(fixed.data(), fixed.size());
    return 0;
}
