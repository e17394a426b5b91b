/*
 * Drives the photo viewer page around the photo manager's current photo. Browsing, turning and
 * most of the hub events handled here lead to ShowPhoto, which stores a comment typed for the
 * previous photo, sets the manager's current photo and then fills the widgets. When MustWait tells
 * it to hold back, a pending flag is set instead and CatchUp redoes the work from the manager's
 * state. Comment edits run through a restarted timer to SaveComment, which writes to
 * m_pCommentPhoto and not to the current photo. The page broadcasts under its own hub id, by which
 * OnHubEvent drops its own events.
 */
#include "photo/photomgrdlg.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFocusEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "photo/core/photo.h"
#include "photo/core/photocmdobj.h"
#include "photo/core/photomgr.h"
#include "photo/imgviewer.h"
#include "photo/photolistwnd.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"

namespace {

constexpr uint32_t kStrComments = 144;
constexpr uint32_t kTips[5] = {129, 128, 130, 131, 132};

// Counts from the first call, so only the difference between two readings means anything.
int64_t SteadyMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// Qt stacks override cursors, so this may nest, as when Rotate reaches ShowPhoto; the destructor
// takes its own level off on every return path.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Compares addresses and never reads through the argument, so it can be asked about a pointer
// whose photo may already be gone. Null gives false.
bool IsManagedPhoto(const CPhoto* photo) {
  for (CPhoto* p = CPhotoManager::g_GetPhotoMgr().GetFirstPhoto(); p; p = p->m_pNext)
    if (p == photo) return true;
  return false;
}

}  // namespace

CPhotoMgrDlg::CPhotoMgrDlg(QWidget* parent)
    : CLazyPage(false, parent),
      m_strip(new CPhotoListWnd(this, this)),
      m_preview(new CImgViewer(this)),
      m_name(new QLabel(this)),
      m_date(new QLabel(this)),
      m_commentTitle(new QLabel(this)),
      m_comment(new QPlainTextEdit(this)),
      m_clock(&SteadyMs) {
  setFocusPolicy(Qt::StrongFocus);
  m_preview->SetBackground(Qt::black);
  m_strip->setFixedHeight(80);
  m_strip->setMinimumWidth(120);
  m_preview->setMinimumSize(160, 120);
  // Indexed like kTips and m_buttons by the enum kPrev to kRemove; a new order must be made in all
  // three.
  const QStyle::StandardPixmap icons[5] = {QStyle::SP_ArrowBack, QStyle::SP_ArrowForward,
                                           QStyle::SP_BrowserReload, QStyle::SP_BrowserReload,
                                           QStyle::SP_TrashIcon};
  for (int i = 0; i < 5; ++i) {
    m_buttons[i] = new QToolButton(this);
    m_buttons[i]->setAutoRaise(true);
    m_buttons[i]->setIcon(style()->standardIcon(icons[i]));
  }
  // Rotate left shows the reload arrow mirrored.
  m_buttons[kRotateLeft]->setIcon(
      QIcon(QPixmap::fromImage(style()
                                   ->standardIcon(QStyle::SP_BrowserReload)
                                   .pixmap(16, 16)
                                   .toImage()
                                   .mirrored(true, false))));
  m_name->setAlignment(Qt::AlignCenter);
  m_date->setAlignment(Qt::AlignCenter);
  m_comment->setFixedHeight(60);

  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(m_name);
  labels->addWidget(m_date);
  auto* row = new QHBoxLayout;
  row->addWidget(m_buttons[kPrev]);
  row->addWidget(m_buttons[kNext]);
  row->addLayout(labels, 1);
  row->addWidget(m_buttons[kRotateLeft]);
  row->addWidget(m_buttons[kRotateRight]);
  row->addSpacing(8);
  row->addWidget(m_buttons[kRemove]);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(3);
  page->addWidget(m_strip);
  page->addWidget(m_preview, 1);
  page->addLayout(row);
  page->addWidget(m_commentTitle);
  page->addWidget(m_comment);

  connect(m_buttons[kPrev], &QToolButton::clicked, this, [this] { OnPrevPhoto(); });
  connect(m_buttons[kNext], &QToolButton::clicked, this, [this] { OnNextPhoto(); });
  connect(m_buttons[kRotateLeft], &QToolButton::clicked, this, [this] { OnRotateLeft(); });
  connect(m_buttons[kRotateRight], &QToolButton::clicked, this, [this] { OnRotateRight(); });
  connect(m_buttons[kRemove], &QToolButton::clicked, this, [this] { OnRemovePhoto(); });
  connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
    if (!m_bSettingComment) OnCommentChange();
  });
  // The filter lets the page see the editor lose the focus, which textChanged does not report.
  m_comment->installEventFilter(this);
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

  UpdateLangTexts();
  UpdateButtons();
  // Subscribed last, because OnHubEvent works on the widgets and they must all exist by then.
  m_nNotifyId = NotifySubscribe(&CPhotoMgrDlg::OnHubEvent, this);
}

