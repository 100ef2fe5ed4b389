// The document-format library: our own stand-in for the imported library that keeps a scene
// document in memory and reads and writes it. This header holds its whole public face:
// - the three callback interfaces the program implements (CQdlStream, CQdlFeedback,
//   CQdlExtStorage) and the face object handed through the storage;
// - the object model: value types, collections, float tables, point lists, shading nodes, and
//   one class per object kind of the schema (qdl_schema.def), whose accessors are generated
//   from that table;
// - the schema's property tables, which the file reader and writer and the dump tool walk;
// - the manager CQdlMgr with its extension interface CQdlMgrEx, and CQdlFileType.
// The file format itself (read, write, checkFormat) lives in qdl_format.cpp.
// State: every object belongs to its manager; the manager belongs to whoever called newCQdlMgr
// and ends with destroy. Called by the document roads of scene/ on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace QnQdl {

// ---- callback interfaces that the program implements ----

// A byte stream over a document. Slots in the library's order; the fourth and ninth have no
// meaning for the program.
class CQdlStream {
  public:
    // The file-name part of the stream's path with its terminator; false when it does not fit.
    virtual bool getName(char *buffer, int capacity) = 0;
    // A stream over a file beside this one (mode 0 reads, any other writes), or null.
    virtual CQdlStream *openSibling(const char *name, int mode) = 0;
    virtual void release() = 0; // deletes the stream
    virtual void reserved4(std::uint32_t a, std::uint32_t b) = 0;
    virtual int read(void *buffer, int count) = 0; // bytes read
    virtual void write(const void *buffer, int count) = 0;
    virtual long getPosition() = 0; // -1 on failure
    virtual void setPosition(long position) = 0;
    virtual int reserved9() { return 1; }
    virtual ~CQdlStream() = default;
};

// Where the library's messages and progress go.
class CQdlFeedback {
  public:
    virtual void log(const char *text) = 0;
    // false asks the library to stop
    virtual bool progress(int current, int total) = 0;
    virtual ~CQdlFeedback() = default;
};

// One contour of a face: a list of vertex numbers.
class CQdlContour {
  public:
    int count() const { return (int)vertices.size(); }
    int get(int i) const; // throws std::out_of_range outside 0 .. count - 1
    void append(int vertex) { vertices.push_back(vertex); }
    void clear() { vertices.clear(); }

  private:
    std::vector<int> vertices;
};

// The face handed to and asked from the storage: smoothed flag, material index, the outer
// contour and the holes. One object serves record after record, emptied with clear.
class CQdlFace {
  public:
    bool getSmoothed() const { return smoothed; }
    void setSmoothed(bool value) { smoothed = value; }
    int getMaterial() const { return material; }
    void setMaterial(int value) { material = value; }
    // The outer contour's vertex numbers.
    int vertexCount() const { return outer.count(); }
    int vertex(int i) const { return outer.get(i); }
    void appendVertex(int v) { outer.append(v); }
    // The holes; a hole stays where it is while the face holds it.
    int holeCount() const { return hole_count; }
    CQdlContour *hole(int i);
    const CQdlContour *hole(int i) const;
    CQdlContour *appendHole();
    void clear();

  private:
    bool smoothed = false;
    int material = 0;
    CQdlContour outer;
    std::deque<CQdlContour> holes; // the first hole_count are in use; the rest are kept for reuse
    int hole_count = 0;
};

// The program's geometry, as the library sees it: read calls add_vertex and add_face, write the
// counts and getters. A bool slot answers false when it failed.
class CQdlExtStorage {
  public:
    virtual void reserved0(std::int32_t a, std::int32_t b) { (void)a, (void)b; }
    virtual bool add_vertex(const double position[3], int index) = 0;
    virtual void reserved2(std::int32_t a, std::int32_t b) { (void)a, (void)b; }
    virtual bool add_face(CQdlFace *face) = 0;
    virtual int vertex_count() = 0;
    virtual bool get_vertex(double position[3], int vertex) = 0;
    virtual int face_count() = 0;
    virtual bool get_face(CQdlFace *face, int face_index) = 0;
    virtual ~CQdlExtStorage() = default;
};

