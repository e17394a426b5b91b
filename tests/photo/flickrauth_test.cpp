// The authorization's three presses against the stand-in: the pages opened,
// the accounts stored (a re-authorized account renewed in place) and the
// messages of failed requests.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <string>

#include "common/testenv.h"
#include "core/flickrstandin.h"
#include "flickrshell.h"
#include "photo/flickrauthdlg.h"
#include "settings/options.h"

using flickrfix::StandIn;

namespace {

// Widgets need a QApplication before any test makes a QGuiApplication.
struct WidgetsEnv : ::testing::Environment {
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_photo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new WidgetsEnv);

QString W(const WStr_C& s) {
  return QString::fromStdU16String(std::u16string(s.c_str()));
}

struct FlickrAuth : ::testing::Test {
  StandIn s;
  flickrfix::Shell shell;
  void SetUp() override { SetFlickrAccounts({}, QString()); }
  void TearDown() override { SetFlickrAccounts({}, QString()); }

  // The user the stand-in's next token belongs to.
  void NextUser(const char* name, const char* nsid) {
    s.Control(std::string("user=") + name + "&nsid=" + nsid + "&fullname=Full%20" + name);
  }
  // A whole authorization: the flow's three presses.
  void Authorize() {
    CFlickrAuthFlow flow;
    ASSERT_EQ(flow.Press(), CFlickrAuthFlow::kStay);
    ASSERT_EQ(flow.Press(), CFlickrAuthFlow::kStay);
    ASSERT_EQ(flow.Press(), CFlickrAuthFlow::kDone);
  }
};

}  // namespace

TEST_F(FlickrAuth, ThreePressesOpenThePagesAndStoreTheAccount) {
  REQUIRE_STANDIN(s);
  NextUser("Bees", "12037949754@N01");
  CFlickrAuthDlg dlg;
  EXPECT_EQ(shell.popupsHidden, 1);
  EXPECT_EQ(dlg.AuthorizeButton()->text(), Lang(178));
  EXPECT_TRUE(dlg.findChild<QLabel*>(QStringLiteral("FirstLine"))
                  ->text()
                  .contains(QStringLiteral("Ombrix PC Utility V4.1")));

  dlg.show();
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-flickrauth.png"))));
  dlg.OnButton();
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_TRUE(shell.opened[0].startsWith(
      QString::fromStdString("http://" + s.host + "/services/auth/?api_key=")));
  EXPECT_EQ(dlg.AuthorizeButton()->text(), Lang(174));
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("SecondLine"))->text(), Lang(180));
  QString active;
  EXPECT_TRUE(GetFlickrAccounts(active).isEmpty());

  dlg.OnButton();
  ASSERT_EQ(shell.opened.size(), 2u);
  EXPECT_EQ(shell.opened[1], QString::fromStdString("http://" + s.host + "/12037949754@N01/map/"));
  EXPECT_EQ(dlg.AuthorizeButton()->text(), Lang(253));
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("FirstLine"))->text(), Lang(252));
  const FlickrAuthList list = GetFlickrAccounts(active);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(active, QStringLiteral("Bees"));
  EXPECT_EQ(W(list[0].nsid), QStringLiteral("12037949754@N01"));
  EXPECT_EQ(W(list[0].fullname), QStringLiteral("Full Bees"));
  EXPECT_EQ(W(list[0].perms), QStringLiteral("write"));
  EXPECT_FALSE(list[0].token.IsEmpty());

  dlg.OnButton();
  EXPECT_EQ(dlg.result(), kIdOK);
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(FlickrAuth, ReauthorizingRenewsTheTokenInPlaceAndAccountsKeepTheirOrder) {
  REQUIRE_STANDIN(s);
  NextUser("Bees", "1@N01");
  Authorize();
  NextUser("Wasps", "2@N01");
  Authorize();
  QString active;
  FlickrAuthList list = GetFlickrAccounts(active);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(W(list[0].username), QStringLiteral("Bees"));
  EXPECT_EQ(W(list[1].username), QStringLiteral("Wasps"));
  EXPECT_EQ(active, QStringLiteral("Wasps"));
  const QString oldToken = W(list[0].token);

  NextUser("Bees", "1@N01");
  Authorize();
  list = GetFlickrAccounts(active);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(W(list[0].username), QStringLiteral("Bees"));
  EXPECT_NE(W(list[0].token), oldToken);  // the new token replaced the revoked one
  EXPECT_EQ(active, QStringLiteral("Bees"));
  // Case counts in a name: "bees" is another account.
  NextUser("bees", "3@N01");
  Authorize();
  EXPECT_EQ(GetFlickrAccounts(active).size(), 3);
}

