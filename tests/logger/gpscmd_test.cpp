// The logger commands end to end over a simulated logger: Read Log (hint,
// progress, download, track picker, photo re-binding, the event) and Clear
// Log, with every failure reaching the user as its message and every cancel
// leaving the project as it was.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>
#include <functional>

#include "core/gpslink_fixture.h"
#include "logger/core/logdecode.h"
#include "logger/gpscmdobj.h"
#include "logger/selecttrackdlg.h"
#include "qtapp.h"
#include "settings/notify.h"

using namespace gpslinktest;

namespace {

// Answers the next track picker with a function of the dialog (run once it
// is on screen); the function ends the dialog.
class PickerAnswer {
 public:
  // Construct this before the command under test. ReadLog returns after its picker has closed, so
  // the answer has to come from a timer that fires while the dialog is open.
  explicit PickerAnswer(std::function<void(CSelectTrackDlg*)> answer)
      : m_answer(std::move(answer)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // With no modal widget, or one of another type, the cast gives null and the next tick, 10 ms
      // later, looks again.
      auto* dlg = qobject_cast<CSelectTrackDlg*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      // Stopped before the answer runs, so that a tick during the answer cannot answer the same
      // dialog twice. One object therefore answers one picker.
      m_timer.stop();
      ++shown;
      rows = dlg->Grid()->rowCount();
      for (int r = 0; r < rows; ++r)
        names.push_back(dlg->Grid()->item(r, CSelTrackGridListWnd::kColName)->text());
      m_answer(dlg);
    });
    m_timer.start();
  }
  // Stays 0 when no picker came up, which lets a test tell a cancel in the picker from an end
  // before it.
  int shown = 0;
  int rows = 0;
  std::vector<QString> names;

 private:
  std::function<void(CSelectTrackDlg*)> m_answer;
  // Declared last and so destroyed first: no tick can reach m_answer after it is gone.
  QTimer m_timer;
};

// Counts NTF_LOG_READ and keeps its data.
struct LogReadListener {
  LogReadListener() { id = NotifySubscribe(&LogReadListener::On, this); }
  ~LogReadListener() { NotifyUnsubscribe(id); }
  // Static because the subscription takes a plain function; the object itself comes back through
  // user.
  static void On(int sender, int event, void* data, void* user) {
    auto* self = static_cast<LogReadListener*>(user);
    if (event != NTF_LOG_READ) return;
    ++self->count;
    self->sender = sender;
    // The value is copied during the call. -1 marks an event without data, so an expected 0 proves
    // that a number was really passed.
    self->value = data ? *static_cast<int*>(data) : -1;
  }
  int id = 0, count = 0, sender = 0, value = -1;
};

// Three tracks of the same day: 10 points, a gap of 2 hours, 10 points with
// a push-to-log record, a gap of 3 hours, 10 points.
std::vector<uint8_t> ThreeTrackImage() {
  mtkimage::Builder b(mtkimage::kCommonMask | mtkimage::kRcr);
  uint32_t t = 1718000000u;
  for (int track = 0; track < 3; ++track) {
    for (int i = 0; i < 10; ++i) {
      mtkimage::Record r =
          mtkimage::MakeRecord(t, 48.1 + track * 0.1 + i * 1e-4, 11.5 + i * 2e-4, 500.0f + i, 4.0f);
      // The fifth point of the second track is the one pushed by hand; the other 29 are logged by
      // time.
      r.rcr = track == 1 && i == 4 ? mtkimage::kRcrButton : mtkimage::kRcrTime;
      b.Add(r);
      t += 5;
    }
    // t already stands 5 s past the last point, so the gaps are 7205 s after the first track and
    // 10805 s after the second. Both exceed the 60 minutes set in SetUp, while points within a
    // track lie 5 s apart, so the image splits into exactly three tracks.
    t += 7200 + track * 3600;
  }
  return b.Image();
}