// ---- value types ----

struct CQdlPoint {
    double x = 0, y = 0, z = 0;
    bool operator==(const CQdlPoint &) const = default;
};

struct CQdlPair {
    double x = 0, y = 0;
    bool operator==(const CQdlPair &) const = default;
};

// A colour as the document keeps it: a byte written as 0, then red, green and blue.
struct CQdlColor {
    std::uint8_t a = 0, r = 0, g = 0, b = 0;
    bool operator==(const CQdlColor &) const = default;
};

// The value types of the schema, by the names its rows use.
using QdlT_Bool = bool;
using QdlT_Int = std::int32_t;
using QdlT_Double = double;
using QdlT_Point = CQdlPoint;
using QdlT_Pair = CQdlPair;
using QdlT_Colour = CQdlColor;
using QdlT_Text = std::string;
using QdlT_Url = std::string;

// Scalars pass by value, the rest by const reference.
template <class T> using QdlIn = std::conditional_t<std::is_scalar_v<T>, T, const T &>;

// The schema's default column: a number for the numeric kinds, a text for texts, and zero for
// points, pairs and colours.
template <class T, class D> T qdl_default(D d) {
    if constexpr (std::is_same_v<T, std::string>)
        return std::string(d);
    else if constexpr (std::is_arithmetic_v<T>)
        return static_cast<T>(d);
    else
        return T{};
}

template <class T, std::size_t N, class D> std::array<T, N> qdl_default_array(D d) {
    std::array<T, N> values;
    values.fill(qdl_default<T>(d));
    return values;
}

// Throws std::out_of_range unless 0 <= i < count; returns i.
int qdl_check_index(int i, int count);

// A table of floats (profile and noise tables). The writer sets the count first.
class CQdlFloatTable {
  public:
    int count() const { return (int)values.size(); }
    void setCount(int n); // new entries are 0; a negative count throws std::invalid_argument
    float value(int i) const { return values[qdl_check_index(i, count())]; }
    void setValue(int i, float v) { values[qdl_check_index(i, count())] = v; }

  private:
    std::vector<float> values;
};

// A collection of objects that it owns. Only the end moves: append (-1) adds a default element,
// remove (-1) drops the last; an element never moves while it exists.
template <class T> class CQdlCollection {
  public:
    int count() const { return (int)items.size(); }
    T *get(int i) { return i >= 0 && i < count() ? items[(std::size_t)i].get() : nullptr; }
    const T *get(int i) const { return i >= 0 && i < count() ? items[(std::size_t)i].get() : nullptr; }
    T *append(int position) {
        if (position != -1)
            return nullptr;
        items.push_back(std::make_unique<T>());
        return items.back().get();
    }
    void remove(int position) {
        if (position == -1 && !items.empty())
            items.pop_back();
    }

  private:
    std::vector<std::unique_ptr<T>> items;
};

// A list of points with the same four operations (the animation paths' control points).
class CQdlPointList {
  public:
    int count() const { return (int)points.size(); }
    CQdlPoint *get(int i) { return i >= 0 && i < count() ? &points[(std::size_t)i] : nullptr; }
    const CQdlPoint *get(int i) const { return i >= 0 && i < count() ? &points[(std::size_t)i] : nullptr; }
    CQdlPoint *append(int position);
    void remove(int position);

  private:
    std::deque<CQdlPoint> points; // a deque grows at its end without moving its points
};

// ---- shading nodes ----

class CQdlNodeFactory;
class CQdlSolid;
class CQdlMapping;
class CQdlTurbulence;
class CQdlLeaf;

// One node of a shading tree. Its shading object made it and owns it; links between nodes are
// plain pointers, checked so that the nodes always form trees.
class CQdlNode {
  public:
    CQdlNode(const CQdlNode &) = delete;
    CQdlNode &operator=(const CQdlNode &) = delete;
    virtual ~CQdlNode() = default;

