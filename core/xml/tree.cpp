// The XML document tree and its writer (see tree.h). State: per tree, its key table; per node,
// its fields. Every heap block (nodes, attributes, texts, the slot arrays) comes from the core
// heap seam, so the out-of-memory roads can be tested.
#include "core/xml/tree.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/heap.h"

namespace QuenorXML {

// Builds, edits, copies, searches and writes a document held as nodes in linked lists. An element
// owns its children and attributes: the factories build a node completely before they append it,
// and destruction runs down the same lists. Names are interned in the tree's key table, so
// searches by name compare pointers instead of characters. Writing recurses through the lists with
// one shared CXMLWriterState, whose continue_on_line flag decides whether the next piece starts a
// new line. Since walks take no lock, none may run beside a change from another thread.
constexpr unsigned key_table_initial_slots = 64;
constexpr int key_table_initial_probes = 10;
constexpr int format_buffer_bytes = 2048;

// Failures come in two kinds, with a message or plain. runtime_error derives from std::exception,
// so a handler for std::exception catches both.
[[noreturn]] static void fail(const char *text) { throw std::runtime_error(text); }
[[noreturn]] static void fail_plain() { throw std::exception(); }

// A private copy of a required text: a plain exception for a null text or a failed copy.
static char *text_copy(const char *text) {
    if (!text) fail_plain();
    std::size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(plat_heap_alloc(n));
    if (!copy) fail_plain();
    std::memcpy(copy, text, n);
    return copy;
}

// Replaces *field with a copy of text (null allowed when optional).
static void text_replace(char *&field, const char *text, bool optional) {
    // The copy is made before the old text is freed. A failed copy therefore leaves the field as
    // it was, and text may even point into the old value.
    char *copy = (optional && !text) ? nullptr : text_copy(text);
    plat_heap_free(field);
    field = copy;
}

// ---- lists: every change under the head's mutex; reading takes no lock ----

static void list_append(TListHead &head, TListable *member) {
    std::lock_guard<std::mutex> hold(head.lock);
    // Link 0 means last in a list, while unlisted means in no list; the two must stay distinct, or
    // the last member would look free.
    member->link = 0;
    if (!head.first) {
        head.first = member;
        return;
    }
    // No tail pointer is kept, so each append walks the whole list and its cost grows with the
    // number of members.
    TListable *last = head.first;
    while (last->next()) last = last->next();
    last->link = reinterpret_cast<std::uintptr_t>(member);
}

// Unlinks member; false when it was not in this list.
static bool list_unlink_locked(TListHead &head, TListable *member) {
    // The caller must hold head.lock, as the mutex is not taken again here. A member of some other
    // list passes this test, but the walk below does not find it and neither list changes.
    if (!member->listed()) return false;
    if (head.first == member) {
        head.first = member->next();
        member->link = TListable::unlisted;
        return true;
    }
    for (TListable *m = head.first; m; m = m->next()) {
        if (m->next() == member) {
            m->link = member->link;
            member->link = TListable::unlisted;
            return true;
        }
    }
    return false;
}

static bool list_remove(TListHead &head, TListable *member) {
    std::lock_guard<std::mutex> hold(head.lock);
    return list_unlink_locked(head, member);
}

// Moves member to just before `before` (null: the end).
static void list_move_before(TListHead &head, TListable *member, TListable *before) {
    std::lock_guard<std::mutex> hold(head.lock);
    // Already in place, which includes the last member when before is null.
    if (member == before || member->next() == before) return;
    if (!list_unlink_locked(head, member)) return;
    // The place is searched after the unlink, so prev can't be member itself. Moving C before A in
    // A B C leaves A B with prev null, so C links to A and becomes first. Moving A to the end
    // leaves B C with prev at C, so A takes over C's link of 0.
    TListable *prev = nullptr;
    for (TListable *m = head.first; m && m != before; m = m->next()) prev = m;
    member->link = reinterpret_cast<std::uintptr_t>(prev ? prev->next() : head.first);
    if (prev) prev->link = reinterpret_cast<std::uintptr_t>(member);
    else head.first = member;
}

static TListable *list_pop(TListHead &head) {
    std::lock_guard<std::mutex> hold(head.lock);
    TListable *first = head.first;
    // Unlinking inside the lock means that the member returned is no longer reachable through this
    // list, and the caller can destroy it without holding the mutex.
    if (first) list_unlink_locked(head, first);
    return first;
}

// ---- the writer ----

static void put(CXMLWriterState &w, const char *bytes, std::size_t n) {
    while (n > 0) {
        // The stream counts in int, so long texts go out in pieces of at most 2^30 bytes: 2^30 + 5
        // bytes make one write of 2^30 and one of 5.
        int chunk = n > 1 << 30 ? 1 << 30 : (int)n;
        // A short write is not continued; it ends the whole output with an exception.
        if (w.stream->write(bytes, chunk) != chunk) fail("Can't write character");
        bytes += chunk;
        n -= (std::size_t)chunk;
    }
}

static void put(CXMLWriterState &w, const char *text) { put(w, text, std::strlen(text)); }

static void new_line(CXMLWriterState &w, int depth) {
    // The flag suppresses exactly one line break and is used up by doing so. After text it keeps
    // the end tag on the same line, as in <a>x</a>, because added white space would become part of
    // the content.
    if (w.continue_on_line) {
        w.continue_on_line = false;
        return;
    }
    put(w, "\n", 1);
    for (int i = 0; i < depth; ++i) put(w, "\t", 1);
}

// Writes text with the characters of `special` replaced by their entities.
static void put_escaped(CXMLWriterState &w, const char *text, const char *special) {
    // run marks the start of the bytes not yet written, so plain stretches go out in one call. For
    // "a<b&c" the writes are "a", "&lt;", "b", "&amp;" and, after the loop, "c".
    const char *run = text;
    for (const char *p = text; *p; ++p) {
        if (!std::strchr(special, *p)) continue;
        put(w, run, (std::size_t)(p - run));
        put(w, *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : "&quot;");
        run = p + 1;
    }
    put(w, run);
}

// ---- the key table ----

static unsigned key_hash(const char *text) {
    // Each byte is mixed in at two positions, and the top five bits are folded back in. For "a"
    // (0x61) the result is 0x610 ^ 0x61 = 0x671, that is 1649; with 64 slots the first probe is
    // then (1649 + 1) & 63 = 50.
    unsigned h = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        unsigned c = *p;
        h = h ^ ((((h << 1) ^ c) << 4) ^ (h >> 27) ^ c);
    }
    return h;
}

