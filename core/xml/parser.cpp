// The XML event parser (see parser.h). State: per parser, its two buffers, the current character
// and the input of the running parse; the input lives on the stack of parse.
#include "core/xml/parser.h"

#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/heap.h"

namespace QuenorXML {

// Reads XML in one forward pass by recursive descent and reports what it meets through handler
// methods such as start_element, attribute, text and end_element. Bytes move from the stream into
// a block, then one at a time into the current character, which each reading method inspects
// before advancing. Names and comments collect in one buffer, values and text in the other, and
// handlers get pointers into them, so a string lasts only until its buffer is next filled. CDATA
// bypasses the current character: its stream pulls bytes straight from the input and hands control
// back after the closing mark. Errors leave as exceptions.
constexpr int input_block_bytes = 1024;
constexpr int cdata_block_bytes = 2048;
constexpr int buffer_initial_bytes = 256;
constexpr int entity_max_chars = 255;
constexpr int nesting_max_depth = 256; // deeper documents from another process would overflow the stack
constexpr long long unicode_max = 2147483647;

struct CXMLParserInput {
    int position = 0;
    int count = 0;
    // Set once a read comes back short, so the stream is not asked again after its last block.
    bool end = false;
    CXMLReadStream *stream = nullptr;
    char block[input_block_bytes];
};

[[noreturn]] static void fail(const char *text) { throw std::runtime_error(text); }
[[noreturn]] static void fail_plain() { throw std::exception(); }

static bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool is_name_char(int c) {
    if (c < 0 || is_white(c)) return false;
    // strchr also finds the terminator when given 0, so the extra test is what lets a zero byte
    // count as a name character.
    return !std::strchr("!*+/=>?", c) || c == 0;
}

// ---- the growable buffer ----

CXMLBuffer::~CXMLBuffer() { plat_heap_free(data); }

void CXMLBuffer::reset() {
    // Keeps the allocated block, so a buffer reused for many names or texts settles at its largest
    // size.
    length = 0;
    if (!data) reserve(buffer_initial_bytes);
}

void CXMLBuffer::reserve(int total_bytes) {
    if (total_bytes <= capacity) return;
    void *grown = plat_heap_realloc(data, (std::size_t)total_bytes);
    // A failed realloc leaves the old block allocated, so it is freed here and the fields are
    // zeroed before the throw; the destructor then has nothing left to free twice.
    if (!grown) {
        plat_heap_free(data);
        data = nullptr;
        length = capacity = 0;
        fail("Can't allocate buffer.");
    }
    data = static_cast<char *>(grown);
    capacity = total_bytes;
}

void CXMLBuffer::append(char c) {
    if (length >= capacity) {
        // Checked before doubling, since capacity * 2 would overflow an int above this point.
        // Growth runs 256, 512, 1024 and so on.
        if (capacity > INT_MAX / 2) fail("Can't allocate buffer.");
        reserve(capacity ? capacity * 2 : buffer_initial_bytes);
    }
    data[length++] = c;
}

// Makes room for a terminator and writes it past the end without counting it in length, so a later
// append simply overwrites it. The pointer goes stale when the buffer grows.
const char *CXMLBuffer::text() {
    if (length >= capacity) {
        if (capacity > INT_MAX / 2) fail("Can't allocate buffer.");
        reserve(capacity ? capacity * 2 : buffer_initial_bytes);
    }
    data[length] = '\0';
    return data;
}

static void append_text(CXMLBuffer &into, const char *text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) into.append(text[i]);
}

// ---- the parser ----

CXMLParser::CXMLParser() {
    names_.reset();
    values_.reset();
}

CXMLParser::~CXMLParser() = default;

void CXMLParser::comment(const char *) {}
void CXMLParser::processing_instruction(const char *, const char *) {}
void CXMLParser::doctype(const char *, const char *, const char *, const char *) {}
// With this default, a name that is neither built in nor a character reference ends the parse with
// an error.
bool CXMLParser::resolve_entity(char *, int) { return false; }

void CXMLParser::cdata(CXMLCDataStream &stream) {
    values_.reset();
    for (;;) {
        // Keeps more than one block free before each read. From capacity 256 and length 0 it
        // reserves 2304; after a full block 256 bytes remain, so it reserves 2304 + 2048 + 2048 =
        // 6400.
        if (values_.capacity - values_.length <= cdata_block_bytes) {
            values_.reserve(values_.capacity + values_.length + cdata_block_bytes);
        }
        int n = stream.read(values_.data + values_.length, cdata_block_bytes);
        values_.length += n;
        // The CDATA stream returns less than asked only when it has finished, so a short count
        // ends the loop. A section of exactly 2048 bytes takes a second read that returns 0.
        if (n < cdata_block_bytes) break;
    }
    text(values_.text());
}

