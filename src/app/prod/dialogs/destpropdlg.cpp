/*
 * Edits one destination through a presenter that holds the rules and a window that holds the
 * widgets. The constructor shows what Fill() returns; at OK the window gathers the same structure
 * again and Ok() checks it, stores the differences and broadcasts at most one change event. The
 * result of Ok() decides whether the dialog closes or puts the focus on the refused field. The
 * tags field additionally opens a selector window below the dialog whenever it gains the focus and
 * that window is not already visible.
 */
#include "app/prod/dialogs/destpropdlg.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/dialogs/iconselectordlg.h"
#include "app/prod/dialogs/tagselectordlg.h"
#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "app/prod/frame/shellui.h"
#include "map/core/objinfopage.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/command/destset.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrCaption = 299;
constexpr uint32_t kStrName = 238;
constexpr uint32_t kStrGpsInfo = 239;
constexpr uint32_t kStrLatitude = 241;
constexpr uint32_t kStrLongitude = 242;
constexpr uint32_t kStrDescription = 199;
constexpr uint32_t kStrBadText = 301;
constexpr uint32_t kStrBrief = 322;
constexpr uint32_t kStrBadBrief = 43207;
constexpr uint32_t kStrTags = 323;
constexpr uint32_t kStrCategory = 324;
constexpr uint32_t kStrRating = 325;
constexpr uint32_t kStrChooseIcon = 41607;
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

// The dialog subscribes to obtain a sender id for its own broadcast; it has no use for incoming
// events.
void NoHubEvents(int, int, void*, void*) {}

}  // namespace

bool IsDeviceText(const QString& text) {
  return GetTextCharBlock(U16(text)) == 1;
}

// ---- the destination, apart from the window ----------------------------------

DestPropPresenter::DestPropPresenter(kdzPOI_C* poi, bool isNew, int hubId)
    : m_poi(poi), m_isNew(isNew), m_hubId(hubId) {}

// Looked up afresh on each call instead of being kept, so null has to be expected every time: it
// means that the place mark is absent or is no destination.
DestItem_S* DestPropPresenter::Item() const {
  return m_poi ? DestSet_C::g_GetDestSet().FindByPOI(m_poi) : nullptr;
}

DestPropFields_S DestPropPresenter::Fill() {
  DestPropFields_S f;
  if (!m_poi) return f;
  double pos[3] = {0, 0, 0};
  // Index 0 is the longitude and index 1 the latitude. This comes before the destination lookup so
  // that the position is filled in even when the other fields stay empty.
  if (GetObjPos(m_poi, pos)) {
    f.longitude = Q(FormatInfoCoord(pos[0], 1, g_LatLongUnit));
    f.latitude = Q(FormatInfoCoord(pos[1], 2, g_LatLongUnit));
  }
  DestItem_S* item = Item();
  if (!item) return f;
  f.name = Q(item->GetName());
  for (int i = 0, n = GetTagCount(); i < n; ++i) f.categories << Q(GetTagShowName(i));
  // The category itself, never one that merely begins with its name.
  const QString category = Q(item->GetCategoryName());
  // Stops at the first match, ignoring case: for a stored "park" and the list "Parking", "Park"
  // the index is 1. A category missing from the list leaves -1, and OK then keeps the stored one.
  for (int i = 0; !category.isEmpty() && i < f.categories.size() && f.category < 0; ++i)
    if (f.categories[i].compare(category, Qt::CaseInsensitive) == 0) f.category = i;
  const int rating = item->GetRating();
  // A stored rating outside 0 to 5 shows as no selection; since Ok() skips -1, that value survives
  // unless the user picks another.
  f.rating = rating >= 0 && rating <= 5 ? rating : -1;
  f.brief = Q(item->GetBrief());
  f.description = Q(item->GetDescription());
  f.tags = Q(item->GetTagText());
  return f;
}

