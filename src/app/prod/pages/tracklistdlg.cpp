/*
 * Shows the project's tracks in an editable grid, the properties of one track, and a timed replay
 * along it with an optional slide show. Grid and page each have a hub id: the grid broadcasts row
 * changes and edits, and the page's OnHubEvent answers by reloading or showing a track. m_slider
 * holds the replayed track and its position, which OnTimer moves on. Rows and slider keep raw
 * track pointers, so edits test IsLiveObj first and a closing project clears both.
 */
#include "app/prod/pages/tracklistdlg.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/dialogs/renamedlg.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjfolder.h"
#include "store/project/prjmgr.h"
#include "widgets/reportgrid.h"

namespace {

constexpr uint32_t kStrTrackName = 232;
constexpr uint32_t kStrStartTime = 233;
constexpr uint32_t kStrEndTime = 234;
constexpr uint32_t kStrTotalDistance = 235;
constexpr uint32_t kStrColor = 246;
constexpr uint32_t kStrDuration = 247;
constexpr uint32_t kStrLineWidth = 251;
constexpr uint32_t kStrTrackProps = 270;
constexpr uint32_t kStrAskDelete = 308;
constexpr uint32_t kStrRemove = 334;
constexpr uint32_t kStrPlay = 349;
constexpr uint32_t kStrStop = 350;
constexpr uint32_t kStrTime = 351;
constexpr uint32_t kStrSlideShow = 352;
constexpr uint32_t kStrSpeeds[] = {353, 354, 355, 356, 357};

// The slide show's hold at a photo, in ticks: selected at once, shown from
// the sixth tick, hidden at the thirtieth, released at the thirty-sixth.
constexpr int kHoldTicks = 36;
// Compared with a countdown that starts at 36 and drops once in the selecting tick itself: the
// sixth tick reaches 30 and the thirtieth reaches 6.
constexpr int kShowAt = 30;
constexpr int kHideAt = 6;
constexpr uint8_t kTypeTrack = 11;

// The grid needs a hub id to send with but handles no events, so it subscribes with this empty
// handler.
void NoHubEvents(int, int, void*, void*) {}

// 0xAABBGGRR as the style stores it; the alpha byte always 0xFF.
int32_t StyleColor(const QColor& c) {
  // Red 255, green 128, blue 0 gives 0xFF0080FF.
  return int32_t(0xFF000000u | (uint32_t(c.blue()) << 16) | (uint32_t(c.green()) << 8) |
                 uint32_t(c.red()));
}

// The reverse of StyleColor without the alpha byte: 0xFF0080FF becomes red 255, green 128, blue 0.
QColor ColorOfStyle(int32_t v) {
  const uint32_t u = uint32_t(v);
  return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// The name cell: the name with a "..." button at its right edge.
class NameDelegate : public QStyledItemDelegate {
 public:
  explicit NameDelegate(CTrackObjGridListWnd* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

  static QRect ButtonRect(const QRect& cell) {
    // Four pixels wider than the row is high, but never wider than the cell. In a cell at x 0, 100
    // wide and 20 high, the button is 24 wide and covers x 76 to 99; the +1 is there because
    // QRect::right() is the last pixel inside.
    const int w = std::min(cell.height() + 4, cell.width());
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
  }

  // The name and the button beside it: a column wide enough for this
  // shows the whole name.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int rowHeight = m_grid->verticalHeader()->defaultSectionSize();
    // The trial cell is made rowHeight + 4 wider than the text, so that the button's width is not
    // cut by the cell: text of 100 in a row of 20 asks for 124.
    size.rwidth() += ButtonRect(QRect(0, 0, size.width() + rowHeight + 4, rowHeight)).width();
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem text = option;
    // The text ends one pixel before the button, so a long name is shortened and not painted under
    // it.
    text.rect.setRight(ButtonRect(option.rect).left() - 1);
    QStyledItemDelegate::paint(painter, text, index);
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect).adjusted(1, 1, -1, -1);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      // Painting and hit test share ButtonRect, so the area that reacts is the cell part reserved
      // for the button. The grid turns the signal into OnEditName.
      if (ButtonRect(option.rect).contains(me->position().toPoint())) {
        emit m_grid->editNameClicked(index.row());
        return true;
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

 private:
  CTrackObjGridListWnd* m_grid;
};

// The colour cell: a swatch; a double click opens the colour chooser.
class ColorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QColor c = index.data(CTrackObjGridListWnd::kColorRole).value<QColor>();
    const QRect r = option.rect.adjusted(4, 3, -4, -3);
    painter->fillRect(r, c);
    painter->setPen(Qt::black);
    painter->drawRect(r.adjusted(0, 0, -1, -1));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      const QColor old = index.data(CTrackObjGridListWnd::kColorRole).value<QColor>();
      const QColor c = QColorDialog::getColor(old, qobject_cast<QWidget*>(parent()));
      // A cancelled chooser gives an invalid color. Setting the role makes the model report
      // itemChanged, and OnCellChanged then stores the color in the track's style.
      if (c.isValid() && c != old) model->setData(index, c, CTrackObjGridListWnd::kColorRole);
      return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
};

// The width cell: a drop-down of 1 to 8.
class WidthDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    for (int i = 1; i <= 8; ++i) box->addItem(QString::number(i));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // Width 3 selects entry 2. A cell without a value reads as 0 and selects nothing (-1).
    static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt() - 1);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // Entry 2 goes back as width 3; the change reaches the style through OnCellChanged.
    model->setData(index, static_cast<QComboBox*>(editor)->currentIndex() + 1, Qt::EditRole);
  }
};

}  // namespace

