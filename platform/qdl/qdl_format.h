// The document file format of the document-format library: the constants of the file, the
// result codes of CQdlMgr::read and write, the CRC-32 that guards every chunk, and the decoder
// with a report of what it met, for qdltool. The format is described for outside readers in
// docs/document-format.md. State: none; each read or write keeps its own. Called by the
// manager's read, write and checkFormat, by qdltool and by the format's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/qdl/qdl.h"

namespace QnQdl {

// The results of read and write, as docs/document-format.md lists them.
enum EQdlResult : int {
    qdl_result_ok = 0,
    qdl_result_stream = 1,       // the stream failed
    qdl_result_not_document = 2, // no magic, or a header too short to hold the version
    qdl_result_newer = 3,        // a major version newer than this reader
    qdl_result_corrupt = 4,      // anything that breaks a rule of the format
    qdl_result_stopped = 5,      // the feedback's progress answered false
    qdl_result_storage = 6,      // the storage answered false, or a callback threw
    qdl_result_memory = 7,       // out of memory
};

// "\x89QDL\r\n\x1A\n": the high byte shows 7-bit damage, CR LF and LF show text-mode damage.
constexpr unsigned char qdl_format_magic[8] = {0x89, 'Q', 'D', 'L', '\r', '\n', 0x1A, '\n'};
constexpr int qdl_format_major = 1;
constexpr int qdl_format_minor = 0;
constexpr int qdl_format_header_bytes = 24;

// The type byte in front of every value of the PROP chunk.
enum EQdlWireType : std::uint8_t {
    qdl_wire_none = 0,
    qdl_wire_bool = 1,
    qdl_wire_int = 2,
    qdl_wire_double = 3,
    qdl_wire_point = 4,
    qdl_wire_colour = 5,
    qdl_wire_text = 6,
    qdl_wire_url = 7,
    qdl_wire_float_table = 8,
    qdl_wire_object = 9,
    qdl_wire_collection = 10,
    qdl_wire_pair = 11,
};

// The limits of the format.
constexpr std::uint32_t qdl_format_max_text = 65535;
constexpr int qdl_format_max_key = 63;
constexpr int qdl_format_max_depth = 64;
constexpr std::uint32_t qdl_format_max_records =
    0x3FFFFFFF; // vertices or faces; the progress total fits an int
constexpr int qdl_format_max_contours = 1024;
constexpr std::uint32_t qdl_format_max_contour_vertices = 65536;
constexpr std::uint32_t qdl_format_max_material = 65535;
constexpr int qdl_format_progress_step = 4096; // records between two progress calls

// The CRC-32 of zlib (IEEE polynomial, reflected): crc is 0 to start, or the previous result
// to go on over more bytes.
std::uint32_t qdl_format_crc32(std::uint32_t crc, const void *data, std::size_t size);

// What a read met, for the dump tool.
struct QdlChunkReport {
    std::uint64_t offset = 0; // of the chunk's tag
    char tag[5] = {};
    std::uint64_t length = 0; // of the payload, as the file claims it
    enum Crc { unchecked, good, bad } crc = unchecked;
};

struct QdlFileReport {
    bool header_read = false;
    int major = 0, minor = 0;
    std::uint32_t flags = 0, vertices = 0, faces = 0;
    std::vector<QdlChunkReport> chunks;
    bool creator_read = false;
    bool properties_read = false; // the PROP chunk passed every check, its CRC included
    int result = 0;
    std::string problem; // without the offset; empty on success
    std::uint64_t problem_offset = 0;
};

// CQdlMgr::read with an optional report.
int qdl_format_read(CQdlMgr &mgr, CQdlStream &stream, QdlFileReport *report);

// The table of every object's keys with types and defaults, as Markdown, for the format's
// documentation; "qdltool schema" prints it.
std::string qdl_format_schema_table();

} // namespace QnQdl
