/*
 * Builds the information page of a place mark or track as text, writes it to a file in the active
 * project's folder and has the embedded browser load that file. A flag shared with the browser's
 * callbacks is raised for each page written and dropped when a navigation completes; while it is
 * down, navigation is cancelled. The form also holds its position inside its owner, which must
 * raise m_bLayoutAllowed around any move.
 */
#include "map/objinfoform.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QMoveEvent>
#include <QtWebEngineCore/QWebEngineSettings>
#include <cerrno>
#include <cstring>

#include "map/core/objinfopage.h"
#include "plat/file.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/stdiofileex.h"
#include "utDM/strformat.h"
#include "widgets/msgbox.h"

namespace {

constexpr uint32_t kStrPageNotWritten = 40400;  // "The page %s could not be written: %s."
constexpr int kPageFileCount = 5;

// Shared by all forms of the process, so forms shown in turn write different files. After file 4
// comes 0 again: the sixth page overwrites the first.
int g_nextPageFile = 0;

// An error code of 0 is reported as a general input/output error, so the message never gives
// "success" as its reason.
void ShowFileError(QWidget* parent, const std::u16string& path, int osError) {
  std::u16string format;
  LoadLangString(kStrPageNotWritten, format);
  const std::u16string reason =
      QString::fromLocal8Bit(std::strerror(osError ? osError : EIO)).toStdU16String();
  const std::u16string text = FormatW(format.c_str(), path.c_str(), reason.c_str());
  // The path is shown as it is, never read as markup.
  ProgramMessageBox(parent, QMessageBox::Warning, QString::fromStdU16String(text), QMessageBox::Ok);
}

}  // namespace

// The browser is both a member and a child widget. Members are destroyed before the QWidget base,
// so it has left the form's child list by the time the base deletes the children.
CObjInfoForm::CObjInfoForm(QWidget* parent) : QWidget(parent), m_wndBrowser(this) {
  m_wndBrowser.setObjectName(QStringLiteral("1069"));
  // The information pages need no script, so none runs in them.
  m_wndBrowser.page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  // A page that loads never takes the keyboard from where the user types.
  m_wndBrowser.page()->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled,
                                                false);
  m_wndBrowser.setGeometry(rect());
  m_wndBrowser.SetBeforeNavigate(
      [this](const std::u16string& a, bool& cancel) { OnBeforeNavigate(a, cancel); });
  m_wndBrowser.SetNavigateComplete([this](const std::u16string& a) { OnNavigateComplete(a); });
  setFocusPolicy(Qt::StrongFocus);
  m_fileError = [this](const std::u16string& path, int osError) {
    ShowFileError(this, path, osError);
  };
}

CObjInfoForm::~CObjInfoForm() = default;

std::u16string CObjInfoForm::PageFileName(int number) {
  return FormatW(u"ObjInfoTempFile%d.htm", number);
}

void CObjInfoForm::ResetPageCounter() {
  g_nextPageFile = 0;
}

void CObjInfoForm::ShowObjInfo(bool navigate) {
  if (!m_pObj) return;
  CObjInfoStylize* builder = nullptr;
  if (m_pObj->uType == OBJ_POI) {
    builder = new CPoiInfoStylize(static_cast<kdzPOI_C*>(m_pObj));
    builder->m_nUnit = g_LatLongUnit;
  } else if (m_pObj->uType == OBJ_LINE) {
    builder = new CRouteInfoStylize(static_cast<kdzLine_C*>(m_pObj));
    builder->m_nUnit = g_DistanceUnit;
  } else {
    return;
  }
  std::u16string page;
  // The three parts go into the same string one after the other, so they have to be written in
  // this order.
  builder->WriteHead(page);
  builder->WriteBody(page);
  builder->WriteEnd(page);
  delete builder;

  std::u16string folder = prjMgr_C::g_GetPrjMgr().GetActivePrjFolder().generic_u16string();
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  const std::u16string path = folder + PageFileName(g_nextPageFile);
  g_nextPageFile = (g_nextPageFile + 1) % kPageFileCount;
  m_strLastFile = path;

  // Stands as the reason when no project folder is known, because the write is then skipped and
  // sets no error.
  int osError = ENOENT;
  const bool written = !folder.empty() && WriteInfoPageFile(path, page, &osError);
  if (!written && m_fileError) m_fileError(path, osError);

  // Has to be set before Navigate, as OnBeforeNavigate cancels whatever arrives while it is false.
  m_bLoading = true;
  if (navigate) m_wndBrowser.Navigate(path);
}

bool WriteInfoPageFile(const std::u16string& path, const std::u16string& page, int* osError) {
  return plat::WriteUnicodeTextFile(plat::Writer::kInfoPage, std::filesystem::path(path), page,
                                    osError);
}

// The address is recorded even when the navigation is cancelled, so m_strLastAddress can name a
// link that was clicked but not followed.
void CObjInfoForm::OnBeforeNavigate(const std::u16string& address, bool& cancel) {
  m_strLastAddress = address;
  if (!m_bLoading) cancel = true;
}

void CObjInfoForm::OnNavigateComplete(const std::u16string& address) {
  m_strLastAddress = address;
  m_bLoading = false;
}

void CObjInfoForm::moveEvent(QMoveEvent* e) {
  // Only the owner places the form, around its own layout; any other move
  // is taken back, the size stays free.
  if (!m_bLayoutAllowed && !m_restoring && e->pos() != e->oldPos()) {
    // move() can bring this handler up again before it returns; the flag lets that inner event
    // through instead of undoing the undo.
    m_restoring = true;
    move(e->oldPos());
    m_restoring = false;
    return;
  }
  QWidget::moveEvent(e);
}

void CObjInfoForm::closeEvent(QCloseEvent* e) {
  // The owner is the frame around the form, so it goes too and does not stay behind empty.
  if (QWidget* owner = parentWidget()) owner->hide();
  QWidget::closeEvent(e);
}

void CObjInfoForm::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  m_wndBrowser.setFocus();
}

void CObjInfoForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  m_wndBrowser.setGeometry(rect());
}