static char **slots_new(unsigned count) {
    auto **slots = static_cast<char **>(plat_heap_alloc(sizeof(char *) * count));
    // A null pointer is the mark of a free slot, so the array must start cleared.
    if (slots) std::memset(slots, 0, sizeof(char *) * count);
    return slots;
}

// Places every text of the old array into slots; false when one finds no free slot in time.
static bool slots_place_all(const CXMLKeyTable &table, char **slots, unsigned count, int limit) {
    // Only pointers move, not the texts, so keys already handed out stay valid when the table
    // grows. The old array is left untouched, which lets the caller try again with a larger one.
    for (unsigned i = 0; i < table.count; ++i) {
        char *text = table.slots[i];
        if (!text) continue;
        unsigned h = key_hash(text);
        bool placed = false;
        for (int probe = 0; probe < limit && !placed; ++probe) {
            // This must be the same probe order as in key_table_intern, or texts would not be
            // found after a growth. The mask wraps around only because count is a power of two: in
            // 128 slots, slot 0 follows slot 127.
            h = (h + 1) & (count - 1);
            if (!slots[h]) {
                slots[h] = text;
                placed = true;
            }
        }
        if (!placed) return false;
    }
    return true;
}

// Doubles the array and raises the probe limit, again and again until every text has a place.
static void key_table_grow(CXMLKeyTable &table) {
    unsigned count = table.count;
    int limit = table.probe_limit;
    for (;;) {
        // The steps run from 64 slots and 10 probes to 128 and 11, then 256 and 12. A count of
        // 2^31 is refused, since doubling it would overflow 32 bits to 0.
        if (count > (1u << 30)) fail("Can't grow hash vector.");
        count *= 2;
        limit += 1;
        char **slots = slots_new(count);
        if (!slots) fail("Can't grow hash vector.");
        // The table changes only once every text has a place, so a failure to grow leaves it
        // usable.
        if (slots_place_all(table, slots, count, limit)) {
            plat_heap_free(table.slots);
            table.slots = slots;
            table.count = count;
            table.probe_limit = limit;
            return;
        }
        plat_heap_free(slots);
    }
}

