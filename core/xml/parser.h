// The XML event parser: reads bytes from a read stream and reports comments, processing
// instructions, the document type, elements, attributes, text and CDATA sections through
// virtual operations that a subclass implements (the tree reader, reader.h). It accepts the
// program's own dialect: lenient about names and end tags, comments and processing
// instructions only outside the root element, CDATA written "<[CDATA[" ... "]]>". Bytes are not
// decoded. Every failure is an exception out of parse. One parse at a time per parser; the
// parser belongs to the thread that made it.
#pragma once

namespace QuenorXML {

// A source of bytes: read places up to count bytes and gives their number; fewer than asked
// means the end is near, 0 the end. A negative answer is taken as the end.
class CXMLReadStream {
  public:
    virtual int read(void *buffer, int count) = 0;

  protected:
    ~CXMLReadStream() = default;
};

// A growable byte buffer: 256 bytes at first, doubling when full. Handed out with a zero byte
// after the content that its length does not count.
struct CXMLBuffer {
    char *data = nullptr;
    int length = 0;
    int capacity = 0;

    CXMLBuffer() = default;
    CXMLBuffer(const CXMLBuffer &) = delete;
    CXMLBuffer &operator=(const CXMLBuffer &) = delete;
    ~CXMLBuffer();

    void reset();                  // length 0; 256 bytes when it has no storage
    void append(char c);           // throws "Can't allocate buffer." when it cannot grow
    void reserve(int total_bytes); // capacity at least total_bytes
    const char *text();            // the content with its zero byte
};

struct CXMLParserInput; // one per parse: the 1024-byte input block of the stream

class CXMLCDataStream;

class CXMLParser {
  public:
    CXMLParser();
    CXMLParser(const CXMLParser &) = delete;
    CXMLParser &operator=(const CXMLParser &) = delete;

    // Parses one document; returns at the end of a well-formed one, throws otherwise. A null
    // stream, or a call while a parse runs on this parser, throws a plain std::exception.
    void parse(CXMLReadStream *stream);

    // The events, in this order. Texts live in the parser's buffers during the call only.
    virtual void comment(const char *text);
    virtual void processing_instruction(const char *target, const char *data);
    virtual void doctype(const char *name, const char *public_id, const char *system_id, const char *subset);
    virtual void *start_element(const char *name) = 0;
    virtual void attribute(const char *name, const char *value) = 0;
    virtual void text(const char *text) = 0;
    virtual void cdata(CXMLCDataStream &stream); // default: the content goes to text
    virtual void end_element(void *element) = 0;
    virtual bool resolve_entity(char *name, int size); // name holds 256 bytes; default false

    virtual ~CXMLParser();

  protected:
    bool parsing() const { return input_ != nullptr; }

  private:
    friend class CXMLCDataStream;

    CXMLBuffer names_;  // element, attribute and target names, keywords, comment texts
    CXMLBuffer values_; // attribute values, text, PI data, literals, subsets, CDATA text
    int ch_ = 0;        // the current character, -1 at the end of the data
    CXMLParserInput *input_ = nullptr;

    int input_getc();
    void next() { ch_ = input_getc(); }
    void skip_white();
    void expect_not_end();
    void read_name();
    void read_literal(CXMLBuffer &into);
    void read_entity(CXMLBuffer &into);
    void read_document();
    void read_prolog_item();
    void read_pi();
    void read_comment();
    void read_doctype();
    void read_element(int depth);
    void read_attributes();
    void read_content(void *handle, int depth);
    void read_text();
    void read_cdata();
};

// The content of one CDATA section, read from the running parse's input.
class CXMLCDataStream : public CXMLReadStream {
  public:
    explicit CXMLCDataStream(CXMLParser &parser);
    int read(void *buffer, int count) override;
    bool closed() const { return closed_; }
    bool finished() const { return finished_; }

  private:
    CXMLParser &parser_;
    int look_;        // the look-ahead character
    int pending_ = 0; // "]" characters not yet copied, 0 to 2
    bool finished_ = false;
    bool closed_ = false;
};

} // namespace QuenorXML