// ---- property grid ------------------------------------------------------------

CTrackPropGridWnd::CTrackPropGridWnd(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(NoEditTriggers);
  setSelectionMode(NoSelection);
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setWordWrap(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetupGrid();
}

void CTrackPropGridWnd::SetupGrid() {
  // Clears the old values along with resetting the labels, so a caller that wants values shown
  // must set them afterwards, as ShowTrack does.
  clearContents();
  setColumnCount(1);
  setRowCount(5);
  setVerticalHeaderLabels({Lang(kStrTrackName), Lang(kStrStartTime), Lang(kStrEndTime),
                           Lang(kStrDuration), Lang(kStrTotalDistance)});
  FitRows();
}

void CTrackPropGridWnd::FitRows() {
  const int line = verticalHeader()->defaultSectionSize();
  for (int r = 0; r < rowCount(); ++r) setRowHeight(r, std::max(line, sizeHintForRow(r)));
  // The grid is exactly as tall as its rows and frame, since its scroll bar is switched off and a
  // taller content could not be reached.
  setFixedHeight(verticalHeader()->length() + 2 * frameWidth());
}

void CTrackPropGridWnd::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // Another width wraps the values otherwise.
  if (event->size().width() != event->oldSize().width()) FitRows();
}

QString CTrackPropGridWnd::Value(int row) const {
  const QTableWidgetItem* it = item(row, 0);
  return it ? it->text() : QString();
}

void CTrackPropGridWnd::ShowTrack(kdzLine_C* track) {
  cmdWaitCursor_S wait;
  // Emptying comes first, so a null or deleted track leaves five labelled rows without values.
  SetupGrid();
  if (!track || !IsLiveObj(track)) return;
  auto set = [this](int row, const QString& text) { setItem(row, 0, new QTableWidgetItem(text)); };
  set(0, QString::fromStdU16String(track->fName ? track->fName : u""));
  uint64_t start = 0, end = 0;
  const bool hasStart = GetTrackStart(track, &start);
  const bool hasEnd = GetTrackEnd(track, &end);
  set(1, hasStart ? FormatDispTime(start) : QString());
  set(2, hasEnd ? FormatDispTime(end) : QString());
  int64_t seconds = 0;
  // Times count 10,000,000 units to the second. A difference of 905,000,000 becomes 90 whole
  // seconds, the half second is dropped, and FormatDuration gets 900,000,000. If either time is
  // missing or zero, the duration is that of 0 seconds.
  if (hasStart && hasEnd && start && end) seconds = (int64_t(end) - int64_t(start)) / 10000000;
  set(3, QString::fromStdU16String(FormatDuration(seconds * 10000000)));
  DistUnit_S& unit = DistUnit_S::g_GetDistUnit();
  unit.unit = GetDistanceUnit();
  QString number, unitText;
  // When no text can be made for the length, the distance row stays empty.
  if (FormatDistanceText(unit, track->GetLength(), number, unitText))
    set(4, QStringLiteral("%1 %2").arg(number, unitText));
  FitRows();
}

