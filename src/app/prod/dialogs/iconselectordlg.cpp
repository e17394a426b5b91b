/*
 * Lets the user pick a pool icon and brings the pick into the project. A chooser button opens the
 * selector on the icon it shows, then shows the pick and emits its pool name. The button itself
 * adds nothing to the project; ProjectIconFor does that.
 */
#include "app/prod/dialogs/iconselectordlg.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "map/core/iconimagelist.h"
#include "settings/langstring.h"
#include "store/project/iconmgr.h"

namespace {

constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

}  // namespace

CIconSelectorDlg::CIconSelectorDlg(const QString& iconName, QWidget* parent)
    : CIconPoolDlg(parent), m_iconName(iconName) {
  setObjectName(QStringLiteral("CIconSelectorDlg"));
  m_ok = new QPushButton(Lang(kStrOK), this);
  m_ok->setObjectName(QStringLiteral("OK"));
  m_ok->setDefault(true);
  m_cancel = new QPushButton(Lang(kStrCancel), this);
  m_cancel->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_ok);
  row->addWidget(m_cancel);
  Build(row);
  connect(m_ok, &QPushButton::clicked, this, &CIconSelectorDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  Fill(m_iconName);
}

CIconSelectorDlg::~CIconSelectorDlg() = default;

bool CIconSelectorDlg::Exec() {
  return exec() == QDialog::Accepted;
}

void CIconSelectorDlg::OnOK() {
  const QStringList names = SelectedNames();
  // With several icons selected the first in list order counts; with none the name given at
  // construction stays.
  if (!names.isEmpty()) m_iconName = names.first();
  accept();
}

CIconChooser::CIconChooser(QWidget* parent) : QToolButton(parent) {
  setIconSize(QSize(16, 16));
  connect(this, &QToolButton::clicked, this, &CIconChooser::OnClicked);
}

void CIconChooser::ShowProjectIcon(const QString& name) {
  Show(name, false);
}

void CIconChooser::OnClicked() {
  CIconSelectorDlg dlg(m_shown, this);
  if (!dlg.Exec()) return;
  Show(dlg.GetSelIconName(), true);
  emit IconChosen(dlg.GetSelIconName());
}

// The name is kept before any picture is looked up, so the selector opens on it even when no image
// list was there to draw it.
void CIconChooser::Show(const QString& name, bool fromPool) {
  m_shown = name;
  CFrameDoc_I* doc = GetFrameDoc();
  IconImageList_C* images =
      fromPool ? &IconPoolPresenter::Images() : (doc ? &doc->PrjIconImageList() : nullptr);
  if (!images) return;
  if (!images->IsLoaded()) images->Load();
  setIcon(images->Icon(images->GetIndex(name)));
}

std::u16string ProjectIconFor(const QString& poolName) {
  std::u16string icon = poolName.toStdU16String();
  // An empty path means the project has no icon of that name yet. The copy may come back under
  // another name, and that one is then the answer.
  if (ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(icon).empty()) {
    const std::u16string added = AddPrjIcon(icon);
    if (!added.empty()) icon = added;
  }
  return icon;
}
