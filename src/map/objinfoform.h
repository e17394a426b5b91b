// The information form: the read-only page of one place mark or track in a
// browser, as the raster map's object pop-up shows it.
//
// The form writes the page into a numbered file of the open project's
// working folder and loads it. Once the page has loaded, every further
// navigation (a link of the page) is cancelled: the form lets exactly one
// navigation through per page it writes.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <string>

#include "map/webbrowser.h"

struct kdzObj_S;

// The information form's browser.
class CMyHtmlEditCtrl : public CHtmlEditCtrl2 {
  Q_OBJECT
 public:
  explicit CMyHtmlEditCtrl(QWidget* parent = nullptr) : CHtmlEditCtrl2(parent) {}
};

// Writes an information page (UTF-16 with its mark) the form shows; false
// with the system's error in *osError when it cannot be written.
bool WriteInfoPageFile(const std::u16string& path, const std::u16string& page, int* osError);

class CObjInfoForm : public QWidget {
  Q_OBJECT
 public:
  // Shows a page file that could not be written: (path, reason). The
  // default shows a message box.
  using FileErrorHandler = std::function<void(const std::u16string& path, int osError)>;

  explicit CObjInfoForm(QWidget* parent = nullptr);
  ~CObjInfoForm() override;

  // Writes the page of m_pObj into the next page file and, when navigate,
  // loads it. Objects other than place marks and tracks write nothing.
  void ShowObjInfo(bool navigate);

  // The file name a page number gives; the number runs 0 to 4 and round.
  static std::u16string PageFileName(int number);
  // Restarts the page numbers at 0 (a new process starts there).
  static void ResetPageCounter();

  void SetFileErrorHandler(FileErrorHandler h) { m_fileError = std::move(h); }

  CMyHtmlEditCtrl m_wndBrowser;
  kdzObj_S* m_pObj = nullptr;     // set by the owner
  bool m_bLayoutAllowed = false;  // while true the form may be moved
  bool m_bLoading = true;         // one navigation may pass
  std::u16string m_strLastAddress;
  std::u16string m_strLastFile;  // the page file written last

 protected:
  void moveEvent(QMoveEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OnBeforeNavigate(const std::u16string& address, bool& cancel);
  void OnNavigateComplete(const std::u16string& address);

  FileErrorHandler m_fileError;
  bool m_restoring = false;
};