static CXMLKey key_table_intern(CXMLKeyTable &table, const char *text) {
    if (!text) fail_plain();
    for (;;) {
        // The hash is taken anew on each round, because h has been masked and a growth changes the
        // mask.
        unsigned h = key_hash(text);
        for (int probe = 0; probe < table.probe_limit; ++probe) {
            h = (h + 1) & (table.count - 1);
            char *slot = table.slots[h];
            // Texts are not removed singly, so a free slot on the probe path proves that the text
            // is not in the table.
            if (!slot) {
                // A failed copy throws before the slot is filled or keys is raised.
                table.slots[h] = text_copy(text);
                table.keys++;
                return table.slots[h];
            }
            if (!std::strcmp(slot, text)) return slot;
        }
        // All the slots within the probe limit hold other texts; the larger table is then searched
        // from the start.
        key_table_grow(table);
    }
}

static void key_table_free(CXMLKeyTable &table) {
    for (unsigned i = 0; i < table.count; ++i) plat_heap_free(table.slots[i]);
    plat_heap_free(table.slots);
    table = CXMLKeyTable{};
}

// ---- nodes ----

void *CXMLNode::operator new(std::size_t size) noexcept { return plat_heap_alloc(size); }
// The noexcept operator new above makes a new expression give null, without running the
// constructor, when the heap is exhausted. The null tests after new in this code depend on that.
void CXMLNode::operator delete(void *block) noexcept { plat_heap_free(block); }

// The base answers null for each kind, so a search such as data_node can ask any node and take a
// non-null answer as a match.
CXMLPINode *CXMLNode::as_pi() { return nullptr; }
CXMLCommentNode *CXMLNode::as_comment() { return nullptr; }
CXMLDocTypeNode *CXMLNode::as_doctype() { return nullptr; }
CXMLDataNode *CXMLNode::as_data() { return nullptr; }
CXMLElementNode *CXMLNode::as_element() { return nullptr; }

int CXMLNode::index() { return parent_ ? parent_->index_of(this) : -1; }

CXMLKey CXMLNode::intern(const char *text) {
    // The request climbs from parent to parent until it reaches the tree, which answers from its
    // key table. A detached node has no table to use.
    if (!parent_) fail("Can't reach root node");
    return parent_->intern(text);
}

CXMLNode::~CXMLNode() {
    // Deleting a node that is still attached takes it out of its parent's list first, so no
    // dangling pointer stays there.
    if (parent_) parent_->remove_child(this);
}

void CXMLNode::delete_node() { delete this; }

// Attaches a fully built node as the last child, or frees it when building it failed.
template <class Node, class Build>
static Node *attach_new(CXMLElementNode *parent, Node *node, const char *alloc_error, Build build) {
    if (!node) fail(alloc_error);
    try {
        // The node is not in a list yet, so a throw while it is being filled never shows a
        // half-built node to the tree, and deleting it is enough.
        build(node);
    } catch (...) {
        delete node;
        throw;
    }
    parent->add_child(node);
    return node;
}

void CXMLPINode::write(CXMLWriterState &w, int depth) {
    new_line(w, depth);
    put(w, "<?");
    put(w, target_);
    put(w, " ");
    put(w, data_);
    put(w, "?>");
}

// The copy is made by the target element's own factory, which also appends it there; the caller
// gets a pointer to a node that element owns.
CXMLNode *CXMLPINode::copy_into(CXMLElementNode *element) { return element->new_pi(target_, data_); }

CXMLPINode::~CXMLPINode() {
    plat_heap_free(target_);
    plat_heap_free(data_);
}

