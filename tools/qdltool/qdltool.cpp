// qdltool: looks into document files through the document-format library's own decoder, so what
// it shows is what a read of the program sees. It never writes a file.
//   qdltool dump FILE [--geometry]  the header, one line per chunk, the creator, the property tree
//                                   walked through the schema, the counts; with --geometry one
//                                   line per vertex and per face; on a bad document what could be
//                                   read, then the problem line
//   qdltool check FILE...           "FILE: ok, V vertices, F faces, M materials, L lights,
//                                   C cameras" or "FILE: bad: PROBLEM at byte N"
//   qdltool schema                  the key table of docs/document-format.md
// Exit status: 0 every document good, 1 one is bad, 2 a usage error or a file that cannot be
// opened. State: none beyond main's locals.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/qdl/qdl_format.h"
#include "scene/qdl_streams.h"

using namespace QnQdl;

namespace {

// The values rise with how serious the outcome is, and main depends on that: for several files it
// returns the largest status.
constexpr int exit_good = 0;
constexpr int exit_bad = 1;
constexpr int exit_usage = 2;

// Pieces appended one after the other (GCC 12 warns falsely about "text" + std::string).
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces)
        out += piece;
    return out;
}

// Writes the shortest text that reads back as the same double, so 0.1 prints as 0.1, and the
// locale has no say in the decimal point. to_chars sets no closing zero, hence the string is built
// from the two pointers. The longest such text fits well within 32 characters.
std::string number(double d) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, d);
    return std::string(text, result.ptr);
}

