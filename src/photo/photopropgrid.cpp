/*
 * Fills two read-only tables, one with ten values of a photo and one with four of a media item.
 * Both rest on CPropListGridWnd: LayOut builds titled empty rows, SetValue writes one cell, and
 * FitRows then works out the heights again. Values are matched to titles by position alone, so
 * PhotoPropValues and kPhotoTitles must keep the same order and length. The media grid is filled
 * in two steps, name and time by ShowMedia, size and duration later by SetMediaInfo. The path that
 * tells a repeat from a new item is one static string shared by all media grids.
 */
#include "photo/photopropgrid.h"

#include <QtCore/QtMath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <algorithm>

#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "settings/langstring.h"
#include "settings/numbertext.h"

namespace {

constexpr uint32_t kStrYes = 259, kStrNo = 260;
constexpr uint32_t kStrSeconds = 43854;      // "%s sec"
constexpr uint32_t kStrMillimetres = 41300;  // "%s mm"
constexpr uint32_t kPhotoTitles[10] = {102, 105, 106, 107, 108, 109, 110, 111, 112, 113};
constexpr uint32_t kMediaTitles[4] = {57, 105, 272, 273};

// The path of the media file last shown, so a repeat skips the fill.
QString& LastMediaPath() {
  static QString path;
  return path;
}

}  // namespace

QString PhotoDateTimeText(const CPhoto* photo) {
  if (!photo) return {};
  return QStringLiteral("%1 %2").arg(photo->GetDateText(), photo->GetTimeText());
}

QString FormatExposureText(int exposure) {
  if (exposure == 0) return {};  // none in the file
  // The sign picks the form: a positive value is the denominator of a fraction, a negative one
  // counts whole seconds. Widening before the minus lets even the lowest int be negated without
  // overflow.
  const QString time = exposure > 0 ? QStringLiteral("1/%1").arg(exposure)
                                    : QString::number(-static_cast<long long>(exposure));
  return Lang(kStrSeconds).replace(QStringLiteral("%s"), time);
}

QStringList PhotoPropValues(const CPhoto* photo) {
  // Ten empty texts, one for each title, so a caller can index the rows without a test for null.
  if (!photo) return QStringList(10, QString());
  // Every camera row: a value the file does not hold shows nothing. Values
  // that cannot be 0 in a file use 0 for "none"; flash and bias, where 0 is
  // a value, carry their own flag.
  auto held = [](bool has, const QString& text) { return has ? text : QString(); };
  // The cast cuts the focal length to whole millimetres: 5.7 shows as 5, and 0.6, which still
  // counts as held, shows as 0.
  return {photo->m_strFileName,
          PhotoDateTimeText(photo),
          photo->m_strMake,
          photo->m_strModel,
          held(photo->m_bHasFlash, Lang(photo->m_bFlashFired ? kStrYes : kStrNo)),
          held(photo->m_fFocalLength > 0,
               Lang(kStrMillimetres)
                   .replace(QStringLiteral("%s"),
                            QString::number(static_cast<int>(photo->m_fFocalLength)))),
          FormatExposureText(photo->m_nExposureTime),
          held(photo->m_fFNumber > 0, QStringLiteral("f/") + ShownNumber(photo->m_fFNumber, 1)),
          held(photo->m_nIsoSpeed > 0, QString::number(photo->m_nIsoSpeed)),
          held(photo->m_bHasExposureBias, ShownNumber(photo->m_fExposureBias, 1))};
}

// ---- common layout ------------------------------------------------------------

CPropListGridWnd::CPropListGridWnd(int rows, QWidget* parent)
    : QTableWidget(parent), m_nRows(rows) {
  setEditTriggers(NoEditTriggers);
  setSelectionMode(NoSelection);
  horizontalHeader()->hide();
  horizontalHeader()->setDefaultSectionSize(200);
  horizontalHeader()->setStretchLastSection(true);
  // The titles' column widens to the longest title of the interface language.
  verticalHeader()->setMinimumWidth(80);
  // Fixed rows cannot be dragged, so all of them keep the default size that FitRows sets.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

// titleIds must hold at least m_nRows ids, as nothing here checks its length.
void CPropListGridWnd::LayOut(const uint32_t* titleIds) {
  // clear() deletes items and titles but keeps the dimensions, so both counts are also taken down
  // to 0 before the rows are built again.
  clear();
  setRowCount(0);
  setColumnCount(0);
  setColumnCount(1);
  setRowCount(m_nRows);
  for (int r = 0; r < m_nRows; ++r) {
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(titleIds[r])));
    // The empty cell is needed: SetValue writes only into an item that exists and skips a row
    // without one. The table owns the item.
    setItem(r, 0, new QTableWidgetItem());
  }
  FitRows();
}

void CPropListGridWnd::SetValue(int row, const QString& text) {
  if (QTableWidgetItem* cell = item(row, 0)) cell->setText(text);
  FitRows();
}

