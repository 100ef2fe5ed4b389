// The XML operations of the library and payload code (see xml.h). No state.
#include "core/xml/xml.h"

#include <exception>

// Forwards free-function calls to the tree's own operations and settles what a null argument
// means. Lookups turn a null element into a null result, so they can be chained and tested once at
// the end. The functions that add, intern, scan or format call fail_plain before they touch the
// pointer, which throws a bare std::exception without a message. Exceptions from the tree itself
// pass through unchanged.
[[noreturn]] static void fail_plain() { throw std::exception(); }

CXMLKey xml_intern(CXMLNode *node, const char *text) {
    if (!node) fail_plain();
    return node->intern(text);
}

CXMLElementNode *xml_add_element(CXMLElementNode *parent, CXMLKey name) {
    if (!parent) fail_plain();
    return parent->new_element(name);
}

CXMLDataNode *xml_add_text(CXMLElementNode *element, const char *text) {
    if (!element) fail_plain();
    return element->new_data(text);
}

CXMLAttribute *xml_add_attribute(CXMLElementNode *element, CXMLKey name, const char *value) {
    if (!element) fail_plain();
    return element->add_attribute(name, value);
}

CXMLElementNode *xml_first_element(CXMLElementNode *element) { return element ? element->first_element() : nullptr; }
CXMLElementNode *xml_next_element(CXMLElementNode *element) { return element ? element->next_element() : nullptr; }
CXMLElementNode *xml_element_at(CXMLElementNode *element, int n) { return element ? element->element_at(n) : nullptr; }

// The name must come from xml_intern on the same tree: keys are compared by address, so a string
// literal with equal text finds nothing.
CXMLElementNode *xml_find_element(CXMLElementNode *element, CXMLKey name) {
    return element ? element->element_named(name) : nullptr;
}

CXMLElementNode *xml_next_element_named(CXMLElementNode *element) {
    return element ? element->next_element_named() : nullptr;
}

const char *xml_element_name(CXMLElementNode *element) { return element ? element->name() : nullptr; }

CXMLAttribute *xml_find_attribute(CXMLElementNode *element, CXMLKey name) {
    return element ? element->find_attribute(name) : nullptr;
}

CXMLDataNode *xml_data(CXMLElementNode *element) { return element ? element->data_node() : nullptr; }

void xml_data_scan(CXMLDataNode *data, const char *format, void *out) {
    if (!data) fail_plain();
    data->scan(format, out);
}

void xml_attribute_scan(CXMLAttribute *attribute, const char *format, void *out) {
    if (!attribute) fail_plain();
    attribute->scan(format, out);
}

void xml_data_format(CXMLDataNode *data, const char *format, ...) {
    if (!data) fail_plain();
    va_list args;
    va_start(args, format);
    // Each va_start needs its va_end, also when vformat throws, so the exception is caught, the
    // list ended and the same exception rethrown.
    try {
        data->vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void xml_attribute_format(CXMLAttribute *attribute, const char *format, ...) {
    if (!attribute) fail_plain();
    va_list args;
    va_start(args, format);
    // The throwing path needs its own va_end here too, because the one after the block is then
    // skipped.
    try {
        attribute->vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}
