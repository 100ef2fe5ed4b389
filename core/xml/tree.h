// The XML document tree: a CXMLTree (itself an element without a name) holding processing
// instructions, comments, a document type node and the root element; elements hold attributes,
// child nodes and at most one data node. Names are interned per tree and compared by address.
// Nodes and attributes live in intrusive lists (TListable) whose changes are serialised by the
// list head's mutex; traversal, interning and writing take no lock and must not run while
// another thread changes the same tree. Every node writes itself in the indented form that the
// parser (parser.h) reads back. Drag-and-drop and clipboard payloads and billboard description
// files are kept this way. Failures are exceptions.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "core/pages.h"

namespace QuenorXML {

// An interned name: the address of the tree's own copy of the text, stable for the tree's life.
using CXMLKey = const char *;

// A sink of bytes: write takes up to count bytes and gives how many it took.
class CXMLWriteStream {
  public:
    virtual int write(const void *buffer, int count) = 0;

  protected:
    ~CXMLWriteStream() = default;
};

// The content of a CDATA data node, owned by the node and released with it.
class CXMLCDataContent {
  public:
    virtual void release() = 0;
    virtual bool write(CXMLWriteStream *stream, int depth) = 0;
    virtual CXMLCDataContent *duplicate() = 0;

  protected:
    ~CXMLCDataContent() = default;
};

// The writer's state: the stream and the continue-on-line flag (the next node does not start a
// new line: set for the first node and right after a text).
struct CXMLWriterState {
    CXMLWriteStream *stream;
    bool continue_on_line;
};

// The per-tree table of interned names: open addressing over a power-of-two slot array with a
// probe limit that grows by one each time the array doubles.
struct CXMLKeyTable {
    char **slots = nullptr;
    unsigned count = 0;
    int probe_limit = 0;
    int keys = 0;
};

class CXMLPINode;
class CXMLCommentNode;
class CXMLDocTypeNode;
class CXMLDataNode;
class CXMLElementNode;
class CXMLTree;
class CXMLAttribute;

// Nodes are allocated from the core heap; a failed allocation gives null, which the factories
// turn into their "Can't allocate ..." errors.
class CXMLNode : public TListable {
  public:
    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;

    virtual CXMLPINode *as_pi();
    virtual CXMLCommentNode *as_comment();
    virtual CXMLDocTypeNode *as_doctype();
    virtual CXMLDataNode *as_data();
    virtual CXMLElementNode *as_element();
    virtual void write(CXMLWriterState &writer, int depth) = 0;
    virtual int index();
    virtual CXMLKey intern(const char *text); // throws "Can't reach root node" outside a tree
    virtual CXMLNode *copy_into(CXMLElementNode *element) = 0;
    virtual ~CXMLNode(); // detaches the node from its parent first
    virtual void delete_node();

    CXMLElementNode *parent() const { return parent_; }
    CXMLNode *next_sibling() const { return static_cast<CXMLNode *>(next()); }

  protected:
    CXMLNode() = default;

  private:
    friend class CXMLElementNode;
    CXMLElementNode *parent_ = nullptr;
};

class CXMLPINode : public CXMLNode {
  public:
    CXMLPINode *as_pi() override { return this; }
    void write(CXMLWriterState &writer, int depth) override;
    CXMLNode *copy_into(CXMLElementNode *element) override;
    ~CXMLPINode() override;
    virtual void set_target(const char *text);
    virtual void set_data(const char *text);

    const char *target() const { return target_; }
    const char *data() const { return data_; }

  private:
    char *target_ = nullptr;
    char *data_ = nullptr;
};

class CXMLCommentNode : public CXMLNode {
  public:
    CXMLCommentNode *as_comment() override { return this; }
    void write(CXMLWriterState &writer, int depth) override;
    CXMLNode *copy_into(CXMLElementNode *element) override;
    ~CXMLCommentNode() override;
    virtual void set_text(const char *text);

    const char *text() const { return text_; }

  private:
    char *text_ = nullptr;
};

class CXMLDocTypeNode : public CXMLNode {
  public:
    explicit CXMLDocTypeNode(CXMLKey root_name) : root_name_(root_name) {}
    CXMLDocTypeNode *as_doctype() override { return this; }
    void write(CXMLWriterState &writer, int depth) override;
    CXMLNode *copy_into(CXMLElementNode *element) override;
    ~CXMLDocTypeNode() override;
    virtual void set_public_id(const char *text);
    virtual void set_system_id(const char *text);
    virtual void set_internal_subset(const char *text);

