/*
 * Shows tracks in a table, lets the user tick them and hands back the ticked ones. The first show
 * fills the grid from the caller's list, sets the texts and widens the window to fit. A tick
 * changed in a cell or through the header's box leads to UpdateOkButton, which scans the rows
 * again. The grid keeps a vector of track pointers in step with its rows, so a row number leads
 * back to its track. This code never frees the tracks, and they must stay alive while the grid
 * refers to them.
 */
#include "logger/selecttrackdlg.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "logger/core/loggershell.h"
#include "settings/distunit.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "utDM/filetime.h"
#include "widgets/dlgpos.h"
#include "widgets/reportgrid.h"

namespace {

constexpr char kPositionName[] = "CSelectTrackDlg";

// A text item the user cannot edit; names are shown as plain text.
QTableWidgetItem* TextItem(const QString& text, Qt::Alignment align = Qt::AlignLeft) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(align | Qt::AlignVCenter);
  return item;
}

// The times every view of a track shows, from its points as they are now.
QString StartTimeText(const kdzLine_C* line) {
  uint64_t t = 0;
  // When GetTrackStart returns false, t is not formatted and the cell stays empty instead of
  // showing a zero time.
  return GetTrackStart(line, &t) ? FormatDispTime(t) : QString();
}

QString EndTimeText(const kdzLine_C* line) {
  uint64_t t = 0;
  return GetTrackEnd(line, &t) ? FormatDispTime(t) : QString();
}

}  // namespace

QString FormatTrackDistance(double km, int unit) {
  return DistanceText(km, unit);
}

// ---- header ------------------------------------------------------------------

CSelTrackHeader::CSelTrackHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
}

void CSelTrackHeader::SetChecked(bool checked) {
  // Sets the box without emitting toggled, so a change from code leaves the rows alone; a click is
  // what emits it.
  if (m_checked == checked) return;
  m_checked = checked;
  viewport()->update();
}

// Centres the style's indicator in section 0: a 16 pixel box in a 28 pixel section starts 6 pixels
// in. The viewport position makes it follow horizontal scrolling.
QRect CSelTrackHeader::CheckBoxRect() const {
  QStyleOptionButton opt;
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
  const int x0 = sectionViewportPosition(0);
  const int w = sectionSize(0);
  return QRect(x0 + (w - box.width()) / 2, (height() - box.height()) / 2, box.width(),
               box.height());
}

void CSelTrackHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The base class may change the painter's pen, font or clipping, so its state is put back before
  // the box is drawn on top.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0) return;
  QStyleOptionButton opt;
  opt.rect = CheckBoxRect();
  opt.state = QStyle::State_Enabled | (m_checked ? QStyle::State_On : QStyle::State_Off);
  style()->drawControl(QStyle::CE_CheckBox, &opt, painter, this);
}

// A press anywhere in section 0 flips the box, not just one on the indicator. It is not passed on,
// so the base class starts no section press or resize from it.
void CSelTrackHeader::mousePressEvent(QMouseEvent* event) {
  if (logicalIndexAt(event->position().toPoint()) == 0) {
    m_checked = !m_checked;
    viewport()->update();
    emit toggled(m_checked);
    return;
  }
  QHeaderView::mousePressEvent(event);
}

// ---- grid ------------------------------------------------------------------

CSelTrackGridListWnd::CSelTrackGridListWnd(CSelectTrackDlg* dlg, QWidget* parent)
    : QTableWidget(parent), m_dlg(dlg), m_header(new CSelTrackHeader(this)) {
  setObjectName(QString::number(CSelectTrackDlg::IDC_GRID));
  setHorizontalHeader(m_header);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setVisible(false);
  connect(m_header, &CSelTrackHeader::toggled, this, &CSelTrackGridListWnd::OnHeaderToggled);
  // itemChanged also fires for the text cells, hence the column test. The dialog creates this grid
  // before its OK button, so the constructor must not change items: the handler would reach
  // members not yet set.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == kColCheck && m_dlg) m_dlg->UpdateOkButton();
  });
}

kdzLine_C* CSelTrackGridListWnd::RowTrack(int row) const {
  return row >= 0 && row < int(m_rowTracks.size()) ? m_rowTracks[size_t(row)] : nullptr;
}

bool CSelTrackGridListWnd::RowChecked(int row) const {
  // A row out of range has no item and counts as unticked.
  const QTableWidgetItem* it = item(row, kColCheck);
  return it && it->checkState() == Qt::Checked;
}

