// The upload wizard: its shared edits, queue and settings as plain logic,
// and the upload loop and the pages against the stand-in with photos of an
// open project (the stored ids read back with SQL).
#include "photo/uploadwizard.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include "common/testenv.h"
#include "core/flickrstandin.h"
#include "core/photofixture.h"
#include "flickrshell.h"
#include "photo/core/flickrhttp.h"
#include "settings/options.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;
using flickrfix::StandIn;
using photofix::Q;

namespace {

// The literals hold umlauts and dashes, so they are decoded as UTF-8 explicitly.
QString S(const char* s) {
  return QString::fromUtf8(s);
}

// An offscreen grab for the documentation, in the build folder.
void Save(QWidget* w, const char* name) {
  EXPECT_TRUE(w->grab().save(QString::fromStdString(testenv::ShotPath(name))));
}

// Each triple is title, description and tags. No photo is set, which is enough for logic that
// works on the texts only.
UploadQueue_T Queue(std::initializer_list<std::array<const char*, 3>> texts) {
  UploadQueue_T q;
  for (const auto& t : texts) {
    CUploadPhotoItem item;
    item.params.title = S(t[0]);
    item.params.description = S(t[1]);
    item.params.tags = S(t[2]);
    q.append(item);
  }
  return q;
}

}  // namespace

TEST(UploadEdits, SelectedItemsShareWhatTheyAgreeOn) {
  const UploadQueue_T q =
      Queue({{"Gipfel", "", "alpen"}, {"Gipfel", "Nebel", "see"}, {"Tal", "", ""}});
  // An empty text does not count as disagreement: items 0 and 1 have the descriptions "" and
  // "Nebel", so the field shows "Nebel" and agrees. Two different texts that are both filled, such
  // as "alpen" and "see", give an empty field and no agreement. The check boxes appear only from
  // two selected items on, since nothing can differ below that.
  struct Case {
    std::vector<int> sel;
    const char* text[3];
    bool agree[3];
    bool checks;
  } cases[] = {
      {{}, {"", "", ""}, {true, true, true}, false},
      {{2}, {"Tal", "", ""}, {true, true, true}, false},
      {{0, 1}, {"Gipfel", "Nebel", ""}, {true, true, false}, true},
      {{0, 2}, {"", "", "alpen"}, {false, true, true}, true},
      {{0, 1, 2}, {"", "Nebel", ""}, {false, true, false}, true},
  };
  for (const auto& c : cases) {
    const UploadEditState_S st = UploadEditState(q, c.sel);
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(st.text[f], S(c.text[f])) << "field " << f << ", " << c.sel.size() << " selected";
      EXPECT_EQ(st.agree[f], c.agree[f]) << "field " << f << ", " << c.sel.size() << " selected";
    }
    EXPECT_EQ(st.showChecks, c.checks);
  }
  UploadQueue_T edited = q;
  ApplyUploadEdit(edited, {0, 2}, kFieldTitle, QString());  // even an empty text is copied
  EXPECT_EQ(edited[0].params.title, QString());
  EXPECT_EQ(edited[1].params.title, S("Gipfel"));
  EXPECT_EQ(edited[2].params.title, QString());
}

TEST(UploadQueue, RebuildKeepsWhatWasTypedForPhotosStillQueued) {
  // Made-up addresses will do because the selection and the queue use photos only as keys to
  // compare.
  CPhoto* a = reinterpret_cast<CPhoto*>(0x10);  // never dereferenced
  CPhoto* b = reinterpret_cast<CPhoto*>(0x20);
  CPhoto* c = reinterpret_cast<CPhoto*>(0x30);
  CUploadSelection sel;
  sel.Load({a, b, c});
  EXPECT_EQ(sel.CheckedCount(), 3);
  UploadQueue_T q;
  sel.BuildQueue(q);
  ASSERT_EQ(q.size(), 3);
  q[0].params.title = S("typed");
  q[0].filled = 1;
  sel.SetChecked(1, false);
  // The old queue is input as well as output: entries are matched by photo, so a keeps its typed
  // title although b has gone. Passing a fresh queue here would lose the text.
  sel.BuildQueue(q);
  ASSERT_EQ(q.size(), 2);
  EXPECT_EQ(q[0].photo, a);
  EXPECT_EQ(q[0].params.title, S("typed"));
  EXPECT_EQ(q[1].photo, c);
  EXPECT_EQ(q[1].filled, 0);
  sel.CheckAll(false);
  sel.BuildQueue(q);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(UploadCountText(1, 3), S("1 / 3 selected"));
}