void CXMLPINode::set_target(const char *text) { text_replace(target_, text, false); }
void CXMLPINode::set_data(const char *text) { text_replace(data_, text, false); }

void CXMLCommentNode::write(CXMLWriterState &w, int depth) {
    new_line(w, depth);
    put(w, "<!--");
    put(w, text_);
    put(w, "-->");
}

CXMLNode *CXMLCommentNode::copy_into(CXMLElementNode *element) { return element->new_comment(text_); }

CXMLCommentNode::~CXMLCommentNode() { plat_heap_free(text_); }

void CXMLCommentNode::set_text(const char *text) { text_replace(text_, text, false); }

void CXMLDocTypeNode::write(CXMLWriterState &w, int depth) {
    new_line(w, depth);
    put(w, "<!DOCTYPE ");
    put(w, root_name_);
    // A public identifier is followed by a system literal, so an absent one is written as an empty
    // literal: name n with public identifier p gives <!DOCTYPE n PUBLIC "p" "">.
    if (public_id_) {
        put(w, " PUBLIC \"");
        put(w, public_id_);
        put(w, "\" \"");
        put(w, system_id_ ? system_id_ : "");
        put(w, "\"");
    } else if (system_id_) {
        put(w, " SYSTEM \"");
        put(w, system_id_);
        put(w, "\"");
    }
    if (subset_) {
        put(w, " [");
        put(w, subset_);
        put(w, "]");
    }
    put(w, ">");
}

CXMLNode *CXMLDocTypeNode::copy_into(CXMLElementNode *element) {
    // A key is a pointer into one tree's table, so the name is interned again for the tree that
    // receives the copy.
    return element->new_doctype(element->intern(root_name_), public_id_, system_id_, subset_);
}

CXMLDocTypeNode::~CXMLDocTypeNode() {
    plat_heap_free(public_id_);
    plat_heap_free(system_id_);
    plat_heap_free(subset_);
}

void CXMLDocTypeNode::set_public_id(const char *text) { text_replace(public_id_, text, true); }
void CXMLDocTypeNode::set_system_id(const char *text) { text_replace(system_id_, text, true); }
void CXMLDocTypeNode::set_internal_subset(const char *text) { text_replace(subset_, text, true); }

void CXMLDataNode::write(CXMLWriterState &w, int depth) {
    // A node holds either content or text. Content writes itself straight to the stream, without
    // escaping, and continue_on_line stays unset, so the end tag after it goes on a new line.
    if (content_) {
        put(w, "<[CDATA[");
        if (!content_->write(w.stream, depth)) fail_plain();
        put(w, "]]>");
        return;
    }
    put_escaped(w, text_, "&<>");
    // Keeps the next tag on this line, as a line break here would be read back as part of the
    // text.
    w.continue_on_line = true;
}

CXMLNode *CXMLDataNode::copy_into(CXMLElementNode *element) {
    if (!content_) return element->new_data(text_);
    CXMLCDataContent *copy = content_->duplicate();
    if (!copy) fail_plain();
    return element->new_cdata(copy);
}

CXMLDataNode::~CXMLDataNode() {
    plat_heap_free(text_);
    if (content_) content_->release();
}

void CXMLDataNode::scan(const char *format, void *destination) {
    if (!destination || !text_ || !format) fail_plain();
    // The format must convert exactly one item, and destination must have the type it names. With
    // "%d", the text "12px" gives 12 and "abc" throws.
    if (std::sscanf(text_, format, destination) != 1) fail_plain();
}

void CXMLDataNode::set_text(const char *text) {
    // A CDATA node can't be turned into a text node, which keeps text and content exclusive.
    if (content_) fail_plain();
    text_replace(text_, text, false);
}

void CXMLDataNode::vformat(const char *format, va_list args) {
    char buffer[format_buffer_bytes];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // vsnprintf gives the full length it needed, so 2047 characters still fit with their zero byte
    // and 2048 throw. The old text then stays, since set_text is not reached.
    if (n < 0 || n >= format_buffer_bytes) fail_plain();
    set_text(buffer);
}

