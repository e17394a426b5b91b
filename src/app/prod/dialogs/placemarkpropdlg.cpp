/*
 * Shows one place mark's properties in a modal dialog and writes the edits back to the project
 * store. The presenter holds the place mark and does the reading and writing of its fields, while
 * the window fills its widgets from Fill and hands the edited texts to Ok. Photos take another
 * path: attach and detach go straight to the photo command object, and the list is then rebuilt
 * from the photo manager. The hub id that the window gets by subscribing is shared with the
 * presenter, which sends its change notice under it.
 */
#include "app/prod/dialogs/placemarkpropdlg.h"

#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/dialogs/iconselectordlg.h"
#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "app/prod/frame/shellui.h"
#include "map/core/objinfopage.h"
#include "photo/core/photocmdobj.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

constexpr uint32_t kStrDescription = 199;
constexpr uint32_t kStrCaption = 237;
constexpr uint32_t kStrName = 238;
constexpr uint32_t kStrGpsInfo = 239;
constexpr uint32_t kStrDateTime = 240;
constexpr uint32_t kStrLatitude = 241;
constexpr uint32_t kStrLongitude = 242;
constexpr uint32_t kStrAltitude = 243;
constexpr uint32_t kStrPhotos = 244;
constexpr uint32_t kStrAttach = 329;
constexpr uint32_t kStrDetach = 330;
constexpr uint32_t kStrChooseIcon = 41607;
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

// Altitudes at or below this stand for none.
constexpr double kNoAltitude = -5000;

// Serves both as the key that existing attribute definitions are compared with and as the name of
// a new one, so it must not be translated.
const char16_t kDescription[] = u"Description";

// The dialog subscribes only to get a sender id for its own broadcasts, so incoming events are
// dropped here.
void NoHubEvents(int, int, void*, void*) {}

uint64_t FileTimeOf(uint32_t t1, uint32_t t2) {
  // t1 is the high half: t1 = 1 and t2 = 5 give 4294967301. The cast must come before the shift,
  // because a 32-bit value cannot be shifted by 32.
  return (uint64_t(t1) << 32) | t2;
}

// The first "Description" definition of the category (case-sensitive).
kdzValD_S* FirstDescriptionDef(const kdzTypeD_S* category) {
  ptrList_T<kdzValD_S> defs;
  GetAttrDefs(defs, category);
  for (auto* n = defs.head; n; n = n->next)
    if (n->data && n->data->fName && std::u16string_view(n->data->fName) == kDescription)
      return n->data;
  return nullptr;
}

}  // namespace

// ---- the place mark, apart from the window ------------------------------------

PlacemarkPropPresenter::PlacemarkPropPresenter(kdzPOI_C* poi, int hubId)
    : m_poi(poi), m_hubId(hubId) {}