TEST(UploadSettings, PrivacyAccountAndEdge) {
  CFlickrAuth_C bees;
  bees.username.Assign(u"Bees");
  bees.token.Assign(u"tok");
  SetFlickrAccounts({bees}, S("Bees"));
  struct Case {
    UploadGlobalSetting_S set;
    uint8_t pub, fri, fam;
    bool account;
    int edge;
  } cases[] = {
      {{S("Bees"), true, true, true, 1280}, 1, 0, 0, true, 1280},
      {{S("Bees"), false, false, true, 500}, 0, 0, 1, true, 500},
      {{S("Bees"), false, true, false, -1}, 0, 1, 0, true, -1},
      {{S("bees"), true, true, true, 800}, 1, 0, 0, false, 800},  // names compare exactly
      {{QString(), true, true, true, 800}, 1, 0, 0, false, 800},
  };
  for (const auto& c : cases) {
    UploadQueue_T q = Queue({{"a", "", ""}, {"b", "", ""}});
    CFlickrAuth_C account;
    // A leftover token shows that an unknown or empty account name clears the account. Otherwise
    // an upload could go out under the one chosen before.
    account.token.Assign(u"stale");
    int edge = 0;
    ApplyUploadSettings(c.set, q, account, edge);
    for (const auto& item : q) {
      EXPECT_EQ(item.params.is_public, c.pub);
      EXPECT_EQ(item.params.is_friend, c.fri);
      EXPECT_EQ(item.params.is_family, c.fam);
    }
    EXPECT_EQ(!account.token.IsEmpty(), c.account) << c.set.accountName.toStdString();
    EXPECT_EQ(edge, c.edge);
  }
  // The account list is shared by the whole process, so it is emptied for the tests that follow.
  SetFlickrAccounts({}, QString());
}

namespace {

// An open project with photos, the stand-in and an authorized account.
struct UploadRun : ::testing::Test {
  StandIn s;
  flickrfix::Shell shell;
  fs::path root = testenv::MakeTempDir("upload");
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  CFlickrAuth_C account;

  void SetUp() override {
    if (!photofix::HaveTools())
      GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)";
    REQUIRE_STANDIN(s);
    // The project manager is a singleton, so a project left open by an earlier test is closed
    // before the folders are moved to this test's own directory.
    mgr.CloseActivePrj();
    fs::create_directories(root / "program");
    mgr.InitAppFolders(root / "program");
    ASSERT_EQ(mgr.SetWorkspaceRoot(root / "Workspace"), PRJ_OK);
    int err = -1;
    std::u16string name = u"Flickr";
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    // Clearing the stored frob makes the sign-in start afresh. The order matters: the token is
    // asked for with the frob just fetched, and the account can be registered only once the token
    // call has filled it in.
    FlickrCurrentFrob().clear();
    ASSERT_EQ(FlickrGetFrob(), 0);
    ASSERT_EQ(FlickrGetToken(account), 0);
    SetFlickrAccounts({account}, QString::fromStdU16String(account.username.c_str()));
  }
  void TearDown() override {
    // The photos go first, because they hold plain pointers to objects of the project, such as the
    // place mark set by PlaceAt, and those must not be outlived.
    shell.photos.clear();
    mgr.CloseActivePrj();
    SetFlickrAccounts({}, QString());
  }

