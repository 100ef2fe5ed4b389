// The document object model: the manager's making and extension, collections and point lists,
// shading nodes and their links, indexed properties, billboards and the face object.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "qdl_test_support.h"

using namespace QnQdl;

namespace {

using QdlModel = qdl_test::ManagerTest;

TEST(QdlManager, IsMadeOnlyForVersionFiveWithAStorage) {
    qdl_test::NullStorage storage;
    qdl_test::NullFeedback feedback;
    // A wrong version or a missing storage is answered with null and not with an exception, so
    // callers have to test the pointer.
    EXPECT_EQ(CQdlMgr::newCQdlMgr(static_cast<EVersionQDL>(4), &feedback, &storage), nullptr);
    EXPECT_EQ(CQdlMgr::newCQdlMgr(EVersionQDL5, &feedback, nullptr), nullptr);
    CQdlMgr *mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, &feedback, &storage);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->feedback(), &feedback);
    EXPECT_EQ(mgr->storage(), &storage);
    // Number 3 is the one extension the tests use; its neighbours 2 and 4 answer null.
    EXPECT_EQ(mgr->getExtension(2), nullptr);
    EXPECT_EQ(mgr->getExtension(4), nullptr);
    CQdlMgrEx *ex = mgr->getExtension(3);
    EXPECT_NE(ex, nullptr);
    // Asking again gives the same object, so the pointer can be fetched anew wherever it is
    // needed.
    EXPECT_EQ(mgr->getExtension(3), ex);
    mgr->setCreator("Tessarine", "1.0");
    EXPECT_EQ(mgr->creatorName(), "Tessarine");
    EXPECT_EQ(mgr->creatorVersion(), "1.0");
    // Null is taken as empty text, replacing the name set before.
    mgr->setCreator(nullptr, nullptr);
    EXPECT_EQ(mgr->creatorName(), "");
    mgr->postLoad(1, 2);
    // The manager is ended through destroy and not with delete. The storage and the feedback are
    // locals of the test, passed by address, and stay the test's own.
    mgr->destroy();
}

// These objects are there on a fresh manager without any append, unlike the members of
// collections.
TEST_F(QdlModel, FixedObjectsAlwaysExist) {
    EXPECT_NE(mgr->getAmbientLight(), nullptr);
    EXPECT_NE(mgr->getFog(), nullptr);
    EXPECT_NE(mgr->getBackground(), nullptr);
    EXPECT_NE(mgr->getSun(), nullptr);
    EXPECT_NE(ex->getSunStudy(), nullptr);
    EXPECT_NE(ex->getPhotoInsertion(), nullptr);
    EXPECT_NE(ex->getParallelParameters(), nullptr);
    // The const getter must lead to the same fog and not to a copy.
    const CQdlMgr *read_only = mgr;
    EXPECT_EQ(read_only->getFog(), mgr->getFog());
}

TEST_F(QdlModel, CollectionsMoveOnlyAtTheirEnd) {
    CQdlCollection<CQdlCamera> *cameras = mgr->getCameras();
    // Reading outside the range answers null and does not throw, on an empty collection too.
    EXPECT_EQ(cameras->get(0), nullptr);
    EXPECT_EQ(cameras->get(-1), nullptr);
    // append takes -1 for "at the end". Even 0, which would be the end of an empty collection, is
    // refused with null.
    EXPECT_EQ(cameras->append(0), nullptr);
    EXPECT_EQ(cameras->append(1), nullptr);
    cameras->remove(-1); // empty: nothing happens
    EXPECT_EQ(cameras->count(), 0);

    CQdlCamera *first = cameras->append(-1);
    ASSERT_NE(first, nullptr);
    first->setName("Vue 1");
    // Ten thousand more items force the collection to grow many times. Callers keep the pointers
    // that append gave them, so growth must not move items, as a plain vector of objects would.
    for (int i = 0; i < 10000; ++i)
        ASSERT_NE(cameras->append(-1), nullptr);
    EXPECT_EQ(cameras->count(), 10001);
    EXPECT_EQ(cameras->get(0), first); // still the same object, untouched
    EXPECT_EQ(first->getName(), "Vue 1");
    // With 10001 items the valid indexes run from 0 to 10000.
    EXPECT_EQ(cameras->get(10001), nullptr);

    cameras->remove(0); // only -1 removes
    cameras->remove(5);
    EXPECT_EQ(cameras->count(), 10001);
    // Marking the item at the last index and then finding another name at the new last index,
    // 9999, shows that the removal took the end and not the front.
    CQdlCamera *last = cameras->get(10000);
    last->setName("last");
    cameras->remove(-1);
    EXPECT_EQ(cameras->count(), 10000);
    EXPECT_NE(cameras->get(9999)->getName(), "last");
}