DestPropPresenter::Field DestPropPresenter::Ok(const DestPropFields_S& edited) {
  // Both checks before anything is written: a refused brief must not leave
  // the name, category and rating stored without an event.
  if (edited.name.isEmpty() || !IsDeviceText(edited.name)) {
    ShellMessageBox(Lang(kStrBadText), kMbOK, GetMainWindow());
    return kBadName;
  }
  if (!edited.brief.isEmpty() && !IsDeviceText(edited.brief)) {
    ShellMessageBox(Lang(kStrBadBrief), kMbOK, GetMainWindow());
    return kBadBrief;
  }
  DestItem_S* item = Item();
  // Reports kDone although nothing was stored, so the dialog closes as after a normal OK.
  if (!item) return kDone;
  kdzPOI_C* poi = item->poi;
  bool changed = false;
  const std::u16string name = U16(edited.name);
  // A place mark may have no name at all; the null test must come first because comparing a string
  // with a null pointer is undefined.
  if (!poi->fName || name != poi->fName) {
    SetObjName(name.c_str(), poi);
    changed = true;
  }
  if (edited.category >= 0 && edited.category < edited.categories.size()) {
    const std::u16string category = U16(edited.categories[edited.category]);
    // This comparison is exact, while Fill() matches without case. A stored "park" shown as the
    // list's "Park" is therefore rewritten in the list's spelling at OK.
    if (category != item->GetCategoryName()) {
      item->SetCategoryName(category);
      changed = true;
    }
  }
  if (edited.rating >= 0 && edited.rating != item->GetRating()) {
    item->SetRating(edited.rating);
    changed = true;
  }
  // Unlike the name, the brief may be empty, so clearing the field clears the stored text. The
  // description and the tags work the same way.
  if (U16(edited.brief) != item->GetBrief()) {
    item->SetBrief(U16(edited.brief));
    changed = true;
  }
  if (U16(edited.description) != item->GetDescription()) {
    item->SetDescription(U16(edited.description));
    changed = true;
  }
  if (U16(edited.tags) != item->GetTagText()) {
    item->SetTagText(U16(edited.tags));
    changed = true;
  }
  // Empty means that no icon was picked in this session. A pick counts as a change even if it
  // equals the current icon, and a place mark without a style first gets one from the project's
  // object library.
  if (!m_chosenIcon.isEmpty()) {
    const std::u16string icon = ProjectIconFor(m_chosenIcon);
    kdzVStyle_S* style = GetObjStyle(poi);
    if (!style) style = NewObjStyle(prjMgr_C::g_GetPrjMgr().GetPrjObjLib(), poi);
    SetStyleIconName(icon.c_str(), style);
    changed = true;
  }
  // One event covers all the edits above. A new destination is announced even when the user
  // changed nothing, so that the receivers learn of it.
  if (changed || m_isNew) {
    NtfObjChange_S chg{};
    chg.subCode = OBJCHG_REFRESH;
    chg.object = poi;
    NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &chg);
  }
  return kDone;
}

QString DestPropPresenter::StyleIconName() const {
  kdzVStyle_S* style = m_poi ? GetObjStyle(m_poi) : nullptr;
  // Both the style and its icon name can be null; either case gives an empty name.
  return style && style->fVSIconName ? QString::fromUtf16(style->fVSIconName) : QString();
}

// ---- the window -------------------------------------------------------------