void CXMLDataNode::format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // va_end has to run on the way out by exception too, so it is called on both paths.
    try {
        vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

const char *CXMLDataNode::text_or_throw() const {
    if (content_ || !text_) fail_plain();
    return text_;
}

// ---- elements ----

void CXMLElementNode::write(CXMLWriterState &w, int depth) {
    new_line(w, depth);
    put(w, "<");
    put(w, name_);
    // A single attribute stays on the tag's line; two or more each get a line of their own, one
    // tab deeper than the tag. The tag's own new_line has already used up continue_on_line, so the
    // first attribute breaks the line as well.
    bool one_per_line = attribute_count() >= 2;
    for (CXMLAttribute *a = first_attribute(); a; a = a->next_attribute()) {
        if (one_per_line) new_line(w, depth + 1);
        else put(w, " ");
        put(w, a->name());
        put(w, "=\"");
        put_escaped(w, a->value(), "\"&");
        put(w, "\"");
    }
    // Only children count here, so an element with attributes alone is still written in the short
    // form.
    if (!first_child()) {
        put(w, "/>");
        return;
    }
    put(w, ">");
    for (CXMLNode *child = first_child(); child; child = child->next_sibling()) child->write(w, depth + 1);
    // Directly after text this adds nothing, because continue_on_line is set; after a child
    // element it puts the end tag on its own line at the depth of the start tag.
    new_line(w, depth);
    put(w, "</");
    put(w, name_);
    put(w, ">");
}

CXMLNode *CXMLElementNode::copy_into(CXMLElementNode *element) {
    // The name is interned for the receiving tree. The copy is attached at once, so the attributes
    // and children copied into it below can reach that tree's table through it.
    CXMLElementNode *copy = element->new_element(element->intern(name_));
    for (CXMLAttribute *a = first_attribute(); a; a = a->next_attribute()) a->copy_into(copy);
    for (CXMLNode *child = first_child(); child; child = child->next_sibling()) child->copy_into(copy);
    return copy;
}

void CXMLElementNode::delete_all() {
    // Members are popped one at a time and their back pointer is cleared before the delete, so
    // their destructors don't come back to search this list. Child elements empty their own lists
    // in the same way, so depth of nesting becomes depth of recursion.
    while (TListable *member = list_pop(children_)) {
        auto *child = static_cast<CXMLNode *>(member);
        child->parent_ = nullptr;
        delete child;
    }
    while (TListable *member = list_pop(attributes_)) {
        auto *attribute = static_cast<CXMLAttribute *>(member);
        attribute->owner_ = nullptr;
        delete attribute;
    }
}

CXMLElementNode::~CXMLElementNode() { delete_all(); }

void CXMLElementNode::add_child(CXMLNode *node) {
    // The element owns the node from here on and deletes it with itself. A node that is still in a
    // list must be removed from it first.
    if (!node || node->listed()) fail_plain();
    list_append(children_, node);
    node->parent_ = this;
}

void CXMLElementNode::remove_child(CXMLNode *node) {
    // The node is detached, not deleted, so it passes to the caller. An element's name still
    // points into the old tree's key table, so it must not be used after that tree is gone.
    if (node && list_remove(children_, node)) node->parent_ = nullptr;
}

void CXMLElementNode::move_child(CXMLNode *node, CXMLNode *before) {
    // A null node, or one that is not a child of this element, makes the call do nothing; a null
    // before means the end.
    if (!node || node->parent_ != this) return;
    if (before && before->parent_ != this) return;
    list_move_before(children_, node, before);
}

int CXMLElementNode::index_of(const CXMLNode *child) {
    int i = 0;
    // Nodes of every kind are counted, unlike in element_at, so the two numberings differ once
    // text or comments stand between elements.
    for (CXMLNode *n = first_child(); n; n = n->next_sibling(), ++i) {
        if (n == child) return i;
    }
    return -1;
}

CXMLAttribute *CXMLElementNode::add_attribute(CXMLKey key, const char *value) {
    if (!key) fail_plain();
    auto *attribute = new CXMLAttribute(this, key);
    if (!attribute) fail("Can't allocate attribute node.");
    try {
        attribute->set(value);
    } catch (...) {
        delete attribute;
        throw;
    }
    // Listed only after set has succeeded. No search for the same key is made: a second attribute
    // with that key is appended too, and find_attribute gives the earlier one.
    list_append(attributes_, attribute);
    return attribute;
}

void CXMLElementNode::remove_attribute(CXMLAttribute *attribute) {
    // As with remove_child, the attribute is only detached and its deletion is left to the caller.
    if (attribute && list_remove(attributes_, attribute)) attribute->owner_ = nullptr;
}

CXMLPINode *CXMLElementNode::new_pi(const char *target, const char *data) {
    return attach_new(this, new CXMLPINode, "Can't allocate PI node.", [&](CXMLPINode *n) {
        n->set_target(target);
        n->set_data(data);
    });
}

CXMLCommentNode *CXMLElementNode::new_comment(const char *text) {
    return attach_new(this, new CXMLCommentNode, "Can't allocate Comment node.",
                      [&](CXMLCommentNode *n) { n->set_text(text); });
}

CXMLDocTypeNode *CXMLElementNode::new_doctype(CXMLKey key, const char *public_id, const char *system_id,
                                              const char *subset) {
    if (!key) fail_plain();
    return attach_new(this, new CXMLDocTypeNode(key), "Can't allocate DocType node.", [&](CXMLDocTypeNode *n) {
        n->set_public_id(public_id);
        n->set_system_id(system_id);
        n->set_internal_subset(subset);
    });
}

CXMLDataNode *CXMLElementNode::new_cdata(CXMLCDataContent *content) {
    // Text and CDATA share this limit of one data node, so new_data refuses an element that
    // already holds CDATA, and the reverse.
    if (data_node()) fail("Only one data node for an element");
    if (!content) fail_plain();
    auto *node = new CXMLDataNode(content);
    if (!node) {
        content->release();
        fail("Can't allocate data node.");
    }
    add_child(node);
    return node;
}

CXMLDataNode *CXMLElementNode::new_data(const char *text) {
    if (data_node()) fail("Only one data node for an element");
    return attach_new(this, new CXMLDataNode, "Can't allocate data node.", [&](CXMLDataNode *n) { n->set_text(text); });
}

CXMLElementNode *CXMLElementNode::new_element(CXMLKey key) {
    if (!key) fail_plain();
    return attach_new(this, new CXMLElementNode(key), "Can't allocate element node.", [](CXMLElementNode *) {});
}

CXMLElementNode *CXMLElementNode::next_element() {
    for (CXMLNode *n = next_sibling(); n; n = n->next_sibling()) {
        if (CXMLElementNode *e = n->as_element()) return e;
    }
    return nullptr;
}

CXMLElementNode *CXMLElementNode::next_element_named() {
    for (CXMLElementNode *e = next_element(); e; e = e->next_element()) {
        // Equal names within one tree are the same pointer, so no string comparison is needed.
        if (e->name_ == name_) return e;
    }
    return nullptr;
}

CXMLDataNode *CXMLElementNode::data_node() {
    for (CXMLNode *n = first_child(); n; n = n->next_sibling()) {
        if (CXMLDataNode *d = n->as_data()) return d;
    }
    return nullptr;
}

CXMLNode *CXMLElementNode::first_child() { return static_cast<CXMLNode *>(children_.first); }

CXMLElementNode *CXMLElementNode::first_element() {
    for (CXMLNode *n = first_child(); n; n = n->next_sibling()) {
        if (CXMLElementNode *e = n->as_element()) return e;
    }
    return nullptr;
}

CXMLElementNode *CXMLElementNode::element_at(int n) {
    if (n < 0) return nullptr;
    CXMLElementNode *e = first_element();
    // Only elements are counted, from 0. With the children text, A, comment, B, element_at(1)
    // starts at A and takes one step to B; a number past the last element gives null.
    for (; e && n > 0; --n) e = e->next_element();
    return e;
}

CXMLElementNode *CXMLElementNode::element_named(CXMLKey key) {
    for (CXMLElementNode *e = first_element(); e; e = e->next_element()) {
        // The key must come from intern on the same tree; an equal string at another address does
        // not match.
        if (e->name_ == key) return e;
    }
    return nullptr;
}

int CXMLElementNode::element_count() {
    int n = 0;
    for (CXMLElementNode *e = first_element(); e; e = e->next_element()) ++n;
    return n;
}

CXMLAttribute *CXMLElementNode::first_attribute() { return static_cast<CXMLAttribute *>(attributes_.first); }

CXMLAttribute *CXMLElementNode::find_attribute(CXMLKey key) {
    for (CXMLAttribute *a = first_attribute(); a; a = a->next_attribute()) {
        if (a->name() == key) return a;
    }
    return nullptr;
}

bool CXMLElementNode::attribute_is(CXMLKey key, const char *text) {
    CXMLAttribute *a = find_attribute(key);
    // A missing attribute or a null text answers false instead of throwing. The comparison is
    // exact, including case.
    return a && text && !std::strcmp(a->value(), text);
}

int CXMLElementNode::attribute_count() const {
    int n = 0;
    for (TListable *m = attributes_.first; m; m = m->next()) ++n;
    return n;
}

// ---- the tree ----

CXMLTree::CXMLTree() : CXMLElementNode(nullptr) {
    // A throw from here makes the new expression free the tree's block, so the caller has nothing
    // to delete. The slot count must be a power of two for the masks in the table code.
    keys_.slots = slots_new(key_table_initial_slots);
    if (!keys_.slots) fail("Can't allocate key hash table.");
    keys_.count = key_table_initial_slots;
    keys_.probe_limit = key_table_initial_probes;
}

CXMLTree::~CXMLTree() {
    delete_all(); // the nodes go before the names they point at
    key_table_free(keys_);
}

void CXMLTree::write(CXMLWriterState &w, int depth) {
    // The tree writes no tags of its own, so its children keep the depth it was given instead of
    // going one deeper.
    for (CXMLNode *child = first_child(); child; child = child->next_sibling()) child->write(w, depth);
    put(w, "\n", 1);
}

void CXMLTree::write(CXMLWriteStream *stream) {
    if (!stream) fail_plain();
    // Starting with continue_on_line set keeps the output from opening with an empty line.
    CXMLWriterState w{stream, true};
    write(w, 0);
}

CXMLKey CXMLTree::intern(const char *text) { return key_table_intern(keys_, text); }

// ---- attributes ----

void *CXMLAttribute::operator new(std::size_t size) noexcept { return plat_heap_alloc(size); }
void CXMLAttribute::operator delete(void *block) noexcept { plat_heap_free(block); }

CXMLAttribute::~CXMLAttribute() {
    // Leaving the owner's list comes first, so the element never keeps a pointer to a freed
    // attribute. delete_all has cleared owner_ beforehand and skips this step.
    if (owner_) owner_->remove_attribute(this);
    plat_heap_free(value_);
}

void CXMLAttribute::scan(const char *format, void *destination) {
    if (!destination || !value_ || !format) fail_plain();
    if (std::sscanf(value_, format, destination) != 1) fail_plain();
}

// A null value throws and the old value stays, since text_replace copies before it frees.
void CXMLAttribute::set(const char *value) { text_replace(value_, value, false); }

void CXMLAttribute::vformat(const char *format, va_list args) {
    char buffer[format_buffer_bytes];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // Output that would be cut off is refused, not shortened, and the old value is kept.
    if (n < 0 || n >= format_buffer_bytes) fail_plain();
    set(buffer);
}

void CXMLAttribute::format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    try {
        vformat(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

CXMLAttribute *CXMLAttribute::copy_into(CXMLElementNode *element) {
    // The name is interned in the receiving element's tree, because find_attribute compares keys
    // by address.
    return element->add_attribute(element->intern(name_), value_);
}

// The destructor unlinks the attribute, so a loop over the attributes must fetch the next one
// before this call.
void CXMLAttribute::delete_attribute() { delete this; }

} // namespace QuenorXML