TEST_F(QdlModel, PointListsKeepTheSameRules) {
    CQdlAnimation *animation = mgr->getAnimations()->append(-1);
    CQdlPointList *points = animation->getControlPoints();
    EXPECT_EQ(points->get(0), nullptr);
    EXPECT_EQ(points->append(0), nullptr);
    points->remove(-1);
    CQdlPoint *first = points->append(-1);
    *first = {1, 2, 3};
    // The first point sits at index 0, so the point at index k has x = k - 1: index 10000 holds
    // 9999 and index 9999 holds 9998, the value expected after the last one is removed.
    for (int i = 0; i < 10000; ++i)
        points->append(-1)->x = i;
    // As with collections, the pointer from the first append must survive the growth.
    EXPECT_EQ(points->get(0), first);
    EXPECT_EQ(*first, (CQdlPoint{1, 2, 3}));
    // An index other than -1 is ignored, so the count stays 10001.
    points->remove(3);
    EXPECT_EQ(points->count(), 10001);
    points->remove(-1);
    EXPECT_EQ(points->count(), 10000);
    EXPECT_EQ(points->get(9999)->x, 9998);
}

TEST_F(QdlModel, FloatTablesCheckTheirIndexes) {
    CQdlShading *shading = mgr->getMaterials()->append(-1)->getShading();
    CQdlTurbulence *t = shading->createNode('t')->asTurbulence();
    CQdlFloatTable *noise = t->getNoise();
    // A new table has no entries, so even index 0 is out of range. Values have no null to stand
    // for "not there", hence the exception where collections answer null.
    EXPECT_THROW(noise->value(0), std::out_of_range);
    noise->setCount(2);
    noise->setValue(1, 0.5f);
    // Entries added by setCount start at zero; 0.5 has an exact float, so plain equality is
    // enough.
    EXPECT_EQ(noise->value(0), 0.0f);
    EXPECT_EQ(noise->value(1), 0.5f);
    EXPECT_THROW(noise->setValue(2, 1.0f), std::out_of_range);
    EXPECT_THROW(noise->value(-1), std::out_of_range);
    // A negative count is a bad argument and not a bad index, so the exception type differs from
    // the checks around it.
    EXPECT_THROW(noise->setCount(-1), std::invalid_argument);
    // Shrinking drops the tail: index 1 was valid a moment ago and now throws.
    noise->setCount(1);
    EXPECT_THROW(noise->value(1), std::out_of_range);
}

TEST_F(QdlModel, IndexedPropertiesRefuseIndexesOutsideTheirRange) {
    CQdlPhotoInsertion *insertion = ex->getPhotoInsertion();
    // Each property is set at its highest index: 3, 5 and 3. The throwing calls below use the next
    // one up, so both sides of each limit are pinned.
    insertion->setPoint(3, {1, 2});
    insertion->setReferencePoint(5, {3, 4});
    insertion->setLinePoint(3, {5, 6, 7});
    EXPECT_EQ(insertion->getPoint(3), (CQdlPair{1, 2}));
    EXPECT_EQ(insertion->getReferencePoint(5), (CQdlPair{3, 4}));
    EXPECT_EQ(insertion->getLinePoint(3), (CQdlPoint{5, 6, 7}));
    EXPECT_THROW(insertion->getPoint(4), std::out_of_range);
    EXPECT_THROW(insertion->setPoint(4, {}), std::out_of_range);
    EXPECT_THROW(insertion->getReferencePoint(6), std::out_of_range);
    EXPECT_THROW(insertion->getLinePoint(4), std::out_of_range);
    EXPECT_THROW(insertion->getPoint(-1), std::out_of_range);

    CQdlPanoramaLink *link = mgr->getPanoramaLinks()->append(-1);
    link->setRegionB(4, {0.5, -0.5});
    EXPECT_EQ(link->getRegionB(4), (CQdlPair{0.5, -0.5}));
    // Region A still holds the default pair, so the write to index 4 of region B did not spill
    // into its neighbour.
    EXPECT_EQ(link->getRegionA(4), (CQdlPair{}));
    EXPECT_THROW(link->getRegionA(5), std::out_of_range);
    EXPECT_THROW(link->setRegionB(5, {}), std::out_of_range);
}