// A null or no longer live place mark gives a struct of empty strings, without the "-" marks.
PlacemarkFields_S PlacemarkPropPresenter::Fill() const {
  PlacemarkFields_S f;
  if (!m_poi || !IsLiveObj(m_poi)) return f;
  f.name = QString::fromStdU16String(m_poi->fName ? m_poi->fName : u"");

  // The altitude starts at the "none" value, so it shows as "-" unless a position call sets it.
  double pos[3] = {0, 0, kNoAltitude};
  uint64_t time = 0;
  bool hasTime = false;
  bool fromVP = false;
  ptrList_T<kdzVP_S> vps;
  m_poi->GetVPs(vps);
  if (kdzWayPoint_C* point = vps.head ? GetVPWayPoint(vps.head->data) : nullptr) {
    // The track point it stands at.
    if (GetObjPos(point, pos)) {
      // Set as soon as the point gives a position, whether or not it has a time. A track point
      // without a time therefore shows "-" and the place mark's own time is not used instead.
      fromVP = true;
      uint32_t t1 = 0, t2 = 0;
      double speed = 0;
      hasTime = point->GetLog(&t1, &t2, &speed);
      time = FileTimeOf(t1, t2);
    }
  }
  if (!fromVP) {
    GetObjPos(m_poi, pos);
    uint32_t t1 = 0, t2 = 0;
    hasTime = m_poi->GetTime(&t1, &t2);
    time = FileTimeOf(t1, t2);
  }
  const QString when = hasTime ? FormatDispTime(time) : QString();
  f.dateTime = when.isEmpty() ? QStringLiteral("-") : when;

  // The unit object is shared, so the current distance setting is put into it before it formats
  // the altitude.
  DistUnit_S& unit = DistUnit_S::g_GetDistUnit();
  unit.unit = GetDistanceUnit();
  QString number, unitText;
  // The comparison is strict: -5000 shows "-", while -4999 is formatted as a real altitude.
  if (pos[2] > kNoAltitude && FormatAltitudeText(unit, float(pos[2]), number, unitText))
    f.altitude = QStringLiteral("%1 %2").arg(number, unitText);
  else
    f.altitude = QStringLiteral("-");
  // pos holds longitude first and latitude second; the second argument must match, 1 for longitude
  // and 2 for latitude.
  f.longitude = QString::fromStdU16String(FormatInfoCoord(pos[0], 1, g_LatLongUnit));
  f.latitude = QString::fromStdU16String(FormatInfoCoord(pos[1], 2, g_LatLongUnit));

  // Every "Description" the place mark has a value for; the last one wins.
  ptrList_T<kdzValD_S> defs;
  GetAttrDefs(defs, m_poi->GetType());
  for (auto* n = defs.head; n; n = n->next) {
    if (!n->data || !n->data->fName || std::u16string_view(n->data->fName) != kDescription)
      continue;
    if (kdzVal_S* val = GetPOIAttrValue(n->data, m_poi))
      f.description = QString::fromStdU16String(val->fValue ? val->fValue : u"");
  }
  return f;
}

// Looks for the definition first, then for this place mark's value of it, and creates whichever is
// missing. It sends no notice itself; Ok does that after its other writes.
bool PlacemarkPropPresenter::SaveDescription(const QString& text) {
  if (!m_poi || !IsLiveObj(m_poi)) return false;
  const std::u16string t = text.toStdU16String();
  kdzTypeD_S* category = m_poi->GetType();
  kdzValD_S* def = FirstDescriptionDef(category);
  kdzVal_S* val = def ? GetPOIAttrValue(def, m_poi) : nullptr;
  // An unchanged text counts as nothing stored, so Ok does not publish for it. A null stored value
  // compares as empty text.
  if (val && t == (val->fValue ? val->fValue : u"")) return false;
  if (!def) {
    // An empty text is no reason to add an attribute to the category.
    if (t.empty()) return false;
    def = NewAttrDef(prjMgr_C::g_GetPrjMgr().GetObjLib(), kDescription, category, ATTR_TEXT, false);
    // Without an open project nothing can be stored, and nothing changed.
    if (!def) return false;
  }
  if (!val) {
    // The definition now exists but this place mark has no value for it, so one is made in the
    // place mark's own library.
    val = NewVal(m_poi, GetObjLibrary(m_poi), def, t.c_str());
    return val != nullptr;
  }
  SetValText(t.c_str(), val);
  return true;
}

QString PlacemarkPropPresenter::StyleIconName() const {
  kdzVStyle_S* style = m_poi ? GetObjStyle(m_poi) : nullptr;
  return style && style->fVSIconName ? QString::fromStdU16String(style->fVSIconName) : QString();
}