// A text between quotes, with control bytes, quotes and backslashes escaped so that a document
// cannot drive the terminal.
std::string quoted(const std::string &s) {
    std::string out = "\"";
    // The bytes are taken as unsigned, so those from 0x80 up, as in UTF-8 text, are not mistaken
    // for control bytes and pass unchanged. A tab becomes \x09 and a quote gets a backslash before
    // it.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Counts the geometry of a read and, when asked, prints it.
class CountingStorage : public CQdlExtStorage {
  public:
    explicit CountingStorage(bool print_records) : print(print_records) {}
    // The position is printed as it arrives and not kept, so a large document costs no memory
    // here. The index is the decoder's own, not the running count.
    bool add_vertex(const double position[3], int index) override {
        ++vertices;
        if (print)
            std::printf("vertex %d: %s %s %s\n", index, number(position[0]).c_str(),
                        number(position[1]).c_str(), number(position[2]).c_str());
        return true;
    }
    bool add_face(CQdlFace *face) override {
        // A face's number is the count of faces before it, so numbering starts at 0 and the
        // counter must rise only after the printing. The outer corners come first, then each hole
        // with its own list, all on one line.
        if (print) {
            std::string line =
                joined({"face ", std::to_string(faces), ": ", face->getSmoothed() ? "smoothed" : "flat",
                        ", material ", std::to_string(face->getMaterial()), ", outer"});
            for (int i = 0; i < face->vertexCount(); ++i)
                line += joined({" ", std::to_string(face->vertex(i))});
            for (int h = 0; h < face->holeCount(); ++h) {
                line += ", hole";
                for (int i = 0; i < face->hole(h)->count(); ++i)
                    line += joined({" ", std::to_string(face->hole(h)->get(i))});
            }
            std::printf("%s\n", line.c_str());
        }
        ++faces;
        return true;
    }
    // The tool only reads, so the half of the interface that hands geometry out to a writer
    // answers that there is none.
    int vertex_count() override { return 0; }
    bool get_vertex(double *, int) override { return false; }
    int face_count() override { return 0; }
    bool get_face(CQdlFace *, int) override { return false; }

    bool print;
    long long vertices = 0, faces = 0;
};

// The decoder's own problem line is in the report; the log line is not needed twice.
class QuietFeedback : public CQdlFeedback {
  public:
    void log(const char *) override {}
    bool progress(int, int) override { return true; }
};

// One read of one file: the manager, the two helpers it calls back and the report it fills. The
// manager is given the addresses of feedback and storage, so both must outlive it; the
// destructor's body destroys the manager before the members go. mgr can be null, and callers test
// it before they call read.
struct Document {
    QuietFeedback feedback;
    CountingStorage storage;
    CQdlMgr *mgr = nullptr;
    QdlFileReport report;

    explicit Document(bool print) : storage(print) {
        mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, &feedback, &storage);
    }
    ~Document() {
        if (mgr)
            mgr->destroy();
    }
    // A copy would destroy the same manager twice, and its manager would still point at the
    // helpers of the first object.
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // False when the file cannot be opened.
    bool read(const char *path) {
        // True says only that the file was opened and the decoder came back; whether the document
        // is good stands in report.result, which callers must look at next. An exception, from the
        // stream or from the decoder, gives false.
        try {
            CTesQdlFileStream stream(path, 0);
            qdl_format_read(*mgr, stream, &report);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
};

// ---- dump ----

void print_object(const QdlObjectInfo &info, void *object, int depth);

// Tries the value's possible types one after the other; a text is what remains, and std::get would
// throw for anything else. Texts are quoted, and a colour prints its a part before r, g and b.
std::string value_text(const QdlValue &v) {
    if (const bool *b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    if (const std::int32_t *i = std::get_if<std::int32_t>(&v))
        return std::to_string(*i);
    if (const double *d = std::get_if<double>(&v))
        return number(*d);
    if (const CQdlPoint *p = std::get_if<CQdlPoint>(&v))
        return joined({"(", number(p->x), ", ", number(p->y), ", ", number(p->z), ")"});
    if (const CQdlPair *p = std::get_if<CQdlPair>(&v))
        return joined({"(", number(p->x), ", ", number(p->y), ")"});
    if (const CQdlColor *c = std::get_if<CQdlColor>(&v))
        return joined({"(", std::to_string(c->a), ", ", std::to_string(c->r), ", ", std::to_string(c->g),
                       ", ", std::to_string(c->b), ")"});
    return quoted(std::get<std::string>(v));
}

// Gives the node's own object as an untyped pointer. It has to be of the type whose property table
// qdl_node_info returns for the same letter, because print_object reads it through that table
// without a check. A new kind of node needs a case here.
void *node_object(CQdlNode *node) {
    switch (node->kind()) {
    case 'c':
        return node->asSolid();
    case 'e':
        return node->asLeaf();
    case 'm':
        return node->asMapping();
    case 't':
        return node->asTurbulence();
    }
    return nullptr;
}

// Indents by two spaces for each level, so depth 2 gives four. An empty text leaves just "key:",
// without a trailing space, as the heading of what follows below it.
void print_line(int depth, const char *key, const std::string &text) {
    std::printf("%*s%s:%s%s\n", 2 * depth, "", key, text.empty() ? "" : " ", text.c_str());
}

// Prints one entry of the schema. Tables, lists, nested objects and collections are reached by
// address through p.member, nodes through p.get_node and plain values through p.get. With
// print_object it forms a recursion that goes down the document's tree, one depth deeper at each
// nested object.
void print_property(const QdlPropertyInfo &p, void *object, int depth) {
    switch (p.type) {
    case EQdlType::FloatTable: {
        const auto *table = static_cast<CQdlFloatTable *>(p.member(object));
        std::string text = "[";
        for (int i = 0; i < table->count(); ++i)
            text += (i ? ", " : "") + number(table->value(i));
        print_line(depth, p.key, text + "]");
        break;
    }
    case EQdlType::PointList: {
        auto *list = static_cast<CQdlPointList *>(p.member(object));
        std::string text = "[";
        for (int i = 0; i < list->count(); ++i)
            text += (i ? ", " : "") + value_text(*list->get(i));
        print_line(depth, p.key, text + "]");
        break;
    }
    case EQdlType::Object:
        print_line(depth, p.key, "");
        print_object(*p.kind, p.member(object), depth + 1);
        break;
    case EQdlType::Collection: {
        void *list = p.member(object);
        int count = p.collection->count(list);
        print_line(depth, p.key, std::to_string(count) + (count == 1 ? " element" : " elements"));
        // Each element gets its index as a heading one level in and its properties two levels in:
        // for a collection at depth 1, "[0]:" stands at depth 2 and its content at depth 3.
        for (int i = 0; i < count; ++i) {
            print_line(depth + 1, joined({"[", std::to_string(i), "]"}).c_str(), "");
            print_object(*p.kind, p.collection->get(list, i), depth + 2);
        }
        break;
    }
    case EQdlType::Node: {
        CQdlNode *node = p.get_node(object);
        // A property may have no node at all; this is printed as "none" and the recursion ends
        // here.
        if (!node) {
            print_line(depth, p.key, "none");
            break;
        }
        print_line(depth, p.key, std::string("node '") + node->kind() + "'");
        print_object(*qdl_node_info(node->kind()), node_object(node), depth + 1);
        break;
    }
    default:
        // An index count of 0 marks a single value, read with index 0. Any other count is a fixed
        // array, printed between brackets like the tables and lists above.
        if (!p.index_count) {
            print_line(depth, p.key, value_text(p.get(object, 0)));
            break;
        }
        std::string text = "[";
        for (int i = 0; i < p.index_count; ++i)
            text += (i ? ", " : "") + value_text(p.get(object, i));
        print_line(depth, p.key, text + "]");
    }
}

// Goes through the properties in the order of the schema's table. The object must be of the type
// that info describes, as nothing in an untyped pointer can be checked.
void print_object(const QdlObjectInfo &info, void *object, int depth) {
    for (int i = 0; i < info.property_count; ++i)
        print_property(info.properties[i], object, depth);
}

const char *crc_text(QdlChunkReport::Crc crc) {
    switch (crc) {
    case QdlChunkReport::good:
        return "crc good";
    case QdlChunkReport::bad:
        return "crc bad";
    // The state of a chunk whose checksum was neither confirmed nor refuted, as when the read
    // stopped before it.
    default:
        return "crc not reached";
    }
}

int dump(const char *path, bool geometry) {
    Document doc(false);
    if (!doc.mgr)
        return exit_usage;
    if (!doc.read(path)) {
        std::fprintf(stderr, "qdltool: cannot open %s\n", path);
        return exit_usage;
    }
    const QdlFileReport &r = doc.report;
    // The report marks which parts were read, and each part is printed only if its mark is set, so
    // a damaged document still shows everything before the damage.
    if (r.header_read)
        std::printf("header: version %d.%d, flags 0x%08X, %u vertices, %u faces\n", r.major, r.minor, r.flags,
                    r.vertices, r.faces);
    for (const QdlChunkReport &c : r.chunks)
        std::printf("chunk at byte %" PRIu64 ": %s, %" PRIu64 " bytes, %s\n", c.offset, quoted(c.tag).c_str(),
                    c.length, crc_text(c.crc));
    if (r.creator_read)
        std::printf("creator: %s %s\n", quoted(doc.mgr->creatorName()).c_str(),
                    quoted(doc.mgr->creatorVersion()).c_str());
    if (r.properties_read) {
        std::printf("properties:\n");
        // The casts come first because the table's functions get an untyped pointer: it must hold
        // the address of exactly the class the table describes, which can differ from the address
        // of the manager. Nothing checks at run time that extension 3 is a CQdlDocumentEx.
        print_object(qdl_info_Document, static_cast<CQdlDocument *>(doc.mgr), 1);
        print_object(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(doc.mgr->getExtension(3)), 1);
    }
    // These are the records the storage received, not the numbers in the header, so on a document
    // that breaks off the two can differ.
    std::printf("vertices: %lld\nfaces: %lld\n", doc.storage.vertices, doc.storage.faces);
    if (geometry) {
        // A second read with a printing storage, so that the lines come after the counts.
        std::fflush(stdout);
        Document printing(true);
        // The result of this read is not looked at; the problem line and the exit status below
        // come from the first one.
        if (printing.mgr)
            printing.read(path);
    }
    if (r.result != qdl_result_ok) {
        std::printf("problem: %s at byte %" PRIu64 "\n", r.problem.c_str(), r.problem_offset);
        return exit_bad;
    }
    return exit_good;
}

// ---- check ----

int check(const char *path) {
    Document doc(false);
    if (!doc.mgr)
        return exit_usage;
    if (!doc.read(path)) {
        // Goes to stdout, unlike the same failure in dump, so that the list has a line for every
        // file named.
        std::printf("%s: cannot open\n", path);
        return exit_usage;
    }
    const QdlFileReport &r = doc.report;
    if (r.result != qdl_result_ok) {
        std::printf("%s: bad: %s at byte %" PRIu64 "\n", path, r.problem.c_str(), r.problem_offset);
        return exit_bad;
    }
    std::printf("%s: ok, %lld vertices, %lld faces, %d materials, %d lights, %d cameras\n", path,
                doc.storage.vertices, doc.storage.faces, doc.mgr->getMaterials()->count(),
                doc.mgr->getLights()->count(), doc.mgr->getCameras()->count());
    return exit_good;
}

int usage() {
    std::fprintf(stderr, "usage: qdltool dump FILE [--geometry]\n"
                         "       qdltool check FILE...\n"
                         "       qdltool schema\n");
    return exit_usage;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "schema" && argc == 2) {
        std::fputs(qdl_format_schema_table().c_str(), stdout);
        return exit_good;
    }
    // The option counts only as the last argument, after the file; any other fourth word falls
    // through to the usage.
    if (command == "dump" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--geometry") == 0)))
        return dump(argv[2], argc == 4);
    if (command == "check" && argc >= 3) {
        int status = exit_good;
        // A bad file does not stop the loop, and the worst status wins: a good, an unopenable and
        // a bad file give 0, 2 and 1, so the tool exits with 2.
        for (int i = 2; i < argc; ++i)
            status = std::max(status, check(argv[i]));
        return status;
    }
    return usage();
}
