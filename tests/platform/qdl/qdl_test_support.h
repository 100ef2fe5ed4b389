// Shared pieces of the document-library tests: a storage and a feedback that do nothing, a
// manager made on them that is destroyed with the test, and the schema walk that sets every
// property of a document to a value of its own and checks it back.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/qdl/qdl.h"

namespace qdl_test {

using namespace QnQdl;

class NullStorage : public QnQdl::CQdlExtStorage {
  public:
    bool add_vertex(const double *, int) override { return true; }
    bool add_face(QnQdl::CQdlFace *) override { return true; }
    int vertex_count() override { return 0; }
    bool get_vertex(double *, int) override { return false; }
    int face_count() override { return 0; }
    bool get_face(QnQdl::CQdlFace *, int) override { return false; }
};

class NullFeedback : public QnQdl::CQdlFeedback {
  public:
    void log(const char *) override {}
    bool progress(int, int) override { return true; }
};

class ManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mgr = QnQdl::CQdlMgr::newCQdlMgr(QnQdl::EVersionQDL5, &feedback, &storage);
        ASSERT_NE(mgr, nullptr);
        ex = mgr->getExtension(3);
        ASSERT_NE(ex, nullptr);
    }
    void TearDown() override {
        if (mgr)
            mgr->destroy();
    }
    NullStorage storage;
    NullFeedback feedback;
    QnQdl::CQdlMgr *mgr = nullptr;
    QnQdl::CQdlMgrEx *ex = nullptr;
};

// Walks the document through the property tables alone. The first pass checks each default and
// then sets a value that no other property gets (one element appended in every collection, one
// tree of all four node kinds in every shading); the second pass reads every value back.
class SchemaWalk {
  public:
    explicit SchemaWalk(bool verifying) : verify(verifying) {}

    void object(const QdlObjectInfo &info, void *obj) {
        seen.insert(&info);
        for (int i = 0; i < info.property_count; ++i)
            property(info, info.properties[i], obj);
    }

    std::set<const QdlObjectInfo *> seen;

  private:
    QdlValue next_value(EQdlType type) {
        int n = ++counter;
        switch (type) {
        case EQdlType::Bool:
            return true; // every default is false
        case EQdlType::Int:
            return (std::int32_t)(1000 + n);
        case EQdlType::Double:
            return n + 0.25;
        case EQdlType::Point:
            return CQdlPoint{(double)n, n + 0.5, -n - 0.75};
        case EQdlType::Pair:
            return CQdlPair{(double)n, -(double)n};
        case EQdlType::Colour:
            return CQdlColor{0, (std::uint8_t)n, (std::uint8_t)(n >> 8), (std::uint8_t)(255 - n)};
        case EQdlType::Text:
            return "texte " + std::to_string(n) + " é";
        case EQdlType::Url:
            return "file:///u/" + std::to_string(n) + ".tga";
        default:
            return false;
        }
    }

    static QdlValue default_value(const QdlPropertyInfo &p) {
        switch (p.type) {
        case EQdlType::Bool:
            return p.default_number != 0;
        case EQdlType::Int:
            return (std::int32_t)p.default_number;
        case EQdlType::Double:
            return p.default_number;
        case EQdlType::Point:
            return CQdlPoint{};
        case EQdlType::Pair:
            return CQdlPair{};
        case EQdlType::Colour:
            return CQdlColor{};
        default:
            return std::string(p.default_text);
        }
    }

    void value(const QdlObjectInfo &info, const QdlPropertyInfo &p, void *obj) {
        int n = p.index_count ? p.index_count : 1;
        for (int i = 0; i < n; ++i) {
            QdlValue expected = next_value(p.type);
            if (verify) {
                EXPECT_TRUE(p.get(obj, i) == expected) << info.name << "." << p.accessor << "[" << i << "]";
            } else {
                EXPECT_TRUE(p.get(obj, i) == default_value(p))
                    << info.name << "." << p.accessor << " default";
                p.set(obj, i, expected);
            }
        }
        if (p.index_count) {
            EXPECT_THROW(p.get(obj, p.index_count), std::out_of_range) << p.accessor;
            EXPECT_THROW(p.get(obj, -1), std::out_of_range) << p.accessor;
        }
    }

    void table(CQdlFloatTable *t) {
        float base = (float)++counter;
        if (!verify) {
            EXPECT_EQ(t->count(), 0);
            t->setCount(3);
            for (int i = 0; i < 3; ++i)
                t->setValue(i, base + (float)i);
        }
        ASSERT_EQ(t->count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t->value(i), base + (float)i);
    }

    void points(CQdlPointList *list) {
        CQdlPoint expected{(double)++counter, 1.5, 2.5};
        if (!verify) {
            EXPECT_EQ(list->count(), 0);
            *list->append(-1) = expected;
        }
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(*list->get(0), expected);
    }

    // The tree the first pass builds: a solid whose first child is a mapping over a
    // turbulence over a leaf, and whose second child is a leaf.
    void node(const QdlPropertyInfo &p, void *obj) {
        CQdlNode *n = p.get_node(obj);
        if (!verify) {
            EXPECT_EQ(n, nullptr) << p.accessor << " default";
            if (plan_step >= sizeof plan - 1)
                return;
            n = shading->createNode(plan[plan_step++]);
            p.set_node(obj, n);
            ASSERT_EQ(p.get_node(obj), n);
        }
        ASSERT_NE(n, nullptr) << p.accessor;
        const QdlObjectInfo *kind = qdl_node_info(n->kind());
        ASSERT_NE(kind, nullptr);
        object(*kind, n);
    }

    void property(const QdlObjectInfo &info, const QdlPropertyInfo &p, void *obj) {
        switch (p.type) {
        case EQdlType::FloatTable:
            table(static_cast<CQdlFloatTable *>(p.member(obj)));
            break;
        case EQdlType::PointList:
            points(static_cast<CQdlPointList *>(p.member(obj)));
            break;
        case EQdlType::Node:
            node(p, obj);
            break;
        case EQdlType::Object: {
            void *sub = p.member(obj);
            ASSERT_NE(sub, nullptr);
            if (p.kind == &qdl_info_Shading) {
                shading = static_cast<CQdlShading *>(sub);
                plan_step = 0;
            }
            object(*p.kind, sub);
            break;
        }
        case EQdlType::Collection: {
            void *collection = p.member(obj);
            if (!verify) {
                EXPECT_EQ(p.collection->count(collection), 0) << p.accessor;
                ASSERT_NE(p.collection->append(collection, -1), nullptr);
            }
            ASSERT_EQ(p.collection->count(collection), 1) << p.accessor;
            object(*p.kind, p.collection->get(collection, 0));
            break;
        }
        default:
            value(info, p, obj);
        }
    }

    bool verify;
    int counter = 0;
    CQdlShading *shading = nullptr;
    static constexpr char plan[] = "cmtee";
    std::size_t plan_step = 0;
};

// Sets every property of the manager and its extension through the schema walk.
inline void fill_every_property(CQdlMgr *mgr) {
    SchemaWalk set(false);
    set.object(qdl_info_Document, static_cast<CQdlDocument *>(mgr));
    set.object(qdl_info_DocumentEx, static_cast<CQdlDocumentEx *>(mgr->getExtension(3)));
}

} // namespace qdl_test