// Shared by the read and clear tests. GoogleTest builds a new fixture for each test, but the
// command object and the settings are global and outlive it, which is why SetUp sets the options
// the tests depend on.
class ReadLogTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SetGPSAutoScan(true);
    SetSeparateTrackMinute(60);
  }
  // Call it once per logger wanted; a test that never calls it runs with no logger present.
  // Successive calls yield ttyUSB0, ttyUSB1 and so on, so a later logger does not take the name of
  // an earlier one.
  loggersim::LoggerSim& Logger(loggersim::Config cfg = loggersim::Config()) {
    loggersim::LoggerSim& sim = bench.Add(cfg);
    sys.Add("ttyUSB" + std::to_string(ports++), sim.DevicePath());
    return sim;
  }
  // The project holds nothing the download made.
  void ExpectUntouched() {
    // Zero counts mean "untouched" just because these tests put nothing of their own into the
    // project.
    EXPECT_EQ(prj.Count(OBJ_LINE), 0);
    EXPECT_EQ(prj.Count(OBJ_WP), 0);
    EXPECT_EQ(prj.Count(OBJ_GPSLOG), 0);
    EXPECT_EQ(prj.Count(OBJ_POI), 0);
    EXPECT_EQ(prj.Count(OBJ_VP), 0);
  }

  SimBench bench;
  FakePorts sys;
  ProjectBench prj;
  RecordingShell shell;
  // Destroyed before the shell, project and ports above it, so it has unsubscribed by the time
  // they go.
  LogReadListener listener;
  int ports = 0;
};

TEST_F(ReadLogTest, KeepsTheTickedTracksAndAnnouncesThem) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(ThreeTrackImage());
  PickerAnswer pick([](CSelectTrackDlg* dlg) {
    // Rows count from 0, so this drops the third track. The two left ticked must keep OK enabled.
    dlg->Grid()->SetRowChecked(2, false);
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
    dlg->OkButton()->click();
  });
  EXPECT_TRUE(gpsCmdObj_C::g_GetGpsCmdObj().ReadLog());
  EXPECT_EQ(pick.shown, 1);
  EXPECT_EQ(pick.rows, 3);
  ASSERT_EQ(shell.hints.size(), 1u);
  EXPECT_EQ(shell.hints[0],
            "Please connect the data logger and turn it on before reading the log.");
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(prj.Count(OBJ_LINE), 2);
  // Two kept tracks of 10 points each; the 10 points of the unticked track must be gone as well.
  EXPECT_EQ(prj.Count(OBJ_WP), 20);
  EXPECT_EQ(prj.Count(OBJ_GPSLOG), 20);
  EXPECT_EQ(prj.Count(OBJ_POI), 1);  // the push point of the second track
  EXPECT_EQ(prj.Count(OBJ_VP), 1);
  EXPECT_EQ(listener.count, 1);
  EXPECT_EQ(listener.value, 0);
  EXPECT_EQ(listener.sender, gpsCmdObj_C::g_GetGpsCmdObj().HubId());
  EXPECT_EQ(shell.binds, 1);
  EXPECT_EQ(shell.tabs, std::vector<int>{0});
  EXPECT_EQ(GetGPSPortPath(), (sys.DevRoot() / "ttyUSB0").string());
  // At least one, not exactly one: the test requires the progress display to be closed, however
  // many stages used it.
  EXPECT_GE(shell.progress.ends, 1);
  EXPECT_GE(shell.progress.finishes, 1);
}

TEST_F(ReadLogTest, CancelInThePickerRemovesEveryNewTrackAndItsPlaceMarks) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(ThreeTrackImage());
  PickerAnswer pick([](CSelectTrackDlg* dlg) { dlg->reject(); });
  EXPECT_FALSE(gpsCmdObj_C::g_GetGpsCmdObj().ReadLog());
  // Shows that the false result came from the picker and not from a failure before it.
  EXPECT_EQ(pick.shown, 1);
  ExpectUntouched();
  EXPECT_EQ(listener.count, 0);
  EXPECT_EQ(shell.binds, 0);
  // The streamed text is evaluated only when the check fails, so messages[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(shell.messages.empty()) << shell.messages[0].toStdString();
}

TEST_F(ReadLogTest, CancelWhileBuildingLeavesTheProjectAsBefore) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(ThreeTrackImage());
  int lines = 0;
  shell.progress.cancelWhen = [&](const QString& t) {
    // The count rises on "Creating" texts alone, since && skips it for others. The cancel comes at
    // the second one, when building is already under way.
    return t.startsWith("Creating") && ++lines == 2;
  };
  // Should the picker appear against expectation, it is accepted instead of blocking the run, and
  // the check on shown then fails.
  PickerAnswer pick([](CSelectTrackDlg* dlg) { dlg->accept(); });
  EXPECT_FALSE(gpsCmdObj_C::g_GetGpsCmdObj().ReadLog());
  EXPECT_EQ(pick.shown, 0);
  ExpectUntouched();
  EXPECT_EQ(listener.count, 0);
  EXPECT_TRUE(shell.messages.empty());  // a cancel is no failure
}