void CXMLParser::parse(CXMLReadStream *stream) {
    // A non-null input_ means a parse is running, so a handler that calls parse again on the same
    // parser is refused.
    if (!stream || input_) fail_plain();
    CXMLParserInput input;
    input.stream = stream;
    input_ = &input;
    try {
        read_document();
    } catch (...) {
        // The input is a local of this call, so the pointer must be cleared on the error path too;
        // otherwise it would dangle and block later parses.
        input_ = nullptr;
        throw;
    }
    input_ = nullptr;
}

// The next byte of the input, -1 at the end. A stream count outside 0..1024 is the end.
int CXMLParser::input_getc() {
    CXMLParserInput &in = *input_;
    // The cast keeps bytes from 0x80 up positive, so 0xFF reads as 255 and not as the end mark -1.
    if (in.position < in.count) return (unsigned char)in.block[in.position++];
    if (in.end) return -1;
    int n = in.stream->read(in.block, input_block_bytes);
    if (n < 0 || n > input_block_bytes) n = 0;
    // For 1500 bytes the reads give 1024 and 476, and the second sets end. For exactly 2048 bytes
    // a third read returning 0 is needed to find the end.
    if (n < input_block_bytes) in.end = true;
    in.count = n;
    in.position = 0;
    if (n == 0) return -1;
    return (unsigned char)in.block[in.position++];
}

void CXMLParser::skip_white() {
    while (is_white(ch_)) next();
}

void CXMLParser::expect_not_end() {
    // Loops that wait for a closing character call this on each pass; without it they would append
    // the end mark forever.
    if (ch_ < 0) fail("End of Data unexpected");
}

// Leaves the current character on the first one that is not part of the name. Input that stops
// right after a name is an error, since some delimiter must follow.
void CXMLParser::read_name() {
    if (!is_name_char(ch_)) fail("Must be a name here");
    names_.reset();
    while (is_name_char(ch_)) {
        names_.append((char)ch_);
        next();
    }
    expect_not_end();
}

void CXMLParser::read_literal(CXMLBuffer &into) {
    if (ch_ != '"' && ch_ != '\'') fail("Literal must start with ' or \".");
    // Only the same quote closes the literal, so the other kind may appear inside it. Entities are
    // not expanded here.
    int quote = ch_;
    into.reset();
    next();
    while (ch_ != quote) {
        expect_not_end();
        into.append((char)ch_);
        next();
    }
    next();
}

