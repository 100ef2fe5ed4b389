// The tree reader (see reader.h). State: the tree being built and its current element, both
// null between reads.
#include "core/xml/reader.h"

#include <exception>

namespace QuenorXML {

// Turns the parser's events into nodes: each event adds to current_, start_element moves current_
// down into the new element and end_element moves it back to the parent, so nesting follows the
// order of the calls. Names go through the tree's intern before a node gets them. Both pointers
// are set before parse, because the events use them, and cleared on either way out, so that the
// reader can serve another read.
CXMLTree *CXMLTreeReader::read_tree(CXMLReadStream *stream) {
    if (tree_ || parsing()) throw std::exception();
    auto *tree = new CXMLTree;
    if (!tree) throw std::exception();
    tree_ = tree;
    current_ = tree;
    try {
        parse(stream);
    } catch (...) {
        tree_ = nullptr;
        current_ = nullptr;
        delete tree;
        throw;
    }
    tree_ = nullptr;
    current_ = nullptr;
    return tree;
}

void CXMLTreeReader::comment(const char *text) { current_->new_comment(text); }

void CXMLTreeReader::processing_instruction(const char *target, const char *data) { current_->new_pi(target, data); }

void CXMLTreeReader::doctype(const char *name, const char *public_id, const char *system_id, const char *subset) {
    current_->new_doctype(tree_->intern(name), public_id, system_id, subset);
}

void *CXMLTreeReader::start_element(const char *name) {
    current_ = current_->new_element(tree_->intern(name));
    return current_;
}

void CXMLTreeReader::attribute(const char *name, const char *value) {
    current_->add_attribute(tree_->intern(name), value);
}

void CXMLTreeReader::text(const char *text) { current_->new_data(text); }

void CXMLTreeReader::cdata(CXMLCDataStream &stream) {
    if (!cdata_handler_) {
        CXMLParser::cdata(stream);
        return;
    }
    if (!cdata_handler_->handle(current_, stream)) throw std::exception();
}

void CXMLTreeReader::end_element(void *element) {
    // The tree itself has no parent, so an end event that no start event matches fails here
    // instead of leaving current_ null.
    if (element != current_ || !current_->parent()) throw std::exception();
    current_ = current_->parent();
}

} // namespace QuenorXML
