#pragma once
// The loopback Flickr stand-in (tools/flickrstandin) run for one test: a
// python3 process on 127.0.0.1 with its own key and secret, its request log
// read back as JSON lines, and its fault switches.
#include <gtest/gtest.h>
#include <libxml/nanohttp.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "common/wait.h"
#include "photo/core/flickrclient.h"

namespace flickrfix {

constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
constexpr char kSecret[] = "fedcba9876543210";

class StandIn {
 public:
  StandIn() {
    // The requests must reach the loopback stand-in, never a proxy.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
      unsetenv(v);
    dir = testenv::MakeTempDir("flickr");
    log = dir / "requests.log";
    const auto portFile = dir / "port";
    proc.setProgram(QStringLiteral("python3"));
    proc.setArguments({QStringLiteral(OMBRIX_FLICKR_STANDIN), QStringLiteral("--portfile"),
                       QString::fromStdString(portFile.string()), QStringLiteral("--log"),
                       QString::fromStdString(log.string()), QStringLiteral("--key"),
                       QString::fromLatin1(kKey), QStringLiteral("--secret"),
                       QString::fromLatin1(kSecret)});
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.start();
    if (!proc.waitForStarted(10000)) return;
    // Python starts in well under a second; a machine loaded many times
    // over has taken more than 20 s.
    testenv::WaitUntil(
        [&] { return std::filesystem::exists(portFile) || proc.state() != QProcess::Running; },
        120000);
    if (!std::filesystem::exists(portFile)) return;
    port = std::stoi(testenv::ReadFile(portFile));
    host = "127.0.0.1:" + std::to_string(port);
    SetFlickrService({kKey, kSecret, host, host});
  }
  ~StandIn() {
    proc.kill();
    proc.waitForFinished(5000);
    SetFlickrService({});
  }
  bool Running() const { return port > 0; }

  // A fault switch ("compact", "error", "silent", "pieces", "nomedium",
  // "many", "none") for one method or all; or a user for the next token.
  void Control(const std::string& query) {
    const std::string url = "http://" + host + "/control?" + query;
    void* ctx = xmlNanoHTTPMethod(url.c_str(), "GET", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(ctx, nullptr) << url;
    char buf[16];
    while (xmlNanoHTTPRead(ctx, buf, sizeof buf) > 0) {
    }
    xmlNanoHTTPClose(ctx);
  }
  void Fault(const std::string& name, const std::string& on = "all") {
    Control("reset=1&fault=" + name + "&on=" + on);
  }

  // The requests seen so far, oldest first.
  std::vector<QJsonObject> Requests() const {
    std::vector<QJsonObject> out;
    QFile f(QString::fromStdString(log.string()));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    return out;
  }
  std::vector<QJsonObject> Requests(const QString& method) const {
    std::vector<QJsonObject> out;
    for (auto& r : Requests())
      if (r.value(QStringLiteral("method")).toString() == method) out.push_back(r);
    return out;
  }

  // The replies held back (endless, trickle, hang) that have ended, oldest
  // first, each with whether the client hung up before the stand-in was
  // done ("client_left").
  std::vector<QJsonObject> HeldReplies() const {
    std::vector<QJsonObject> out;
    for (auto& r : Requests())
      if (r.contains(QStringLiteral("held"))) out.push_back(r);
    return out;
  }
  // Whether the client hung up on the held reply that follows the first
  // `seen`, once the stand-in has logged it (at once when the client
  // leaves; a hang it sits out ends after 30 s).
  bool ClientLeftHeldReply(size_t seen) const {
    testenv::WaitUntil([&] { return HeldReplies().size() > seen; }, 60000);
    const std::vector<QJsonObject> held = HeldReplies();
    return held.size() > seen && held[seen].value(QStringLiteral("client_left")).toBool();
  }

  std::filesystem::path dir, log;
  std::string host;
  int port = 0;
  QProcess proc;
};

}  // namespace flickrfix

#define REQUIRE_STANDIN(s)                                                   \
  if (!testenv::HaveProgram("python3")) GTEST_SKIP() << "python3 is needed"; \
  ASSERT_TRUE((s).Running()) << "the Flickr stand-in did not start"
