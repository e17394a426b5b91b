/*
 * Shows the photo manager's current photo in a grid, a preview and a property list. Hub events
 * reach SelectPhoto, which makes the photo current and then updates the views unless HoldSelect
 * stops it; RefreshList refills the grid and falls back to the first photo when none is current.
 * The remove button depends on the grid's selected rows, not on the current photo.
 */
#include "photo/photolistdlg.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "photo/imgviewer.h"
#include "photo/photogrid.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "widgets/msgbox.h"
#include "widgets/reportgrid.h"
#include "widgets/waitcursor.h"

namespace {

constexpr uint32_t kStrRemoveSelected = 334;

bool AskWithMessageBox(QWidget* parent, const QString& text) {
  // Any answer other than Yes counts as a refusal.
  return ProgramMessageBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace

// Returns a reference, so assigning to it replaces the question for every later caller. The static
// inside the function is set up on first use, whatever the order in which other files initialise.
PhotoAskFn& PhotoPagesAsker() {
  static PhotoAskFn ask = &AskWithMessageBox;
  return ask;
}

CPhotoListDlg::CPhotoListDlg(QWidget* parent)
    : CItemListPage(parent),
      m_remove(NewToolButton(QStyle::SP_TrashIcon)),
      m_grid(new CPhotoGridListWnd(this)),
      m_props(new CPhotoPropGridWnd(this)),
      m_preview(new CImgViewer(this)) {
  m_preview->SetBackground(Qt::black);
  m_preview->setMinimumSize(170, 130);
  // The preview and the properties share a fixed band below the list, the
  // preview taking the width.
  QGridLayout* grid = LayOutList(m_remove, m_grid);
  grid->addWidget(m_preview, 2, 0);
  grid->addWidget(m_props, 2, 1);
  grid->setRowStretch(2, 134);
  grid->setColumnStretch(0, 170);
  grid->setColumnStretch(1, 159);
  m_props->setMinimumWidth(240);

  m_grid->FillList();
  // This binds to the selection model the grid has now; giving the view another model would
  // replace it, and the connection would have to be made again.
  connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateRemoveButton(); });
  m_props->ShowPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto());
  UpdateLangTexts();
  UpdateRemoveButton();
  Subscribe();
}

CPhotoListDlg::~CPhotoListDlg() = default;

void CPhotoListDlg::UpdateLangTexts() {
  m_grid->UpdateLangTexts();
  m_props->UpdateLangTexts();
  // The values hold words and dates of the language too ("Yes", the date).
  m_props->ShowPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto());
  m_remove->setToolTip(Lang(kStrRemoveSelected));
}

void CPhotoListDlg::ClearList() {
  ClearReportGrid(m_grid, true);
  update();
}

void CPhotoListDlg::SelectPhoto(CPhoto* photo, bool force) {
  WaitCursor wait;
  // Set before the hold test, so SelectCurrent can pick the photo up later, and before the
  // preview's repaint, which is passed no photo.
  CPhotoManager::g_GetPhotoMgr().SetCurrentPhoto(photo);
  if (HoldSelect(force)) return;
  m_preview->update();
  // A null photo leaves the grid's row where it was, while the properties are still told that
  // there is none.
  if (photo) FocusRow(m_grid, photo);
  m_props->ShowPhoto(photo);
  UpdateRemoveButton();
}

void CPhotoListDlg::RefreshList(bool force) {
  if (HoldRefresh(force)) return;
  // Counts only the refreshes that were carried out; a held one returns above.
  ++m_nRefreshes;
  m_grid->FillList();
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  if (CPhoto* current = mgr.GetCurrentPhoto()) {
    // The current photo may be another one now (the one shown was removed):
    // the picture follows the data.
    m_preview->update();
    m_props->ShowPhoto(current);
  } else {
    mgr.SortPhotos();
    // In an empty project the first photo is null, and SelectPhoto then records that no photo is
    // current.
    SelectPhoto(mgr.GetFirstPhoto(), false);
  }
  UpdateRemoveButton();
}

void CPhotoListDlg::UpdateRemoveButton() {
  std::vector<void*> rows;
  // Only the number of rows matters here; the vector is there because the call fills one.
  m_remove->setEnabled(GetSelectedRowsData(m_grid, rows) > 0);
}

void CPhotoListDlg::SelectCurrent() {
  SelectPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto(), true);
}

void CPhotoListDlg::OnRemoveSelected() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  if (!RemoveSelected<CPhoto>(m_grid, [&mgr](CPhoto* p) { mgr.RemovePhoto(p); })) return;
  // The page drops the removed rows before others hear of the change.
  RefreshList(false);
  NtfObjChange_S change{};
  change.subCode = OBJCHG_REFRESH;
  // The refresh notice names no single object. It goes out before the photo notice, and its
  // structure lives only for the length of this method.
  change.object = nullptr;
  NotifyBroadcast(HubId(), NTF_OBJS_CHANGED, &change);
  PublishRemoval(NTF_PHOTOS_CHANGED);
}

void CPhotoListDlg::OnHubEvent(int event, void* data) {
  switch (event) {
    case NTF_PHOTO_SELECTED:
      if (data) SelectPhoto(*static_cast<CPhoto**>(data), false);
      break;
    case NTF_OBJ_SELECTED:
      // A null result means there is no photo to follow, and the current one stays.
      if (CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetPhotoToFollow(
              static_cast<const NtfSelect_S*>(data)))
        SelectPhoto(photo, false);
      break;
    default:
      break;
  }
}
