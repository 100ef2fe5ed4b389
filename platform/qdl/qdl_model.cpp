// The document-format library's object model (see qdl.h): faces, tables, point lists, the node
// factory and the checked node links, the schema's property tables generated from
// qdl_schema.def, and the manager. State: none outside the objects; the property tables are
// constant. Called by the document roads and by the file reader and writer.
#include "platform/qdl/qdl.h"

#include <iterator>
#include <stdexcept>

namespace QnQdl {

// ---- faces, tables and lists ----

int qdl_check_index(int i, int count) {
    // Both ends are checked while i is still signed. A negative i converted to std::size_t first
    // would become a huge index. With count 0 no index passes.
    if (i < 0 || i >= count)
        throw std::out_of_range("QnQdl: index out of range");
    return i;
}

// The check returns its argument, so it can stand inside the subscript. A bad index throws
// std::out_of_range before the element is touched.
int CQdlContour::get(int i) const { return vertices[(std::size_t)qdl_check_index(i, count())]; }

// Answers null for a bad index where CQdlContour::get throws. The bound is hole_count and not
// holes.size(), because contours kept by clear for reuse are still in holes. After clear on a face
// with three holes, hole(0) is null though three contours stay allocated.
CQdlContour *CQdlFace::hole(int i) { return i >= 0 && i < hole_count ? &holes[(std::size_t)i] : nullptr; }

const CQdlContour *CQdlFace::hole(int i) const {
    return i >= 0 && i < hole_count ? &holes[(std::size_t)i] : nullptr;
}

CQdlContour *CQdlFace::appendHole() {
    // Grows only when every allocated contour is in use. With three contours allocated and
    // hole_count 2, the third is handed out again and nothing is allocated.
    if ((std::size_t)hole_count == holes.size())
        holes.emplace_back();
    CQdlContour *contour = &holes[(std::size_t)hole_count++];
    // A reused contour still holds the vertices of an earlier record, so it is emptied before the
    // caller gets it.
    contour->clear();
    return contour;
}

// The hole contours stay allocated, so a face reused record after record stops allocating.
void CQdlFace::clear() {
    smoothed = false;
    material = 0;
    outer.clear();
    hole_count = 0;
}

// Growing keeps the present values and fills the new places with 0.0f; shrinking drops values from
// the end. A negative count is refused before the cast, which would turn -1 into the largest
// std::size_t.
void CQdlFloatTable::setCount(int n) {
    if (n < 0)
        throw std::invalid_argument("CQdlFloatTable: negative count");
    values.resize((std::size_t)n, 0.0f);
}

// Position -1 means the end and is the one place accepted. Any other position gives null and
// leaves the list as it was, so the caller must test the result.
CQdlPoint *CQdlPointList::append(int position) {
    if (position != -1)
        return nullptr;
    points.emplace_back();
    return &points.back();
}

// Mirrors append: -1 takes off the last point. Another position, or an empty list, is ignored
// without a sign to the caller.
void CQdlPointList::remove(int position) {
    if (position == -1 && !points.empty())
        points.pop_back();
}

// ---- shading nodes ----

CQdlSolid *CQdlNode::asSolid() { return letter == 'c' ? static_cast<CQdlSolid *>(this) : nullptr; }
// The letter is the run-time type tag, and static_cast checks nothing itself. The letter must
// therefore match the object's real class, as it pairs them in createNode: c solid, e leaf, m
// mapping, t turbulence.
CQdlMapping *CQdlNode::asMapping() { return letter == 'm' ? static_cast<CQdlMapping *>(this) : nullptr; }
CQdlTurbulence *CQdlNode::asTurbulence() {
    return letter == 't' ? static_cast<CQdlTurbulence *>(this) : nullptr;
}
CQdlLeaf *CQdlNode::asLeaf() { return letter == 'e' ? static_cast<CQdlLeaf *>(this) : nullptr; }
// The const forms borrow the non-const ones, so the letter test stands in one place. Casting const
// away changes nothing here, since those functions just read the letter and the const is put back
// on return.
const CQdlSolid *CQdlNode::asSolid() const { return const_cast<CQdlNode *>(this)->asSolid(); }
const CQdlMapping *CQdlNode::asMapping() const { return const_cast<CQdlNode *>(this)->asMapping(); }
const CQdlTurbulence *CQdlNode::asTurbulence() const { return const_cast<CQdlNode *>(this)->asTurbulence(); }
const CQdlLeaf *CQdlNode::asLeaf() const { return const_cast<CQdlNode *>(this)->asLeaf(); }

// The factory owns the node through nodes, and the caller gets a plain pointer that must not be
// deleted. Growing nodes moves the unique_ptr and not the node, so pointers handed out earlier
// stay good. The new node hangs nowhere until qdl_node_link puts it in a slot.
CQdlNode *CQdlNodeFactory::createNode(char kind) {
    std::unique_ptr<CQdlNode> node;
    switch (kind) {
    case 'c':
        node = std::make_unique<CQdlSolid>(this);
        break;
    case 'e':
        node = std::make_unique<CQdlLeaf>(this);
        break;
    case 'm':
        node = std::make_unique<CQdlMapping>(this);
        break;
    case 't':
        node = std::make_unique<CQdlTurbulence>(this);
        break;
    default:
        // An unknown letter leaves before the push, so no empty entry gets into nodes.
        return nullptr;
    }
    nodes.push_back(std::move(node));
    return nodes.back().get();
}

// The checks shared by both kinds of slot. A node that hangs anywhere already, as a child or as
// a root, would get a second parent; its owner must be the slot's shading object.
static void node_link_check(const CQdlNodeFactory *shading, const CQdlNode *child, bool held) {
    if (child->owner() != shading)
        throw std::logic_error("CQdlNode: node of another shading object");
    if (held)
        throw std::logic_error("CQdlNode: node has a parent already");
}

// Puts child in a slot of parent, or empties the slot when child is null. The checks that can
// throw come before the first change, so a refused link leaves the slot and both nodes as they
// were.
void qdl_node_link(CQdlNode *parent, CQdlNode *&slot, CQdlNode *child) {
    // Setting the child that is already there must count as success. Without this exit its own up
    // pointer would make the held check throw.
    if (child == slot)
        return;
    if (child) {
        node_link_check(parent->factory, child, child->up || child->is_root);
        // Every node has at most one parent, so walking up from the parent finds the child
        // exactly when the link would close a cycle.
        for (const CQdlNode *p = parent; p; p = p->up)
            if (p == child)
                throw std::logic_error("CQdlNode: node would be its own ancestor");
    }
    // The old child is detached but not destroyed: the factory still owns it, and with up cleared
    // it can be linked again elsewhere.
    if (slot)
        slot->up = nullptr;
    slot = child;
    if (child)
        child->up = parent;
}

// The form for a slot of the shading object itself. It marks the child with is_root in place of an
// up pointer, because the holder is not a node. No walk for cycles is needed, since a root has no
// node above it.
void qdl_node_link(CQdlNodeFactory *shading, CQdlNode *&slot, CQdlNode *child) {
    if (child == slot)
        return;
    if (child)
        node_link_check(shading, child, child->up || child->is_root);
    // The old root loses its mark, or a later link of it would be refused as already held.
    if (slot)
        slot->is_root = false;
    slot = child;
    if (child)
        child->is_root = true;
}

// ---- the schema's property tables ----

namespace {

// Each value row passes the same default to qdl_number and qdl_text, and one of them yields the
// neutral answer. A default of 0.5 gives 0.5 and an empty text; a default of "abc" gives 0 and
// "abc". The if constexpr is needed because a string pointer cast to double would not compile.
template <class D> constexpr double qdl_number(D d) {
    if constexpr (std::is_arithmetic_v<D>)
        return (double)d;
    else
        return 0;
}

template <class D> constexpr const char *qdl_text(D d) {
    if constexpr (std::is_arithmetic_v<D>)
        return "";
    else
        return d;
}

// One constant table per element type lets generic code handle a collection through void pointers.
// The lambdas cast straight back to CQdlCollection<T>, so the pointer passed in must have been
// made from exactly that type.
template <class T>
constexpr QdlCollectionOps qdl_collection_ops = {
    [](const void *c) { return static_cast<const CQdlCollection<T> *>(c)->count(); },
    [](void *c, int i) -> void * { return static_cast<CQdlCollection<T> *>(c)->get(i); },
    [](void *c, int position) -> void * { return static_cast<CQdlCollection<T> *>(c)->append(position); },
    [](void *c, int position) { static_cast<CQdlCollection<T> *>(c)->remove(position); },
};

} // namespace

// Opens the array of one kind's rows; QDL_END closes it. The schema must therefore list a kind as
// QDL_KIND, then its rows, then QDL_END. Base is not used in this pass, and a kind needs at least
// one row, since C++ has no empty arrays.
#define QDL_KIND(kind, base) static const QdlPropertyInfo qdl_props_##kind[] = {
// A row for one value. The setter takes the value with std::get, which converts nothing: a
// QdlValue holding another type throws std::bad_variant_access, so callers must first bring the
// value to the row's type. The int argument is ignored.
#define QDL_VALUE(obj, acc, vt, key_text, def)                                                               \
    {.accessor = #acc,                                                                                       \
     .type = EQdlType::vt,                                                                                   \
     .key = key_text,                                                                                        \
     .default_number = qdl_number(def),                                                                      \
     .default_text = qdl_text(def),                                                                          \
     .get = [](const void *o, int) -> QdlValue { return static_cast<const CQdl##obj *>(o)->get##acc(); },    \
     .set = [](void *o, int,                                                                                 \
               const QdlValue &v) { static_cast<CQdl##obj *>(o)->set##acc(std::get<QdlT_##vt>(v)); }},
// As QDL_VALUE, but the index goes on to the accessor unchecked by the lambda. The range is 0 to
// index_count - 1, with n as the count.
#define QDL_VALUES(obj, acc, vt, key_text, n, def)                                                           \
    {.accessor = #acc,                                                                                       \
     .type = EQdlType::vt,                                                                                   \
     .key = key_text,                                                                                        \
     .index_count = n,                                                                                       \
     .default_number = qdl_number(def),                                                                      \
     .default_text = qdl_text(def),                                                                          \
     .get = [](const void *o, int i) -> QdlValue { return static_cast<const CQdl##obj *>(o)->get##acc(i); }, \
     .set = [](void *o, int i,                                                                               \
               const QdlValue &v) { static_cast<CQdl##obj *>(o)->set##acc(i, std::get<QdlT_##vt>(v)); }},
// The type is lost in the void pointer, so the reader of a row must go by its type, and its kind
// where there is one, to cast back.
#define QDL_MEMBER(obj, acc) [](void *o) -> void * { return static_cast<CQdl##obj *>(o)->get##acc(); }
// The row points at the element's own qdl_info, which lets a walker descend into nested objects.
// That name must already be declared where the row is expanded.
#define QDL_OBJECT(obj, acc, element, key_text)                                                              \
    {.accessor = #acc,                                                                                       \
     .type = EQdlType::Object,                                                                               \
     .key = key_text,                                                                                        \
     .kind = &qdl_info_##element,                                                                            \
     .member = QDL_MEMBER(obj, acc)},
#define QDL_LIST(obj, acc, element, key_text)                                                                \
    {.accessor = #acc,                                                                                       \
     .type = EQdlType::Collection,                                                                           \
     .key = key_text,                                                                                        \
     .kind = &qdl_info_##element,                                                                            \
     .member = QDL_MEMBER(obj, acc),                                                                         \
     .collection = &qdl_collection_ops<CQdl##element>},
#define QDL_TABLE(obj, acc, key_text)                                                                        \
    {.accessor = #acc, .type = EQdlType::FloatTable, .key = key_text, .member = QDL_MEMBER(obj, acc)},
#define QDL_POINTS(obj, acc, key_text)                                                                       \
    {.accessor = #acc, .type = EQdlType::PointList, .key = key_text, .member = QDL_MEMBER(obj, acc)},
// A node slot holds a pointer that can be null or replaced, so the row has a getter and a setter
// in place of a member address.
#define QDL_NODE(obj, acc, key_text)                                                                         \
    {.accessor = #acc,                                                                                       \
     .type = EQdlType::Node,                                                                                 \
     .key = key_text,                                                                                        \
     .get_node = [](void *o) { return static_cast<CQdl##obj *>(o)->get##acc(); },                            \
     .set_node = [](void *o, CQdlNode *node) { static_cast<CQdl##obj *>(o)->set##acc(node); }},
// Closes the array and describes the kind. The row count comes from std::size, so adding a row to
// the schema needs no change here.
#define QDL_END(kind)                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    const QdlObjectInfo qdl_info_##kind = {#kind, CQdl##kind::node_letter, qdl_props_##kind,                 \
                                           (int)std::size(qdl_props_##kind)};
#include "platform/qdl/qdl_schema.def"
#undef QDL_KIND
#undef QDL_VALUE
#undef QDL_VALUES
#undef QDL_MEMBER
#undef QDL_OBJECT
#undef QDL_LIST
#undef QDL_TABLE
#undef QDL_POINTS
#undef QDL_NODE
#undef QDL_END

// Second pass over the same schema: QDL_KIND now yields the address of the info made in the first
// pass, and the other macros vanish. They must still be defined, or their rows would end up inside
// the initialiser. The order of kinds is the order in the schema.
#define QDL_KIND(kind, base) &qdl_info_##kind,
#define QDL_VALUE(...)
#define QDL_VALUES(...)
#define QDL_OBJECT(...)
#define QDL_LIST(...)
#define QDL_TABLE(...)
#define QDL_POINTS(...)
#define QDL_NODE(...)
#define QDL_END(kind)
const QdlObjectInfo *const qdl_schema_kinds[] = {
#include "platform/qdl/qdl_schema.def"
};
#undef QDL_KIND
#undef QDL_VALUE
#undef QDL_VALUES
#undef QDL_OBJECT
#undef QDL_LIST
#undef QDL_TABLE
#undef QDL_POINTS
#undef QDL_NODE
#undef QDL_END

const int qdl_schema_kind_count = (int)std::size(qdl_schema_kinds);

const QdlObjectInfo *qdl_node_info(char letter) {
    // Refused before the search, so that a kind whose node_letter is 0 is not returned as a node
    // kind.
    if (letter == 0)
        return nullptr;
    for (const QdlObjectInfo *info : qdl_schema_kinds)
        if (info->node_letter == letter)
            return info;
    return nullptr;
}

// ---- the manager ----

CQdlMgr *CQdlMgr::newCQdlMgr(EVersionQDL version, CQdlFeedback *feedback, CQdlExtStorage *storage) {
    // A wrong version or a missing storage gives null, which the caller must test. Feedback is
    // passed on without a check. A manager made here is given back with destroy, which deletes it.
    if (version != EVersionQDL5 || !storage)
        return nullptr;
    return new CQdlMgr(feedback, storage);
}

void CQdlMgr::destroy() { delete this; }

// Null is stored as an empty string, because building a std::string from a null pointer is
// undefined.
void CQdlMgr::setCreator(const char *name, const char *version) {
    creator_name = name ? name : "";
    creator_version = version ? version : "";
}

// The pointer leads to the manager's own extension, so it ends with the manager and is not freed
// separately.
CQdlMgrEx *CQdlMgr::getExtension(int which) { return which == 3 ? &extension : nullptr; }

// The program calls it once after its scene build; nothing in memory needs finishing.
void CQdlMgr::postLoad(std::uint32_t a, std::uint32_t b) { (void)a, (void)b; }

} // namespace QnQdl
