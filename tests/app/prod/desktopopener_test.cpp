// What the program hands to the desktop (the manual, the support and update
// addresses, the Google Earth document) goes to the desktop's own opener,
// whose failure the user reads with the file or address and its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtGui/QAction>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

class DesktopOpenerAppTest : public apptest::RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    if (HasFatalFailure()) return;
    bin = testenv::MakeTempDir("opener");
    const char* path = std::getenv("PATH");
    user.Set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    answers.UseDesktopOpener();
    apptest::AddLoggedTrack(u"Morning", 8.0, 0);
  }
  // The xdg-open the program finds first: it notes its argument, then does
  // what the case says.
  void Opener(const std::string& body) {
    const fs::path p = bin / "xdg-open";
    testenv::WriteFile(p, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\n" + body + "\n");
    chmod(p.c_str(), 0755);
  }
  std::string Opened() const { return testenv::ReadFile(bin / "xdg-open.arg"); }
  void Run(int id) {
    fs::remove(bin / "xdg-open.arg");
    apptest::RunCommand(Frame(), id);
  }
  fs::path bin;
};

TEST_F(DesktopOpenerAppTest, EachHelpAndGoogleEarthCommandNamesWhatFailedAndWhy) {
  const struct {
    const char* what;
    int id;
    // What the opener is handed, and how the message names it.
    std::function<bool(const std::string&)> target;
  } commands[] = {
      {"Users Manual", ID_USERS_MANUAL,
       [](const std::string& t) { return t.ends_with("/docs/manual/index.html"); }},
      {"Online Support", ID_ONLINE_SUPPORT,
       [](const std::string& t) { return t.starts_with("https://"); }},
      {"Software Update", ID_SOFTWARE_UPDATE,
       [](const std::string& t) { return t.starts_with("https://"); }},
      {"View in Google Earth", ID_VIEW_GOOGLE_EARTH,
       [](const std::string& t) { return t.ends_with("/track.kml") && fs::is_regular_file(t); }},
  };
  const struct {
    const char* what;
    const char* opener;
    const char* reason;  // empty: opened, no message
  } openers[] = {
      {"no program for it", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3",
       "xdg-open: no method available for opening '%1'"},
      {"a silent failure", "exit 4", "the desktop's opener ended with status 4"},
      {"opened", "exit 0", ""},
  };
  for (const auto& o : openers) {
    Opener(o.opener);
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(o.what) + ", " + c.what);
      answers.messages.clear();
      answers.types.clear();
      Run(c.id);
      const std::string target = Opened();
      EXPECT_TRUE(c.target(target)) << target;
      if (!*o.reason) {
        EXPECT_TRUE(answers.messages.empty());
        continue;
      }
      ASSERT_EQ(answers.messages.size(), 1u);
      const QString reason =
          QString::fromUtf8(o.reason).replace(QStringLiteral("%1"), QString::fromStdString(target));
      EXPECT_EQ(answers.messages[0],
                QString::fromStdString(target) + QStringLiteral(" could not be opened: ") + reason);
      EXPECT_EQ(answers.types[0], kMbOK | kMbIconWarning);
    }
  }
}

TEST_F(DesktopOpenerAppTest, WithoutAnOpenerTheMessageSaysSo) {
  // PATH holds only the empty folder: there is no xdg-open at all.
  user.Set("PATH", bin);
  Run(ID_ONLINE_SUPPORT);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_TRUE(answers.messages[0].startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(answers.messages[0].endsWith(
      QStringLiteral(" could not be opened: the desktop's opener xdg-open could not be started (") +
      QString::fromLocal8Bit(std::strerror(ENOENT)) + u')'))
      << answers.messages[0].toStdString();
}

TEST_F(DesktopOpenerAppTest, AnAddressThatIsNoWebAddressIsRefusedWithTheReason) {
  Opener("exit 0");
  // The installation's bundle names the addresses the Help commands open.
  // The message names each as it stands.
  const char* const addresses[] = {"--help", "-x", "relative/page.html", "ftp://example.com/manual",
                                   "javascript:alert(1)"};
  const fs::path share = testenv::MakeTempDir("share");
  user.Set("XDG_DATA_DIRS", share);
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    testenv::WriteFile(share / "ombrix" / "bundle.ini",
                       std::string("[Software\\Vornik Applications\\Ombrix\\Bundle]\n"
                                   "\"OnlineSupport\"=\"") +
                           address + "\"\n");
    answers.messages.clear();
    answers.types.clear();
    Run(ID_ONLINE_SUPPORT);
    EXPECT_FALSE(fs::exists(bin / "xdg-open.arg")) << "handed to the opener";
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].toStdString(),
              std::string(address) +
                  " could not be opened: the desktop's opener is handed only absolute file paths "
                  "and web addresses starting with http:// or https://");
    EXPECT_EQ(answers.types[0], kMbOK | kMbIconWarning);
  }
}

}  // namespace
