// Shared pieces of the document-library tests: a storage and a feedback that do nothing, and a
// manager made on them that is destroyed with the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/qdl/qdl.h"

namespace qdl_test {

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

} // namespace qdl_test
