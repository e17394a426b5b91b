#pragma once
// Helpers of the shell tests: a fresh user (home, settings, data and
// Documents folders of its own) and a scripted user who answers the shell's
// message boxes and file dialogs, so nothing blocks.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/frame/shellui.h"
#include "common/testenv.h"

namespace shelltest {

// Points HOME and the XDG folders at new empty folders for the object's
// life, so a test starts like a first run; restores them afterwards.
class FreshUser {
 public:
  FreshUser() {
    root = testenv::MakeTempDir("user");
    home = root / "home";
    documents = home / "Documents";
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data");
    Set("HOME", home);
    Set("XDG_CONFIG_HOME", root / "config");
    Set("XDG_DATA_HOME", root / "data");
    Set("XDG_DOCUMENTS_DIR", documents);
  }
  ~FreshUser() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second.has)
        setenv(it->first.c_str(), it->second.value.c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  FreshUser(const FreshUser&) = delete;
  FreshUser& operator=(const FreshUser&) = delete;

  void Set(const char* name, const std::filesystem::path& value) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name, value.c_str(), 1);
  }

  std::filesystem::path root, home, documents;

 private:
  struct Old {
    bool has;
    std::string value;
  };
  std::vector<std::pair<std::string, Old>> m_saved;
};

// Answers the shell in place of a person. Questions take the queued answers
// in order; an unexpected question fails the test and is cancelled. Boxes
// with only OK are answered OK.
class ScriptedUser {
 public:
  ScriptedUser() {
    ShellUiHooks_S& hooks = m_hooks;
    hooks.message = [this](const QString& text, int type) {
      messages.push_back(text);
      types.push_back(type);
      if ((type & 0x0F) == kMbOK) return static_cast<int>(kIdOK);
      if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return static_cast<int>(kIdCancel);
      }
      int a = answers.front();
      answers.pop_front();
      return a;
    };
    hooks.file = [this](const ShellFileDlg_S& request) {
      fileRequests.push_back(request);
      if (files.empty()) return QStringList();
      QStringList f = files.front();
      files.pop_front();
      return f;
    };
    hooks.open = [this](const QUrl& url) {
      opened.push_back(url);
      return desktopOpens;
    };
    SetShellUiHooks(&hooks);
  }
  // What the shell opens goes to the desktop's real opener (the first
  // xdg-open on PATH); the questions are still answered here.
  void UseDesktopOpener() {
    m_hooks.open = nullptr;
    SetShellUiHooks(&m_hooks);
  }
  ~ScriptedUser() { SetShellUiHooks(nullptr); }
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  void Answer(int a) { answers.push_back(a); }
  void ChooseFile(const std::filesystem::path& p) {
    files.push_back(QStringList{QString::fromStdString(p.string())});
  }
  void CancelFileDialog() { files.push_back(QStringList()); }
  QString LastMessage() const { return messages.empty() ? QString() : messages.back(); }

  std::deque<int> answers;
  std::deque<QStringList> files;
  std::vector<QString> messages;
  std::vector<int> types;
  std::vector<ShellFileDlg_S> fileRequests;
  std::vector<QUrl> opened;
  // False: the desktop has no program for what the shell opens.
  bool desktopOpens = true;

 private:
  ShellUiHooks_S m_hooks;
};

}  // namespace shelltest