    // Exactly one of these answers the node itself; the others answer null.
    CQdlSolid *asSolid();
    CQdlMapping *asMapping();
    CQdlTurbulence *asTurbulence();
    CQdlLeaf *asLeaf();
    const CQdlSolid *asSolid() const;
    const CQdlMapping *asMapping() const;
    const CQdlTurbulence *asTurbulence() const;
    const CQdlLeaf *asLeaf() const;

    char kind() const { return letter; } // 'c', 'm', 't' or 'e'
    const CQdlNodeFactory *owner() const { return factory; }
    const CQdlNode *parent() const { return up; }

  protected:
    CQdlNode(CQdlNodeFactory *owner, char kind) : factory(owner), letter(kind) {}

  private:
    friend void qdl_node_link(CQdlNode *, CQdlNode *&, CQdlNode *);
    friend void qdl_node_link(CQdlNodeFactory *, CQdlNode *&, CQdlNode *);
    CQdlNodeFactory *factory;
    char letter;
    CQdlNode *up = nullptr; // the node this one hangs from
    bool is_root = false;   // hangs from its shading object
};

template <char L> class CQdlNodeKind : public CQdlNode {
  public:
    static constexpr char node_letter = L;
    explicit CQdlNodeKind(CQdlNodeFactory *owner) : CQdlNode(owner, L) {}
};

// The node store of a shading object: createNode makes a node of kind 'c', 'e', 'm' or 't'
// (null for another letter), and every node it made lives as long as the store.
class CQdlNodeFactory {
  public:
    static constexpr char node_letter = 0;
    CQdlNodeFactory() = default;
    CQdlNodeFactory(const CQdlNodeFactory &) = delete;
    CQdlNodeFactory &operator=(const CQdlNodeFactory &) = delete;
    CQdlNode *createNode(char kind);
    int nodeCount() const { return (int)nodes.size(); }

  private:
    std::vector<std::unique_ptr<CQdlNode>> nodes;
};

// Links child under parent's slot (a node's child link, or the shading's root). Null unlinks.
// Throws std::logic_error for a node of another shading object, a node that already hangs
// somewhere, or a link that would make a node its own ancestor.
void qdl_node_link(CQdlNode *parent, CQdlNode *&slot, CQdlNode *child);
void qdl_node_link(CQdlNodeFactory *shading, CQdlNode *&slot, CQdlNode *child);

// The base of plain property objects; it adds nothing.
struct QdlPlain {
    static constexpr char node_letter = 0;
};

// ---- the object kinds, generated from the schema ----

#define QDL_KIND(kind, base)                                                                                 \
    class CQdl##kind : public base {                                                                         \
        using Base = base;                                                                                   \
                                                                                                             \
      public:                                                                                                \
        using Base::Base;
#define QDL_VALUE(kind, acc, type, key, def)                                                                 \
  private:                                                                                                   \
    QdlT_##type m_##acc = qdl_default<QdlT_##type>(def);                                                     \
                                                                                                             \
  public:                                                                                                    \
    QdlIn<QdlT_##type> get##acc() const { return m_##acc; }                                                  \
    void set##acc(QdlIn<QdlT_##type> value) { m_##acc = value; }
#define QDL_VALUES(kind, acc, type, key, n, def)                                                             \
  private:                                                                                                   \
    std::array<QdlT_##type, n> m_##acc = qdl_default_array<QdlT_##type, n>(def);                             \
                                                                                                             \
  public:                                                                                                    \
    QdlIn<QdlT_##type> get##acc(int i) const { return m_##acc[(std::size_t)qdl_check_index(i, n)]; }         \
    void set##acc(int i, QdlIn<QdlT_##type> value) { m_##acc[(std::size_t)qdl_check_index(i, n)] = value; }
#define QDL_OBJECT(kind, acc, element, key)                                                                  \
  private:                                                                                                   \
    CQdl##element m_##acc;                                                                                   \
                                                                                                             \
  public:                                                                                                    \
    const CQdl##element *get##acc() const { return &m_##acc; }                                               \
    CQdl##element *get##acc() { return &m_##acc; }