// ---- track grid ---------------------------------------------------------------

CTrackObjGridListWnd::CTrackObjGridListWnd(QWidget* parent)
    : QTableView(parent), m_model(new QStandardItemModel(this)) {
  // The id differs from the page's own. The page ignores events with its own id, so this is what
  // lets it hear the grid's broadcasts.
  m_nNotifyId = NotifySubscribe(&NoHubEvents, this);
  setModel(m_model);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setEditTriggers(DoubleClicked | SelectedClicked);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // The view does not take ownership of a delegate; the grid passed as parent deletes all three.
  setItemDelegateForColumn(kColName, new NameDelegate(this));
  setItemDelegateForColumn(kColColor, new ColorDelegate(this));
  setItemDelegateForColumn(kColWidth, new WidthDelegate(this));
  connect(m_model, &QStandardItemModel::itemChanged, this,
          [this](QStandardItem* item) { OnCellChanged(item); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnFocusChanged(current); });
  connect(this, &CTrackObjGridListWnd::editNameClicked, this, [this](int row) { OnEditName(row); });
}

CTrackObjGridListWnd::~CTrackObjGridListWnd() {
  NotifyUnsubscribe(m_nNotifyId);
}

void CTrackObjGridListWnd::Clear() {
  // Removing rows can move the current row, and the flag keeps OnFocusChanged from announcing
  // tracks that are on their way out.
  m_bFilling = true;
  ClearReportGrid(this, false);
  m_bFilling = false;
}

void CTrackObjGridListWnd::LoadTexts() {
  m_model->setHorizontalHeaderLabels({Lang(kStrTrackName), Lang(kStrColor), Lang(kStrLineWidth)});
  FitColumnsToTexts(this, {150, 60, 80});
}

void CTrackObjGridListWnd::Fill() {
  cmdWaitCursor_S wait;
  // Filling the cells raises itemChanged for values that come from the styles, and without the
  // flag OnCellChanged would treat them as user edits.
  m_bFilling = true;
  if (m_model->rowCount() || m_model->columnCount()) ClearReportGrid(this, false);
  m_model->setColumnCount(3);
  LoadTexts();
  ptrList_T<kdzLine_C> lines;
  if (prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib()) prj->GetLines(lines);
  int row = 0;
  for (auto* n = lines.head; n; n = n->next, ++row) {
    kdzLine_C* track = n->data;
    auto* name = new QStandardItem(QString::fromStdU16String(track->fName ? track->fName : u""));
    // In-place editing is off for the name, which is changed through the rename dialog of its
    // button.
    name->setEditable(false);
    auto* color = new QStandardItem();
    color->setEditable(false);
    auto* width = new QStandardItem();
    if (const kdzVStyle_S* style = GetObjStyle(track)) {
      color->setData(ColorOfStyle(style->fVSFColor), kColorRole);
      // Brought into 1 to 8, the range the drop-down offers. A stored 12 shows as 8, and the style
      // keeps 12 until the cell is edited.
      width->setData(std::clamp(int(style->fVSWidth), 1, 8), Qt::EditRole);
    }
    m_model->appendRow({name, color, width});
    SetGridRowData(m_model, row, track);
    // The color and width cells carry the track pointer too, under the same row data role.
    for (int c = 1; c < 3; ++c)
      m_model->item(row, c)->setData(QVariant::fromValue<void*>(track), kGridRowDataRole);
  }
  // Long names ("Ombrix Trail 2024/06/10 06:13") read whole.
  WidenColumnsToContents(this);
  viewport()->update();
  m_bFilling = false;
}

