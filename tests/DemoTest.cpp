// The demonstration as a user meets it: the tesk binary on a real X server.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/Child.h"
#include "support/XWindow.h"

namespace {

const int kStartTimeoutMs = 10000;
const int kPromptExitMs = 3000;

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getenv("DISPLAY"), nullptr) << "this test needs an X server"; }
};

TEST_F(DemoTest, OpensTheTeskWindowShowingOpaqueBlackAndEndsOnACloseRequest) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{TESK_BINARY},
        std::vector<std::string>{TESK_BINARY, "--help", "-x", "", "ünïcode", "background.tga"}}) {
    SCOPED_TRACE(argv.size() == 1 ? "no arguments" : "arguments");
    Process demo(argv);
    XWindow window("Tesk", demo.Pid(), kStartTimeoutMs);
    ASSERT_TRUE(window.Found()) << demo.Result().output;
    EXPECT_EQ(window.Width(), 640);
    EXPECT_EQ(window.Height(), 480);
    usleep(200000);  // a few frames
    std::vector<uint32_t> frame = window.Capture();
    ASSERT_EQ(frame.size(), 640u * 480u);
    size_t nonBlack = 0;
    for (uint32_t pixel : frame) {
      nonBlack += pixel != 0;
    }
    EXPECT_EQ(nonBlack, 0u);

    window.RequestClose();
    ASSERT_TRUE(demo.WaitForExit(kPromptExitMs)) << "still running after the close request";
    EXPECT_TRUE(demo.Result().exited);
    EXPECT_EQ(demo.Result().status, 0);
    EXPECT_EQ(demo.Result().output, "");
  }
}

TEST_F(DemoTest, EndsWithStatusZeroOnSigterm) {
  Process demo({TESK_BINARY});
  XWindow window("Tesk", demo.Pid(), kStartTimeoutMs);
  ASSERT_TRUE(window.Found()) << demo.Result().output;
  demo.Signal(SIGTERM);
  ASSERT_TRUE(demo.WaitForExit(kPromptExitMs));
  EXPECT_TRUE(demo.Result().exited);
  EXPECT_EQ(demo.Result().status, 0);
}

}  // namespace
