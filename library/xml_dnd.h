// The XML payload of drags and the clipboard: a document with the root "XML.Items" and one "Item"
// element per dragged thing. A payload read from a drop's data object takes the program's
// registered format "Quenor-XML" as it stands, else text that is XML, else plain text in a
// "Texte" element and dropped files in "Fichier" elements (file URLs), one item per file; text or
// XML over 1 MiB refuses the payload, text that is not UTF-8 is left out, and so are paths longer
// than any path. A payload made for dragging owns a new data object; publishing puts the document
// into it as "Quenor-XML", the first "Texte" as text and every "Fichier" that is a file URL into
// the file list; drag runs the platform's drag loop with it; copy_to_clipboard puts the XML text
// on the program's own clipboard. State: none beyond each payload's tree, its data-object
// reference and the caller's values. Called by the drop targets (drop_target.h, the preview's
// and the other windows') and the drag sources (the library browser, the billboard manager).
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "core/xml/parser.h"
#include "core/xml/streams.h"
#include "core/xml/tree.h"
#include "library/drop_target.h"
#include "platform/dnd.h"

namespace Quenor {

// The registered format of the program's payloads.
constexpr const char *xml_dnd_format_name = "Quenor-XML";
// Bounds on what a drop brings: payloads are a few hundred bytes, and a longer name is no path.
constexpr std::size_t xml_dnd_most_bytes = std::size_t(1) << 20;
constexpr std::size_t xml_dnd_most_path = 4095;

// The one kind a payload's refusal throws: no text.
struct CXMLDnDError : std::exception {};

// A reader over a NUL-terminated text (core's memory stream); a plain exception for null.
class CXMLReadMemory : public QuenorXML::CXMLMemoryReadStream {
  public:
    explicit CXMLReadMemory(const char *text);
};

// The text the document is written into: core's string stream, which grows as needed (a failed
// allocation throws, and the payload's callers catch it).
using CXMLWriteMemory = QuenorXML::CXMLStringWriteStream;

// A NUL-terminated copy (C heap, the caller frees it) of the data object's newest entry of that
// format, or null when it offers none.
char *read_global_format(PlatDataObject *data, PlatFormat format);

class CXMLDnD {
  public:
    // A new payload for dragging: its own data object, and an empty root "XML.Items".
    CXMLDnD();
    // Reads the payload of a dropped data object (one reference held for the payload's life).
    // A plain exception for a null object, a text or XML over 1 MiB, or an XML text without
    // "XML.Items"; the XML library's own exceptions for text it cannot parse.
    explicit CXMLDnD(PlatDataObject *data);
    virtual ~CXMLDnD();
    CXMLDnD(const CXMLDnD &) = delete;
    CXMLDnD &operator=(const CXMLDnD &) = delete;

    virtual QuenorXML::CXMLElementNode *root();
    virtual QuenorXML::CXMLKey item_key();
    virtual QuenorXML::CXMLKey file_key();
    virtual QuenorXML::CXMLKey promise_key();
    virtual QuenorXML::CXMLKey text_key();
    virtual int user_value();
    virtual void set_user_value(int value);
    virtual PlatDataObject *data_object();           // no extra reference
    virtual QuenorXML::CXMLElementNode *add_item();  // a new empty "Item" at the end of the root
    virtual QuenorXML::CXMLElementNode *item(int n); // the n-th "Item" child (from 0), or null
    virtual int item_count();
    virtual void set_user_pair(int first, int second);
    virtual int user_pair_first();
    virtual int user_pair_second();
    // publish, then the data object is the caller's to keep (it takes its own reference to
    // keep it past the payload).
    virtual PlatDataObject *publish_and_detach();
    // The document's text into buffer (at most size - 1 bytes and a NUL) when one is given; the
    // whole text's length either way.
    virtual int write_text(char *buffer, int size);
    virtual void copy_to_clipboard();
    // publish, then the drag loop with copy and move allowed: true unless it was cancelled or
    // ended with no effect.
    virtual bool drag();

    // The document as "Quenor-XML", the first "Texte" as text, the "Fichier" paths as the file
    // list; each publication adds its formats again, and the newest answer. A refused set throws.
    void publish();
    // The document's text: the tree writer's form, no declaration, one line end at the end.
    std::string document_text();
    bool owns_data_object() const { return owns_data_; }
    // A name interned in the payload's tree, to look elements and attributes up by.
    QuenorXML::CXMLKey key(const char *name);

  private:
    void read_payload();
    const std::string *bounded(PlatFormat format);
    bool parse(const char *text);
    void build_plain(const char *text);
    void add_files(const std::string &files);
    void intern_names();

    QuenorXML::CXMLTree *tree_ = nullptr;
    QuenorXML::CXMLElementNode *root_ = nullptr;
    QuenorXML::CXMLKey item_key_ = nullptr, file_key_ = nullptr, promise_key_ = nullptr, text_key_ = nullptr;
    int user_value_ = 0;
    PlatDataObject *data_ = nullptr;
    bool owns_data_ = false;
    int user_pair_[2] = {0, 0};
};

} // namespace Quenor
