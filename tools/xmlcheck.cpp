// xmlcheck FILE: reads a file in the program's XML dialect and writes the tree back to standard
// output as the program would write it, or prints the parser's message and exits with 1. For the
// authors of billboard description files and payload fixtures.
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "core/xml/reader.h"
#include "core/xml/streams.h"
#include "platform/locale.h"

namespace {

class StdoutStream : public QuenorXML::CXMLWriteStream {
  public:
    int write(const void *buffer, int count) override {
        return count <= 0 ? 0 : (int)std::fwrite(buffer, 1, (std::size_t)count, stdout);
    }
};

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (argc != 2) {
        std::fprintf(stderr, "usage: xmlcheck FILE\n");
        return 2;
    }
    QuenorXML::CXMLFileReadStream input(argv[1]);
    if (!input.is_open()) {
        std::fprintf(stderr, "xmlcheck: cannot open %s\n", argv[1]);
        return 1;
    }
    try {
        QuenorXML::CXMLTreeReader reader;
        std::unique_ptr<QuenorXML::CXMLTree> tree(reader.read_tree(&input));
        StdoutStream out;
        tree->write(&out);
        if (std::fflush(stdout) != 0) return 1;
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "%s: not a well-formed document\n", argv[1]);
        return 1;
    }
    return 0;
}
