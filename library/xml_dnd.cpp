// The XML payload's reading side (see xml_dnd.h). State: none of its own.
#include "library/xml_dnd.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/paths.h"
#include "core/strings.h"
#include "core/xml/reader.h"
#include "core/xml/xml.h"

namespace Quenor {

using QuenorXML::CXMLElementNode;
using QuenorXML::CXMLKey;

// ---- Memory reader --------------------------------------------------------------------------------

CXMLReadMemory::CXMLReadMemory(const char *text) {
    if (!text)
        throw CXMLDnDError();
    start_ = current_ = text;
    end_ = text + std::strlen(text);
}

int CXMLReadMemory::read(void *buffer, int count) {
    if (count <= 0)
        return 0;
    long left = end_ - current_;
    int n = (int)(left < count ? left : count);
    std::memcpy(buffer, current_, (std::size_t)n);
    current_ += n;
    return n;
}

char *read_global_format(PlatDataObject *data, PlatFormat format) {
    const std::string *bytes = data ? data->get(format) : nullptr;
    if (!bytes)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(bytes->size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, bytes->data(), bytes->size());
    copy[bytes->size()] = '\0';
    return copy;
}

// ---- The payload ----------------------------------------------------------------------------------

CXMLDnD::CXMLDnD(PlatDataObject *data) {
    if (!data)
        throw CXMLDnDError();
    data->add_ref();
    data_ = data;
    try {
        read_payload();
    } catch (...) {
        delete tree_;
        data_->release();
        throw;
    }
}

CXMLDnD::~CXMLDnD() {
    delete tree_;
    if (data_)
        data_->release();
}

CXMLElementNode *CXMLDnD::root() { return root_; }
CXMLKey CXMLDnD::item_key() { return item_key_; }
CXMLKey CXMLDnD::file_key() { return file_key_; }
CXMLKey CXMLDnD::promise_key() { return promise_key_; }
CXMLKey CXMLDnD::text_key() { return text_key_; }
PlatDataObject *CXMLDnD::data_object() { return data_; }

CXMLElementNode *CXMLDnD::item(int n) {
    if (n < 0)
        return nullptr;
    for (CXMLElementNode *e = xml_find_element(root_, item_key_); e; e = xml_next_element_named(e)) {
        if (n-- == 0)
            return e;
    }
    return nullptr;
}

int CXMLDnD::item_count() {
    int n = 0;
    for (CXMLElementNode *e = xml_find_element(root_, item_key_); e; e = xml_next_element_named(e))
        n++;
    return n;
}

CXMLKey CXMLDnD::key(const char *name) { return tree_->intern(name); }

void CXMLDnD::intern_names() {
    item_key_ = tree_->intern("Item");
    file_key_ = tree_->intern("Fichier");
    promise_key_ = tree_->intern("Promise.HFS");
    text_key_ = tree_->intern("Texte");
}

// The text is an XML document whose root must be "XML.Items"; the tree replaces any other.
bool CXMLDnD::parse(const char *text) {
    CXMLReadMemory stream(text);
    QuenorXML::CXMLTreeReader reader;
    tree_ = reader.read_tree(&stream);
    root_ = xml_find_element(tree_, tree_->intern("XML.Items"));
    if (!root_) {
        delete tree_;
        tree_ = nullptr;
        throw CXMLDnDError();
    }
    intern_names();
    return true;
}

// A new document of one item, with the plain text (when there is one) in "Texte".
void CXMLDnD::build_plain(const char *text) {
    tree_ = new QuenorXML::CXMLTree();
    if (!tree_)
        throw CXMLDnDError();
    root_ = tree_->new_element(tree_->intern("XML.Items"));
    intern_names();
    CXMLElementNode *first = root_->new_element(item_key_);
    if (text)
        first->new_element(text_key_)->new_data(str_to_utf8(text).c_str());
}

static bool begins_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void CXMLDnD::read_payload() {
    struct Freed {
        char *text;
        ~Freed() { std::free(text); }
    };
    Freed registered{read_global_format(data_, plat_format_register(xml_dnd_format_name))};
    if (registered.text) {
        parse(registered.text);
        return;
    }
    Freed text{read_global_format(data_, PLAT_FORMAT_TEXT)};
    if (text.text && (begins_with(text.text, "<?xml") || begins_with(text.text, "<XML.Items"))) {
        parse(str_to_utf8(text.text).c_str());
        return;
    }
    build_plain(text.text);
    // The text and the first file share the first item; each further file has an item of its own.
    const std::string *files = data_->get(PLAT_FORMAT_FILES);
    if (!files)
        return;
    CXMLElementNode *current = item(0);
    bool first = true;
    for (const std::string &path : plat_file_list_unpack(*files)) {
        if (!first)
            current = root_->new_element(item_key_);
        first = false;
        current->new_element(file_key_)->new_data(path_to_file_url(path).c_str());
    }
}

} // namespace Quenor