// Each part is stored independently and only sets the changed flag, so several edits lead to a
// single notice at the end.
bool PlacemarkPropPresenter::Ok(const QString& name, const QString& description) {
  if (!m_poi || !IsLiveObj(m_poi)) return false;
  bool changed = false;
  const std::u16string n = name.toStdU16String();
  // A cleared name box keeps the old name, and the description and icon are still stored.
  if (!n.empty() && n != (m_poi->fName ? m_poi->fName : u"")) {
    SetObjName(n.c_str(), m_poi);
    changed = true;
  }
  if (SaveDescription(description)) changed = true;
  prjObjLib_S* prj = GetObjPrjLib(m_poi);
  // The icon needs the place mark's own library open.
  if (!m_chosenIcon.isEmpty() && prj && prj->IsOpen()) {
    const std::u16string icon = ProjectIconFor(m_chosenIcon);
    // The style is searched for in the same library that a new one would be made in, so an
    // existing style there is reused.
    kdzVStyle_S* style = GetObjStyleIn(m_poi, prj);
    if (!style) style = NewObjStyle(prj, m_poi);
    if (style) {
      SetStyleIconName(icon.c_str(), style);
      changed = true;
    }
  }
  // Sent after the last write, so that receivers who read the place mark find the name,
  // description and icon already stored.
  if (changed) {
    NtfObjChange_S change{OBJCHG_REFRESH, {m_poi}};
    NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &change);
  }
  return changed;
}

QImage MakePlacemarkThumb(const QImage& picture) {
  constexpr int kW = CPlacemarkPropDlg::kThumbWidth, kH = CPlacemarkPropDlg::kThumbHeight;
  QImage cell(kW, kH, QImage::Format_RGB32);
  cell.fill(Qt::white);
  const int w = picture.width(), h = picture.height();
  // A picture that failed to load has zero size; returning here also keeps the divisions below
  // from dividing by zero.
  if (w <= 0 || h <= 0) return cell;
  cell.setDotsPerMeterX(picture.dotsPerMeterX());
  cell.setDotsPerMeterY(picture.dotsPerMeterY());
  const double sx = double(kW) / w, sy = double(kH) / h;
  // The smaller factor makes both sides fit. A 240 x 90 picture has factors 0.5 and 1, so it
  // becomes 120 x 45 and is drawn at y = 22.
  const double scale = std::min(sx, sy);
  // At least one pixel is kept on each side: a 10000 x 10 picture scales to a height of 0.12,
  // which would truncate to 0 and draw nothing.
  const int dw = std::max(1, int(w * scale)), dh = std::max(1, int(h * scale));
  // When sx is larger the height is the limit, so the spare room is at the sides: 120 x 180
  // becomes 60 x 90 at x = 30.
  const int x = sx > sy ? (kW - dw) / 2 : 0;
  const int y = sx > sy ? 0 : (kH - dh) / 2;
  QPainter p(&cell);
  p.drawImage(x, y, picture.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return cell;
}

// ---- the window -----------------------------------------------------------------

CPlacemarkPropDlg::CPlacemarkPropDlg(kdzPOI_C* poi, QWidget* parent)
    : QDialog(parent ? parent : GetMainWindow()),
      m_hubId(NotifySubscribe(&NoHubEvents, this)),
      m_presenter(poi, m_hubId) {
  // The presenter was built with m_hubId, so that member must stay declared before m_presenter in
  // the class; members are initialised in declaration order.
  setObjectName(QStringLiteral("CPlacemarkPropDlg"));
  setSizeGripEnabled(true);
  // Makes a caption label and keeps its string id as a property, from which OnInitDialog sets the
  // text again.
  auto label = [this](uint32_t id, QWidget* parent) {
    auto* l = new QLabel(Lang(id), parent);
    l->setProperty("stringId", id);
    m_labels.push_back(l);
    return l;
  };
  m_name = new QLineEdit(this);
  m_icon = new CIconChooser(this);
  auto* gps = new QGroupBox(Lang(kStrGpsInfo), this);
  m_dateTime = new QLabel(gps);
  m_latitude = new QLabel(gps);
  m_longitude = new QLabel(gps);
  m_altitude = new QLabel(gps);
  for (QLabel* l : {m_dateTime, m_latitude, m_longitude, m_altitude})
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_photos = new QListWidget(this);
  m_photos->setViewMode(QListView::IconMode);
  m_photos->setIconSize(QSize(kThumbWidth, kThumbHeight));
  m_photos->setFlow(QListView::LeftToRight);
  m_photos->setWrapping(true);
  m_photos->setResizeMode(QListView::Adjust);
  m_photos->setMovement(QListView::Static);
  m_photos->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_photos->setMinimumHeight(kThumbHeight + 44);
  m_description = new QPlainTextEdit(this);
  m_attach =
      new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QString(), this);
  m_detach =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QString(), this);
  // The buttons have no text yet; OnInitDialog sets their texts and tool tips.
  m_ok = new QPushButton(this);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(this);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(label(kStrName, this));
  nameRow->addWidget(m_name, 1);
  nameRow->addWidget(m_icon);
  auto* gpsGrid = new QGridLayout(gps);
  gpsGrid->addWidget(label(kStrDateTime, gps), 0, 0);
  gpsGrid->addWidget(m_dateTime, 0, 1);
  gpsGrid->addWidget(label(kStrLatitude, gps), 1, 0);
  gpsGrid->addWidget(m_latitude, 1, 1);
  gpsGrid->addWidget(label(kStrLongitude, gps), 2, 0);
  gpsGrid->addWidget(m_longitude, 2, 1);
  gpsGrid->addWidget(label(kStrAltitude, gps), 3, 0);
  gpsGrid->addWidget(m_altitude, 3, 1);
  gpsGrid->setColumnStretch(1, 1);
  auto* photoRow = new QHBoxLayout;
  photoRow->addWidget(label(kStrPhotos, this));
  photoRow->addStretch();
  photoRow->addWidget(m_attach);
  photoRow->addWidget(m_detach);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* page = new QVBoxLayout(this);
  page->addLayout(nameRow);
  page->addWidget(gps);
  page->addLayout(photoRow);
  page->addWidget(m_photos);
  page->addWidget(label(kStrDescription, this));
  // The description has the only stretch factor in this column, so it takes the extra height when
  // the dialog grows.
  page->addWidget(m_description, 1);
  page->addWidget(line);
  page->addLayout(buttons);
  resize(420, 560);

  connect(m_ok, &QPushButton::clicked, this, &CPlacemarkPropDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_attach, &QPushButton::clicked, this, &CPlacemarkPropDlg::OnAttach);
  connect(m_detach, &QPushButton::clicked, this, [this] { OnDetach(); });
  // A chosen icon is only remembered here. Ok writes it, so Cancel drops the choice.
  connect(m_icon, &CIconChooser::IconChosen, this,
          [this](const QString& name) { m_presenter.SetChosenIcon(name); });
  connect(m_photos, &QListWidget::itemSelectionChanged, this,
          &CPlacemarkPropDlg::UpdateDetachButton);
}

