// The tree reader: builds a CXMLTree from a read stream with the event parser. A failed read
// deletes the partial tree and lets the exception through. One read at a time per reader.
#pragma once

#include "core/xml/parser.h"
#include "core/xml/tree.h"

namespace QuenorXML {

// Takes a CDATA section in place of the default (which makes it text); must answer true.
class CXMLCDataHandler {
  public:
    virtual bool handle(CXMLElementNode *element, CXMLCDataStream &stream) = 0;

  protected:
    ~CXMLCDataHandler() = default;
};

class CXMLTreeReader : public CXMLParser {
  public:
    explicit CXMLTreeReader(CXMLCDataHandler *cdata_handler = nullptr) : cdata_handler_(cdata_handler) {}

    // A new tree that the caller owns. A plain exception when a read is already running or the
    // tree cannot be allocated; the parser's and the tree's exceptions otherwise.
    CXMLTree *read_tree(CXMLReadStream *stream);

  private:
    void comment(const char *text) override;
    void processing_instruction(const char *target, const char *data) override;
    void doctype(const char *name, const char *public_id, const char *system_id, const char *subset) override;
    void *start_element(const char *name) override;
    void attribute(const char *name, const char *value) override;
    void text(const char *text) override;
    void cdata(CXMLCDataStream &stream) override;
    void end_element(void *element) override;

    CXMLCDataHandler *cdata_handler_;
    CXMLTree *tree_ = nullptr;
    CXMLElementNode *current_ = nullptr;
};

} // namespace QuenorXML