CDestinationProgDlg::CDestinationProgDlg(kdzPOI_C* poi, bool isNew, QWidget* parent)
    : QDialog(parent ? parent : GetMainWindow()),
      m_hubId(NotifySubscribe(&NoHubEvents, this)),
      m_presenter(poi, isNew, m_hubId) {
  // The initializers above rely on m_hubId being declared before m_presenter: the subscription
  // must exist before its id is passed on.
  setObjectName(QStringLiteral("CDestinationProgDlg"));
  setWindowTitle(Lang(kStrCaption));
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("Name"));
  m_category = new QComboBox(this);
  m_category->setObjectName(QStringLiteral("Category"));
  m_rating = new QComboBox(this);
  m_rating->setObjectName(QStringLiteral("Rating"));
  // The item index equals the rating, which lets Fill() and Ok() exchange ratings as plain
  // indexes.
  for (int i = 0; i <= 5; ++i) m_rating->addItem(QString::number(i));
  m_icon = new CIconChooser(this);
  m_icon->setObjectName(QStringLiteral("Icon"));
  m_icon->setToolTip(Lang(kStrChooseIcon));
  m_brief = new QLineEdit(this);
  m_brief->setObjectName(QStringLiteral("Brief"));
  m_description = new QPlainTextEdit(this);
  m_description->setObjectName(QStringLiteral("Description"));
  // Tab moves on to the next field instead of entering a tab character.
  m_description->setTabChangesFocus(true);
  m_tags = new QLineEdit(this);
  m_tags->setObjectName(QStringLiteral("Tags"));
  m_tags->installEventFilter(this);
  m_latitude = new QLabel(this);
  m_longitude = new QLabel(this);
  m_ok = new QPushButton(Lang(kStrOK), this);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(Lang(kStrCancel), this);

  auto* grid = new QGridLayout;
  // The last item placed in a grid row advances the counter; category and rating share a row, so
  // only the rating's layout does so there.
  int row = 0;
  grid->addWidget(new QLabel(Lang(kStrName), this), row, 0);
  grid->addWidget(m_name, row++, 1, 1, 3);
  grid->addWidget(new QLabel(Lang(kStrCategory), this), row, 0);
  grid->addWidget(m_category, row, 1);
  grid->addWidget(new QLabel(Lang(kStrRating), this), row, 2, Qt::AlignRight);
  auto* ratingRow = new QHBoxLayout;
  ratingRow->addWidget(m_rating, 1);
  ratingRow->addWidget(m_icon);
  grid->addLayout(ratingRow, row++, 3);
  grid->addWidget(new QLabel(Lang(kStrBrief), this), row++, 0, 1, 4);
  grid->addWidget(m_brief, row++, 0, 1, 4);
  grid->addWidget(new QLabel(Lang(kStrDescription), this), row++, 0, 1, 4);
  grid->addWidget(m_description, row++, 0, 1, 4);
  grid->addWidget(new QLabel(Lang(kStrTags), this), row, 0);
  grid->addWidget(m_tags, row++, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* gps = new QGroupBox(Lang(kStrGpsInfo), this);
  auto* gpsGrid = new QGridLayout(gps);
  gpsGrid->addWidget(new QLabel(Lang(kStrLatitude), gps), 0, 0);
  gpsGrid->addWidget(m_latitude, 0, 1);
  gpsGrid->addWidget(new QLabel(Lang(kStrLongitude), gps), 1, 0);
  gpsGrid->addWidget(m_longitude, 1, 1);
  gpsGrid->setColumnStretch(1, 1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(gps);
  box->addWidget(line);
  box->addWidget(buttons);
  setFixedSize(QSize(460, 440));

  // Goes to OnOK() and not straight to accept(), because a refused field must keep the dialog
  // open.
  connect(m_ok, &QPushButton::clicked, this, &CDestinationProgDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_icon, &CIconChooser::IconChosen, this,
          [this](const QString& name) { m_presenter.SetChosenIcon(name); });

  const DestPropFields_S f = m_presenter.Fill();
  m_name->setText(f.name);
  m_category->addItems(f.categories);
  // Needed even for -1: a combo box selects its first item when filled, and OK would then store a
  // category the user never chose. The rating below has the same need.
  m_category->setCurrentIndex(f.category);
  m_rating->setCurrentIndex(f.rating);
  m_brief->setText(f.brief);
  m_description->setPlainText(f.description);
  m_tags->setText(f.tags);
  m_latitude->setText(f.latitude);
  m_longitude->setText(f.longitude);
  m_icon->ShowProjectIcon(m_presenter.StyleIconName());
  // Ok() stores no icon for a place mark that is no destination, so none can be chosen.
  m_icon->setEnabled(m_presenter.Item() != nullptr);
  m_name->selectAll();
  m_name->setFocus();
}

CDestinationProgDlg::~CDestinationProgDlg() {
  // The selector was given the tags field, so it goes first, while that field still exists. The
  // QPointer is null if it was never made or is already gone.
  delete m_tagSelector;
  // The subscription carries this dialog's pointer and must not outlive it.
  NotifyUnsubscribe(m_hubId);
}

bool CDestinationProgDlg::Exec() {
  return exec() == QDialog::Accepted;
}

void CDestinationProgDlg::OnOK() {
  DestPropFields_S f;
  f.name = m_name->text();
  // The list travels with the index, since Ok() looks the category name up in the structure it
  // receives. The coordinates are left out; Ok() does not read them.
  for (int i = 0; i < m_category->count(); ++i) f.categories << m_category->itemText(i);
  f.category = m_category->currentIndex();
  f.rating = m_rating->currentIndex();
  f.brief = m_brief->text();
  f.description = m_description->toPlainText();
  f.tags = m_tags->text();
  switch (m_presenter.Ok(f)) {
    case DestPropPresenter::kBadName:
      m_name->selectAll();
      m_name->setFocus();
      return;
    case DestPropPresenter::kBadBrief:
      m_brief->selectAll();
      m_brief->setFocus();
      return;
    case DestPropPresenter::kDone:
      accept();
      return;
  }
}

void CDestinationProgDlg::ShowTagSelector() {
  // With no tag words in use there is nothing to offer, and the focus simply stays in the field.
  if (!TagWordsInUse().isEmpty()) {
    if (!m_tagSelector) m_tagSelector = new CTagSelectorDlg(m_tags, this);
    // Refilled at each showing, as the words in use may have changed; the window itself is made
    // once.
    m_tagSelector->Fill();
    // Directly below the dialog, as wide as it, its own height kept.
    const QRect frame = frameGeometry();
    // resize() sets the width without the window frame, so the frame's share is taken off: a
    // dialog 476 wide and edges of 16 give 460. QRect::bottom() is the last row inside, hence the
    // + 1 above the selector.
    const int edges = m_tagSelector->frameGeometry().width() - m_tagSelector->width();
    m_tagSelector->move(frame.left(), frame.bottom() + 1);
    m_tagSelector->resize(frame.width() - edges, m_tagSelector->height());
    m_tagSelector->showNormal();
  }
  m_tags->setFocus();
}

bool CDestinationProgDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_tags && event->type() == QEvent::FocusIn) {
    // After the focus has settled: the selector gives it straight back.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Returning the focus to the field raises FocusIn again; the visibility test ends that
          // cycle. It runs inside the queued call, so it sees the state after the selector was
          // shown. Qt drops the call if the dialog is destroyed first.
          if (!m_tagSelector || !m_tagSelector->isVisible()) ShowTagSelector();
        },
        Qt::QueuedConnection);
  }
  // The event is passed on after being noted, so the field still handles its focus normally.
  return QDialog::eventFilter(watched, event);
}