CPhotoMgrDlg::~CPhotoMgrDlg() {
  // The hub holds a bare pointer to this page as user data, so it must let go of it before the
  // page is gone.
  NotifyUnsubscribe(m_nNotifyId);
}

void CPhotoMgrDlg::UpdateLangTexts() {
  m_commentTitle->setText(Lang(kStrComments));
  for (int i = 0; i < 5; ++i) m_buttons[i]->setToolTip(Lang(kTips[i]));
}

// setPlainText emits textChanged before it returns. The flag around it keeps text set by the
// program from counting as typed and starting the save timer.
void CPhotoMgrDlg::SetCommentText(const QString& text) {
  m_bSettingComment = true;
  m_comment->setPlainText(text);
  m_bSettingComment = false;
}

void CPhotoMgrDlg::ClearPhoto() {
  // The project goes: a comment not yet saved goes with it.
  m_timer.stop();
  m_bCommentPending = false;
  // With no comment photo, the SaveComment call in the next ShowPhoto returns early and cannot
  // write old text into the new project.
  m_pCommentPhoto = nullptr;
  m_name->clear();
  m_date->clear();
  SetCommentText(QString());
  m_preview->update();
  m_strip->ClearThumbCache();
  UpdateButtons();
}

void CPhotoMgrDlg::ShowPhoto(CPhoto* photo, bool force) {
  WaitCursor wait;
  // A comment typed for the photo shown so far is its, whatever comes next.
  if (photo != m_pCommentPhoto) SaveComment(false);
  // Set before the wait check: the manager's choice is current even while drawing is put off, and
  // CatchUp reads the photo back from there.
  CPhotoManager::g_GetPhotoMgr().SetCurrentPhoto(photo);
  if (MustWait(force)) {
    m_bSelectPending = true;
    return;
  }
  m_preview->update();
  m_strip->Redraw();
  if (photo) {
    m_name->setText(photo->m_strFileName);
    m_date->setText(PhotoDateTimeText(photo));
    // Text still being typed for this very photo stays in the field.
    const bool typing = photo == m_pCommentPhoto && m_bCommentPending;
    // Equal text is not set again, since setPlainText would move the cursor to the start and drop
    // the undo history.
    if (!typing && m_comment->toPlainText() != photo->GetComment())
      SetCommentText(photo->GetComment());
    m_pCommentPhoto = photo;
  }
  UpdateButtons();
  m_bSelectPending = false;
}

void CPhotoMgrDlg::ShowCurrentPhoto(bool force) {
  if (MustWait(force)) {
    m_bRefreshPending = true;
    return;
  }
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.GetCurrentPhoto();
  if (!photo) {
    mgr.SortPhotos();
    photo = mgr.GetFirstPhoto();
  }
  // Passes false even when forced, so ShowPhoto may still put itself off through m_bSelectPending;
  // CatchUp tests that flag right after this call.
  ShowPhoto(photo, false);
  m_bRefreshPending = false;
}

// Previous and next follow the links of the manager's list. On the first of three photos previous
// is off and the other four buttons are on; without a current photo all five are off.
void CPhotoMgrDlg::UpdateButtons() {
  CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  m_buttons[kPrev]->setEnabled(photo && photo->m_pPrev);
  m_buttons[kNext]->setEnabled(photo && photo->m_pNext);
  for (int i : {kRotateLeft, kRotateRight, kRemove}) m_buttons[i]->setEnabled(photo != nullptr);
}

// The refresh goes first because it may choose a current photo where there was none. Both flags
// start out true, so the first activation fills the page.
void CPhotoMgrDlg::CatchUp() {
  if (m_bRefreshPending) ShowCurrentPhoto(true);
  if (m_bSelectPending) ShowPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto(), true);
}

