// tools/animtool on the shipped sample room: the loop made from its one camera, 4 s at 25 fps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the built animtool as a separate process and reads its standard output, one line of ten
// numbers per frame. The lines are gathered first, and the geometry is checked only after the exit
// status and the count of 100 are right. In a line the first number counts frames from 1, numbers
// 3 to 5 are the eye and 6 to 8 the target.
TEST(AnimtoolTest, SampleRoomCameraLoop) {
    std::string command = std::string(TESSARINE_BUILD_DIR) + "/tools/animtool cameras " + TESSARINE_BUILD_DIR +
                          "/data/samples/room.qdl 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::vector<double>> lines;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::vector<double> v(10);
        int n = std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &v[8], &v[9]);
        ASSERT_EQ(n, 10) << line;
        lines.push_back(v);
    }
    // pclose waits for the program to end; a nonzero status means that it failed, even if it
    // printed lines.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(lines.size(), 100u);
    // The sample's camera "Entrance": eye (60, 160, 30), target (300, 90, 200).
    const double eye[3] = {60, 160, 30}, target[3] = {300, 90, 200};
    // hypot(240, 170) is about 294, so the 2.5 percent below allows about 7 units.
    double radius = std::hypot(eye[0] - target[0], eye[2] - target[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lines[0][2 + i], eye[i], 1e-5);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<double> &v = lines[k];
        EXPECT_EQ(v[0], (double)(k + 1));
        EXPECT_NEAR(v[3], eye[1], 1e-5) << k;
        EXPECT_NEAR(std::hypot(v[2] - target[0], v[4] - target[2]), radius, 0.025 * radius) << k;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[5 + i], target[i], 1e-5) << k;
        EXPECT_NEAR(v[9], 50, 1e-5);
    }
}

} // namespace
