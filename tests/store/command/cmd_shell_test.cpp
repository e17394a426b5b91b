/*
 * Tests the free cmd functions through which store code reaches the shell and the photo manager,
 * both with a service registered and with none. RecordingCmdShell registers itself on construction
 * and restores its predecessor on destruction, so the scope of a double decides who receives a
 * call. The photo manager has no such guard and is set and reset by hand.
 */
#include <gtest/gtest.h>

#include "cmd_fakes.h"
#include "settings/langstring.h"
#include "store/command/cmd_shell_double.h"
#include "store/command/cmdsvc.h"

namespace {

constexpr uint32_t kStrClearAll = 139;  // "Are you sure you want to clear all data?"

TEST(CmdShellTest, QuestionFromStoreCodeReachesTheRegisteredShell) {
  struct Case {
    std::vector<int> answers;
    bool expected;
  };
  // Only Yes counts as agreement. The empty script makes the double fall back to its default
  // answer, No.
  const Case cases[] = {{{kIdYes}, true}, {{kIdNo}, false}, {{kIdCancel}, false}, {{}, false}};
  for (const Case& c : cases) {
    // A new double per case starts with empty lists, so the count of one question holds each time.
    cmdtest::RecordingCmdShell shell;
    shell.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(cmdAskYesNo(kStrClearAll), c.expected);
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0].text, Lang(kStrClearAll));
    EXPECT_EQ(shell.questions[0].type, kMbYesNo | kMbIconQuestion);
    EXPECT_TRUE(shell.messages.empty());
  }
}

TEST(CmdShellTest, MessagesTabsAndPopupsGoToTheShell) {
  cmdtest::RecordingCmdShell shell;
  EXPECT_EQ(cmdMessageBox(QStringLiteral("Done."), kMbOK | kMbIconInformation), kIdOK);
  // A box with OK and Cancel counts as a question for the double, so its OK must be scripted;
  // otherwise the default No would come back.
  shell.answers = {kIdOK};
  EXPECT_EQ(cmdMessageBox(kStrClearAll, kMbOKCancel | kMbIconWarning), kIdOK);
  cmdHideMapPopups();
  cmdSelectLowerTab(kPagePhotoList);

  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "Done.");
  ASSERT_EQ(shell.questions.size(), 1u);
  EXPECT_EQ(shell.questions[0].type, kMbOKCancel | kMbIconWarning);
  EXPECT_EQ(shell.popupsHidden, 1);
  EXPECT_EQ(shell.tabs, std::vector<int>{kPagePhotoList});
}

// The fallback depends on the buttons: OK alone gives OK, while sets with a Cancel button give
// Cancel, so nothing is confirmed unseen.
TEST(CmdShellTest, WithoutAShellNothingShowsAndQuestionsAnswerNo) {
  GetCmdServices().shell = nullptr;
  EXPECT_FALSE(cmdAskYesNo(kStrClearAll));
  EXPECT_FALSE(cmdAskYesNo(QStringLiteral("Go on?")));
  EXPECT_EQ(cmdMessageBox(QStringLiteral("Done."), kMbOK), kIdOK);
  EXPECT_EQ(cmdMessageBox(QStringLiteral("Replace?"), kMbOKCancel), kIdCancel);
  EXPECT_EQ(cmdMessageBox(QStringLiteral("Save?"), kMbYesNoCancel), kIdCancel);
  cmdHideMapPopups();
  cmdSelectLowerTab(kPageTrackList);
}

TEST(CmdShellTest, DoubleGivesBackTheShellItReplaced) {
  cmdtest::RecordingCmdShell outer;
  {
    cmdtest::RecordingCmdShell inner;
    cmdAskYesNo(kStrClearAll);
    EXPECT_EQ(inner.questions.size(), 1u);
  }
  EXPECT_EQ(GetCmdServices().shell, &outer);
  cmdAskYesNo(kStrClearAll);
  // One question, not two: the earlier one stayed with the inner double.
  EXPECT_EQ(outer.questions.size(), 1u);
}

TEST(CmdServicesTest, WithoutAPhotoManagerThereAreNoPhotos) {
  GetCmdServices().photos = nullptr;
  EXPECT_FALSE(cmdHasPhotos());
  EXPECT_EQ(cmdGetCurrentPhoto(), nullptr);

  cmdtest::FakePhotos photos;
  GetCmdServices().photos = &photos;
  EXPECT_FALSE(cmdHasPhotos());
  // Put in directly, because AddPhoto would create a file record and so need an open project.
  photos.photos.push_back(std::make_unique<cmdtest::FakePhoto>());
  EXPECT_TRUE(cmdHasPhotos());
  EXPECT_EQ(cmdGetCurrentPhoto(), nullptr);
  photos.current = photos.photos.back().get();
  EXPECT_EQ(cmdGetCurrentPhoto(), cmdtest::FakePhotos::H(photos.current));
  // The local double ends with this test, so its address must leave the global first.
  GetCmdServices().photos = nullptr;
}

}  // namespace
