// The XML lists serialise their changes: two threads that detach and re-attach their own nodes
// of one element at the same time leave the list whole (and ThreadSanitizer sees no race).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/xml/tree.h"

using namespace QuenorXML;

TEST(XmlListLock, TwoThreadsAppendAndRemoveOnOneList) {
    CXMLTree tree;
    CXMLElementNode *shared = tree.new_element(tree.intern("shared"));
    CXMLElementNode *mine[2] = {shared->new_element(tree.intern("a")), shared->new_element(tree.intern("b"))};
    CXMLAttribute *attrs[2] = {shared->add_attribute(tree.intern("x"), "1"),
                               shared->add_attribute(tree.intern("y"), "2")};
    auto churn = [&](int k) {
        for (int i = 0; i < 20000; ++i) {
            shared->remove_child(mine[k]);
            shared->add_child(mine[k]);
            shared->remove_attribute(attrs[k]);
            shared->add_attribute(attrs[k]->name(), "v")->delete_attribute();
        }
    };
    std::thread t0(churn, 0), t1(churn, 1);
    t0.join();
    t1.join();
    std::set<CXMLNode *> children;
    for (CXMLNode *n = shared->first_child(); n; n = n->next_sibling())
        children.insert(n);
    EXPECT_EQ(children, (std::set<CXMLNode *>{mine[0], mine[1]}));
    EXPECT_EQ(shared->attribute_count(), 0);
    delete attrs[0];
    delete attrs[1];
}
