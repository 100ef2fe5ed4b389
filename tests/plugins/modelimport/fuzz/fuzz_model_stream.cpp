// Fuzz target of the model stream's parser, which reads the bytes the model reader process
// writes. Each input is parsed; a rejected input must fail with the parser's own exception, an
// accepted one must hold only references that resolve (nodes after their parents, meshes and
// materials that exist, corners inside their mesh) and must be written back to the very same
// bytes. Run by the CTest replay driver and, built with clang's libFuzzer, by libFuzzer. State:
// none between inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugins/modelimport/model_stream.h"

namespace {

[[noreturn]] void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz_model_stream: %s\n", what);
    std::abort();
}

void check_references(const StreamModel &m) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const StreamNode &n = m.nodes[i];
        if (i == 0 ? n.parent != -1 : (n.parent < 0 || (std::size_t)n.parent >= i))
            fuzz_fail("a node before its parent");
        for (std::uint32_t k : n.meshes)
            if (k >= m.meshes.size())
                fuzz_fail("a node naming a missing mesh");
    }
    for (const StreamMesh &mesh : m.meshes) {
        if (!mesh.corners.empty() && mesh.material >= m.materials.size())
            fuzz_fail("a mesh naming a missing material");
        for (std::uint32_t c : mesh.corners)
            if (c >= mesh.vertex_count())
                fuzz_fail("a corner outside its mesh");
        std::size_t total = 0;
        for (std::size_t f = 0; f < mesh.face_count(); ++f)
            total += mesh.face_size(f);
        if (total != mesh.corners.size())
            fuzz_fail("faces that do not cover the corners");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    StreamModel model;
    try {
        model = model_stream_read(data, size);
    } catch (const StreamDamaged &) {
        return 0;
    }
    check_references(model);
    std::string again = model_stream_write(model);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        fuzz_fail("an accepted stream does not write back to its own bytes");
    return 0;
}