CPlacemarkPropDlg::~CPlacemarkPropDlg() {
  // The hub was given this dialog's address, so the subscription must end with the dialog.
  NotifyUnsubscribe(m_hubId);
}

bool CPlacemarkPropDlg::Exec() {
  // The fields are read on every run, so a description stored through SaveDescription beforehand
  // is shown.
  OnInitDialog();
  return exec() == QDialog::Accepted;
}

void CPlacemarkPropDlg::OnInitDialog() {
  const PlacemarkFields_S f = m_presenter.Fill();
  m_name->setText(f.name);
  m_dateTime->setText(f.dateTime);
  m_latitude->setText(f.latitude);
  m_longitude->setText(f.longitude);
  m_altitude->setText(f.altitude);
  RefillPhotos();
  m_description->setPlainText(f.description);
  UpdateDetachButton();
  m_icon->ShowProjectIcon(m_presenter.StyleIconName());
  // Without a place mark there is nothing to give an icon or files to, so both buttons are off.
  m_icon->setEnabled(m_presenter.PlaceMark() != nullptr);
  m_attach->setEnabled(m_presenter.PlaceMark() != nullptr);

  setWindowTitle(Lang(kStrCaption));
  // Texts are looked up again by id, so they follow the language in force when the dialog opens,
  // not when it was built.
  for (QLabel* l : m_labels) l->setText(Lang(l->property("stringId").toUInt()));
  // Takes the first group box found, which works while the GPS box is the only one; a second would
  // need its own pointer.
  if (auto* gps = findChild<QGroupBox*>()) gps->setTitle(Lang(kStrGpsInfo));
  m_attach->setToolTip(Lang(kStrAttach));
  m_detach->setToolTip(Lang(kStrDetach));
  m_icon->setToolTip(Lang(kStrChooseIcon));
  m_ok->setText(Lang(kStrOK));
  m_cancel->setText(Lang(kStrCancel));
}