TEST_F(QdlModel, EachNodeKindAnswersExactlyOneQuery) {
    CQdlShading *shading = mgr->getMaterials()->append(-1)->getShading();
    struct Case {
        char letter;
        int which; // 0 solid, 1 mapping, 2 turbulence, 3 leaf
    } cases[] = {{'c', 0}, {'m', 1}, {'t', 2}, {'e', 3}};
    for (const Case &c : cases) {
        CQdlNode *node = shading->createNode(c.letter);
        ASSERT_NE(node, nullptr) << c.letter;
        EXPECT_EQ(node->kind(), c.letter);
        EXPECT_EQ(node->owner(), shading);
        // Pointers of four unrelated types go into one array as plain addresses. The comparison
        // with node below relies on each query returning the address of the node itself.
        const void *answers[] = {node->asSolid(), node->asMapping(), node->asTurbulence(), node->asLeaf()};
        for (int i = 0; i < 4; ++i) {
            if (i == c.which)
                EXPECT_EQ(answers[i], static_cast<const void *>(node)) << c.letter;
            else
                EXPECT_EQ(answers[i], nullptr) << c.letter << " answers query " << i;
        }
    }
    // An unknown letter answers null and leaves no node behind: the count stays at the four made
    // in the loop.
    EXPECT_EQ(shading->createNode('x'), nullptr);
    EXPECT_EQ(shading->createNode(0), nullptr);
    EXPECT_EQ(shading->nodeCount(), 4);
}

class QdlShadingLinks : public QdlModel {
  protected:
    // The base's SetUp has to run first, since mgr is used on the next line. The second material
    // gives a shading whose nodes are foreign to the first.
    void SetUp() override {
        QdlModel::SetUp();
        shading = mgr->getMaterials()->append(-1)->getShading();
        other = mgr->getMaterials()->append(-1)->getShading();
    }
    CQdlShading *shading = nullptr;
    CQdlShading *other = nullptr;
};

TEST_F(QdlShadingLinks, ARootThenAChildGiveBackTheSameTree) {
    CQdlSolid *solid = shading->createNode('c')->asSolid();
    CQdlMapping *mapping = shading->createNode('m')->asMapping();
    CQdlLeaf *leaf = shading->createNode('e')->asLeaf();
    CQdlLeaf *leaf2 = shading->createNode('e')->asLeaf();
    shading->setRoot(solid);
    solid->setChild(mapping);
    mapping->setChild(leaf);
    solid->setChild2(leaf2);
    // The tree is walked back from getRoot through the getters, and not from the local pointers,
    // so both directions of each link, child and parent, are proved.
    ASSERT_NE(shading->getRoot(), nullptr);
    const CQdlSolid *root = shading->getRoot()->asSolid();
    ASSERT_EQ(root, solid);
    ASSERT_EQ(root->getChild(), mapping);
    EXPECT_EQ(root->getChild()->asMapping()->getChild(), leaf);
    EXPECT_EQ(root->getChild2(), leaf2);
    EXPECT_EQ(leaf->parent(), mapping);
    EXPECT_EQ(mapping->parent(), solid);

    // Unlinking frees a node to hang elsewhere.
    solid->setChild2(nullptr);
    EXPECT_EQ(leaf2->parent(), nullptr);
    CQdlTurbulence *turbulence = shading->createNode('t')->asTurbulence();
    // leaf2 can take a new parent only because it was unlinked above. The subtree is built before
    // it is hung from the solid, so links may be made from the bottom up.
    turbulence->setChild(leaf2);
    solid->setChild2(turbulence);
    EXPECT_EQ(solid->getChild2()->asTurbulence()->getChild(), leaf2);
    // turbulence already has a parent here, so a strict check for a second parent would throw;
    // setting the link that already exists has to be let through.
    solid->setChild2(turbulence); // the same link again changes nothing
    EXPECT_EQ(turbulence->parent(), solid);
}