kdzLine_C* CTrackObjGridListWnd::TrackOfRow(int row) const {
  // The stored pointer does not tell whether the track still exists, so the edit handlers test
  // IsLiveObj before they read from it.
  return static_cast<kdzLine_C*>(GetGridRowData(this, row));
}

void CTrackObjGridListWnd::OnFocusChanged(const QModelIndex& current) {
  if (m_bFilling || !current.isValid()) return;
  // The broadcast comes back through the page's OnHubEvent, which shows the track in the slider
  // and the properties.
  NtfSelect_S sel{TrackOfRow(current.row()), 1};
  NotifyBroadcast(m_nNotifyId, NTF_TRACK_SELECTED, &sel);
}

void CTrackObjGridListWnd::OnCellChanged(QStandardItem* item) {
  // Only edits get past this line; changes made while m_bFilling is set are the grid's own.
  if (m_bFilling || !item) return;
  kdzLine_C* track = TrackOfRow(item->row());
  if (!track || !IsLiveObj(track)) return;
  if (kdzVStyle_S* style = GetObjStyle(track)) {
    if (item->column() == kColColor) {
      const int32_t v = StyleColor(item->data(kColorRole).value<QColor>());
      // The object is stored only when the value differs. StyleColor sets the alpha to 0xFF, so a
      // style with another alpha counts as different even for the same color.
      if (v != style->fVSFColor) {
        style->fVSFColor = v;
        StoreObj(style);
      }
    } else if (item->column() == kColWidth) {
      const int32_t w = std::clamp(item->data(Qt::EditRole).toInt(), 1, 8);
      if (w != style->fVSWidth) {
        style->fVSWidth = w;
        StoreObj(style);
      }
    }
  }
  // Sent for any accepted cell, with or without a stored change, which is how a rename is
  // announced too.
  NtfObjChange_S change{OBJCHG_REFRESH, {track}};
  // Tells the page that this event comes from inside a cell change. It then delays its refill,
  // which would otherwise delete the item the model is still reporting on.
  m_bInCellChange = true;
  NotifyBroadcast(m_nNotifyId, NTF_OBJS_CHANGED, &change);
  m_bInCellChange = false;
}

void CTrackObjGridListWnd::OnEditName(int row) {
  kdzLine_C* track = TrackOfRow(row);
  if (!track || !IsLiveObj(track)) return;
  cmdHideMapPopups();
  CRenameDlg dlg(QString::fromStdU16String(track->fName ? track->fName : u""), this);
  if (!dlg.Exec()) return;
  // Kept apart from the dialog, so a name can also be applied without showing it.
  ApplyNewName(row, dlg.GetNewName());
}

void CTrackObjGridListWnd::ApplyNewName(int row, const QString& name) {
  kdzLine_C* track = TrackOfRow(row);
  if (!track || !IsLiveObj(track)) return;
  const std::u16string text = name.toStdU16String();
  // An empty or unchanged name is not stored, but the refresh at the end is still sent.
  if (!text.empty() && text != (track->fName ? track->fName : u"")) {
    SetObjName(text.c_str(), track);
    // Setting the text raises itemChanged; the flag mutes that one, so that the explicit call
    // below is the single broadcast.
    m_bFilling = true;
    if (QStandardItem* cell = m_model->item(row, kColName)) cell->setText(name);
    m_bFilling = false;
  }
  OnCellChanged(m_model->item(row, kColName));
}

// ---- the page -------------------------------------------------------------------