void CPlacemarkPropDlg::RefillPhotos() {
  m_photos->setUpdatesEnabled(false);
  m_photos->clear();
  std::vector<CPhoto*> photos;
  cmdPhotoMgr_I* mgr = GetCmdServices().photos;
  // Without a photo manager or a place mark the vector stays empty, so the loop below never uses a
  // null mgr.
  if (mgr && m_presenter.PlaceMark()) mgr->GetPhotosOfObj(photos, m_presenter.PlaceMark());
  for (CPhoto* photo : photos) {
    // The picture as the program shows it: a file left turned is turned here.
    QImage picture(mgr->GetPhotoPath(photo));
    if (const int degrees = mgr->GetPhotoShownTurn(photo); degrees && !picture.isNull())
      picture = picture.transformed(QTransform().rotate(degrees));
    // Passing m_photos to the constructor appends the item and gives the list ownership; clear()
    // above deletes the earlier ones.
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(MakePlacemarkThumb(picture))),
                                     mgr->GetPhotoName(photo), m_photos);
    // The item carries a bare photo pointer that OnDetach casts back, so the list must be refilled
    // whenever the attached photos change.
    item->setData(Qt::UserRole, QVariant::fromValue<void*>(photo));
  }
  m_photos->setUpdatesEnabled(true);
  m_photos->viewport()->update();
  // The rebuilt list has no selection, so Detach goes off until the user selects again.
  UpdateDetachButton();
}

void CPlacemarkPropDlg::UpdateDetachButton() {
  m_detach->setEnabled(!m_photos->selectedItems().isEmpty());
}

void CPlacemarkPropDlg::OnAttach() {
  // The same files as Add Media Files offers, in the shell's dialog.
  ShellFileDlg_S request;
  request.multiple = true;
  request.filter = MediaFileFilter();
  const QStringList paths = ShellFileDialog(request, this);
  // No paths means that no file was chosen, so nothing is attached.
  if (paths.isEmpty()) return;
  AttachFiles(paths);
}

bool CPlacemarkPropDlg::AttachFiles(const QStringList& paths) {
  if (!m_presenter.PlaceMark() || paths.isEmpty()) return false;
  if (!photoCmdObj_C::g_GetPhotoCmdObj().AddPlacemarkMedia(m_presenter.PlaceMark(), paths))
    return false;
  RefillPhotos();
  return true;
}

// The photo pointers are collected before anything is removed, because the refill deletes the
// items that hold them.
bool CPlacemarkPropDlg::OnDetach() {
  std::vector<CPhoto*> photos;
  // In list order, as the user sees them.
  for (int i = 0; i < m_photos->count(); ++i)
    if (m_photos->item(i)->isSelected())
      photos.push_back(static_cast<CPhoto*>(m_photos->item(i)->data(Qt::UserRole).value<void*>()));
  if (photos.empty()) return false;
  if (!photoCmdObj_C::g_GetPhotoCmdObj().RemovePlacemarkMedia(photos)) return false;
  RefillPhotos();
  return true;
}

void CPlacemarkPropDlg::OnOK() {
  // The result is not used: the dialog closes as accepted even when nothing changed, so true from
  // Exec means OK was pressed, not that something was stored.
  m_presenter.Ok(m_name->text(), m_description->toPlainText());
  accept();
}