bool CPhotoMgrDlg::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the field without an unsaved edit starts no wait. The event is passed on either way,
  // so the editor still handles its loss of focus.
  if (watched == m_comment && event->type() == QEvent::FocusOut && m_bCommentPending)
    OnCommentChange();
  return QWidget::eventFilter(watched, event);
}

void CPhotoMgrDlg::OnPrevPhoto() {
  CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  if (!photo) return;
  CPhoto* target = photo->m_pPrev;
  ShowPhoto(target, false);
  // Sent after ShowPhoto, so listeners find the manager already on the new photo. The data is the
  // address of the pointer, the CPhoto** that OnHubEvent unpacks for this event.
  NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SELECTED, &target);
}

void CPhotoMgrDlg::OnNextPhoto() {
  CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  if (!photo) return;
  CPhoto* target = photo->m_pNext;
  ShowPhoto(target, false);
  NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SELECTED, &target);
}

void CPhotoMgrDlg::Rotate(int code) {
  WaitCursor wait;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.GetCurrentPhoto();
  if (!photo) return;
  SaveComment(false);
  mgr.RotatePhoto(photo, code);
  // The cached thumbnail shows the picture before the turn. It has to go before ShowCurrentPhoto
  // repaints the strip, which then makes a new one.
  m_strip->RemoveThumbnail(photo);
  ShowCurrentPhoto(false);
  int kind = 2;
  NotifyBroadcast(m_nNotifyId, NTF_PHOTOS_CHANGED, &kind);
}

void CPhotoMgrDlg::OnRemovePhoto() {
  // Stored while the photo is still in the manager's list; SaveComment drops text whose photo has
  // left it.
  SaveComment(false);
  photoCmdObj_C::g_GetPhotoCmdObj().RemovePhoto();
}

void CPhotoMgrDlg::OnCommentChange() {
  m_bCommentPending = true;
  // Each edit moves the due time: typing at 10000 and again at 11500 gives 13500, not 12000.
  m_nCommentDue = m_clock() + kCommentDelayMs;
  m_timer.start(kCommentDelayMs);
}

void CPhotoMgrDlg::OnTimer() {
  if (!m_bCommentPending) return;
  // A coarse Qt timer can fire a little early. If it ticks at 11950 for a due time of 12000, it is
  // started again for the remaining 50 ms.
  if (m_clock() < m_nCommentDue) {
    m_timer.start(static_cast<int>(m_nCommentDue - m_clock()));
    return;
  }
  SaveComment(true);
}

void CPhotoMgrDlg::SaveComment(bool withEvent) {
  m_timer.stop();
  // Read before it is cleared: the flag is dropped on every path, also when the text turns out to
  // have no photo to go to.
  const bool pending = m_bCommentPending;
  m_bCommentPending = false;
  // Only the text typed for a photo the manager still holds is stored.
  CPhoto* photo = m_pCommentPhoto;
  if (!photo || !IsManagedPhoto(photo)) return;
  const QString text = m_comment->toPlainText();
  // Text changed and then typed back to the stored comment does not mark the document as modified.
  if (!pending || text == photo->GetComment()) return;
  photo->SetComment(text);
  if (cmdDocument_I* doc = GetCmdServices().document) doc->SetModifiedFlag(true);
  // OnTimer passes true. ShowPhoto, Rotate and OnRemovePhoto pass false, as they save in the
  // middle of a step of their own.
  if (withEvent) {
    NtfObjChange_S change{};
    change.subCode = OBJCHG_REFRESH;
    change.object = photo->m_pPlaceMark;
    NotifyBroadcast(m_nNotifyId, NTF_OBJS_CHANGED, &change);
  }
}

void CPhotoMgrDlg::OnHubEvent(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CPhotoMgrDlg*>(user);
  // Without this test OnNextPhoto's own broadcast would show the same photo a second time.
  if (sender == self->m_nNotifyId) return;
  switch (event) {
    case NTF_PRJ_LOADED:
      self->ClearPhoto();
      self->ShowCurrentPhoto(false);
      break;
    case NTF_PHOTOS_CHANGED:
    case NTF_DISP_TIMEZONE:
      self->ShowCurrentPhoto(false);
      break;
    case NTF_PHOTO_SELECTED:
      if (data) self->ShowPhoto(*static_cast<CPhoto**>(data), false);
      break;
    case NTF_OBJ_SELECTED:
      if (CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetPhotoToFollow(
              static_cast<const NtfSelect_S*>(data)))
        self->ShowPhoto(photo, false);
      break;
    default:
      break;
  }
}
