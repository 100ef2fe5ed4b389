// Unattended runs over documents this test writes itself: a document without faces, and two
// documents whose fog, lights and cameras differ. The documents are made through the scene's own
// operations and the document writer; the queue runs in tools/jobtool, a process of its own as an
// unattended run is, and the reference pictures come from tools/render on the document alone.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/scene/document_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class RunDocuments : public DocumentFixture {
  protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        home = fs::path(test_root()) / "run";
        scripts = home / "data" / "tessarine" / "Scripts";
        docs = home / "docs";
        out = home / "out";
        for (const fs::path &p : {scripts, docs, out})
            fs::create_directories(p);
    }
    // An IMAGE job of 64 x 48 at antialiasing 0 on docs/document into out/picture, through the
    // current camera of the document.
    void put_job(const char *file, int index, const char *document, const char *picture) const {
        std::string t = file_bytes(TESSARINE_TEST_DATA "/jobs/image.txt");
        t = replaced(t, "\"room.qdl\" \"/tmp/docs/\"", "\"" + std::string(document) + "\" \"" + docs.string() + "/\"");
        t = replaced(t, "\"room.tga\" \"/tmp/out/\"", "\"" + std::string(picture) + "\" \"" + out.string() + "/\"");
        t = replaced(t, "-Index 0", "-Index " + std::to_string(index));
        t = replaced(t, "-AntiAliasing 1", "-AntiAliasing 0");
        t = replaced(t, "-View \"Camera 1\"", "-View \"\"");
        t = replaced(t, "-Shadows\n", "");
        std::FILE *f = std::fopen((scripts / file).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
    }
    std::string jobtool_run(int *status) const {
        return run_capture("XDG_DATA_HOME=" + (home / "data").string() + " XDG_CONFIG_HOME=" +
                               (home / "config").string() + " " TESSARINE_BUILD_DIR "/tools/jobtool run 2>&1",
                           status);
    }
    fs::path home, scripts, docs, out;
};

// A document without faces: its job runs once, so its document is opened once, and the run ends
// instead of taking the job again up to the pass budget; the job after it still renders.
TEST_F(RunDocuments, AJobInADocumentWithoutFacesRunsOnce) {
    write((docs / "empty.qdl").string());
    ASSERT_TRUE(fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", docs / "room.qdl"));
    put_job("1.txt", 0, "empty.qdl", "empty.tga");
    put_job("2.txt", 1, "room.qdl", "room.tga");
    int status = -1;
    std::string text = jobtool_run(&status);
    int lines_for_the_empty_job = 0;
    for (std::size_t at = text.find("1.txt IMAGE"); at != std::string::npos; at = text.find("1.txt IMAGE", at + 1))
        ++lines_for_the_empty_job;
    EXPECT_EQ(lines_for_the_empty_job, 1) << text;
    EXPECT_NE(text.find("2.txt IMAGE done"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(out / "room.tga"));
}

// Two documents, the first with fog, a second light and a second camera: the second job's picture
// equals the one tools/render makes of its document alone, so opening it replaced every table the
// first document filled.
TEST_F(RunDocuments, TheSecondDocumentKeepsNothingOfTheFirst) {
    std::string room = TESSARINE_BUILD_DIR "/data/samples/room.qdl";
    ASSERT_TRUE(open_file(room));
    FogRecord *fog = fog_params();
    fog->enabled = 1;
    fog->near_distance = 50, fog->far_distance = 400;
    fog->density_up = fog->density_level = fog->density_down = 200;
    fog->colour[0] = 40000, fog->colour[1] = 10000, fog->colour[2] = 10000;
    ASSERT_LT(light_count, light_table_size);
    LightRecord extra = LightTable[0];
    std::strcpy(extra.name, "Red lamp");
    extra.position[0] = 100, extra.position[1] = 60, extra.position[2] = 100;
    extra.green = extra.blue = 0;
    LightTable[light_count++] = extra;
    CameraRecord low = *camera_table.current;
    std::strcpy(low.name, "Low");
    low.eye[1] = 20;
    camera_add_record(&low);
    write((docs / "fogged.qdl").string());
    ASSERT_TRUE(fs::copy_file(room, docs / "room.qdl"));

    put_job("1.txt", 0, "fogged.qdl", "fogged.tga");
    put_job("2.txt", 1, "room.qdl", "room.tga");
    int status = -1;
    std::string text = jobtool_run(&status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("1.txt IMAGE done"), std::string::npos) << text;
    EXPECT_NE(text.find("2.txt IMAGE done"), std::string::npos) << text;

    fs::path reference = out / "reference.tga";
    std::string made = run_capture(TESSARINE_BUILD_DIR "/tools/render " + (docs / "room.qdl").string() +
                                       " --size 64x48 --aa 0 --type 3 --reflect 2 --refract 6 --quiet --out " +
                                       reference.string() + " 2>&1",
                                   &status);
    ASSERT_EQ(status, 0) << made;
    EXPECT_EQ(file_bytes((out / "room.tga").string()), file_bytes(reference.string()))
        << "the room's picture after the fogged document";
    EXPECT_NE(file_bytes((out / "fogged.tga").string()), file_bytes(reference.string()))
        << "the fogged document's own picture differs, or the test shows nothing";
}

} // namespace