void CSelTrackGridListWnd::SetRowChecked(int row, bool checked) {
  if (QTableWidgetItem* it = item(row, kColCheck))
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Control runs one way, from header to rows: unticking a single row leaves the header's box as it
// was. The next header click flips that box and forces its new state on every row.
void CSelTrackGridListWnd::OnHeaderToggled(bool checked) {
  for (int r = 0; r < rowCount(); ++r) SetRowChecked(r, checked);
  if (m_dlg) m_dlg->UpdateOkButton();
}

void CSelTrackGridListWnd::FillTracks(ptrList_T<kdzLine_C>* tracks) {
  // The override cursor needs a GUI application. Override cursors stack, so the same flag guards
  // both the set and the restore.
  const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  if (cursor) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Holds back itemChanged until the function returns, so the dialog is not called for half-built
  // rows. The caller must therefore run UpdateOkButton itself after a fill. The model's own
  // signals still reach the view.
  const QSignalBlocker block(this);
  // Also drops the header items, which is why the labels and the alignment are set again below.
  clear();
  setRowCount(0);
  m_rowTracks.clear();
  m_tracks = tracks;
  m_header->SetChecked(true);

  // The columns must exist before their resize modes and widths are set.
  setColumnCount(kColumnCount);
  setHorizontalHeaderLabels({QString(), Lang(232), Lang(233), Lang(234), Lang(235)});
  m_header->setSectionResizeMode(kColCheck, QHeaderView::Fixed);
  m_header->resizeSection(kColCheck, 28);
  setColumnWidth(kColName, 150);
  setColumnWidth(kColStart, 140);
  setColumnWidth(kColEnd, 140);
  setColumnWidth(kColDistance, 100);
  if (QTableWidgetItem* h = horizontalHeaderItem(kColDistance))
    h->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Read once, so all rows of one fill use the same unit.
  const int unit = GetDistanceUnit();
  int row = 0;
  for (auto* n = tracks ? tracks->head : nullptr; n; n = n->next) {
    kdzLine_C* line = n->data;
    // A node without a track gets no row, so rows are counted separately from list positions.
    if (!line) continue;
    setRowCount(row + 1);
    // Pushed together with the new row, which keeps the vector index equal to the row number that
    // RowTrack looks up.
    m_rowTracks.push_back(line);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    check->setCheckState(Qt::Checked);
    setItem(row, kColCheck, check);
    const QString name = line->fName ? QString::fromUtf16(line->fName) : QString();
    setItem(row, kColName, TextItem(name));
    setItem(row, kColStart, TextItem(StartTimeText(line)));
    setItem(row, kColEnd, TextItem(EndTimeText(line)));
    setItem(row, kColDistance,
            TextItem(FormatTrackDistance(line->GetLength(), unit), Qt::AlignRight));
    ++row;
  }
  // A locale's date and time, a long name or distance and its header may
  // need more room than the usual widths.
  WidenColumnsToContents(this);
  viewport()->update();
  if (cursor) QGuiApplication::restoreOverrideCursor();
}

// ---- dialog ----------------------------------------------------------------

CSelectTrackDlg::CSelectTrackDlg(ptrList_T<kdzLine_C>& tracks, QWidget* owner)
    : QDialog(owner), m_tracks(tracks) {
  setObjectName(QStringLiteral("CSelectTrackDlg"));
  setSizeGripEnabled(true);
  m_prompt = new QLabel(this);
  m_prompt->setObjectName(QString::number(IDC_PROMPT));
  m_prompt->setTextFormat(Qt::PlainText);
  m_grid = new CSelTrackGridListWnd(this, this);
  m_static = new QLabel(this);
  m_static->setObjectName(QString::number(IDC_STATIC));
  m_static->setFrameShape(QFrame::HLine);
  m_static->setFrameShadow(QFrame::Sunken);
  m_btnOK = new QPushButton(this);
  m_btnOK->setObjectName(QStringLiteral("1"));
  m_btnOK->setDefault(true);
  m_btnCancel = new QPushButton(this);
  m_btnCancel->setObjectName(QStringLiteral("2"));

  // The grid grows with the dialog; the buttons keep to the bottom right.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnOK);
  buttons->addWidget(m_btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_prompt);
  layout->addWidget(m_grid, 1);
  layout->addWidget(m_static);
  layout->addLayout(buttons);
  resize(600, 320);

  connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CSelectTrackDlg::~CSelectTrackDlg() = default;

void CSelectTrackDlg::setVisible(bool visible) {
  if (visible && !m_bInit) {
    // Set before the call, so a show triggered during the set-up cannot start it again. A later
    // hide and show keeps the user's ticks.
    m_bInit = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

// The order matters: the position is restored first, so that FitToGrid widens the restored size.
// The fill sends no item signals, so OK is updated after it, and fitting comes last because it
// needs the final column widths.
void CSelectTrackDlg::OnInitDialog() {
  RestoreDlgPosition(this, QString::fromLatin1(kPositionName));
  cmdHideMapPopups();
  m_grid->FillTracks(&m_tracks);
  LoadTexts();
  UpdateOkButton();
  FitToGrid();
}

void CSelectTrackDlg::FitToGrid() {
  // Before the first show the layout has not yet sized the grid, so its width would be out of date
  // without this.
  layout()->activate();
  // With a grid 580 wide that needs 640, extra is 60 and a 600 wide dialog grows to 660, or to the
  // screen's available width if that is less.
  const int extra = ReportGridFullWidth(m_grid) - m_grid->width();
  if (extra <= 0) return;
  int width = this->width() + extra;
  if (const QScreen* s = screen()) width = std::min(width, s->availableGeometry().width());
  resize(width, height());
}

void CSelectTrackDlg::LoadTexts() {
  setWindowTitle(Lang(173));
  m_prompt->setText(Lang(m_promptId));
  m_btnOK->setText(Lang(61195));
  m_btnCancel->setText(Lang(61196));
}

void CSelectTrackDlg::UpdateOkButton() {
  bool any = false;
  // Stops at the first ticked row; an empty grid leaves OK disabled.
  for (int r = 0; r < m_grid->rowCount() && !any; ++r) any = m_grid->RowChecked(r);
  m_btnOK->setEnabled(any);
}

// Reads the ticks whatever the dialog's result was, so after Cancel it can still return tracks and
// the caller must check the result first. The pointers are the caller's own tracks, not copies.
std::vector<kdzLine_C*> CSelectTrackDlg::CheckedTracks() const {
  std::vector<kdzLine_C*> out;
  for (int r = 0; r < m_grid->rowCount(); ++r)
    if (m_grid->RowChecked(r)) out.push_back(m_grid->RowTrack(r));
  return out;
}

// Both accept and reject end here, so the position is kept after Cancel too. It is saved before
// the base class hides the window.
void CSelectTrackDlg::done(int result) {
  SaveDlgPosition(this, QString::fromLatin1(kPositionName));
  QDialog::done(result);
}