    CXMLKey root_name() const { return root_name_; }
    const char *public_id() const { return public_id_; }
    const char *system_id() const { return system_id_; }
    const char *internal_subset() const { return subset_; }

  private:
    CXMLKey root_name_;
    char *public_id_ = nullptr;
    char *system_id_ = nullptr;
    char *subset_ = nullptr;
};

// Either a text or a CDATA content object.
class CXMLDataNode : public CXMLNode {
  public:
    explicit CXMLDataNode(CXMLCDataContent *content = nullptr) : content_(content) {}
    CXMLDataNode *as_data() override { return this; }
    void write(CXMLWriterState &writer, int depth) override;
    CXMLNode *copy_into(CXMLElementNode *element) override;
    ~CXMLDataNode() override;
    // One sscanf conversion of the text into destination; anything but exactly one throws. The
    // format comes from the program, never from a document.
    virtual void scan(const char *format, void *destination);
    virtual void set_text(const char *text);
    virtual void format(const char *format, ...) __attribute__((format(printf, 2, 3)));

    void vformat(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    const char *text_or_throw() const; // a plain exception for a CDATA node
    const char *text() const { return text_; }
    CXMLCDataContent *content() const { return content_; }

  private:
    char *text_ = nullptr;
    CXMLCDataContent *content_;
};

class CXMLElementNode : public CXMLNode {
  public:
    explicit CXMLElementNode(CXMLKey name) : name_(name) {}
    CXMLElementNode *as_element() override { return this; }
    void write(CXMLWriterState &writer, int depth) override;
    CXMLNode *copy_into(CXMLElementNode *element) override;
    ~CXMLElementNode() override; // deletes the attributes and the whole subtree

    virtual void add_child(CXMLNode *node);
    virtual void remove_child(CXMLNode *node);
    virtual void move_child(CXMLNode *node, CXMLNode *before);
    virtual int index_of(const CXMLNode *child);
    virtual CXMLAttribute *add_attribute(CXMLKey key, const char *value);
    virtual void remove_attribute(CXMLAttribute *attribute);
    virtual CXMLPINode *new_pi(const char *target, const char *data);
    virtual CXMLCommentNode *new_comment(const char *text);
    virtual CXMLDocTypeNode *new_doctype(CXMLKey key, const char *public_id, const char *system_id,
                                         const char *subset);
    virtual CXMLDataNode *new_cdata(CXMLCDataContent *content);
    virtual CXMLDataNode *new_data(const char *text);
    virtual CXMLElementNode *new_element(CXMLKey key);
    virtual CXMLElementNode *next_element();
    virtual CXMLElementNode *next_element_named();
    virtual CXMLDataNode *data_node();
    virtual CXMLNode *first_child();
    virtual CXMLElementNode *first_element();
    virtual CXMLElementNode *element_at(int n);
    virtual CXMLElementNode *element_named(CXMLKey key);
    virtual int element_count();
    virtual CXMLAttribute *first_attribute();
    virtual CXMLAttribute *find_attribute(CXMLKey key);
    virtual bool attribute_is(CXMLKey key, const char *text);

    CXMLKey name() const { return name_; }
    int attribute_count() const;

  protected:
    void delete_all();

  private:
    CXMLKey name_;
    TListHead children_;
    TListHead attributes_;
};

class CXMLTree : public CXMLElementNode {
  public:
    CXMLTree(); // throws "Can't allocate key hash table."
    using CXMLElementNode::write;
    void write(CXMLWriterState &writer, int depth) override;
    CXMLKey intern(const char *text) override;
    ~CXMLTree() override;

    // Writes the whole document and a final line feed; "Can't write character" on a short write.
    void write(CXMLWriteStream *stream);

    const CXMLKeyTable &key_table() const { return keys_; }

  private:
    CXMLKeyTable keys_;
};

class CXMLAttribute final : public TListable {
  public:
    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;

    CXMLAttribute(CXMLElementNode *owner, CXMLKey name) : owner_(owner), name_(name) {}
    ~CXMLAttribute();

    virtual void scan(const char *format, void *destination);
    virtual void set(const char *value);
    virtual void format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    virtual CXMLAttribute *copy_into(CXMLElementNode *element);
    virtual void delete_attribute(); // removes it from its element and deletes it

    void vformat(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    CXMLElementNode *owner() const { return owner_; }
    CXMLKey name() const { return name_; }
    const char *value() const { return value_; }
    CXMLAttribute *next_attribute() const { return static_cast<CXMLAttribute *>(next()); }

  private:
    friend class CXMLElementNode;
    CXMLElementNode *owner_;
    CXMLKey name_;
    char *value_ = nullptr;
};

} // namespace QuenorXML
