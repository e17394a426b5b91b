#pragma once
// Stand-ins for the shell, the document and the photo manager that the
// Flickr dialog and the upload wizard talk to: messages and opened
// addresses recorded, a progress dialog whose Cancel is pressed after a
// given number of photos, and a photo manager over a few test photos.
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>
#include <vector>

#include "photo/core/photo.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "store/command/nullphotos.h"

namespace flickrfix {

struct Progress : cmdProgressRunner_I {
  Progress(int* cancelAfter, std::vector<QString>* lines, bool* cancelNow)
      : m_cancelAfter(cancelAfter), m_lines(lines), m_cancelNow(cancelNow) {}
  void SetTitle(const QString&) override {}
  void SetButtonText(const QString&) override {}
  void SetText(int line, const QString& text) override {
    if (line == 1) m_lines->push_back(text);
  }
  void SetProgress(int range, int position) override { m_range = range, m_pos = position; }
  int GetRange() override { return m_range; }
  void StartShow() override {}
  // Cancel pressed once that many photos were started, or at once when the
  // test says so.
  bool CancelRequested() override {
    return *m_cancelNow || (*m_cancelAfter >= 0 && m_pos >= *m_cancelAfter);
  }
  void Finish() override {}
  int* m_cancelAfter;
  std::vector<QString>* m_lines;
  bool* m_cancelNow;
  int m_range = 0, m_pos = 0;
};

class Shell : public cmdShell_I, public cmdDocument_I, public cmdtest::NullPhotos {
 public:
  Shell() : m_old(GetCmdServices()) {
    GetCmdServices().shell = this;
    GetCmdServices().document = this;
    GetCmdServices().photos = this;
  }
  ~Shell() { GetCmdServices() = m_old; }

  // Shell.
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::unique_ptr<cmdProgressRunner_I> NewProgressRunner() override {
    return std::make_unique<Progress>(&cancelAfter, &progressLines, &cancelNow);
  }
  int MessageBox(const QString& text, int) override {
    messages.push_back(text);
    return kIdOK;
  }
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url.toString());
    return true;
  }
  void SetStatusText(int, const QString&) override {}
  void SelectLowerTab(int) override {}
  void HideMapPopups() override { ++popupsHidden; }
  bool EditPlaceMark(kdzPOI_C*, const QString&) override { return false; }
  bool EditDestination(kdzPOI_C*, bool) override { return false; }

  // Document.
  bool IsModified() const override { return modified; }
  void SetModifiedFlag(bool m) override { modified = m; }
  bool NewPrj(const QString&, const QString&) override { return false; }
  bool OpenPrj(const QString&) override { return false; }
  bool SaveAsPrj(const QString&) override { return false; }
  bool SavePrjAsTemplate(const QString&) override { return false; }
  bool DeletePrj(const QString&) override { return false; }
  QString ImportPrj(const QString&) override { return {}; }
  bool ExportPrj(const QString&, const QString&) override { return false; }

  // Photo manager over `photos`.
  QString GetPhotoPath(CPhoto* p) override { return p->m_strPath; }
  kdzTagFile_S* GetPhotoFile(CPhoto* p) override { return p->m_pFile; }
  void SetPhotoPlaceMark(CPhoto* p, kdzPOI_C* poi, bool) override { p->m_pPlaceMark = poi; }
  kdzPOI_C* GetPhotoPlaceMark(CPhoto* p) override { return p->m_pPlaceMark; }
  bool HasPhotos() override { return !photos.empty(); }
  QString GetPhotoName(CPhoto* p) override { return p->m_strFileName; }
  int GetPhotosInTimeOrder(std::vector<CPhoto*>& out) override {
    for (auto& p : photos) out.push_back(p.get());
    return static_cast<int>(photos.size());
  }

  // The message texts shown, as string ids of the interface language.
  std::vector<uint32_t> MessageIds() const {
    std::vector<uint32_t> out;
    for (const QString& m : messages) {
      uint32_t found = 0;
      for (uint32_t id : {217u, 218u, 219u, 220u, 221u, 222u}) {
        QString s;
        LoadLangString(id, s);
        if (s == m) found = id;
      }
      // No answer is told with the address asked: 218's place.
      QString noAnswer;
      LoadLangString(43205, noAnswer);
      if (!found && m.startsWith(noAnswer.left(noAnswer.indexOf(QStringLiteral("%s")))))
        found = 218;
      out.push_back(found);
    }
    return out;
  }

  std::vector<QString> messages;
  std::vector<QString> opened;
  std::vector<QString> progressLines;
  std::vector<std::unique_ptr<CPhoto>> photos;
  int cancelAfter = -1;
  bool cancelNow = false;
  int popupsHidden = 0;
  bool modified = false;

 private:
  cmdServices_S m_old;
};

}  // namespace flickrfix