#define QDL_LIST(kind, acc, element, key)                                                                    \
  private:                                                                                                   \
    CQdlCollection<CQdl##element> m_##acc;                                                                   \
                                                                                                             \
  public:                                                                                                    \
    const CQdlCollection<CQdl##element> *get##acc() const { return &m_##acc; }                               \
    CQdlCollection<CQdl##element> *get##acc() { return &m_##acc; }
#define QDL_TABLE(kind, acc, key)                                                                            \
  private:                                                                                                   \
    CQdlFloatTable m_##acc;                                                                                  \
                                                                                                             \
  public:                                                                                                    \
    const CQdlFloatTable *get##acc() const { return &m_##acc; }                                              \
    CQdlFloatTable *get##acc() { return &m_##acc; }
#define QDL_POINTS(kind, acc, key)                                                                           \
  private:                                                                                                   \
    CQdlPointList m_##acc;                                                                                   \
                                                                                                             \
  public:                                                                                                    \
    const CQdlPointList *get##acc() const { return &m_##acc; }                                               \
    CQdlPointList *get##acc() { return &m_##acc; }
#define QDL_NODE(kind, acc, key)                                                                             \
  private:                                                                                                   \
    CQdlNode *m_##acc = nullptr;                                                                             \
                                                                                                             \
  public:                                                                                                    \
    const CQdlNode *get##acc() const { return m_##acc; }                                                     \
    CQdlNode *get##acc() { return m_##acc; }                                                                 \
    void set##acc(CQdlNode *node) { qdl_node_link(this, m_##acc, node); }
#define QDL_END(kind)                                                                                        \
    }                                                                                                        \
    ;

#include "platform/qdl/qdl_schema.def"

#undef QDL_KIND
#undef QDL_VALUE
#undef QDL_VALUES
#undef QDL_OBJECT
#undef QDL_LIST
#undef QDL_TABLE
#undef QDL_POINTS
#undef QDL_NODE
#undef QDL_END

// ---- the schema's property tables ----

// The value types first, then the types of rows that hold something else.
enum class EQdlType : std::uint8_t {
    Bool,
    Int,
    Double,
    Point,
    Pair,
    Colour,
    Text,
    Url,
    FloatTable,
    PointList,
    Node,
    Object,
    Collection,
};

// A value of any value type; Text and Url both hold a std::string.
using QdlValue = std::variant<bool, std::int32_t, double, CQdlPoint, CQdlPair, CQdlColor, std::string>;

struct QdlObjectInfo;

// The four operations of a collection, on the collection object itself.
struct QdlCollectionOps {
    int (*count)(const void *collection);
    void *(*get)(void *collection, int i);
    void *(*append)(void *collection, int position);
    void (*remove)(void *collection, int position);
};

// One row of the schema. Which accessors are set depends on the type: values have get and set
// (index used by indexed rows only); Object, Collection, FloatTable and PointList have member,
// which answers the sub-object, collection, table or list; Node has get_node and set_node.
struct QdlPropertyInfo {
    const char *accessor = ""; // "FieldOfView": getFieldOfView, setFieldOfView
    EQdlType type = EQdlType::Bool;
    const char *key = "";                // the file key, "field_of_view"
    int index_count = 0;                 // indexed rows: indexes 0 .. index_count - 1; else 0
    double default_number = 0;           // Bool, Int, Double
    const char *default_text = "";       // Text, Url
    const QdlObjectInfo *kind = nullptr; // Object: its kind; Collection: its elements' kind
    QdlValue (*get)(const void *object, int index) = nullptr;
    void (*set)(void *object, int index, const QdlValue &value) = nullptr;
    void *(*member)(void *object) = nullptr;
    CQdlNode *(*get_node)(void *object) = nullptr;
    void (*set_node)(void *object, CQdlNode *node) = nullptr;
    const QdlCollectionOps *collection = nullptr;
};

