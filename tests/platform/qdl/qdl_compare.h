// Compares the whole content of two document managers through the schema's property tables:
// every value, table, point list, collection and shading tree, with doubles and floats compared
// bit for bit, and the creator texts. Answers the path of the first difference, or an empty
// text. Header only, without GoogleTest, so that the libFuzzer build can use it.
#pragma once

#include <cstring>
#include <string>

#include "platform/qdl/qdl.h"

namespace qdl_test {

// "[i]", built by appending (GCC 12 warns falsely about "text" + std::string).
inline std::string index_text(int i) {
    std::string s = "[";
    s += std::to_string(i);
    s += "]";
    return s;
}

// Comparing bytes tells 0.0 from -0.0 and lets a NaN equal a NaN of the same bits; == would answer
// the opposite in both cases.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The index check comes first because std::get throws when b holds another alternative than a.
// Doubles, points and pairs go through same_bits; what is left falls to the variant's own ==, so a
// further alternative holding floating numbers would need its own branch.
inline bool same_value(const QnQdl::QdlValue &a, const QnQdl::QdlValue &b) {
    using namespace QnQdl;
    if (a.index() != b.index())
        return false;
    if (const double *x = std::get_if<double>(&a))
        return same_bits(*x, std::get<double>(b));
    if (const CQdlPoint *p = std::get_if<CQdlPoint>(&a)) {
        const CQdlPoint &q = std::get<CQdlPoint>(b);
        return same_bits(p->x, q.x) && same_bits(p->y, q.y) && same_bits(p->z, q.z);
    }
    if (const CQdlPair *p = std::get_if<CQdlPair>(&a)) {
        const CQdlPair &q = std::get<CQdlPair>(b);
        return same_bits(p->x, q.x) && same_bits(p->y, q.y);
    }
    return a == b;
}

// The result loses its type, so it must be paired with the property table of the same kind, as
// property does through qdl_node_info.
inline void *node_object(QnQdl::CQdlNode *node) {
    switch (node->kind()) {
    case 'c':
        return node->asSolid();
    case 'e':
        return node->asLeaf();
    case 'm':
        return node->asMapping();
    case 't':
        return node->asTurbulence();
    }
    return nullptr;
}

// object and property call each other down the tree, and both stop adding once difference is set,
// so the first mismatch in table order is the one reported.
class ContentCompare {
  public:
    std::string difference;

    // Keys are appended with a dot, so from an empty path the name of the first camera becomes
    // ".cameras[0].name".
    void object(const QnQdl::QdlObjectInfo &info, void *a, void *b, const std::string &path) {
        for (int i = 0; i < info.property_count && difference.empty(); ++i)
            property(info.properties[i], a, b, path + "." + info.properties[i].key);
    }

  private:
    void differs(const std::string &path) {
        if (difference.empty())
            difference = path;
    }

    void property(const QnQdl::QdlPropertyInfo &p, void *a, void *b, const std::string &path) {
        using namespace QnQdl;
        switch (p.type) {
        case EQdlType::FloatTable: {
            auto *x = static_cast<CQdlFloatTable *>(p.member(a));
            auto *y = static_cast<CQdlFloatTable *>(p.member(b));
            // Equal counts are settled first, since the loop uses x's count to index y as well.
            if (x->count() != y->count())
                return differs(path + " count");
            for (int i = 0; i < x->count(); ++i)
                if (!same_bits(x->value(i), y->value(i)))
                    return differs(path + index_text(i));
            return;
        }
        case EQdlType::PointList: {
            auto *x = static_cast<CQdlPointList *>(p.member(a));
            auto *y = static_cast<CQdlPointList *>(p.member(b));
            if (x->count() != y->count())
                return differs(path + " count");
            for (int i = 0; i < x->count(); ++i)
                if (!same_value(*x->get(i), *y->get(i)))
                    return differs(path + index_text(i));
            return;
        }
        case EQdlType::Object:
            return object(*p.kind, p.member(a), p.member(b), path);
        case EQdlType::Collection: {
            void *x = p.member(a), *y = p.member(b);
            // The collection is reached through the accessors of its schema entry, and p.kind
            // describes its elements. The loop needs no stop test: after a difference, object
            // leaves at its first loop condition.
            int n = p.collection->count(x);
            if (n != p.collection->count(y))
                return differs(path + " count");
            for (int i = 0; i < n; ++i)
                object(*p.kind, p.collection->get(x, i), p.collection->get(y, i), path + index_text(i));
            return;
        }
        case EQdlType::Node: {
            CQdlNode *x = p.get_node(a), *y = p.get_node(b);
            // Two missing nodes are equal; one missing node is a difference, and neither case may
            // reach the kind() calls below.
            if (!x || !y) {
                if (x != y)
                    differs(path + " presence");
                return;
            }
            // The kinds must agree before descending, because the table chosen by x's kind is used
            // to read both objects.
            if (x->kind() != y->kind())
                return differs(path + " kind");
            return object(*qdl_node_info(x->kind()), node_object(x), node_object(y), path);
        }
        default: {
            // An index_count of 0 marks a plain value: it is read once with index 0 and its path
            // gets no brackets. A count of 3 gives paths ending in [0] to [2].
            int n = p.index_count ? p.index_count : 1;
            for (int i = 0; i < n; ++i)
                if (!same_value(p.get(a, i), p.get(b, i)))
                    return differs(path + (p.index_count ? index_text(i) : ""));
        }
        }
    }
};

// Creator texts are compared first, then the document, then extension 3. The casts matter: object
// takes void pointers, so each address must be that of the exact class its table describes.
inline std::string content_difference(QnQdl::CQdlMgr &a, QnQdl::CQdlMgr &b) {
    using namespace QnQdl;
    if (a.creatorName() != b.creatorName() || a.creatorVersion() != b.creatorVersion())
        return "creator";
    ContentCompare compare;
    compare.object(qdl_info_Document, static_cast<CQdlDocument *>(&a), static_cast<CQdlDocument *>(&b), "");
    if (compare.difference.empty())
        compare.object(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(a.getExtension(3)),
                       static_cast<CQdlDocumentEx *>(b.getExtension(3)), "");
    return compare.difference;
}

} // namespace qdl_test
