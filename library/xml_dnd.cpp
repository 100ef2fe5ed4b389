// The XML payload (see xml_dnd.h). State: none of its own.
#include "library/xml_dnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "core/xml/reader.h"
#include "core/xml/xml.h"

namespace Quenor {

using QuenorXML::CXMLElementNode;
using QuenorXML::CXMLKey;

// ---- Memory streams and formats -------------------------------------------------------------------

static const char *checked_text(const char *text) {
    if (!text)
        throw CXMLDnDError();
    return text;
}

CXMLReadMemory::CXMLReadMemory(const char *text) : CXMLMemoryReadStream(checked_text(text)) {}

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

static PlatFormat registered_format() { return plat_format_register(xml_dnd_format_name); }

// ---- Construction ---------------------------------------------------------------------------------

CXMLDnD::CXMLDnD() {
    data_ = PlatDataObject::create();
    owns_data_ = true;
    tree_ = new QuenorXML::CXMLTree(); // the tree's allocation gives null when it fails
    if (!tree_) {
        data_->release();
        throw CXMLDnDError();
    }
    try {
        root_ = tree_->new_element(tree_->intern("XML.Items"));
        intern_names();
    } catch (...) {
        delete tree_;
        data_->release();
        throw;
    }
}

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

// ---- Accessors ------------------------------------------------------------------------------------

CXMLElementNode *CXMLDnD::root() { return root_; }
CXMLKey CXMLDnD::item_key() { return item_key_; }
CXMLKey CXMLDnD::file_key() { return file_key_; }
CXMLKey CXMLDnD::promise_key() { return promise_key_; }
CXMLKey CXMLDnD::text_key() { return text_key_; }
int CXMLDnD::user_value() { return user_value_; }
void CXMLDnD::set_user_value(int value) { user_value_ = value; }
PlatDataObject *CXMLDnD::data_object() { return data_; }

CXMLElementNode *CXMLDnD::add_item() { return root_->new_element(item_key_); }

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

void CXMLDnD::set_user_pair(int first, int second) {
    user_pair_[0] = first;
    user_pair_[1] = second;
}
int CXMLDnD::user_pair_first() { return user_pair_[0]; }
int CXMLDnD::user_pair_second() { return user_pair_[1]; }

CXMLKey CXMLDnD::key(const char *name) { return tree_->intern(name); }

void CXMLDnD::intern_names() {
    item_key_ = tree_->intern("Item");
    file_key_ = tree_->intern("Fichier");
    promise_key_ = tree_->intern("Promise.HFS");
    text_key_ = tree_->intern("Texte");
}

// ---- Reading a drop -------------------------------------------------------------------------------

// The newest entry of the format, refused whole when it is larger than any payload is.
const std::string *CXMLDnD::bounded(PlatFormat format) {
    const std::string *bytes = data_->get(format);
    if (bytes && bytes->size() > xml_dnd_most_bytes)
        throw CXMLDnDError();
    return bytes;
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

// The text and the first file share the first item; each further file has an item of its own.
// A name longer than any path is no file of this system and is left out, never cut.
void CXMLDnD::add_files(const std::string &files) {
    CXMLElementNode *current = item(0);
    bool first = true;
    for (const std::string &path : plat_file_list_unpack(files)) {
        if (path.size() > xml_dnd_most_path)
            continue;
        if (!first)
            current = root_->new_element(item_key_);
        first = false;
        current->new_element(file_key_)->new_data(path_to_file_url(path).c_str());
    }
}

static bool begins_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void CXMLDnD::read_payload() {
    struct Freed {
        char *text;
        ~Freed() { std::free(text); }
    };
    PlatFormat registered = registered_format();
    bounded(registered);
    Freed xml{read_global_format(data_, registered)};
    if (xml.text) {
        parse(xml.text);
        return;
    }
    const std::string *offered = bounded(PLAT_FORMAT_TEXT);
    Freed text{nullptr};
    // Every text of the program is UTF-8: text that is not is nobody's payload, and is left out.
    if (offered && utf8_valid(offered->data(), offered->size()))
        text.text = read_global_format(data_, PLAT_FORMAT_TEXT);
    if (text.text && (begins_with(text.text, "<?xml") || begins_with(text.text, "<XML.Items"))) {
        parse(str_to_utf8(text.text).c_str());
        return;
    }
    build_plain(text.text);
    if (const std::string *files = data_->get(PLAT_FORMAT_FILES))
        add_files(*files);
}

// ---- Publishing and dragging ----------------------------------------------------------------------

std::string CXMLDnD::document_text() {
    CXMLWriteMemory stream;
    tree_->write(&stream);
    return stream.text;
}

static const char *text_of(CXMLElementNode *element) {
    CXMLDataNode *data = xml_data(element);
    return data ? data->text() : nullptr;
}

// A "Fichier" that holds no file URL is left out of the file list.
static void collect_path(CXMLElementNode *file, std::vector<std::string> &paths) {
    const char *url = text_of(file);
    if (!url)
        return;
    try {
        paths.push_back(file_url_to_path(url));
    } catch (const std::invalid_argument &) {
    }
}

void CXMLDnD::publish() {
    if (!data_->set(registered_format(), document_text()))
        throw CXMLDnDError();
    bool text_seen = false;
    std::vector<std::string> paths;
    for (CXMLElementNode *it = item(0); it; it = xml_next_element_named(it)) {
        for (CXMLElementNode *e = xml_first_element(it); e; e = xml_next_element(e)) {
            if (e->name() == text_key_ && !text_seen) {
                text_seen = true;
                if (const char *text = text_of(e); text && !data_->set(PLAT_FORMAT_TEXT, str_from_utf8(text)))
                    throw CXMLDnDError();
            } else if (e->name() == file_key_) {
                collect_path(e, paths);
            }
        }
    }
    if (!paths.empty() && !data_->set(PLAT_FORMAT_FILES, plat_file_list_pack(paths)))
        throw CXMLDnDError();
}

PlatDataObject *CXMLDnD::publish_and_detach() {
    publish();
    owns_data_ = false;
    return data_;
}

int CXMLDnD::write_text(char *buffer, int size) {
    std::string text = document_text();
    if (buffer && size > 0) {
        std::size_t n = std::min(text.size(), (std::size_t)size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return (int)text.size();
}

// Only the program's own format goes on the clipboard, in process.
void CXMLDnD::copy_to_clipboard() { plat_clipboard_set_data(registered_format(), document_text()); }

bool CXMLDnD::drag() {
    publish();
    return plat_do_drag(data_, PLAT_DROP_COPY | PLAT_DROP_MOVE) != PLAT_DROP_NONE;
}

} // namespace Quenor
