/*
 * Checks the program record that splits the executable's path into folder and file name, and the
 * report printed when a second record is made.
 */
#include "vuVud/appinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "utDM/utf.h"

TEST(AppInfo, InitSplitsTheExecutablePath) {
  AppInfo_S info;
  info.Init();
  ASSERT_NE(info.folder, nullptr);
  ASSERT_NE(info.fileName, nullptr);
  EXPECT_EQ(std::u16string(info.buildDate), u"2006/07/30");
  EXPECT_NE(info.notice, nullptr);
  std::string folder = ToUtf8(info.folder);
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(std::filesystem::path(folder + ToUtf8(info.fileName)),
            std::filesystem::read_symlink("/proc/self/exe"));
  // Ties the test to the name of its own executable, which must be test_vuVud.
  EXPECT_EQ(ToUtf8(info.fileName), "test_vuVud");
  EXPECT_EQ(std::u16string(GetExeFolder()), std::u16string(info.folder));
  info.Free();
  EXPECT_EQ(info.folder, nullptr);
  EXPECT_EQ(info.buildDate, nullptr);
}

TEST(AppInfo, SecondRecordWritesAnAssertionReport) {
  AppInfo_S first;
  testing::internal::CaptureStdout();
  // The first record must still exist here, and capturing starts after it so only the second one's
  // output is compared.
  AppInfo_S second;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Assertion failed in file ..\\..\\vuVud\\sys, line 39.\n\n");
}
