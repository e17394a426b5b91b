#include "photo/photolistdlg.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include "photo/imgviewer.h"
#include "photo/photo.h"
#include "photo/photogrid.h"
#include "photo/photomgr.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "widgets/reportgrid.h"

namespace {

constexpr uint32_t kStrAskDelete = 308;
constexpr uint32_t kStrRemoveSelected = 334;

bool AskWithMessageBox(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

PhotoAskFn& PhotoPagesAsker() {
  static PhotoAskFn ask = &AskWithMessageBox;
  return ask;
}

CPhotoListDlg::CPhotoListDlg(QWidget* parent)
    : QWidget(parent),
      m_remove(new QToolButton(this)),
      m_grid(new CPhotoGridListWnd(this)),
      m_props(new CPhotoPropGridWnd(this)),
      m_preview(new CImgViewer(this)) {
  setFocusPolicy(Qt::StrongFocus);
  m_preview->SetBackground(Qt::black);
  m_preview->setMinimumSize(170, 130);
  m_remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  m_remove->setAutoRaise(true);
  // The grid takes the height; the preview and the properties share a
  // fixed band below it, the preview taking the width.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(4);
  grid->addWidget(m_remove, 0, 1, Qt::AlignRight);
  grid->addWidget(m_grid, 1, 0, 1, 2);
  grid->addWidget(m_preview, 2, 0);
  grid->addWidget(m_props, 2, 1);
  grid->setRowStretch(1, 148);
  grid->setRowStretch(2, 134);
  grid->setColumnStretch(0, 170);
  grid->setColumnStretch(1, 159);
  m_props->setMinimumWidth(240);
  connect(m_remove, &QToolButton::clicked, this, [this] { OnRemoveSelected(); });

  m_grid->FillList();
  connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateRemoveButton(); });
  m_props->ShowPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto());
  UpdateLangTexts();
  UpdateRemoveButton();
  m_nNotifyId = NotifySubscribe(&CPhotoListDlg::OnHubEvent, this);
}

CPhotoListDlg::~CPhotoListDlg() {
  NotifyUnsubscribe(m_nNotifyId);
}

bool CPhotoListDlg::IsPageActive() const {
  if (!m_pTabContainer) return false;
  // The container may hold the page inside a frame of its own.
  const QWidget* current = m_pTabContainer->currentWidget();
  return current && (current == this || current->isAncestorOf(this));
}

void CPhotoListDlg::UpdateLangTexts() {
  m_grid->UpdateLangTexts();
  m_props->UpdateLangTexts();
  m_remove->setToolTip(Lang(kStrRemoveSelected));
}

void CPhotoListDlg::ClearList() {
  ClearReportGrid(m_grid, true);
  update();
}

void CPhotoListDlg::SelectPhoto(CPhoto* photo, bool force) {
  WaitCursor wait;
  CPhotoManager::g_GetPhotoMgr().SetCurrentPhoto(photo);
  if (!force && m_pTabContainer && !IsPageActive()) {
    m_bSelectPending = true;
    return;
  }
  m_preview->update();
  if (photo) {
    // Focusing the row is the page's own doing: nothing to publish.
    const QSignalBlocker quiet(m_grid->selectionModel());
    FocusGridRowByData(m_grid, photo);
    m_grid->viewport()->update();
  }
  m_props->ShowPhoto(photo);
  UpdateRemoveButton();
  m_bSelectPending = false;
}

void CPhotoListDlg::RefreshList(bool force) {
  if (!force && m_pTabContainer && !IsPageActive()) {
    m_bRefreshPending = true;
    return;
  }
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
    SelectPhoto(mgr.GetFirstPhoto(), false);
  }
  m_bRefreshPending = false;
  UpdateRemoveButton();
}

void CPhotoListDlg::UpdateRemoveButton() {
  std::vector<void*> rows;
  m_remove->setEnabled(GetSelectedRowsData(m_grid, rows) > 0);
}

void CPhotoListDlg::CatchUp() {
  if (m_bRefreshPending) RefreshList(true);
  if (m_bSelectPending) SelectPhoto(CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto(), true);
}

void CPhotoListDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (IsPageActive()) CatchUp();
}

void CPhotoListDlg::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  CatchUp();
}

void CPhotoListDlg::OnRemoveSelected() {
  std::vector<CPhoto*> photos;
  if (GetSelectedRowsData(m_grid, photos) == 0) return;
  if (!PhotoPagesAsker()(this, Lang(kStrAskDelete))) return;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  {
    WaitCursor wait;
    // The grid's rows point at the photos: empty it before they go.
    ClearReportGrid(m_grid, false);
    for (CPhoto* p : photos) mgr.RemovePhoto(p);
  }
  RefreshList(false);
  NtfObjChange_S change{};
  change.subCode = OBJCHG_REFRESH;
  change.object = nullptr;
  NotifyBroadcast(m_nNotifyId, NTF_OBJS_CHANGED, &change);
  int kind = 1;
  NotifyBroadcast(m_nNotifyId, NTF_PHOTOS_CHANGED, &kind);
  if (cmdDocument_I* doc = GetCmdServices().document) doc->SetModifiedFlag(true);
}

void CPhotoListDlg::OnHubEvent(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CPhotoListDlg*>(user);
  if (sender == self->m_nNotifyId) return;
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_PHOTOS_CHANGED:
    case NTF_OBJS_CHANGED:
    case NTF_OPTIONS_CHANGED:
    case NTF_DISP_TIMEZONE:
      self->RefreshList(false);
      break;
    case NTF_PHOTO_SELECTED:
      if (data) self->SelectPhoto(*static_cast<CPhoto**>(data), false);
      break;
    case NTF_OBJ_SELECTED:
      if (CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetPhotoToFollow(
              static_cast<const NtfSelect_S*>(data)))
        self->SelectPhoto(photo, false);
      break;
    default:
      break;
  }
}
