// Benchmarks of the document file format: the 1,000,000-triangle mesh of mesh_gen.h written and
// read as a document (about 35 MB) through counting storages, once in memory (the library's
// own speed) and once as a file through the program's file stream with its atomic commit (a
// whole save and open). Each reports its time and MB/s. Target: under 0.5 s for each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/mesh_gen.h"
#include "platform/qdl/qdl_format.h"
#include "scene/qdl_streams.h"
#include "tests/platform/qdl/qdl_mem_stream.h"

using namespace QnQdl;

namespace {

// Built at the first use and kept until exit, so writes share one mesh and only the first call
// pays for it.
const BenchMesh &mesh() {
    static const BenchMesh m = bench_mesh_height_field(64);
    return m;
}

// Gives the mesh to a write and counts what a read hands over.
class MeshStorage : public CQdlExtStorage {
  public:
    // Keeps no vertex, so a read's time is not spent on storing. The sum of the x values gives the
    // read a result that the benchmarks can hand to DoNotOptimize.
    bool add_vertex(const double p[3], int) override {
        sum += p[0];
        ++vertices;
        return true;
    }
    // Adds the face's corners, so one triangle raises the count by 3.
    bool add_face(CQdlFace *face) override {
        faces += face->vertexCount();
        return true;
    }
    int vertex_count() override { return mesh().vertex_count(); }
    // A write fetches the vertices by index through this. n is not checked and has to be below
    // vertex_count().
    bool get_vertex(double p[3], int n) override {
        const double *src = &mesh().positions[3 * (std::size_t)n];
        p[0] = src[0], p[1] = src[1], p[2] = src[2];
        return true;
    }
    int face_count() override { return mesh().triangle_count(); }
    // Fills the face object passed in with one material and three corners, in the mesh's order; n
    // has to be below face_count().
    bool get_face(CQdlFace *face, int n) override {
        const int *t = &mesh().triangles[3 * (std::size_t)n];
        face->setMaterial(mesh().materials[(std::size_t)n]);
        face->appendVertex(t[0]);
        face->appendVertex(t[1]);
        face->appendVertex(t[2]);
        return true;
    }
    // These run on over all the reads of one Manager and are not reset between iterations.
    long long vertices = 0, faces = 0;
    double sum = 0;
};

// Drops the messages and answers every progress call with true, so that no output enters the
// times.
class QuietFeedback : public CQdlFeedback {
  public:
    void log(const char *) override {}
    bool progress(int, int) override { return true; }
};

// The storage and the feedback are declared before mgr because its initialiser takes their
// addresses. On the way out the destructor's body destroys the manager first, while both still
// exist.
struct Manager {
    MeshStorage storage;
    QuietFeedback feedback;
    CQdlMgr *mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, &feedback, &storage);
    Manager() { mgr->setCreator("Tessarine", "bench"); }
    ~Manager() { mgr->destroy(); }
};

// The mesh as document bytes, written once. It serves as the input of the memory read and as the
// size behind every MB/s figure. A failed write ends the program, as there is no benchmark state
// here to report it to.
const std::vector<std::uint8_t> &document() {
    static const std::vector<std::uint8_t> bytes = [] {
        Manager m;
        qdl_test::MemStream out;
        if (m.mgr->write(&out) != 0)
            std::abort();
        return out.data;
    }();
    return bytes;
}

// A folder of its own for the file benchmarks, removed at exit.
struct BenchFolder {
    // The process id keeps runs at the same time out of each other's folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qdl_bench_" + std::to_string(::getpid()));
    BenchFolder() { std::filesystem::create_directories(dir); }
    ~BenchFolder() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::string document_path() {
    static const BenchFolder folder;
    return (folder.dir / "mesh.qdl").string();
}

void BM_QdlWriteMemory(benchmark::State &state) {
    Manager m;
    const std::size_t size = document().size();
    for (auto _ : state) {
        qdl_test::MemStream out;
        // Reserving the known size keeps the copying of a growing buffer out of the measured time.
        out.data.reserve(size);
        if (m.mgr->write(&out) != 0)
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)document().size());
}

void BM_QdlReadMemory(benchmark::State &state) {
    Manager m;
    const std::vector<std::uint8_t> &bytes = document();
    for (auto _ : state) {
        // A new stream for each iteration, so that every read begins at the first byte.
        qdl_test::MemStream in(bytes);
        if (m.mgr->read(&in) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.storage.sum);
    }
    state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)bytes.size());
}

void BM_QdlSaveFile(benchmark::State &state) {
    Manager m;
    // Called only for its effect: the mesh and the bytes are built before the timing starts.
    document();
    for (auto _ : state) {
        CTesQdlFileStream out(document_path().c_str(), 1);
        // The order matters: commit() is reached only if the library's write returned 0 and the
        // stream noted no failed write. The stream is also destroyed inside the iteration, so its
        // closing is timed.
        if (m.mgr->write(&out) != 0 || out.writeFailed || !out.commit())
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)document().size());
}

void BM_QdlOpenFile(benchmark::State &state) {
    Manager m;
    {
        // Writes its own file, so this benchmark also works when run alone. The block ends the
        // stream before the first read opens the path.
        CTesQdlFileStream out(document_path().c_str(), 1);
        if (m.mgr->write(&out) != 0 || !out.commit())
            state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        CTesQdlFileStream in(document_path().c_str(), 0);
        if (m.mgr->read(&in) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.storage.sum);
    }
    state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)document().size());
}

} // namespace

BENCHMARK(BM_QdlWriteMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdlReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdlSaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdlOpenFile)->Unit(benchmark::kMillisecond);
