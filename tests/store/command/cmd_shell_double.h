#pragma once
// A recording stand-in for the shell's services: it writes down every message
// box, question, opened address, status text, tab selection and dialog
// request, and answers questions from a script. Registered as the command
// services' shell for its lifetime; the shell it replaced comes back after.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "store/command/cmdsvc.h"

namespace cmdtest {

class RecordingCmdShell : public cmdShell_I {
 public:
  RecordingCmdShell() : m_old(GetCmdServices().shell) { GetCmdServices().shell = this; }
  ~RecordingCmdShell() { GetCmdServices().shell = m_old; }
  RecordingCmdShell(const RecordingCmdShell&) = delete;
  RecordingCmdShell& operator=(const RecordingCmdShell&) = delete;

  struct Box {
    QString text;
    int type;
  };

  void BeginWaitCursor() override { ++waitCursors; }
  void EndWaitCursor() override { --waitCursors; }
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override { return nullptr; }

  // Boxes with only OK are answered OK; questions take the scripted answers
  // in order, then defaultAnswer.
  int MessageBox(const QString& text, int type) override {
    const bool onlyOk = (type & 0x0F) == kMbOK;
    (onlyOk ? messages : questions).push_back({text, type});
    if (onlyOk) return kIdOK;
    if (answers.empty()) return defaultAnswer;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  // A list message is noted as a message of its whole text, and apart.
  struct List {
    QString text;
    QStringList lines;
    int type;
  };
  void ListMessageBox(const QString& text, const QStringList& lines, int type) override {
    cmdShell_I::ListMessageBox(text, lines, type);
    lists.push_back({text, lines, type});
  }
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return openSucceeds;
  }
  void SetStatusText(int pane, const QString& text) override { status.push_back({pane, text}); }
  void SelectLowerTab(int index) override { tabs.push_back(index); }
  void HideMapPopups() override { ++popupsHidden; }
  bool EditPlaceMark(kdzPOI_C* poi, const QString& description) override {
    placeMarkEdits.push_back({poi, description});
    return dialogsAnswerOk;
  }
  bool EditDestination(kdzPOI_C* poi, bool isNew) override {
    destinationEdits.push_back({poi, isNew});
    return dialogsAnswerOk;
  }

  std::vector<Box> messages, questions;
  std::vector<List> lists;
  std::deque<int> answers;
  int defaultAnswer = kIdNo;
  std::vector<QUrl> opened;
  bool openSucceeds = true;
  std::vector<std::pair<int, QString>> status;
  std::vector<int> tabs;
  int popupsHidden = 0;
  int waitCursors = 0;
  std::vector<std::pair<kdzPOI_C*, QString>> placeMarkEdits;
  std::vector<std::pair<kdzPOI_C*, bool>> destinationEdits;
  bool dialogsAnswerOk = false;

 private:
  cmdShell_I* m_old;
};

}  // namespace cmdtest