struct FaultCase {
  const char* name;
  // Runs after the test has loaded a 300-point image, so a case may replace the memory as well as
  // set faults.
  std::function<void(loggersim::LoggerSim&)> setup;
  const char* message;  // "" for success
  bool unplugWhileReading = false;
};

class ReadLogFaults : public ReadLogTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(ReadLogFaults, ReachTheUserAsTheirMessage) {
  const FaultCase& c = GetParam();
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(TrackImage(300));
  c.setup(sim);
  // The cable is pulled once the first bytes of the log came in.
  if (c.unplugWhileReading)
    shell.progress.cancelWhen = [&sim](const QString& t) {
      // The progress callback serves here as a hook into the running download. It returns false
      // throughout, so the read ends through the lost line and not through a cancel; Running()
      // keeps later texts from stopping the logger again.
      if (t.startsWith("Retrieve") && sim.Running()) sim.Stop();
      return false;
    };
  PickerAnswer pick([](CSelectTrackDlg* dlg) { dlg->accept(); });
  const bool ok = gpsCmdObj_C::g_GetGpsCmdObj().ReadLog();
  if (*c.message) {
    EXPECT_FALSE(ok);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0], QString::fromUtf8(c.message));
    ExpectUntouched();
    EXPECT_EQ(listener.count, 0);
  } else {
    EXPECT_TRUE(ok);
    EXPECT_TRUE(shell.messages.empty());
    // A lost or damaged reply must neither drop points nor add them twice.
    EXPECT_EQ(prj.Count(OBJ_WP), 300);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, ReadLogFaults,
    testing::Values(FaultCase{"Silent",
                              [](loggersim::LoggerSim& s) {
                                loggersim::Faults f;
                                f.silent = true;
                                s.SetFaults(f);
                              },
                              "Switch is not turned on or incompatible GPS device!"},
                    FaultCase{"ForeignLogger",
                              [](loggersim::LoggerSim& s) {
                                loggersim::Faults f;
                                f.wrongIdentity = true;
                                s.SetFaults(f);
                              },
                              "Switch is not turned on or incompatible GPS device!"},
                    FaultCase{"Stall",
                              [](loggersim::LoggerSim& s) {
                                loggersim::Faults f;
                                // The logger does answer at first, so the expected message is the
                                // one for reading, not the one for a wrong device.
                                f.stallAfterReplies = 1;
                                s.SetFaults(f);
                              },
                              "Failed to read data from GPS module!"},
                    FaultCase{"Unplugged", [](loggersim::LoggerSim&) {},
                              "Failed to read data from GPS module!", true},
                    FaultCase{"EmptyLog", [](loggersim::LoggerSim& s) { s.SetMemory({}); },
                              "No data in device."},
                    FaultCase{"NoTimes",
                              [](loggersim::LoggerSim& s) {
                                // Twenty records with positions but time 0: the memory is not
                                // empty, yet the user gets the same message as for an empty one.
                                mtkimage::Builder b;
                                for (int i = 0; i < 20; ++i)
                                  b.Add(mtkimage::MakeRecord(0, 48 + i * 1e-3, 11));
                                s.SetMemory(b.Image());
                              },
                              "No data in device."},
                    FaultCase{"LostReplyRecovered",
                              [](loggersim::LoggerSim& s) {
                                loggersim::Faults f;
                                // Two different faults in one download, a missing reply and a
                                // corrupt one, both to be overcome without a message.
                                f.dropReply = 1;
                                f.badChecksumReply = 3;
                                s.SetFaults(f);
                              },
                              ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A decoder that gives up part way, as on a read that came short: the
// points before the fault, then result 10.
int DecodeHalf(const uint8_t* image, size_t size, LogPointArray_S& points) {
  DecodeLogImage(image, size, points);
  // Decodes everything and then lowers the count alone, so 300 points become 150 alongside a
  // failure result.
  points.count /= 2;
  return kLogDecodeFailed;
}

// Fails without touching points, the counterpart to DecodeHalf: with nothing to keep, the command
// has to fail.
int DecodeNothing(const uint8_t*, size_t, LogPointArray_S&) {
  return kLogDecodeFailed;
}

TEST_F(ReadLogTest, ALogReadInPartKeepsItsPointsAndSaysSo) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(TrackImage(300));
  SetLogDecoder(DecodeHalf);
  // click() does nothing on a disabled button, so this also relies on the picker opening with OK
  // enabled.
  PickerAnswer pick([](CSelectTrackDlg* dlg) { dlg->OkButton()->click(); });
  const bool ok = gpsCmdObj_C::g_GetGpsCmdObj().ReadLog();
  // The decoder is global. It is reset before the checks because a failing ASSERT leaves the test
  // at once and would hand this decoder to later tests.
  SetLogDecoder(nullptr);
  // A partial read counts as success: the points stay and the event is sent, with the message as
  // the one sign of the loss.
  EXPECT_TRUE(ok);
  EXPECT_EQ(pick.shown, 1);
  EXPECT_EQ(prj.Count(OBJ_WP), 150);
  EXPECT_EQ(listener.count, 1);
  // The user learns that the log was not read whole, not that the project
  // could not be written.
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Failed to read data from GPS module!");
}

TEST_F(ReadLogTest, ALogUnreadableFromTheStartIsAReadFailure) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(TrackImage(300));
  SetLogDecoder(DecodeNothing);
  const bool ok = gpsCmdObj_C::g_GetGpsCmdObj().ReadLog();
  SetLogDecoder(nullptr);
  EXPECT_FALSE(ok);
  ExpectUntouched();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Failed to read data from GPS module!");
}

TEST_F(ReadLogTest, NoLoggerPresent) {
  // No Logger() call, so no port is there to try; a port with a silent device gives a different
  // message, as the Silent case shows.
  EXPECT_FALSE(gpsCmdObj_C::g_GetGpsCmdObj().ReadLog());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Failed to connect GPS module!");
}

class ClearLogTest : public ReadLogTest {};

TEST_F(ClearLogTest, YesErasesTheLogger) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(TrackImage(50));
  shell.answerYes = true;
  gpsCmdObj_C::g_GetGpsCmdObj().ClearLog();
  ASSERT_EQ(shell.questions.size(), 1u);
  EXPECT_EQ(shell.questions[0], "Are you sure you want to clear all data?");
  // Counted by the simulator itself, so the success message is backed by an erase that took place.
  EXPECT_EQ(sim.GetState().erases, 1);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Data log storage is empty now!");
  EXPECT_EQ(shell.kinds[0], kMbIconInformation);
  EXPECT_EQ(GetGPSPortPath(), (sys.DevRoot() / "ttyUSB0").string());
}

