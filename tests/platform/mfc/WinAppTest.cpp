#include <gtest/gtest.h>

#include <string>

#include "mfc/WinApp.h"
#include "support/RunCommand.h"

TEST(WinApp, OneApplicationObjectWithoutDisplay) {
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    CWinApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(AfxGetAppName(), "mfc_test");  // the executable's name
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(AfxIsWinInit());
    // A second object does not displace the first while that one lives.
    CWinApp second("second");
    EXPECT_EQ(AfxGetApp(), &app);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
  CWinApp named("Named");
  EXPECT_STREQ(AfxGetAppName(), "Named");
}

// A windowed program where no display can be opened says why and ends with exit code 1,
// never with Qt's abort.
TEST(WinApp, WithoutADisplayAWindowedProgramSaysWhyAndEnds) {
  struct SCase {
    const char* environment;
    const char* says;
  };
  const SCase cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "DISPLAY is not set"},
      {"-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987", "cannot open the display \":987\""},
      {"QT_QPA_PLATFORM=nosuchplatform", "\"nosuchplatform\" is not installed"},
  };
  for (const SCase& c : cases) {
    const std::string command = std::string("env -u XDG_SESSION_TYPE ") + c.environment +
                                " " QUORVANE_BIN_DIR "/mfcdemo 2>&1";
    int status = -1;
    const std::string said = RunCommand(command, &status);
    EXPECT_EQ(status, 1) << c.environment;  // -1 for a program that did not exit by itself
    EXPECT_NE(said.find(c.says), std::string::npos) << c.environment << ": " << said;
    EXPECT_EQ(said.rfind("mfcdemo: ", 0), 0u) << said;
  }
}
