// The XML operations the library and payload code call: thin functions over the tree's
// operations (tree.h), named as those callers name them. Navigation on a null element gives null;
// everything else throws as the tree does.
#pragma once

#include <cstdarg>

#include "core/xml/tree.h"

using QuenorXML::CXMLAttribute;
using QuenorXML::CXMLDataNode;
using QuenorXML::CXMLElementNode;
using QuenorXML::CXMLKey;
using QuenorXML::CXMLNode;

CXMLKey xml_intern(CXMLNode *node, const char *text);
CXMLElementNode *xml_add_element(CXMLElementNode *parent, CXMLKey name);
CXMLDataNode *xml_add_text(CXMLElementNode *element, const char *text);
CXMLAttribute *xml_add_attribute(CXMLElementNode *element, CXMLKey name, const char *value);

CXMLElementNode *xml_first_element(CXMLElementNode *element);
CXMLElementNode *xml_next_element(CXMLElementNode *element);
CXMLElementNode *xml_element_at(CXMLElementNode *element, int n);
CXMLElementNode *xml_find_element(CXMLElementNode *element, CXMLKey name);
CXMLElementNode *xml_next_element_named(CXMLElementNode *element);
const char *xml_element_name(CXMLElementNode *element);
CXMLAttribute *xml_find_attribute(CXMLElementNode *element, CXMLKey name);
CXMLDataNode *xml_data(CXMLElementNode *element);

// One conversion with a format of the program (never of a document); anything else throws.
void xml_data_scan(CXMLDataNode *data, const char *format, void *out);
void xml_attribute_scan(CXMLAttribute *attribute, const char *format, void *out);
void xml_data_format(CXMLDataNode *data, const char *format, ...) __attribute__((format(printf, 2, 3)));
void xml_attribute_format(CXMLAttribute *attribute, const char *format, ...) __attribute__((format(printf, 2, 3)));
