#include <gtest/gtest.h>

#include "mfc/WinApp.h"

TEST(WinApp, OneApplicationObjectWithoutDisplay) {
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    CWinApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(AfxGetAppName(), "mfc_test");  // the executable's name
    EXPECT_TRUE(app.InitInstance());
    CWinApp second("second");
    EXPECT_EQ(AfxGetApp(), &app);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
  CWinApp named("Named");
  EXPECT_STREQ(AfxGetAppName(), "Named");
}
