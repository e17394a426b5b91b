/*
 * Keeps a media grid, a player and a property list in step with the photo manager's current media
 * item. Hub events lead to SelectMedia or RefreshList, which give HoldSelect or HoldRefresh the
 * chance to stop them before any view changes. The current item lives in the manager, not here, so
 * a held selection can be taken up later through SelectCurrent. Removal runs over the grid's
 * selected rows, then refills the page and tells the other listeners.
 */
#include "photo/medialistdlg.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "photo/core/mediaitem.h"
#include "photo/core/photomgr.h"
#include "photo/mediagrid.h"
#include "photo/mediaplayerctrl.h"
#include "photo/photolistdlg.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "widgets/reportgrid.h"
#include "widgets/waitcursor.h"

namespace {

constexpr uint32_t kStrFullScreen = 274;
constexpr uint32_t kStrRemoveSelected = 334;

}  // namespace

MediaButtons_S MediaButtonsFor(const CMediaItem* current) {
  // The null test comes first, so IsQuickTimeFile gets a real item; without an item both buttons
  // are off.
  return {current && !IsQuickTimeFile(current), current != nullptr};
}

CMediaListDlg::CMediaListDlg(QWidget* parent)
    : CItemListPage(parent),
      m_grid(new CMediaGridListWnd(this)),
      m_player(new CMediaPlayerHtmlCtrl(this, this)),
      m_props(new CMediaPropGridWnd(this)),
      m_fullScreen(NewToolButton(QStyle::SP_TitleBarMaxButton)),
      m_remove(NewToolButton(QStyle::SP_TrashIcon)) {
  m_player->setMinimumSize(238, 161);
  // The player and the properties share a band below the list, the player
  // taking the width.
  QGridLayout* grid = LayOutList(m_remove, m_grid);
  // The player sits alone in a holder, whose layout takes it back after
  // full screen.
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  m_player->setParent(holder);
  holderLayout->addWidget(m_player);
  // The holder spans rows 2 and 3, so beside it the properties and the full-screen button share
  // its height by the 47 and 114 stretches.
  grid->addWidget(holder, 2, 0, 2, 1);
  grid->addWidget(m_props, 2, 1);
  grid->addWidget(m_fullScreen, 3, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->setRowStretch(2, 47);
  grid->setRowStretch(3, 114);
  grid->setColumnStretch(0, 238);
  grid->setColumnStretch(1, 143);
  m_props->setMinimumWidth(240);
  connect(m_fullScreen, &QToolButton::clicked, this, [this] { OnFullScreen(); });

  m_grid->FillList();
  // Only the properties take the current item here; the player gets its item when SelectMedia
  // runs.
  m_props->ShowMedia(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia());
  UpdateLangTexts();
  UpdateButtons();
  Subscribe();
}

// In its holder the player is deleted by Qt along with the other children; without a parent it
// would be left behind.
CMediaListDlg::~CMediaListDlg() {
  // A player shown full screen has left its place among the children.
  if (!m_player->parentWidget()) delete m_player;
}

void CMediaListDlg::UpdateLangTexts() {
  m_grid->UpdateLangTexts();
  m_props->UpdateLangTexts();
  m_props->UpdateValueTexts(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia());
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
  // Stored before the hold test, so that a held page still finds the right item when SelectCurrent
  // asks the manager later.
  CPhotoManager::g_GetPhotoMgr().SetCurrentMedia(media);
  if (HoldSelect(force)) return;
  if (media) {
    FocusRow(m_grid, media);
    // PlayMedia returns at once for the path played last, so selecting the same item again does
    // not restart it.
    m_player->PlayMedia(media);
    m_props->ShowMedia(media);
  } else {
    m_player->ShowEmptyPlayer();
    m_props->ResetGrid(true);
  }
  UpdateButtons();
}

void CMediaListDlg::RefreshList(bool force) {
  if (HoldRefresh(force)) return;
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
  // Worked out, like the two texts above, before ShowMedia(nullptr) empties the properties they
  // come from.
  const bool same = media && media->m_strPath == CMediaPropGridWnd::LastShownPath();
  m_props->ShowMedia(nullptr);
  SelectMedia(media, false);
  // The saved texts go back only if the selection was not held, the item is the one shown before
  // and the player still has its file. After a failed page the last path is empty and the test
  // fails; a newly opened page sends its own report.
  if (same && !IsSelectPending() && media->m_strPath == CMediaPlayerHtmlCtrl::LastMediaPath())
    m_props->SetMediaInfo(size, duration);
}

void CMediaListDlg::UpdateButtons() {
  const MediaButtons_S b = MediaButtonsFor(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia());
  m_fullScreen->setEnabled(b.fullScreen);
  m_remove->setEnabled(b.remove);
}

void CMediaListDlg::SetMediaInfo(const QString& size, const QString& duration) {
  m_props->SetMediaInfo(size, duration);
}

void CMediaListDlg::SelectCurrent() {
  SelectMedia(CPhotoManager::g_GetPhotoMgr().GetCurrentMedia(), true);
}

void CMediaListDlg::OnFullScreen() {
  m_player->SetFullScreen();
}

void CMediaListDlg::OnRemoveSelected() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  // The properties show an item that may go.
  auto remove = [this, &mgr](CMediaItem* m) {
    m_props->ShowMedia(nullptr);
    mgr.RemoveMedia(m);
  };
  // When nothing was removed, neither the refresh nor the broadcast takes place.
  if (!RemoveSelected<CMediaItem>(m_grid, remove)) return;
  RefreshList(false);
  PublishRemoval(NTF_MEDIA_CHANGED);
}

void CMediaListDlg::OnHubEvent(int event, void* data) {
  switch (event) {
    case NTF_MEDIA_CHANGED:
      RefreshList(false);
      break;
    case NTF_MEDIA_SELECTED:
      // The data is the address of an item pointer. Missing data is ignored, but a pointer holding
      // null goes on to SelectMedia and means that no item is current.
      if (data) SelectMedia(*static_cast<CMediaItem**>(data), false);
      break;
    // An object for which GetObjMedia finds no item leaves the current media as it is.
    case NTF_OBJ_SELECTED: {
      auto* sel = static_cast<NtfSelect_S*>(data);
      if (!sel || !sel->object) break;
      if (CMediaItem* media = GetObjMedia(static_cast<kdzPOI_C*>(sel->object)))
        SelectMedia(media, false);
      break;
    }
    default:
      break;
  }
}