CTrackListDlg::CTrackListDlg(QWidget* parent) : CLazyPage(true, parent) {
  setObjectName(QStringLiteral("TrackListPage"));
  setFocusPolicy(Qt::StrongFocus);
  m_remove = new QToolButton(this);
  m_remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  m_remove->setAutoRaise(true);
  m_grid = new CTrackObjGridListWnd(this);
  m_play = new QPushButton(this);
  m_speed = new QComboBox(this);
  m_sliderBar = new QSlider(Qt::Horizontal, this);
  m_sliderBar->setRange(0, CTrackSlider::kMaxPos);
  m_sliderBar->setTickInterval(250);
  m_sliderBar->setTickPosition(QSlider::TicksBelow);
  m_timeLabel = new QLabel(this);
  m_slideShow = new QCheckBox(this);
  m_propLabel = new QLabel(this);
  m_props = new CTrackPropGridWnd(this);

  auto* top = new QHBoxLayout;
  top->addStretch();
  top->addWidget(m_remove);
  auto* replay = new QGridLayout;
  replay->addWidget(m_play, 0, 0);
  replay->addWidget(m_speed, 0, 1);
  replay->addWidget(m_sliderBar, 1, 0, 1, 2);
  replay->addWidget(m_timeLabel, 2, 0, 1, 2);
  replay->addWidget(m_slideShow, 3, 0, 1, 2);
  replay->setColumnStretch(2, 1);
  auto* props = new QHBoxLayout;
  props->addWidget(m_props, 1);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(3, 3, 3, 3);
  page->addLayout(top);
  page->addWidget(m_grid, 1);
  page->addLayout(replay);
  page->addWidget(m_propLabel);
  page->addLayout(props);
  m_props->setMinimumWidth(300);

  m_slider.SetTimeLabel([this](const QString& text) { m_timeLabel->setText(text); });
  m_slider.SetPosSink([this](int pos) {
    // The position comes from m_slider here. Unblocked, setValue would raise valueChanged and lead
    // through OnSliderMoved back into SetPos.
    const QSignalBlocker quiet(m_sliderBar);
    m_sliderBar->setValue(pos);
  });
  m_slider.SetTrackGone([this] { StopReplay(); });
  connect(m_sliderBar, &QSlider::valueChanged, this, [this](int pos) { OnSliderMoved(pos); });
  connect(m_remove, &QToolButton::clicked, this, [this] { OnRemove(); });
  connect(m_play, &QPushButton::clicked, this, [this] { OnPlay(); });
  connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateRemoveButton(); });
  m_replayTimer.setInterval(kTickMs);
  connect(&m_replayTimer, &QTimer::timeout, this, [this] { OnTimer(); });

  m_grid->Fill();
  m_props->ShowTrack(static_cast<kdzLine_C*>(GetFocusedRowData(m_grid)));
  LoadTexts();
  // Must follow LoadTexts, which fills the drop-down; before that there is no entry to select.
  m_speed->setCurrentIndex(kNormal);
  UpdateReplayControls();
  UpdateRemoveButton();
  // Subscribed last, so no event arrives before the controls are built and filled.
  m_nNotifyId = NotifySubscribe(&CTrackListDlg::OnHubEvent, this);
}

CTrackListDlg::~CTrackListDlg() {
  // Goes first, so the hub cannot call into a page that is being taken apart.
  NotifyUnsubscribe(m_nNotifyId);
  m_replayTimer.stop();
}

void CTrackListDlg::LoadTexts() {
  m_props->SetupGrid();
  m_props->ShowTrack(m_slider.GetTrack());
  m_grid->LoadTexts();
  m_propLabel->setText(Lang(kStrTrackProps));
  m_remove->setToolTip(Lang(kStrRemove));
  m_play->setText(Lang(IsReplaying() ? kStrStop : kStrPlay));
  m_slideShow->setText(Lang(kStrSlideShow));
  if (m_slider.GetTrack())
    m_slider.UpdateTimeLabel();
  else
    m_timeLabel->setText(Lang(kStrTime));
  // Clearing the drop-down loses its selection, so the row is remembered and set again. A language
  // change therefore keeps the replay speed.
  const int row = m_speed->currentIndex();
  m_speed->clear();
  for (uint32_t id : kStrSpeeds) m_speed->addItem(Lang(id));
  m_speed->setCurrentIndex(row);
}

void CTrackListDlg::UpdateRemoveButton() {
  std::vector<void*> rows;
  m_remove->setEnabled(GetSelectedRowsData(m_grid, rows) > 0);
}

void CTrackListDlg::UpdateReplayControls() {
  const bool focused = GetFocusedRowData(m_grid) != nullptr;
  // A running replay keeps the button enabled even if the track has no time span any more, so that
  // it can still be stopped.
  m_play->setEnabled(focused && (m_slider.HasSpan() || IsReplaying()));
  m_sliderBar->setEnabled(focused);
  m_speed->setEnabled(focused);
  m_timeLabel->setEnabled(focused);
  m_slideShow->setEnabled(focused);
}