TEST_F(FlickrAuth, FailedRequestsEndTheDialogWithTheirMessage) {
  REQUIRE_STANDIN(s);
  struct Case {
    const char* fault;
    const char* on;
    int press;  // the press that fails
    uint32_t message;
  } cases[] = {{"silent", "getFrob", 1, 218},  {"error", "getFrob", 1, 217},
               {"silent", "getToken", 2, 218}, {"error", "getToken", 2, 217},
               {"compact", "all", 0, 0},       {"pieces", "all", 0, 0}};
  for (const auto& c : cases) {
    SetFlickrAccounts({}, QString());
    shell.messages.clear();
    s.Fault(c.fault, c.on);
    CFlickrAuthDlg dlg;
    for (int press = 1; press <= 3; ++press) {
      dlg.OnButton();
      if (press == c.press) break;
    }
    QString active;
    if (c.press) {
      EXPECT_EQ(dlg.result(), -1) << c.fault << " on " << c.on;
      EXPECT_EQ(shell.MessageIds(), std::vector<uint32_t>{c.message}) << c.fault << " on " << c.on;
      EXPECT_TRUE(GetFlickrAccounts(active).isEmpty()) << c.fault << " on " << c.on;
    } else {
      EXPECT_EQ(dlg.result(), kIdOK) << c.fault;
      EXPECT_TRUE(shell.messages.empty()) << c.fault;
      EXPECT_EQ(GetFlickrAccounts(active).size(), 1) << c.fault;
    }
  }
}

TEST_F(FlickrAuth, CancelAfterTheTokenKeepsTheAccountAndAnEmptyNsidOpensNoPage) {
  REQUIRE_STANDIN(s);
  s.Control("user=Moths&nsid=");
  CFlickrAuthDlg dlg;
  dlg.OnButton();
  dlg.OnButton();
  EXPECT_EQ(shell.opened.size(), 1u);  // only the authorization page
  dlg.reject();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  QString active;
  EXPECT_EQ(GetFlickrAccounts(active).size(), 1);
  EXPECT_EQ(active, QStringLiteral("Moths"));

  // The next authorization starts from an empty frob.
  FlickrCurrentFrob() = QStringLiteral("stale");
  CFlickrAuthFlow flow;
  ASSERT_EQ(flow.Press(), CFlickrAuthFlow::kStay);
  EXPECT_NE(FlickrCurrentFrob(), QStringLiteral("stale"));
}

// A service that never answers: the dialog stays live while it waits, Cancel
// in the progress dialog ends the wait at once without a message, and the
// same step is offered again; once the service answers, it goes on.
TEST_F(FlickrAuth, CancelWhileTheServiceIsSilentOffersTheSameStepAgain) {
  REQUIRE_STANDIN(s);
  for (const char* on : {"getFrob", "getToken"}) {
    s.Fault("none");
    CFlickrAuthDlg dlg;
    if (std::string(on) == "getToken") dlg.OnButton();  // the frob and the browser page
    const size_t opened = shell.opened.size();
    s.Fault("hang", on);
    shell.messages.clear();
    shell.cancelNow = false;
    const QString before = dlg.findChild<QLabel*>(QStringLiteral("FirstLine"))->text();
    bool ticked = false;
    QTimer::singleShot(200, [&] { ticked = true; });
    QTimer::singleShot(400, [&] { shell.cancelNow = true; });
    const size_t held = s.HeldReplies().size();
    dlg.OnButton();
    // Ended by the Cancel: the program hung up while the service still
    // held the line (for 30 s).
    EXPECT_TRUE(s.ClientLeftHeldReply(held)) << on;
    EXPECT_TRUE(ticked) << on;
    EXPECT_TRUE(shell.messages.empty()) << on;
    EXPECT_EQ(dlg.result(), 0) << on;  // still open
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("FirstLine"))->text(), before) << on;
    EXPECT_EQ(shell.opened.size(), opened) << on;
    // The service answers again: the same press goes on from there.
    shell.cancelNow = false;
    s.Fault("none");
    dlg.OnButton();
    EXPECT_EQ(shell.opened.size(), opened + 1) << on;
    EXPECT_TRUE(shell.messages.empty()) << on;
  }
}
