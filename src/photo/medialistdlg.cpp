#include "photo/medialistdlg.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "photo/mediagrid.h"
#include "photo/mediaitem.h"
#include "photo/mediaplayerctrl.h"
#include "photo/photolistdlg.h"
#include "photo/photomgr.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "widgets/reportgrid.h"

namespace {

constexpr uint32_t kStrAskDelete = 308;
constexpr uint32_t kStrFullScreen = 274;
constexpr uint32_t kStrRemoveSelected = 334;

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

MediaButtons_S MediaButtonsFor(const CMediaItem* current) {
  return {current && !IsQuickTimeFile(current), current != nullptr};
}

CMediaListDlg::CMediaListDlg(QWidget* parent)
    : QWidget(parent),
      m_grid(new CMediaGridListWnd(this)),
      m_player(new CMediaPlayerHtmlCtrl(this, this)),
      m_props(new CMediaPropGridWnd(this)),
      m_fullScreen(new QToolButton(this)),
      m_remove(new QToolButton(this)) {
  setFocusPolicy(Qt::StrongFocus);
  m_player->setMinimumSize(238, 161);
  m_fullScreen->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
  m_fullScreen->setAutoRaise(true);
  m_remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  m_remove->setAutoRaise(true);
  // The grid takes the height; the player and the properties share a band
  // below it, the player taking the width.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(4);
  grid->addWidget(m_remove, 0, 1, Qt::AlignRight);
  grid->addWidget(m_grid, 1, 0, 1, 2);
  // The player sits alone in a holder, whose layout takes it back after
  // full screen.
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  m_player->setParent(holder);
  holderLayout->addWidget(m_player);
  grid->addWidget(holder, 2, 0, 2, 1);
  grid->addWidget(m_props, 2, 1);
  grid->addWidget(m_fullScreen, 3, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->setRowStretch(1, 148);
  grid->setRowStretch(2, 47);
  grid->setRowStretch(3, 114);
  grid->setColumnStretch(0, 238);
  grid->setColumnStretch(1, 143);
  m_props->setMinimumWidth(240);
  connect(m_fullScreen, &QToolButton::clicked, this, [this] { OnFullScreen(); });
  connect(m_remove, &QToolButton::clicked, this, [this] { OnRemoveSelected(); });

  m_grid->FillList();
  m_props->ShowMedia(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia());
  UpdateLangTexts();
  UpdateButtons();
  m_nNotifyId = NotifySubscribe(&CMediaListDlg::OnHubEvent, this);
}

CMediaListDlg::~CMediaListDlg() {
  NotifyUnsubscribe(m_nNotifyId);
  // A player shown full screen has left its place among the children.
  if (!m_player->parentWidget()) delete m_player;
}

bool CMediaListDlg::IsPageActive() const {
  if (!m_pTabContainer) return false;
  const QWidget* current = m_pTabContainer->currentWidget();
  return current && (current == this || current->isAncestorOf(this));
}

void CMediaListDlg::UpdateLangTexts() {
  m_grid->UpdateLangTexts();
  m_props->UpdateLangTexts();
  m_fullScreen->setToolTip(Lang(kStrFullScreen));
  m_remove->setToolTip(Lang(kStrRemoveSelected));
}

void CMediaListDlg::ClearList() {
  ClearReportGrid(m_grid, true);
  m_props->ShowMedia(nullptr);
  // Nothing of the project goes on playing.
  m_player->ShowEmptyPlayer();
  UpdateButtons();
  update();
}

void CMediaListDlg::SelectMedia(CMediaItem* media, bool force) {
  WaitCursor wait;
  CPhotoManager::g_GetPhotoMgr().SetCurrentMedia(media);
  if (!force && m_pTabContainer && !IsPageActive()) {
    m_bSelectPending = true;
    return;
  }
  if (media) {
    // Focusing the row is the page's own doing: nothing to publish.
    const QSignalBlocker quiet(m_grid->selectionModel());
    FocusGridRowByData(m_grid, media);
    m_grid->viewport()->update();
    m_player->PlayMedia(media);
    m_props->ShowMedia(media);
  } else {
    m_player->ShowEmptyPlayer();
    m_props->ResetGrid(true);
  }
  UpdateButtons();
  m_bSelectPending = false;
}

void CMediaListDlg::RefreshList(bool force) {
  if (!force && m_pTabContainer && !IsPageActive()) {
    m_bRefreshPending = true;
    return;
  }
  m_grid->FillList();
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CMediaItem* media = mgr.GetCurrentMedia();
  if (!media) {
    mgr.SortPhotos();
    media = mgr.GetFirstMedia();
  }
  // A shift or a re-grouping changes the shown date and place mark: the
  // property list reads them again. The player keeps the item's page, so
  // the size and duration it reported stay.
  const QString size = m_props->Value(2), duration = m_props->Value(3);
  const bool same = media && media->m_strPath == CMediaPropGridWnd::LastShownPath();
  m_props->ShowMedia(nullptr);
  SelectMedia(media, false);
  if (same && !m_bSelectPending && media->m_strPath == CMediaPlayerHtmlCtrl::LastMediaPath())
    m_props->SetMediaInfo(size, duration);
  m_bRefreshPending = false;
}

void CMediaListDlg::UpdateButtons() {
  const MediaButtons_S b = MediaButtonsFor(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia());
  m_fullScreen->setEnabled(b.fullScreen);
  m_remove->setEnabled(b.remove);
}

void CMediaListDlg::SetMediaInfo(const QString& size, const QString& duration) {
  m_props->SetMediaInfo(size, duration);
}

void CMediaListDlg::CatchUp() {
  if (m_bRefreshPending) RefreshList(true);
  if (m_bSelectPending) SelectMedia(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia(), true);
}

void CMediaListDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (IsPageActive()) CatchUp();
}

void CMediaListDlg::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  CatchUp();
}

void CMediaListDlg::OnFullScreen() {
  m_player->SetFullScreen();
}

void CMediaListDlg::OnRemoveSelected() {
  std::vector<CMediaItem*> items;
  if (GetSelectedRowsData(m_grid, items) == 0) return;
  if (!PhotoPagesAsker()(this, Lang(kStrAskDelete))) return;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  {
    WaitCursor wait;
    // The grid's rows point at the items: empty it before they go.
    ClearReportGrid(m_grid, false);
    m_props->ShowMedia(nullptr);
    for (CMediaItem* m : items) mgr.RemoveMedia(m);
  }
  RefreshList(false);
  int kind = 1;
  NotifyBroadcast(m_nNotifyId, NTF_MEDIA_CHANGED, &kind);
  if (cmdDocument_I* doc = GetCmdServices().document) doc->SetModifiedFlag(true);
}

void CMediaListDlg::OnHubEvent(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CMediaListDlg*>(user);
  if (sender == self->m_nNotifyId) return;
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_MEDIA_CHANGED:
    case NTF_OPTIONS_CHANGED:
    case NTF_DISP_TIMEZONE:
    // Times shifted or items re-grouped: dates and place marks changed.
    case NTF_PHOTOS_CHANGED:
    case NTF_OBJS_CHANGED:
      self->RefreshList(false);
      break;
    case NTF_MEDIA_SELECTED:
      if (data) self->SelectMedia(*static_cast<CMediaItem**>(data), false);
      break;
    case NTF_OBJ_SELECTED: {
      auto* sel = static_cast<NtfSelect_S*>(data);
      if (!sel || !sel->object) break;
      if (CMediaItem* media = GetObjMedia(static_cast<kdzPOI_C*>(sel->object)))
        self->SelectMedia(media, false);
      break;
    }
    default:
      break;
  }
}