void CTrackListDlg::Reload(bool force) {
  if (MustWait(force)) {
    // Only a mark is left while the page must wait; CatchUp later repeats the call with force set.
    // Several requests in between end in one refill.
    m_bReloadPending = true;
    return;
  }
  ++m_nReloads;
  // Taken before Fill, which removes the rows and the current row with them. The pointer may
  // belong to a deleted track, hence the IsLiveObj test before it is used again.
  auto* focused = static_cast<kdzLine_C*>(GetFocusedRowData(m_grid));
  // Rows emptied while the page waited behind another (a project closed
  // and loaded again by a save) have none focused: the track the page was
  // told to show meanwhile takes its row.
  if (!focused) focused = m_slider.GetTrack();
  m_grid->Fill();
  // The row the user was on stays current while its track lives.
  if (focused && IsLiveObj(focused)) {
    // Restoring the row is not a choice of the user: with signals on, the grid would broadcast it
    // as a new selection.
    const QSignalBlocker quiet(m_grid->selectionModel());
    FocusGridRowByData(m_grid, focused);
  }
  auto* track = static_cast<kdzLine_C*>(GetFocusedRowData(m_grid));
  // Reads the row again, as the former track may be gone. Properties and slider then follow
  // whatever row is current now.
  if (track) {
    m_props->ShowTrack(track);
    m_slider.SetTrack(track);
  } else {
    m_props->ShowTrack(nullptr);
  }
  UpdateReplayControls();
  UpdateRemoveButton();
  m_bReloadPending = false;
}

void CTrackListDlg::ShowTrack(kdzLine_C* track) {
  // The slider takes the track first, even if the grid has no row for it yet. Reload falls back on
  // this track when no row is focused.
  m_slider.SetTrack(track);
  m_slider.UpdateTimeLabel();
  {
    const QSignalBlocker quiet(m_grid->selectionModel());
    FocusGridRowByData(m_grid, track);
  }
  // The blocked signals also keep the view from learning of the new selection, so it is repainted
  // by hand.
  m_grid->viewport()->update();
  m_props->ShowTrack(track);
  UpdateReplayControls();
  // Called directly, because the blocked selectionChanged signal would normally do it.
  UpdateRemoveButton();
}

void CTrackListDlg::CatchUp() {
  if (m_bReloadPending) Reload(true);
}

