// The session record and the header every operation draws first.
#include "session/session.h"

#include <gtest/gtest.h>

#include "console/toolkit.h"
#include "platform/dos/process.h"
#include "platform/terminal/console.h"
#include "session/services.h"
#include "support/machine.h"
#include "support/screen_dump.h"

namespace lirvax {
namespace {

// The default texts, as the start-up leaves them without a message file.
using SessionTest = test::MachineTest<test::kHostPart | test::kToolkitPart | test::kMessagesPart>;

TEST_F(SessionTest, HeaderOfAnOperation) {
  Session.CurrentDir = "/home/op/nc";
  MessageBox("shown", "shown");
  ShowHeader(6);
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_EQ(ScreenRowText(1), "");
  EXPECT_EQ(ScreenRowText(2), " EMISSION D'UN FICHIER ASCII OU OBJET");
  EXPECT_EQ(ScreenRowText(3), " Répertoire actuel : /home/op/nc");
  EXPECT_EQ(ScreenRowText(21), "");
  // The cursor is left behind the directory, in normal colours.
  EXPECT_EQ(ConsoleWhereX(), 33);
  EXPECT_EQ(ConsoleWhereY(), 3);
  EXPECT_EQ(ConsoleAttr(), kAttrNormal);
}

// The start-up takes the executable's path before anything can replace the
// file: the parameter screen saves into it.
TEST_F(SessionTest, TheStartUpTakesTheExecutablePath) {
  ASSERT_TRUE(Session.ExecutablePath.empty());
  ServicesStartup();
  EXPECT_EQ(Session.ExecutablePath, HostProgramPath());
  EXPECT_TRUE(Session.ExecutablePath.ends_with("/session_test")) << Session.ExecutablePath;
}

}  // namespace
}  // namespace lirvax