namespace {

// The height of one line of text as it is drawn in font, fallback fonts
// included.
int LineHeight(const QString& text, const QFont& font) {
  // A blank stands in for empty text, so a row without a value is still measured as one full line.
  QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  // Rounded up, so a line of 17.2 pixels gets 18 and is not cut.
  return line.isValid() ? qCeil(line.height()) : QFontMetrics(font).height();
}

}  // namespace

// One height serves all rows. If the grid's font needs 16 pixels and a single title needs 21,
// every row becomes 25 high, and ten rows ask for 250 plus the frame above and below.
void CPropListGridWnd::FitRows() {
  int line = fontMetrics().height();
  for (int r = 0; r < rowCount(); ++r) {
    if (const QTableWidgetItem* t = verticalHeaderItem(r))
      line = std::max(line, LineHeight(t->text(), verticalHeader()->font()));
    if (const QTableWidgetItem* v = item(r, 0))
      line = std::max(line, LineHeight(v->text(), font()));
  }
  // SetValue comes here for every cell, so the header and the minimum height are touched only when
  // the result differs.
  if (verticalHeader()->defaultSectionSize() != line + 4)
    verticalHeader()->setDefaultSectionSize(line + 4);
  const int needed = verticalHeader()->length() + 2 * frameWidth();
  if (minimumHeight() != needed) {
    setMinimumHeight(needed);
    updateGeometry();
  }
}

QString CPropListGridWnd::Value(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  return cell ? cell->text() : QString();
}

QString CPropListGridWnd::Title(int row) const {
  const QTableWidgetItem* cell = verticalHeaderItem(row);
  return cell ? cell->text() : QString();
}

// ---- photo --------------------------------------------------------------------

CPhotoPropGridWnd::CPhotoPropGridWnd(QWidget* parent) : CPropListGridWnd(10, parent) {
  ResetGrid();
}

void CPhotoPropGridWnd::ResetGrid() {
  LayOut(kPhotoTitles);
}

void CPhotoPropGridWnd::UpdateLangTexts() {
  // Only the titles are replaced. Values with words or units in the interface language follow at
  // the next ShowPhoto.
  for (int r = 0; r < rowCount() && r < m_nRows; ++r)
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(kPhotoTitles[r])));
  FitRows();
  viewport()->update();
}

void CPhotoPropGridWnd::ShowPhoto(const CPhoto* photo) {
  ResetGrid();
  if (photo) {
    const QStringList values = PhotoPropValues(photo);
    for (int r = 0; r < values.size(); ++r) SetValue(r, values[r]);
  }
  viewport()->update();
}

// ---- media --------------------------------------------------------------------

CMediaPropGridWnd::CMediaPropGridWnd(QWidget* parent) : CPropListGridWnd(4, parent) {
  ResetGrid(false);
}

void CMediaPropGridWnd::ResetGrid(bool redraw) {
  LayOut(kMediaTitles);
  // ShowMedia and the constructor pass false; ShowMedia asks for the repaint itself once the
  // values are in.
  if (redraw) viewport()->update();
}

void CMediaPropGridWnd::UpdateLangTexts() {
  for (int r = 0; r < rowCount() && r < m_nRows; ++r)
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(kMediaTitles[r])));
  FitRows();
  viewport()->update();
}

void CMediaPropGridWnd::ShowMedia(const CMediaItem* media) {
  if (media) {
    // Leaving before ResetGrid is what keeps rows 2 and 3. It also leaves the time in row 1 alone,
    // so a new time for the same item arrives through UpdateValueTexts.
    if (media->m_strPath == LastMediaPath()) return;
    LastMediaPath() = media->m_strPath;
  } else {
    // An emptied grid remembers nothing, so the same item shown next fills it.
    LastMediaPath().clear();
  }
  ResetGrid(false);
  if (media) {
    SetValue(0, media->m_strFileName);
    SetValue(1, QStringLiteral("%1 %2").arg(media->GetDateText(), media->GetTimeText()));
  }
  viewport()->update();
}

void CMediaPropGridWnd::UpdateValueTexts(const CMediaItem* media) {
  // An item other than the one last shown is ignored, or its time would appear beside another
  // item's name.
  if (!media || media->m_strPath != LastMediaPath()) return;
  SetValue(1, QStringLiteral("%1 %2").arg(media->GetDateText(), media->GetTimeText()));
  viewport()->update();
}

// Takes no item and checks no path: the texts go beside whatever is shown. Call it after
// ShowMedia, which empties these two rows for a new item.
void CMediaPropGridWnd::SetMediaInfo(const QString& size, const QString& duration) {
  SetValue(2, size);
  SetValue(3, duration);
  viewport()->update();
}

QString CMediaPropGridWnd::LastShownPath() {
  return LastMediaPath();
}