void CTrackListDlg::OnHubEvent(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CTrackListDlg*>(user);
  // The page has already handled what it broadcasts itself; OnRemove, for one, reloads once at its
  // end and not after each deleted track.
  if (sender == self->m_nNotifyId) return;
  switch (event) {
    case NTF_PRJ_CLOSING:
      // The rows and the replay hold the project's tracks: both go first.
      self->StopReplay();
      // With the slider emptied before the grid, the controls updated below find neither a span
      // nor a focused row.
      self->m_slider.DropTrack();
      self->m_grid->Clear();
      self->m_props->ShowTrack(nullptr);
      self->UpdateReplayControls();
      self->UpdateRemoveButton();
      break;
    case NTF_PRJ_LOADED:
    case NTF_LOG_READ:
    case NTF_RELOAD: {
      // Reading a log skips the stop and the drop, but the first track of the project is shown
      // after all three events.
      if (event != NTF_LOG_READ) {
        // The old project's tracks are gone with it.
        self->StopReplay();
        self->m_slider.DropTrack();
      }
      self->Reload(false);
      ptrList_T<kdzLine_C> lines;
      if (prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib()) prj->GetLines(lines);
      // Works on a waiting page too: the slider keeps the track until the delayed reload.
      if (kdzLine_C* first = lines.GetHeadData()) self->ShowTrack(first);
      break;
    }
    case NTF_TRACK_SELECTED:
      if (data && static_cast<NtfSelect_S*>(data)->object)
        self->ShowTrack(static_cast<kdzLine_C*>(static_cast<NtfSelect_S*>(data)->object));
      break;
    case NTF_OBJS_CHANGED: {
      if (!data) break;
      const auto* change = static_cast<NtfObjChange_S*>(data);
      switch (change->subCode) {
        case OBJCHG_REFRESH:
        case OBJCHG_TRACK_ADDED:
        case OBJCHG_TRACK_POINTS_LOST:
        case OBJCHG_POINT_MOVED: {
          auto* obj = static_cast<kdzObj_S*>(change->object);
          // May run later than the event, so it captures the object itself and not the event data,
          // and tests it with IsLiveObj only when it runs. The type test comes before the cast
          // because the changed object need not be a track.
          auto react = [self, obj] {
            self->Reload(false);
            if (obj && IsLiveObj(obj) && obj->uType == kTypeTrack)
              self->ShowTrack(static_cast<kdzLine_C*>(obj));
          };
          // The grid's own edit: refill once its cell has finished changing.
          if (self->m_grid->m_bInCellChange)
            QTimer::singleShot(0, self, react);
          else
            react();
          break;
        }
        case OBJCHG_TRACK_REMOVED:
          self->Reload(false);
          break;
        default:
          break;
      }
      break;
    }
    case NTF_PHOTOS_CHANGED:
      self->RetakeSlidePhotos();
      break;
    case NTF_OPTIONS_CHANGED:
    case NTF_DISP_TIMEZONE:
      // Start, end, duration and distance are formatted with these settings, so the reload writes
      // the texts again.
      self->Reload(false);
      break;
    default:
      break;
  }
}

void CTrackListDlg::OnRemove() {
  std::vector<kdzLine_C*> tracks;
  // Works on a copy of the selected tracks, since deleting them and reloading changes the rows.
  if (GetSelectedRowsData(m_grid, tracks) == 0) return;
  if (!cmdAskYesNo(kStrAskDelete)) return;
  // A selection of nothing goes out before the first delete, so listeners can let go of a track
  // while it still exists.
  NtfSelect_S none{nullptr, 1};
  NotifyBroadcast(m_nNotifyId, NTF_TRACK_SELECTED, &none);
  for (kdzLine_C* track : tracks) {
    // The list was taken before the loop, and a track on it may be gone by its turn.
    if (!IsLiveObj(track)) continue;
    // Read before the delete, because listeners are told the id and get a null object.
    const uint32_t id = ObjId(track);
    // The replay must release its track first, or the next tick would work on a deleted one.
    if (track == m_slider.GetTrack()) {
      StopReplay();
      m_slider.DropTrack();
    }
    // No undo record: the place marks its links lead to stay.
    track->Delete(false);
    NtfObjChange_S change{OBJCHG_TRACK_REMOVED, {nullptr}};
    change.id = id;
    NotifyBroadcast(m_nNotifyId, NTF_OBJS_CHANGED, &change);
  }
  Reload(false);
}

int CTrackListDlg::SpeedStep(int row) {
  static constexpr int kSteps[] = {40, 20, 8, 5, 1};
  // Slider positions moved per tick: the first entry moves 40, the last 1. Without a selected
  // entry (-1) the step is 10.
  return row >= 0 && row < 5 ? kSteps[row] : 10;
}

void CTrackListDlg::StopReplay() {
  m_replayTimer.stop();
  // The photo hold is ended as well, so a later start does not resume a half-finished countdown.
  m_bSlideShowing = false;
  m_nSlideCountdown = 0;
  m_play->setText(Lang(kStrPlay));
}

void CTrackListDlg::OnPlay() {
  if (IsReplaying()) {
    StopReplay();
    UpdateReplayControls();
    return;
  }
  // Without a time span there is nothing to move along, and OnTimer would stop the replay at its
  // first tick.
  if (!m_slider.HasSpan()) return;
  m_replayTimer.start();
  m_play->setText(Lang(kStrStop));
  // The photos are listed anew at each start. The replay works on this list until
  // NTF_PHOTOS_CHANGED makes RetakeSlidePhotos replace it.
  m_slidePhotos.clear();
  if (cmdPhotoMgr_I* photos = GetCmdServices().photos) photos->GetPhotosInTimeOrder(m_slidePhotos);
  m_nSlidePhoto = 0;
  m_bSlideShowing = false;
  m_nSlideCountdown = 0;
}