TEST_F(QdlShadingLinks, LinksThatBreakTheTreeThrow) {
    CQdlSolid *solid = shading->createNode('c')->asSolid();
    CQdlMapping *mapping = shading->createNode('m')->asMapping();
    CQdlTurbulence *turbulence = shading->createNode('t')->asTurbulence();
    CQdlLeaf *leaf = shading->createNode('e')->asLeaf();
    // Made by the other shading, so it may not be linked here: a node can hang only in the tree of
    // the shading that owns it.
    CQdlNode *foreign = other->createNode('e');

    EXPECT_THROW(solid->setChild(foreign), std::logic_error);
    EXPECT_THROW(shading->setRoot(foreign), std::logic_error);
    EXPECT_THROW(mapping->setChild(mapping), std::logic_error); // its own parent

    mapping->setChild(turbulence);
    // mapping has no parent at this point, so the rule against a second parent does not catch this
    // link; the cycle itself has to be detected.
    EXPECT_THROW(turbulence->setChild(mapping), std::logic_error); // a cycle of two
    solid->setChild(mapping);
    // The chain is solid, mapping, turbulence, and solid is still free at the top. Comparing
    // direct neighbours would miss this, so the check must follow the links further.
    EXPECT_THROW(turbulence->setChild(solid), std::logic_error); // a cycle of three

    turbulence->setChild(leaf);
    EXPECT_THROW(solid->setChild2(leaf), std::logic_error); // a second parent
    // Being the root counts as a place too: a node that hangs below another one cannot also become
    // the root.
    EXPECT_THROW(shading->setRoot(leaf), std::logic_error);

    shading->setRoot(solid);
    CQdlSolid *solid2 = shading->createNode('c')->asSolid();
    // The root's parent() is null, as checked below, so a test of the parent alone would let this
    // pass; the shading's root has to be compared as well.
    EXPECT_THROW(solid2->setChild(solid), std::logic_error); // the root hangs from its shading

    // A refused link changes nothing.
    EXPECT_EQ(solid->getChild2(), nullptr);
    EXPECT_EQ(turbulence->getChild(), leaf);
    EXPECT_EQ(leaf->parent(), turbulence);
    EXPECT_EQ(shading->getRoot(), solid);
    EXPECT_EQ(solid->parent(), nullptr);
}

TEST_F(QdlModel, BillboardsReadBackFieldByField) {
    CQdlBillboard *item = ex->getBillboards()->append(-1);
    ASSERT_NE(item, nullptr);
    CQdlBillboardData *data = item->getData();
    CQdlBillboardName *fr = data->getNames()->append(-1);
    // Two letters are packed into one number, the first in the high byte: 'f' is 102 and 'r' is
    // 114, giving 102 * 256 + 114 = 26226.
    fr->setLanguage('f' * 256 + 'r');
    fr->setText("Arbre");
    CQdlBillboardName *en = data->getNames()->append(-1);
    en->setLanguage('e' * 256 + 'n');
    en->setText("Tree");
    data->setBehaviour(2);
    data->setFaceCount(4);
    data->setTurn(true);
    data->setScale(1.5);
    data->setNormal({0, 0, 1});
    // z and the first face follow i, giving z = 0 and face 0, then z = 1 and face 2, so the two
    // quads cannot be mistaken for each other when read back.
    for (int i = 0; i < 2; ++i) {
        CQdlBillboardQuad *quad = item->getQuads()->append(-1);
        quad->setP0({0, 0, (double)i});
        quad->setP1({1, 0, (double)i});
        quad->setP3({0, 1, (double)i});
        quad->setFirstFace(2 * i);
    }
    item->setMaterial(7);
    CQdlBillboardMap *map = item->getMap();
    map->setTexture("file:///home/u/arbre.tga");
    map->setOrigin({1, 2, 3});
    map->setUAxis({1, 0, 0});
    map->setVAxis({0, 1, 0});
    map->setWidth(256);
    map->setHeight(512);
    map->setFirstCutOutUsed(true);
    map->setFirstCutOut({0, 10, 20, 30});
    // The second colour is set although its flag is false. Both must read back as given, so the
    // flag does not clear or hide the colour.
    map->setSecondCutOutUsed(false);
    map->setSecondCutOut({0, 40, 50, 60});
    map->setThirdFlag(true);

    // Everything is read through const pointers, which also holds the getters to working on a
    // read-only document.
    const CQdlBillboard *read = ex->getBillboards()->get(0);
    ASSERT_EQ(read, item);
    const CQdlBillboardData *rd = read->getData();
    ASSERT_EQ(rd->getNames()->count(), 2);
    EXPECT_EQ(rd->getNames()->get(0)->getLanguage(), 'f' * 256 + 'r');
    EXPECT_EQ(rd->getNames()->get(0)->getText(), "Arbre");
    EXPECT_EQ(rd->getNames()->get(1)->getLanguage(), 'e' * 256 + 'n');
    EXPECT_EQ(rd->getNames()->get(1)->getText(), "Tree");
    EXPECT_EQ(rd->getBehaviour(), 2);
    EXPECT_EQ(rd->getFaceCount(), 4);
    EXPECT_TRUE(rd->getTurn());
    EXPECT_EQ(rd->getScale(), 1.5);
    EXPECT_EQ(rd->getNormal(), (CQdlPoint{0, 0, 1}));
    ASSERT_EQ(read->getQuads()->count(), 2);
    // The second quad is checked because its values differ from zero; the first would partly match
    // untouched defaults.
    const CQdlBillboardQuad *q1 = read->getQuads()->get(1);
    EXPECT_EQ(q1->getP0(), (CQdlPoint{0, 0, 1}));
    EXPECT_EQ(q1->getP1(), (CQdlPoint{1, 0, 1}));
    EXPECT_EQ(q1->getP3(), (CQdlPoint{0, 1, 1}));
    EXPECT_EQ(q1->getFirstFace(), 2);
    EXPECT_EQ(read->getMaterial(), 7);
    const CQdlBillboardMap *rm = read->getMap();
    EXPECT_EQ(rm->getTexture(), "file:///home/u/arbre.tga");
    EXPECT_EQ(rm->getOrigin(), (CQdlPoint{1, 2, 3}));
    EXPECT_EQ(rm->getUAxis(), (CQdlPoint{1, 0, 0}));
    EXPECT_EQ(rm->getVAxis(), (CQdlPoint{0, 1, 0}));
    EXPECT_EQ(rm->getWidth(), 256);
    EXPECT_EQ(rm->getHeight(), 512);
    EXPECT_TRUE(rm->getFirstCutOutUsed());
    EXPECT_EQ(rm->getFirstCutOut(), (CQdlColor{0, 10, 20, 30}));
    EXPECT_FALSE(rm->getSecondCutOutUsed());
    EXPECT_EQ(rm->getSecondCutOut(), (CQdlColor{0, 40, 50, 60}));
    EXPECT_TRUE(rm->getThirdFlag());
}