  CPhoto* AddPhoto(const fs::path& dir, const char* name, int w = 800, int h = 600) {
    fs::create_directories(dir);
    const fs::path p =
        photofix::MakeJpeg(dir, name, w, h, {"-DateTimeOriginal=2008:05:01 07:30:00"});
    auto ph = std::make_unique<CPhoto>(Q(p));
    EXPECT_TRUE(ph->IsReadable());
    // The shell owns the photo and the caller gets a plain pointer. It stays valid while more
    // photos are added, as the list moves only the owning pointers and not the photos.
    shell.photos.push_back(std::move(ph));
    return shell.photos.back().get();
  }
  void PlaceAt(CPhoto* photo, double lon, double lat) {
    // Longitude comes before latitude, both here and in GeoPt_S.
    auto* poi = static_cast<kdzPOI_C*>(NewPOI(u"Top", mgr.GetObjLib(), 0, 0, GeoPt_S(lon, lat, 0),
                                              GetPlaceMarkRootType(), nullptr, 0));
    ASSERT_NE(poi, nullptr);
    photo->m_pPlaceMark = poi;
  }
  UploadQueue_T QueueAll() {
    // Follows the order in which the photos were added, so q[0] is the first AddPhoto.
    // FillUploadDefaults then sets the starting texts, for instance the file name as title.
    UploadQueue_T q;
    for (auto& p : shell.photos) q.append(CUploadPhotoItem{p.get(), {}, 0});
    FillUploadDefaults(q);
    return q;
  }
  // "flickrID|flickrSrc" of a photo's file record, as SQL reads it.
  std::string Stored(CPhoto* photo) {
    // The query runs in a separate sqlite3 process that sees only what is on disk, so the project
    // is flushed first. Sorting by fName puts flickrID ahead of flickrSrc. A photo without such
    // rows gives an empty string.
    EXPECT_EQ(mgr.FlushActivePrj(), PRJ_OK);
    std::string out;
    const std::string sql =
        "SELECT group_concat(fValue, '|') FROM (SELECT fValue FROM PropText "
        "WHERE fObjType=3 AND fZero=0 AND fObjID=" +
        std::to_string(photo->m_pFile->fID) + " ORDER BY fName);";
    testenv::Run(
        {"sqlite3", "-batch", "-noheader", (mgr.GetActivePrjFolder() / "qmuser.poi").string(), sql},
        &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The names of the form parts in the order they were sent, so a comparison checks their order as
  // well as their presence.
  static QStringList Parts(const QJsonObject& o) {
    QStringList out;
    for (const auto& v : o.value(S("parts")).toArray()) out << v.toString();
    return out;
  }
};

}  // namespace

TEST_F(UploadRun, TwoPhotosPrivateWithFamilyReducedToFiveHundred) {
  CPhoto* a = AddPhoto(root / "in", "Säntis.jpg");
  CPhoto* b = AddPhoto(root / "in", "b.jpg", 400, 300);
  PlaceAt(a, 9.3433, 47.2494);
  UploadQueue_T q = QueueAll();
  EXPECT_EQ(q[0].params.title, S("Säntis.jpg"));
  q[0].params.title = S("Säntis – Gipfel");
  q[0].params.description = S("Blick über den Bodensee");
  q[1].params.title = S("Über dem Nebel");
  q[1].params.tags = S("nebel \"hoher kasten\"");
  // Neither public nor for friends, but for family, with the longer edge at most 500.
  UploadGlobalSetting_S set{QString::fromStdU16String(account.username.c_str()), false, false, true,
                            500};
  CFlickrAuth_C chosen;
  int edge = 0;
  ApplyUploadSettings(set, q, chosen, edge);
  EXPECT_EQ(UploadPhotos(q, chosen, edge), 2);
  EXPECT_TRUE(shell.messages.empty());

  const auto up = s.Requests(S("upload"));
  ASSERT_EQ(up.size(), 2u);
  // Empty texts are left out of the form: the first photo has no tags and the second no
  // description, so each list lacks one name. The picture itself comes last.
  EXPECT_EQ(Parts(up[0]), (QStringList{"api_key", "auth_token", "api_sig", "title", "description",
                                       "is_public", "is_friend", "is_family", "photo"}));
  EXPECT_EQ(Parts(up[1]), (QStringList{"api_key", "auth_token", "api_sig", "title", "tags",
                                       "is_public", "is_friend", "is_family", "photo"}));
  for (const auto& r : up) {
    EXPECT_TRUE(r.value(S("sig_ok")).toBool());
    EXPECT_EQ(r.value(S("params")).toObject().value(S("is_public")).toString(), S("0"));
    EXPECT_EQ(r.value(S("params")).toObject().value(S("is_friend")).toString(), S("0"));
    EXPECT_EQ(r.value(S("params")).toObject().value(S("is_family")).toString(), S("1"));
    EXPECT_EQ(r.value(S("photo_type")).toString(), S("image/jpeg"));
  }
  EXPECT_EQ(up[0].value(S("params")).toObject().value(S("title")).toString(), S("Säntis – Gipfel"));
  // The reduced copy still goes out under the original file name, umlaut included.
  EXPECT_EQ(up[0].value(S("filename")).toString(), S("Säntis.jpg"));
  // 800x600 at an edge of 500 gives 500 * 600 / 800 = 375.
  EXPECT_EQ(up[0].value(S("photo_dims")).toArray(), (QJsonArray{500, 375}));
  EXPECT_EQ(up[1].value(S("photo_dims")).toArray(), (QJsonArray{400, 300}));  // never enlarged

  const auto loc = s.Requests(S("setLocation"));
  ASSERT_EQ(loc.size(), 1u);  // the photo without a place mark has no location
  EXPECT_TRUE(loc[0].value(S("sig_ok")).toBool());
  // Coordinates are sent as text with six decimals.
  EXPECT_EQ(loc[0].value(S("params")).toObject().value(S("lat")).toString(), S("47.249400"));
  EXPECT_EQ(loc[0].value(S("params")).toObject().value(S("lon")).toString(), S("9.343300"));

  // The id the service gave is taken from the location request, which ties three things together:
  // the upload's answer, the call that followed it and the record in the project.
  const QString id0 = loc[0].value(S("params")).toObject().value(S("photo_id")).toString();
  EXPECT_EQ(Stored(a),
            id0.toStdString() + "|http://farm1.static.example/" + id0.toStdString() + "_3.jpg");
  EXPECT_NE(Stored(b), "");
  EXPECT_TRUE(shell.modified);
  ASSERT_EQ(shell.progressLines.size(), 3u);
  EXPECT_TRUE(shell.progressLines[2].endsWith(S(" (2/2)")));
}

TEST_F(UploadRun, FullSizeSendsTheFileUnchangedAndNamesMayRepeat) {
  CPhoto* a = AddPhoto(root / "one", "same.jpg");
  CPhoto* b = AddPhoto(root / "two", "same.jpg", 640, 480);
  UploadQueue_T q = QueueAll();
  EXPECT_EQ(UploadPhotos(q, account, -1), 2);
  const auto up = s.Requests(S("upload"));
  ASSERT_EQ(up.size(), 2u);
  // FlickrSign serves here as a plain MD5 of the file's bytes. The two files share a name but
  // differ in size, so the digests also show that neither was sent in place of the other.
  EXPECT_EQ(up[0].value(S("photo_md5")).toString().toStdString(),
            FlickrSign(testenv::ReadFile(a->m_strPath.toStdString())));
  EXPECT_EQ(up[1].value(S("photo_md5")).toString().toStdString(),
            FlickrSign(testenv::ReadFile(b->m_strPath.toStdString())));
  EXPECT_TRUE(fs::exists(a->m_strPath.toStdString()));  // the photos themselves stay
  EXPECT_TRUE(fs::exists(b->m_strPath.toStdString()));
}

TEST_F(UploadRun, EveryFaultShowsItsMessageAndKeepsWhatTheServiceGave) {
  CPhoto* a = AddPhoto(root / "in", "a.jpg", 320, 240);
  PlaceAt(a, 8.5, 47.0);
  struct Case {
    const char* fault;
    const char* on;
    uint32_t message;  // 0: none
    bool stored;       // a flickrID lands in the project
    // The cases follow the order of the calls. A failed upload stores nothing. A failed getSizes
    // comes after the id is known, so the id stays without a source. A failed setLocation comes
    // last, when both are stored. An answer without the wanted size is no error and shows no
    // message, but leaves the source empty.
    bool source;
  } cases[] = {
      {"silent", "upload", 218, false, false},    {"error", "upload", 220, false, false},
      {"silent", "getSizes", 221, true, false},   {"error", "getSizes", 221, true, false},
      {"nomedium", "getSizes", 0, true, false},   {"many", "getSizes", 0, true, false},
      {"silent", "setLocation", 222, true, true}, {"error", "setLocation", 222, true, true},
      {"compact", "all", 0, true, true},          {"pieces", "all", 0, true, true},
  };
  for (const auto& c : cases) {
    // One photo serves all cases, so its stored ids, the messages and the modified flag are reset;
    // otherwise the previous round's result would pass for this one's.
    SetFlickrInfo(a->m_pFile, u"", u"");
    shell.messages.clear();
    shell.modified = false;
    s.Fault(c.fault, c.on);
    UploadQueue_T q = QueueAll();
    UploadPhotos(q, account, 500);
    EXPECT_EQ(shell.MessageIds(),
              c.message ? std::vector<uint32_t>{c.message} : std::vector<uint32_t>{})
        << c.fault << " on " << c.on;
    const std::string stored = Stored(a);
    // A record with both values empty may read as the bare separator "|", so a stored id needs
    // text in front of it.
    EXPECT_EQ(stored.size() > 1 && stored[0] != '|', c.stored)
        << c.fault << " on " << c.on << ": " << stored;
    EXPECT_EQ(stored.find("http://") != std::string::npos, c.source) << c.fault << " on " << c.on;
    // The project counts as changed exactly when an id was stored, even if a later call failed.
    EXPECT_EQ(shell.modified, c.stored) << c.fault << " on " << c.on;
  }
}

TEST_F(UploadRun, AFailedCopyIsSkippedAndCancelKeepsThoseUploaded) {
  CPhoto* gone = AddPhoto(root / "in", "gone.jpg", 320, 240);
  CPhoto* b = AddPhoto(root / "in", "b.jpg", 320, 240);
  CPhoto* c = AddPhoto(root / "in", "c.jpg", 320, 240);
  // Deleted only after AddPhoto has read it, so the photo is in the queue and fails when its copy
  // is made. That gives message 219, and the loop goes on to the next photo.
  fs::remove(gone->m_strPath.toStdString());
  UploadQueue_T q = QueueAll();
  shell.cancelAfter = 3;  // Cancel pressed before the third photo is sent
  EXPECT_EQ(UploadPhotos(q, account, 500), 1);
  EXPECT_EQ(shell.MessageIds(), std::vector<uint32_t>{219});
  // Only b reached the service: the first photo had no copy to send and the third came after
  // Cancel. The id stored for b survives the Cancel.
  EXPECT_EQ(s.Requests(S("upload")).size(), 1u);
  EXPECT_EQ(Stored(gone), "");
  EXPECT_NE(Stored(b), "");
  EXPECT_EQ(Stored(c), "");
  EXPECT_TRUE(shell.modified);
}

// A service that never answers holds neither the window nor the user: the
// window keeps running while the photo is sent, and Cancel in the progress
// dialog ends the upload at once, without a message. Without a Cancel the
// time-out ends it with "Server no response!".
TEST_F(UploadRun, ASilentServiceIsCancelledOrTimesOutWhileTheWindowRuns) {
  CPhoto* a = AddPhoto(root / "in", "a.jpg", 320, 240);
  s.Fault("hang", "upload");
  UploadQueue_T q = QueueAll();
  bool ticked = false;
  // Both timers can fire only if UploadPhotos runs the event loop while it waits. If it blocked,
  // the flag for Cancel would never be set during the call.
  QTimer::singleShot(300, [&] { ticked = true; });
  QTimer::singleShot(600, [&] { shell.cancelNow = true; });
  // Each run ends by the Cancel or by the short limits, not by the 30 s the
  // silent service holds the line: the program hangs up while it does.
  size_t held = s.HeldReplies().size();
  EXPECT_EQ(UploadPhotos(q, account, 500), 0);
  // The number of held replies was noted before the run, so this looks at the connection of this
  // run and not at an earlier one.
  EXPECT_TRUE(s.ClientLeftHeldReply(held));
  EXPECT_TRUE(ticked);  // the window's events ran during the upload
  EXPECT_TRUE(shell.cancelNow);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(Stored(a), "");

  // The second run must end by time, so Cancel is taken back first. The message list is still
  // empty from the first run, which makes the single 218 below this run's own.
  shell.cancelNow = false;
  FlickrHttpLimits_S old = GetFlickrHttpLimits(), quick = old;
  quick.idleMs = 1000;
  quick.replyMs = 1500;
  SetFlickrHttpLimits(quick);
  held = s.HeldReplies().size();
  EXPECT_EQ(UploadPhotos(q, account, 500), 0);
  // The limits are global, so the old ones are put back at once, before the remaining checks and
  // later tests.
  SetFlickrHttpLimits(old);
  EXPECT_TRUE(s.ClientLeftHeldReply(held));
  EXPECT_EQ(shell.MessageIds(), std::vector<uint32_t>{218});
}

TEST_F(UploadRun, PagesWalkedBackAndForthKeepTheTypedTitles) {
  CPhoto* a = AddPhoto(root / "in", "a.jpg", 320, 240);
  AddPhoto(root / "in", "b.jpg", 320, 240);
  a->SetComment(S("Morgens"));
  CUploadPhotoWizard wiz(S("Upload Photos to Flickr..."));
  wiz.InitPages();
  // The wizard has to be on screen, because isVisible on a child is false while its window is
  // hidden.
  wiz.show();
  auto* sel = wiz.SelectPage();
  ASSERT_EQ(sel->List()->count(), 2);
  sel->ClearSelection();
  sel->List()->item(1)->setSelected(true);  // highlighting checks a photo
  EXPECT_EQ(sel->List()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(sel->List()->item(0)->checkState(), Qt::Unchecked);
  sel->SelectAll();
  Save(&wiz, "wiz-flickr-select.png");
  // Leaving the selection page builds the queue from the checked photos. The description is filled
  // from the photo's comment.
  wiz.next();

  auto* set = wiz.SettingPage();
  ASSERT_EQ(wiz.Queue().size(), 2);
  EXPECT_EQ(wiz.Queue()[0].params.description, S("Morgens"));
  set->List()->item(0)->setSelected(true);
  set->List()->item(1)->setSelected(true);
  // The two titles start as different file names, so the box appears unchecked and the edit is
  // locked. Checking it is the user's consent to give both photos one title.
  EXPECT_TRUE(set->AgreeBox(kFieldTitle)->isVisible());
  EXPECT_FALSE(set->AgreeBox(kFieldTitle)->isChecked());
  EXPECT_FALSE(set->TitleEdit()->isEnabled());
  set->AgreeBox(kFieldTitle)->setChecked(true);
  EXPECT_TRUE(set->TitleEdit()->isEnabled());
  set->TitleEdit()->setText(S("Föhn"));
  // Copies the edit's text to the selected items, here both.
  set->ApplyEdit(kFieldTitle);
  Save(&wiz, "wiz-flickr-settings.png");
  wiz.next();
  // Going on and back again passes through the page changes that could refill the defaults; the
  // typed titles must survive them.
  wiz.back();  // back from the account page
  EXPECT_EQ(wiz.Queue()[0].params.title, S("Föhn"));
  EXPECT_EQ(wiz.Queue()[1].params.title, S("Föhn"));
  wiz.next();

  auto* global = wiz.GlobalPage();
  EXPECT_EQ(global->EdgeBox()->currentData().toInt(), 1280);
  EXPECT_TRUE(global->PublicButton()->isChecked());
  EXPECT_FALSE(global->FriendBox()->isEnabled());
  // The friend and family boxes are open only for private photos. Friend is then unchecked and
  // family left as it was, which is why the requests below carry is_family 1 and is_friend 0.
  global->PrivateButton()->click();
  EXPECT_TRUE(global->FriendBox()->isEnabled());
  global->FriendBox()->setChecked(false);
  global->EdgeBox()->setCurrentIndex(0);
  Save(&wiz, "wiz-flickr-account.png");
  // Accepting the wizard runs the upload itself, so the requests are there as soon as it returns.
  wiz.accept();
  EXPECT_EQ(wiz.result(), QDialog::Accepted);
  const auto up = s.Requests(S("upload"));
  ASSERT_EQ(up.size(), 2u);
  for (const auto& r : up) {
    EXPECT_EQ(r.value(S("params")).toObject().value(S("title")).toString(), S("Föhn"));
    EXPECT_EQ(r.value(S("params")).toObject().value(S("is_family")).toString(), S("1"));
    EXPECT_EQ(r.value(S("params")).toObject().value(S("is_friend")).toString(), S("0"));
  }
}