// Appends a value in the old one-to-six-byte UTF-8 form.
static void append_utf8(CXMLBuffer &into, unsigned long v) {
    // A zero would act as a terminator and cut the text short for handlers, so it adds nothing.
    if (v == 0) return;
    // For 0x20AC, extra is 2: the lead byte is 0xE0 | 2 = 0xE2, followed by 0x82 and 0xAC.
    int extra = v < 0x80 ? 0 : v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : 5;
    static constexpr unsigned char lead[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    into.append((char)(lead[extra] | (v >> (6 * extra))));
    for (int i = extra - 1; i >= 0; --i) into.append((char)(0x80 | ((v >> (6 * i)) & 0x3F)));
}

static unsigned long character_reference(const char *name) {
    // The name starts with "#", so digits begin at index 1, or at 2 after an "x". Both "#65" and
    // "#x41" give 65.
    bool hex = name[1] == 'x';
    const char *digits = name + (hex ? 2 : 1);
    long long value = 0;
    for (const char *p = digits; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else fail("Bad unicode value");
        value = value * (hex ? 16 : 10) + d;
        // Testing after each digit keeps the value small enough that the next multiplication
        // cannot overflow, however many digits follow.
        if (value > unicode_max) fail("Unicode value too big");
    }
    return (unsigned long)value;
}

struct BuiltinEntity {
    const char *name;
    char value;
};
static constexpr BuiltinEntity builtin_entities[] = {
    {"lt", '<'}, {"amp", '&'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'},
};

// "&" name ";" with the current character on "&".
void CXMLParser::read_entity(CXMLBuffer &into) {
    char name[entity_max_chars + 1];
    int n = 0;
    next();
    while (ch_ != ';') {
        expect_not_end();
        if (n == entity_max_chars) fail("Entity too big");
        name[n++] = (char)ch_;
        next();
    }
    name[n] = '\0';
    // Moves past the ";" before the name is resolved, so each way out leaves the current character
    // just after the reference.
    next();
    if (name[0] == '#') {
        append_utf8(into, character_reference(name));
        return;
    }
    // Built-in names are tried first, so resolve_entity is never asked about them.
    for (const BuiltinEntity &e : builtin_entities) {
        if (!std::strcmp(name, e.name)) {
            into.append(e.value);
            return;
        }
    }
    // The resolver gets the name in the local array and leaves its replacement in the same place,
    // within 256 bytes. The result is appended as plain text and not scanned again for markup or
    // references.
    if (!resolve_entity(name, (int)sizeof name)) fail("Unrecognized entity");
    append_text(into, name, strnlen(name, sizeof name));
}

// ---- document and prolog ----

void CXMLParser::read_document() {
    // Loads the first character; the reading methods expect the current one to be set already.
    next();
    skip_white();
    if (ch_ != '<') fail("XML file must begin with <");
    for (;;) {
        next();
        if (ch_ != '?' && ch_ != '!') break;
        read_prolog_item();
        // Prolog items skip the white space after themselves, so the next "<" must already be
        // current here.
        if (ch_ != '<') fail("XML root must begin with '<'");
    }
    // The loop broke with the character after "<" current, which is where read_element expects the
    // name to begin.
    read_element(1);
    for (;;) {
        skip_white();
        if (ch_ < 0) return;
        if (ch_ != '<') fail("Only comments and processing instructions accepted here");
        next();
        if (ch_ == '?') {
            next();
            read_pi();
            continue;
        }
        if (ch_ != '!') fail("Only comments and processing instructions accepted here");
        next();
        if (ch_ != '-') fail("Only comments and processing instructions accepted here");
        next();
        read_comment();
    }
}

// After "<": a "?" starts a processing instruction, a "!" a comment or the document type.
void CXMLParser::read_prolog_item() {
    bool pi = ch_ == '?';
    next();
    if (pi) {
        read_pi();
    } else if (ch_ == '-') {
        next();
        read_comment();
    } else {
        read_doctype();
    }
}

// After "<?".
void CXMLParser::read_pi() {
    read_name();
    skip_white();
    values_.reset();
    for (;;) {
        expect_not_end();
        if (ch_ == '?') {
            next();
            if (ch_ == '>') break;
            values_.append('?');
            continue;
        }
        values_.append((char)ch_);
        next();
    }
    next();
    processing_instruction(names_.text(), values_.text());
    skip_white();
}

// After "<!-".
void CXMLParser::read_comment() {
    if (ch_ != '-') fail("Comment must begin with '<!--'");
    next();
    names_.reset();
    // Dashes are counted rather than stored, because only the next character tells whether they
    // belong to the closing mark. For "a--->" the count is 3 at ">", one dash is put back and the
    // text is "a-".
    int dashes = 0;
    for (;;) {
        expect_not_end();
        if (ch_ == '-') {
            ++dashes;
            next();
            continue;
        }
        if (ch_ == '>' && dashes >= 2) {
            for (int i = 2; i < dashes; ++i) names_.append('-');
            next();
            break;
        }
        for (; dashes > 0; --dashes) names_.append('-');
        names_.append((char)ch_);
        next();
    }
    comment(names_.text());
    skip_white();
}

// After "<!" when no comment begins.
void CXMLParser::read_doctype() {
    read_name();
    if (std::strcmp(names_.text(), "DOCTYPE") != 0) fail("Only !DOCTYPE is recognized.");
    skip_white();
    read_name();
    // Copied because the PUBLIC or SYSTEM keyword is read into the same buffer. The identifiers
    // are copied below for the same reason, as both pass through values_.
    std::string root = names_.text();
    std::string public_id, system_id, subset;
    bool has_public = false, has_system = false;
    skip_white();
    if (ch_ != '[' && ch_ != '>') {
        read_name();
        const char *keyword = names_.text();
        if (!std::strcmp(keyword, "PUBLIC")) {
            skip_white();
            read_literal(values_);
            public_id = values_.text();
            has_public = true;
        } else if (std::strcmp(keyword, "SYSTEM") != 0) {
            fail("Only PUBLIC and SYSTEM can be specified here");
        }
        // Reached for both keywords: PUBLIC needs a second literal, the system identifier, after
        // its own.
        skip_white();
        read_literal(values_);
        system_id = values_.text();
        has_system = true;
    }
    skip_white();
    if (ch_ == '[') {
        next();
        values_.reset();
        // The internal subset is kept raw up to the first "]" and is not interpreted.
        while (ch_ != ']') {
            expect_not_end();
            values_.append((char)ch_);
            next();
        }
        subset = values_.text();
        next();
        skip_white();
    }
    if (ch_ != '>') fail("Declaration must end with '>'.");
    next();
    // An identifier that was not given is passed as null, which keeps it apart from an empty one.
    // The subset is an empty string when absent.
    doctype(root.c_str(), has_public ? public_id.c_str() : nullptr, has_system ? system_id.c_str() : nullptr,
            subset.c_str());
    skip_white();
}

// ---- elements ----

// The current character begins the element's name.
void CXMLParser::read_element(int depth) {
    if (depth > nesting_max_depth) fail("Element nesting too deep");
    read_name();
    // Called before the attributes are read, since their names overwrite the element's name. The
    // handle stays in this call's frame until it is given back to end_element, so nested elements
    // keep theirs apart.
    void *handle = start_element(names_.text());
    read_attributes();
    if (ch_ == '/') {
        next();
        if (ch_ != '>') fail("Bad empty node closing.");
        next();
        end_element(handle);
        return;
    }
    next();
    // White space right after a start tag is dropped, while that before the next tag is kept: "<a>
    // x </a>" reports "x ".
    skip_white();
    read_content(handle, depth);
}

void CXMLParser::read_attributes() {
    for (;;) {
        skip_white();
        expect_not_end();
        if (ch_ == '/' || ch_ == '>') return;
        read_name();
        skip_white();
        if (ch_ != '=') fail("Attribute name must be followed by '='.");
        next();
        skip_white();
        if (ch_ != '"' && ch_ != '\'') fail("Attribute value must begin with ''' or '\"'.");
        int quote = ch_;
        next();
        values_.reset();
        while (ch_ != quote) {
            expect_not_end();
            // The expansion goes into values_ and the attribute name waits in names_ until the
            // value is complete.
            if (ch_ == '&') read_entity(values_);
            else {
                values_.append((char)ch_);
                next();
            }
        }
        next();
        skip_white();
        attribute(names_.text(), values_.text());
    }
}

// After the start tag's ">" and the white space that follows it.
void CXMLParser::read_content(void *handle, int depth) {
    for (;;) {
        // The end of input here means the element was never closed.
        if (ch_ < 0) fail_plain();
        if (ch_ != '<') {
            read_text();
            continue;
        }
        next();
        if (ch_ == '/') {
            next();
            read_name(); // the end tag's name is not compared with the start tag's
            skip_white();
            if (ch_ != '>') fail_plain();
            next();
            end_element(handle);
            return;
        }
        if (ch_ == '[') read_cdata();
        else read_element(depth + 1);
        // White space after a child element or a CDATA section is dropped, so blanks between tags
        // are not reported as text.
        skip_white();
    }
}

void CXMLParser::read_text() {
    values_.reset();
    while (ch_ != '<') {
        if (ch_ < 0) fail_plain();
        if (ch_ == '&') read_entity(values_);
        else {
            values_.append((char)ch_);
            next();
        }
    }
    text(values_.text());
}

// After "<" with the current character on "[".
void CXMLParser::read_cdata() {
    for (const char *p = "[CDATA["; *p; ++p) {
        if (ch_ != *p) fail("Must be CDATA here");
        // Stops with the last "[" still current: the stream's constructor fetches the first
        // content byte itself, and advancing here would lose it.
        if (p[1]) next();
    }
    CXMLCDataStream stream(*this);
    cdata(stream);
    // A handler may stop reading early, so the rest is drained one byte at a time; parsing can
    // only resume after the closing mark.
    char sink;
    while (!stream.finished()) stream.read(&sink, 1);
    if (!stream.closed()) fail("Error while reading <[CDATA[...]]>");
    // The stream consumed the ">" without touching the current character, so this loads the one
    // after it.
    next();
}

// ---- the CDATA stream ----

CXMLCDataStream::CXMLCDataStream(CXMLParser &parser) : parser_(parser), look_(parser.input_getc()) {}

// Delivers the section's bytes while holding back up to two "]" that may begin the closing mark.
// The held count and the look-ahead byte survive between calls, so a mark split across two reads
// is still recognised.
int CXMLCDataStream::read(void *buffer, int count) {
    auto *out = static_cast<char *>(buffer);
    int placed = 0;
    while (placed < count && !finished_) {
        if (look_ < 0) {
            // closed_ stays false here, which is how read_cdata tells input that ran out from a
            // proper close.
            finished_ = true;
            break;
        }
        if (look_ == ']') {
            // A third "]" means the oldest one was content. For "]]]>" one "]" is delivered and
            // the other two join the ">" to close.
            if (pending_ < 2) ++pending_;
            else out[placed++] = ']';
            look_ = parser_.input_getc();
            continue;
        }
        if (pending_ > 0) {
            if (look_ == '>' && pending_ == 2) {
                closed_ = finished_ = true; // the ">" is consumed: the parser reads on after it
                break;
            }
            // The held brackets turned out to be content; they go out one per pass with look_
            // kept, so a full buffer can interrupt in between.
            out[placed++] = ']';
            --pending_;
            continue;
        }
        out[placed++] = (char)look_;
        look_ = parser_.input_getc();
    }
    return placed;
}

} // namespace QuenorXML