TEST(QdlFace, ClearLeavesNoVertexAndNoHole) {
    CQdlFace face;
    face.setSmoothed(true);
    face.setMaterial(3);
    for (int v : {4, 5, 6, 7})
        face.appendVertex(v);
    CQdlContour *hole = face.appendHole();
    hole->append(8);
    hole->append(9);
    // A hole of one vertex is accepted: the face object stores contours and does not judge whether
    // they enclose an area.
    face.appendHole()->append(10);
    ASSERT_EQ(face.vertexCount(), 4);
    EXPECT_EQ(face.vertex(3), 7);
    // The two queries differ outside their range: a vertex index throws, while a hole index
    // answers null.
    EXPECT_THROW(face.vertex(4), std::out_of_range);
    ASSERT_EQ(face.holeCount(), 2);
    EXPECT_EQ(face.hole(0)->count(), 2);
    EXPECT_EQ(face.hole(0)->get(1), 9);
    EXPECT_EQ(face.hole(2), nullptr);

    face.clear();
    // clear also resets the flag and the material, so a face object reused for the next record
    // carries nothing over.
    EXPECT_FALSE(face.getSmoothed());
    EXPECT_EQ(face.getMaterial(), 0);
    EXPECT_EQ(face.vertexCount(), 0);
    EXPECT_EQ(face.holeCount(), 0);
    EXPECT_EQ(face.hole(0), nullptr);
    // The next record's hole starts empty, even where an earlier one was kept for reuse.
    EXPECT_EQ(face.appendHole()->count(), 0);
    // The count covers the holes of the current record, not those used before clear.
    EXPECT_EQ(face.holeCount(), 1);
}

// Under ASan this ends in a leak report if any node, material or camera survives destroy.
TEST(QdlManager, ALargeDocumentIsDestroyedWhole) {
    qdl_test::NullStorage storage;
    // A null feedback is accepted, unlike a null storage.
    CQdlMgr *mgr = CQdlMgr::newCQdlMgr(EVersionQDL5, nullptr, &storage);
    ASSERT_NE(mgr, nullptr);
    for (int i = 0; i < 10000; ++i) {
        CQdlMaterial *material = mgr->getMaterials()->append(-1);
        material->setName("Matériau " + std::to_string(i));
        // Each material gets three linked nodes, so 30000 nodes hang in trees of depth three when
        // the manager goes.
        CQdlShading *shading = material->getShading();
        CQdlNode *mapping = shading->createNode('m');
        CQdlNode *turbulence = shading->createNode('t');
        CQdlNode *leaf = shading->createNode('e');
        shading->setRoot(mapping);
        mapping->asMapping()->setChild(turbulence);
        turbulence->asTurbulence()->setChild(leaf);
        // The table gives the node memory of its own, so the node must be properly destroyed and
        // not just its block freed.
        turbulence->asTurbulence()->getNoise()->setCount(16);
    }
    for (int i = 0; i < 1000; ++i)
        mgr->getCameras()->append(-1)->setName("Caméra");
    EXPECT_EQ(mgr->getMaterials()->count(), 10000);
    // Nothing is removed or unlinked first; this one call has to release the whole document.
    mgr->destroy();
}

} // namespace