struct QdlObjectInfo {
    const char *name; // "Camera" for CQdlCamera
    char node_letter; // the node kinds' letter; 0 for the others
    const QdlPropertyInfo *properties;
    int property_count;
};

#define QDL_KIND(kind, base) extern const QdlObjectInfo qdl_info_##kind;
#define QDL_VALUE(...)
#define QDL_VALUES(...)
#define QDL_OBJECT(...)
#define QDL_LIST(...)
#define QDL_TABLE(...)
#define QDL_POINTS(...)
#define QDL_NODE(...)
#define QDL_END(kind)
#include "platform/qdl/qdl_schema.def"
#undef QDL_KIND
#undef QDL_VALUE
#undef QDL_VALUES
#undef QDL_OBJECT
#undef QDL_LIST
#undef QDL_TABLE
#undef QDL_POINTS
#undef QDL_NODE
#undef QDL_END

// Every kind in the schema's order.
extern const QdlObjectInfo *const qdl_schema_kinds[];
extern const int qdl_schema_kind_count;
// The node kind of a letter, or null.
const QdlObjectInfo *qdl_node_info(char letter);

// ---- the manager ----

enum EVersionQDL : int { EVersionQDL5 = 5 };

// A file type of the library: the extension with its dot, two numbers and a description.
class CQdlFileType {
  public:
    constexpr CQdlFileType(const char *extension, int mode, int word, const char *description)
        : ext(extension), mode_(mode), word_(word), text(description) {}
    const char *getExtension() const { return ext; }
    int getMode() const { return mode_; }
    int getWord() const { return word_; }
    const char *getDescription() const { return text; }

  private:
    const char *ext;
    int mode_;
    int word_;
    const char *text;
};

class CQdlMgr;

// The extension interface: sun study, render options, the render parameter sets, billboards,
// photo insertion and the parallel views. Owned by its manager.
class CQdlMgrEx : public CQdlDocumentEx {
  private:
    friend class CQdlMgr;
    CQdlMgrEx() = default;
};

// One document in memory. Made by newCQdlMgr, ended by destroy.
class CQdlMgr : public CQdlDocument {
  public:
    // Null for a version other than 5 or a null storage.
    static CQdlMgr *newCQdlMgr(EVersionQDL version, CQdlFeedback *feedback, CQdlExtStorage *storage);

    void destroy();
    // Kept for the file: the program that writes it and its version.
    void setCreator(const char *name, const char *version);
    const std::string &creatorName() const { return creator_name; }
    const std::string &creatorVersion() const { return creator_version; }
    CQdlMgrEx *getExtension(int which); // 3; null for any other number
    // Reads a document: the objects go back to their defaults, then the file's content fills
    // them and its geometry goes to the storage. Writes the objects and the storage's geometry.
    // Both answer 0 on success, else a result code of qdl_format.h, and never throw. After a
    // failed read the objects hold what was read before the problem.
    int read(CQdlStream *stream);
    int write(CQdlStream *stream);
    void postLoad(std::uint32_t a, std::uint32_t b);

    // True when the stream holds a document of this library (any major version from 1 on); the
    // stream's position is left where it was. The other two arguments are null and 0.
    static bool checkFormat(CQdlStream *stream, const void *reserved, int word);
    // The library's file types, the native one first, ended by null.
    static const CQdlFileType *const *getFileTypeList();

    CQdlFeedback *feedback() const { return feedback_sink; }
    CQdlExtStorage *storage() const { return external_storage; }

    CQdlMgr(const CQdlMgr &) = delete;
    CQdlMgr &operator=(const CQdlMgr &) = delete;

  private:
    CQdlMgr(CQdlFeedback *feedback, CQdlExtStorage *storage)
        : feedback_sink(feedback), external_storage(storage) {}
    ~CQdlMgr() = default;

    CQdlFeedback *feedback_sink;
    CQdlExtStorage *external_storage;
    std::string creator_name;
    std::string creator_version;
    CQdlMgrEx extension;
};

} // namespace QnQdl
