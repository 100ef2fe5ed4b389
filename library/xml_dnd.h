// The XML payload of drags and the clipboard: a document with the root "XML.Items" and one "Item"
// element per dragged thing. This side reads a payload back from any data object a drop brings:
// the program's registered format "Quenor-XML" as it stands, else text that is XML, else plain
// text in a "Texte" element and dropped files in "Fichier" elements (file URLs), one item per
// file. State: none beyond each payload's own tree and data-object reference. Called by the drop
// targets (drop_target.h, the preview's and the other windows').
#pragma once

#include <exception>

#include "core/xml/parser.h"
#include "core/xml/tree.h"
#include "platform/dnd.h"

namespace Quenor {

// The registered format of the program's payloads.
constexpr const char *xml_dnd_format_name = "Quenor-XML";

// A reader over a NUL-terminated text: {start, current, end}; read copies what is left.
class CXMLReadMemory : public QuenorXML::CXMLReadStream {
  public:
    explicit CXMLReadMemory(const char *text); // a plain exception for null
    int read(void *buffer, int count) override;

  private:
    const char *start_;
    const char *current_;
    const char *end_;
};

// A NUL-terminated copy (C heap, the caller frees it) of the data object's newest entry of that
// format, or null when it offers none.
char *read_global_format(PlatDataObject *data, PlatFormat format);

class CXMLDnD {
  public:
    // Reads the payload of a dropped data object (one reference held for the payload's life).
    // A plain exception for a null object or an XML text without "XML.Items"; the XML library's
    // own exceptions for text it cannot parse.
    explicit CXMLDnD(PlatDataObject *data);
    virtual ~CXMLDnD();
    CXMLDnD(const CXMLDnD &) = delete;
    CXMLDnD &operator=(const CXMLDnD &) = delete;

    virtual QuenorXML::CXMLElementNode *root();
    virtual QuenorXML::CXMLKey item_key();
    virtual QuenorXML::CXMLKey file_key();
    virtual QuenorXML::CXMLKey promise_key();
    virtual QuenorXML::CXMLKey text_key();
    virtual PlatDataObject *data_object(); // no extra reference
    virtual QuenorXML::CXMLElementNode *item(int n); // the n-th "Item" child (from 0), or null
    virtual int item_count();

    // A name interned in the payload's tree, to look elements and attributes up by.
    QuenorXML::CXMLKey key(const char *name);

  private:
    void read_payload();
    bool parse(const char *text);
    void build_plain(const char *text);
    void intern_names();

    QuenorXML::CXMLTree *tree_ = nullptr;
    QuenorXML::CXMLElementNode *root_ = nullptr;
    QuenorXML::CXMLKey item_key_ = nullptr, file_key_ = nullptr, promise_key_ = nullptr, text_key_ = nullptr;
    int user_value_ = 0;
    PlatDataObject *data_ = nullptr;
    bool owns_data_ = false;
    int user_pair_[2] = {0, 0};
};

// The one kind a payload's refusal throws: no text.
struct CXMLDnDError : std::exception {};

} // namespace Quenor
