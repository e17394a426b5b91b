#pragma once
// The logger as the frame's tests meet it: the loggersim tool on a
// pseudo-terminal that a fake sysfs names as a CP210x bridge, a person at
// the modal dialogs, and a progress clock that shows the dialog at once.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/frame/pdlg.h"
#include "common/testenv.h"
#include "plat/portscan.h"

namespace logreadtest {

namespace fs = std::filesystem;
using apptest::Q;

inline constexpr char kSimulator[] = OMBRIX_BINARY_DIR "/tools/loggersim/loggersim";
inline constexpr double kSpeedup = 25;

// The loggersim tool on its pseudo-terminal, for the life of the object.
class Simulator {
 public:
  explicit Simulator(const std::string& script, QStringList extra = {}) {
    const fs::path file = testenv::MakeTempDir("sim") / "log.script";
    testenv::WriteFile(file, script);
    QStringList args = {QStringLiteral("--script"), Q(file), QStringLiteral("--speedup"),
                        QString::number(kSpeedup)};
    args += extra;
    m_proc.start(QString::fromLatin1(kSimulator), args);
    if (m_proc.waitForStarted(20000) && m_proc.waitForReadyRead(20000))
      m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed().toStdString();
  }
  ~Simulator() {
    m_proc.closeWriteChannel();
    m_proc.terminate();
    if (!m_proc.waitForFinished(3000)) m_proc.kill();
    m_proc.waitForFinished(3000);
  }
  const std::string& Path() const { return m_path; }

 private:
  QProcess m_proc;
  std::string m_path;
};

// A sysfs tree naming one CP210x bridge whose device node leads to target.
class FakeBridge {
 public:
  explicit FakeBridge(const std::string& target) {
    const fs::path sys = testenv::MakeTempDir("sysfs");
    m_dev = testenv::MakeTempDir("dev");
    fs::create_directories(sys / "drivers" / "cp210x");
    fs::create_directories(sys / "devices" / "usb1");
    fs::create_directory_symlink(sys / "drivers" / "cp210x", sys / "devices" / "usb1" / "driver");
    fs::create_directories(sys / "class" / "tty" / "ttyUSB0");
    fs::create_directory_symlink(sys / "devices" / "usb1",
                                 sys / "class" / "tty" / "ttyUSB0" / "device");
    fs::create_symlink(target, m_dev / "ttyUSB0");
    SetPortScanRoots({sys.string(), m_dev.string()});
  }
  ~FakeBridge() { SetPortScanRoots({}); }
  std::string Node() const { return (m_dev / "ttyUSB0").string(); }

 private:
  fs::path m_dev;
};

// Plays the user at the modal dialogs: each handler is offered the active
// modal dialog until one takes it. The progress dialog is left alone.
class ModalUser {
 public:
  using Handler = std::function<bool(QDialog*)>;
  ModalUser() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  void On(Handler h) { m_handlers.push_back(std::move(h)); }
  std::vector<QString> seen;
  // Line 2 of the progress dialog each time it was seen on screen.
  QStringList progressLines;

 private:
  void Poll() {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (auto* progress = qobject_cast<CPDlg*>(dlg)) {
      if (progress->isVisible()) progressLines.push_back(progress->m_strLine2);
      return;
    }
    if (!dlg || !dlg->isVisible() || m_busy) return;
    m_busy = true;
    seen.push_back(dlg->objectName());
    bool taken = false;
    for (Handler& h : m_handlers)
      if ((taken = h(dlg))) break;
    if (!taken) {
      ADD_FAILURE() << "unexpected dialog " << dlg->objectName().toStdString();
      dlg->reject();
    }
    m_busy = false;
  }
  QTimer m_timer;
  std::vector<Handler> m_handlers;
  bool m_busy = false;
};

// The progress dialog's clock: every reading is 200 ms later, so the dialog
// is due at once and shows during the download however fast it runs.
class HurriedClock : public PDlgClock_V {
 public:
  std::chrono::milliseconds Now() override { return m_now += std::chrono::milliseconds(200); }
  void RunLater(std::chrono::milliseconds, QObject* ctx, std::function<void()> fn) override {
    QTimer::singleShot(0, ctx, std::move(fn));
  }

 private:
  std::chrono::milliseconds m_now{0};
};

inline bool HintOk(QDialog* dlg) {
  if (dlg->objectName() != QStringLiteral("XMessageBox")) return false;
  auto* text = dlg->findChild<QLabel*>(QStringLiteral("xmb_message"));
  EXPECT_TRUE(text && text->text() ==
                          "Please connect the data logger and turn it on before reading the log.");
  EXPECT_EQ(dlg->windowTitle(), "Connecting to GPS module...");
  dlg->findChild<QPushButton*>(QStringLiteral("xmb_button_1"))->click();
  return true;
}

}  // namespace logreadtest
