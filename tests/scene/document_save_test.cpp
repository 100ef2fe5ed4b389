// Save and Save as: the name question with scripted chooser answers, the forced extension, the
// read-only tests, a failing write, the commands and the out-of-memory road.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "app/commands.h"
#include "app/menu_rules.h"
#include "core/memory.h"
#include "document_fixture.h"

namespace {

// A scene of one material and one face.
void small_scene() {
    DocumentFixture::add_material("Only", DocumentFixture::leaf(10, 20, 30));
    int a = DocumentFixture::vertex(0, 0, 0), b = DocumentFixture::vertex(1, 0, 0),
        c = DocumentFixture::vertex(0, 1, 0);
    scene_add_triangle(0, a, b, c, false);
}

std::string folder(const std::string &name) {
    std::string path = test_root() + "/" + name;
    mkdir(path.c_str(), 0755);
    return path;
}

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string text_2() { return msg_text_error(2); }

} // namespace

class SaveTest : public DocumentFixture {};

TEST_F(SaveTest, TheNameQuestion) {
    small_scene();
    std::string dir = folder("ask");
    // An unnamed document asks like Save as; a cancel answers false without a message.
    plat_answer_push_cancel();
    EXPECT_FALSE(document_save(0));
    EXPECT_EQ(error_log(), "");
    EXPECT_TRUE(scene_root->path.empty());

    // A foreign extension and no extension both write the native one in the chosen folder.
    const struct { const char *answer, *written; } names[] = {{"a.txt", "a.qdl"}, {"b", "b.qdl"}};
    for (const auto &n : names) {
        scene_root->read_only = 1;
        plat_answer_push(dir + "/" + n.answer);
        scene_root->modified = 1;
        EXPECT_TRUE(document_save(0)) << n.answer;
        EXPECT_EQ(scene_root->path, dir + "/" + n.written);
        EXPECT_TRUE(exists(dir + "/" + n.written)) << n.answer;
        EXPECT_FALSE(exists(dir + "/" + n.answer) && std::string(n.answer) != n.written);
        EXPECT_EQ(scene_root->modified, 0);
        EXPECT_EQ(scene_root->read_only, 0);
    }
    // A named, writable document saves without a question; Save as asks once.
    EXPECT_TRUE(document_save(0));
    plat_answer_push(dir + "/c.qdl");
    EXPECT_TRUE(document_save(1));
    EXPECT_EQ(scene_root->path, dir + "/c.qdl");

    // A read-only choice asks again, until a writable name.
    std::string locked = dir + "/locked.qdl";
    std::string before = file_bytes(dir + "/a.qdl");
    ASSERT_TRUE(std::rename((dir + "/a.qdl").c_str(), locked.c_str()) == 0);
    chmod(locked.c_str(), 0444);
    plat_answer_push(locked);
    plat_answer_push(locked);
    plat_answer_push(dir + "/free.qdl");
    EXPECT_TRUE(document_save(1));
    EXPECT_EQ(scene_root->path, dir + "/free.qdl");
    EXPECT_EQ(file_bytes(locked), before);
    // ... or a cancel.
    plat_answer_push(locked);
    plat_answer_push_cancel();
    EXPECT_FALSE(document_save(1));
    EXPECT_EQ(error_log(), "");

    // A read-only file reached through the forced extension is never replaced (mend).
    plat_answer_push(dir + "/locked.txt");
    EXPECT_FALSE(document_save(1));
    EXPECT_NE(error_log().find(text_2()), std::string::npos);
    EXPECT_EQ(file_bytes(locked), before);
    chmod(locked.c_str(), 0644);
}

TEST_F(SaveTest, AWriteFailingOnAFullDiskKeepsThePreviousFile) {
    small_scene();
    std::string dir = folder("full");
    plat_answer_push(dir + "/big.qdl");
    ASSERT_TRUE(document_save(0));
    std::string before = file_bytes(dir + "/big.qdl");
    // More content than the file size limit lets through.
    for (int i = 0; i < 2000; ++i)
        add_material(("Material number " + std::to_string(i)).c_str(), leaf(i % 256, 1, 2));
    scene_root->modified = 1;
    struct rlimit kept;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    struct rlimit small = kept;
    small.rlim_cur = 4096;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = document_save(0);
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_NE(error_log().find(text_2()), std::string::npos);
    EXPECT_EQ(file_bytes(dir + "/big.qdl"), before);
    EXPECT_EQ(scene_root->modified, 1);
}

TEST_F(SaveTest, CommandsAndTheBusyFlag) {
    small_scene();
    std::string dir = folder("commands");
    // Save as names the document; Save writes it again once it is modified.
    menu_update_all();
    plat_answer_push(dir + "/five.qdl");
    cmd_dispatch(5);
    EXPECT_TRUE(exists(dir + "/five.qdl"));
    EXPECT_EQ(scene_root->path, dir + "/five.qdl");
    std::remove((dir + "/five.qdl").c_str());
    scene_root->modified = 1;
    menu_update_all();
    cmd_dispatch(4);
    EXPECT_TRUE(exists(dir + "/five.qdl"));
    EXPECT_EQ(scene_root->modified, 0);

    long beeps = plat_beep_count();
    document_busy = 1;
    EXPECT_FALSE(document_save(0));
    document_busy = 0;
    EXPECT_EQ(plat_beep_count(), beeps + 1);

    // One pass of the question without writing.
    plat_answer_push(dir + "/chosen.qdl");
    EXPECT_TRUE(document_choose_path());
    EXPECT_EQ(scene_root->path, dir + "/chosen.qdl");
    EXPECT_FALSE(exists(dir + "/chosen.qdl"));
}

// The death tests' children run the test again up to their statement, so each test makes its
// own file first.
TEST_F(SaveTest, OutOfMemorySavesTheDocument) {
    small_scene();
    std::string dir = folder("memory");
    plat_answer_push(dir + "/doc.qdl");
    // The death test's child runs this body again and finds the parent's file: the save chooser
    // asks before replacing it.
    if (exists(dir + "/doc.qdl"))
        plat_question_push(PlatQuestionAnswer::accept);
    ASSERT_TRUE(document_save(0));
    std::string before = file_bytes(dir + "/doc.qdl");
    add_material("Later", leaf(1, 2, 3));
    EXPECT_EXIT(
        {
            mem_fail_fatal = 1;
            app_memory_alert(2);
        },
        ::testing::ExitedWithCode(1), "");
    // The child saved the scene with its second material.
    EXPECT_NE(file_bytes(dir + "/doc.qdl").find("Later"), std::string::npos);
}

TEST_F(SaveTest, OutOfMemoryWithAFailingWriteKeepsTheFile) {
    small_scene();
    std::string dir = folder("memory_fails");
    plat_answer_push(dir + "/doc.qdl");
    // The death test's child runs this body again and finds the parent's file: the save chooser
    // asks before replacing it.
    if (exists(dir + "/doc.qdl"))
        plat_question_push(PlatQuestionAnswer::accept);
    ASSERT_TRUE(document_save(0));
    std::string before = file_bytes(dir + "/doc.qdl");
    add_material("Later", leaf(1, 2, 3));
    LightTable[0].kind = 7;
    light_count = 1;
    EXPECT_EXIT(
        {
            mem_fail_fatal = 1;
            app_memory_alert(2);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(file_bytes(dir + "/doc.qdl"), before);
    EXPECT_EQ(file_bytes(dir + "/doc.qdl").find("Later"), std::string::npos);
}