TEST_F(ClearLogTest, NoLeavesTheLoggerAlone) {
  loggersim::LoggerSim& sim = Logger();
  sim.SetMemory(TrackImage(50));
  shell.answerYes = false;
  gpsCmdObj_C::g_GetGpsCmdObj().ClearLog();
  EXPECT_EQ(shell.questions.size(), 1u);
  // Not one sentence reached the logger, so the question has to come before any contact with it.
  EXPECT_TRUE(sim.Received().empty());
  EXPECT_EQ(sim.GetState().erases, 0);
  EXPECT_EQ(shell.progresses, 0);
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(ClearLogTest, RefusedOrUnconfirmedEraseIsAWriteFailure) {
  for (bool never : {false, true}) {
    // A new recorder for each pass, so the message count starts from zero. Its default answer has
    // to be yes, or no erase would be tried.
    RecordingShell local;
    loggersim::LoggerSim& sim = Logger();
    loggersim::Faults f;
    if (never)
      f.eraseNeverCompletes = true;
    else
      f.rejectFlag = 2;
    sim.SetFaults(f);
    gpsCmdObj_C::g_GetGpsCmdObj().ClearLog();
    ASSERT_EQ(local.messages.size(), 1u) << never;
    EXPECT_EQ(local.messages[0], "Failed to write data into GPS module!");
    // Otherwise the second pass could find the first logger again, with the wrong fault set.
    sim.Stop();
    // The next test logger takes the next port; this one is gone.
  }
}

}  // namespace
