// QuickTime atom containers (see qtatoms.h). Atoms are kept as a flat table of nodes, each with
// its children in order; the bytes are produced only when asked for.
#include "platform/qtatoms.h"

#include <algorithm>

#include "platform/qtfile.h"

namespace {

// Children are indices into the container's node table, in stored order. Indices stay right when
// the table grows, where pointers would not. A leaf holds data and takes no children.
struct QtfAtomNode {
    std::uint32_t type;
    std::int32_t id;
    bool leaf;
    std::vector<unsigned char> data;
    std::vector<int> children;
};

void put32(std::vector<unsigned char> &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((unsigned char)(v >> (24 - 8 * i)));
}
void put16(std::vector<unsigned char> &b, unsigned v) {
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

} // namespace

struct QtfAtomContainer {
    std::vector<QtfAtomNode> nodes; // node 0 is the root 'sean'
};

namespace {

bool valid(const QtfAtomContainer *c, QtfAtom a) { return c && a >= 0 && a < (int)c->nodes.size(); }

// The size covers the header, the data and the whole subtree. A parent with one child of 4 data
// bytes has 20 + 20 + 4 = 44.
std::size_t atom_size(const QtfAtomContainer *c, int a) {
    const QtfAtomNode &n = c->nodes[a];
    std::size_t size = qtf_atom_header_bytes + n.data.size();
    for (int child : n.children)
        size += atom_size(c, child);
    return size;
}

// Writes an atom before its children, depth first. Its size field covers the subtree, so the size
// is worked out before any child is written.
void atom_bytes(const QtfAtomContainer *c, int a, std::vector<unsigned char> &b) {
    const QtfAtomNode &n = c->nodes[a];
    put32(b, (std::uint32_t)atom_size(c, a));
    put32(b, n.type);
    put32(b, (std::uint32_t)n.id);
    put16(b, 0); // reserved
    put16(b, (unsigned)n.children.size());
    put32(b, 0); // reserved
    b.insert(b.end(), n.data.begin(), n.data.end());
    for (int child : n.children)
        atom_bytes(c, child, b);
}

} // namespace

QtfAtomContainer *qtf_atoms_new() {
    auto *c = new QtfAtomContainer;
    c->nodes.push_back({qtf_code("sean"), 1, false, {}, {}});
    return c;
}

void qtf_atoms_dispose(QtfAtomContainer *c) { delete c; }

int qtf_atom_insert(QtfAtomContainer *c, QtfAtom parent, std::uint32_t type, std::int32_t id, int index,
                    const void *data, std::size_t size, QtfAtom *atom) {
    // The child count is stored in 16 bits, hence the limit of 0xFFFF. Null data is accepted when
    // size is 0.
    if (!valid(c, parent) || c->nodes[parent].leaf || id < 0 || index < 0 || (size && !data) ||
        c->nodes[parent].children.size() >= 0xFFFF)
        return 0;
    std::vector<int> &siblings = c->nodes[parent].children;
    std::int32_t largest = 0;
    int of_type = 0;
    // The end is the default place, used for index 0 and for an index beyond the siblings of that
    // type. With children A, B, A, inserting an A at index 2 gives place 2, before the second A.
    std::size_t at = siblings.size();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        const QtfAtomNode &s = c->nodes[siblings[i]];
        if (s.type != type)
            continue;
        if (id && s.id == id)
            return 0; // identifiers are unique among siblings of one type
        largest = std::max(largest, s.id);
        if (++of_type == index)
            at = i;
    }
    // A new identifier is one above the largest: 8 after 3 and 7, 1 when there are none. An atom
    // without data is no leaf, so it can be a parent later.
    QtfAtomNode n{type, id ? id : largest + 1, size > 0, {}, {}};
    const auto *p = static_cast<const unsigned char *>(data);
    if (size)
        n.data.assign(p, p + size);
    int made = (int)c->nodes.size();
    c->nodes.push_back(std::move(n));
    // Looked up afresh because the push_back above may have moved the nodes, which leaves siblings
    // dangling.
    std::vector<int> &children = c->nodes[parent].children;
    children.insert(children.begin() + (std::ptrdiff_t)at, made);
    if (atom)
        *atom = made;
    return 1;
}

// An invalid atom gives 0, which no stored atom has, since insertion replaces 0 by a new
// identifier.
std::int32_t qtf_atom_id(const QtfAtomContainer *c, QtfAtom a) { return valid(c, a) ? c->nodes[a].id : 0; }

int qtf_atom_child_count(const QtfAtomContainer *c, QtfAtom a) {
    return valid(c, a) ? (int)c->nodes[a].children.size() : 0;
}

QtfAtom qtf_atom_find(const QtfAtomContainer *c, QtfAtom parent, std::uint32_t type, std::int32_t id) {
    if (!valid(c, parent))
        return -1;
    for (int child : c->nodes[parent].children)
        if (c->nodes[child].type == type && c->nodes[child].id == id)
            return child;
    return -1;
}

std::vector<unsigned char> qtf_atoms_bytes(const QtfAtomContainer *c) {
    std::vector<unsigned char> b;
    if (!c)
        return b;
    // These ten bytes and the lock count make the 12-byte container header, which is not counted
    // in the root atom's size.
    b.insert(b.end(), 10, 0); // reserved
    put16(b, 0);              // lock count
    atom_bytes(c, qtf_atom_root, b);
    return b;
}