void CTrackListDlg::RetakeSlidePhotos() {
  if (!IsReplaying()) return;
  // The old items may be gone: go on with the photos after the position.
  const bool wasShowing = m_bSlideShowing;
  // The hold ends here because its photo may no longer exist; the next tick moves on or starts a
  // new hold.
  m_bSlideShowing = false;
  m_nSlideCountdown = 0;
  m_slidePhotos.clear();
  m_nSlidePhoto = 0;
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  if (!photos) return;
  photos->GetPhotosInTimeOrder(m_slidePhotos);
  while (m_nSlidePhoto < m_slidePhotos.size()) {
    const int at =
        m_slider.TimeToPos(uint64_t(photos->GetPhotoUtcTime(m_slidePhotos[m_nSlidePhoto])));
    // With the slider at 400 and photos at 300, 400 and 520, the replay goes on at 520 if a photo
    // was being held, so the one at 400 is not held twice. If none was, it goes on at 400, which
    // is still due.
    if (wasShowing ? at > m_slider.GetPos() : at >= m_slider.GetPos()) break;
    ++m_nSlidePhoto;
  }
}

CPhoto* CTrackListDlg::SlidePhoto() const {
  // Null once the list is used up, and the replay then runs on without holds.
  return m_nSlidePhoto < m_slidePhotos.size() ? m_slidePhotos[m_nSlidePhoto] : nullptr;
}

void CTrackListDlg::OnTimer() {
  // A track without times, or one deleted meanwhile, replays nothing.
  if (!m_slider.HasSpan()) {
    StopReplay();
    return;
  }
  int step = SpeedStep(m_speed->currentIndex());
  CPhoto* photo = SlidePhoto();
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  if (m_slideShow->isChecked() && photo && photos && !m_bSlideShowing) {
    const int at = m_slider.TimeToPos(uint64_t(photos->GetPhotoUtcTime(photo)));
    // A photo is due when the slider has reached it. The hold starts within this same tick, as the
    // block below already counts it down once.
    if (m_slider.GetPos() >= at) {
      m_bSlideShowing = true;
      m_nSlideCountdown = kHoldTicks;
      CPhoto* var = photo;
      // This event carries the address of a photo pointer, unlike the show event below, which
      // carries a struct.
      NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SELECTED, &var);
    } else if (m_slider.GetPos() + step >= at) {
      // Shortens the step to land exactly on the photo. From 380 with step 40 and a photo at 400
      // the slider moves 20, and the next tick starts the hold.
      step = at - m_slider.GetPos();
    }
  }
  // Runs whether or not the slide show box is still checked, so a hold that has begun also hides
  // its photo again.
  if (m_bSlideShowing) {
    --m_nSlideCountdown;
    if (m_nSlideCountdown == kShowAt) {
      // Still the selected photo, because m_nSlidePhoto moves on only when the countdown ends.
      NtfPhotoShow_S show{1, photo};
      NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SHOW, &show);
    } else if (m_nSlideCountdown == kHideAt) {
      NtfPhotoShow_S hide{0, nullptr};
      NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SHOW, &hide);
    }
    if (m_nSlideCountdown <= 0) {
      m_bSlideShowing = false;
      ++m_nSlidePhoto;
    }
    // The slider stands still during the hold; the track goes on with the tick after the release.
    return;
  }
  // At the end of the track the replay stops, but the label and the position are still sent, so
  // the last point is shown as well.
  if (!m_slider.Advance(step)) {
    StopReplay();
    UpdateReplayControls();
  }
  m_slider.UpdateTimeLabel();
  m_slider.PublishPosition();
}

void CTrackListDlg::OnSliderMoved(int pos) {
  // Dragging while the replay runs is allowed: the next tick goes on from the position set here.
  m_slider.SetPos(pos);
  m_slider.UpdateTimeLabel();
  m_slider.PublishPosition();
}
