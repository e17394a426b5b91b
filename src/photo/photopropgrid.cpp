#include "photo/photopropgrid.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "settings/langstring.h"

namespace {

constexpr uint32_t kStrYes = 259, kStrNo = 260;
constexpr uint32_t kStrSeconds = 43854;  // "%s sec"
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
  const QString time = exposure > 0 ? QStringLiteral("1/%1").arg(exposure)
                                    : QString::number(-static_cast<long long>(exposure));
  return Lang(kStrSeconds).replace(QStringLiteral("%s"), time);
}

QStringList PhotoPropValues(const CPhoto* photo) {
  if (!photo) return QStringList(10, QString());
  // Every camera row: a value the file does not hold shows nothing. Values
  // that cannot be 0 in a file use 0 for "none"; flash and bias, where 0 is
  // a value, carry their own flag.
  auto held = [](bool has, const QString& text) { return has ? text : QString(); };
  return {photo->m_strFileName,
          PhotoDateTimeText(photo),
          photo->m_strMake,
          photo->m_strModel,
          held(photo->m_bHasFlash, Lang(photo->m_bFlashFired ? kStrYes : kStrNo)),
          held(photo->m_fFocalLength > 0,
               QStringLiteral("%1 mm").arg(static_cast<int>(photo->m_fFocalLength))),
          FormatExposureText(photo->m_nExposureTime),
          held(photo->m_fFNumber > 0,
               QStringLiteral("f/") + QString::number(photo->m_fFNumber, 'f', 1)),
          held(photo->m_nIsoSpeed > 0, QString::number(photo->m_nIsoSpeed)),
          held(photo->m_bHasExposureBias, QString::number(photo->m_fExposureBias, 'f', 1))};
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
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void CPropListGridWnd::LayOut(const uint32_t* titleIds) {
  clear();
  setRowCount(0);
  setColumnCount(0);
  setColumnCount(1);
  setRowCount(m_nRows);
  for (int r = 0; r < m_nRows; ++r) {
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(titleIds[r])));
    setItem(r, 0, new QTableWidgetItem());
  }
}

void CPropListGridWnd::SetValue(int row, const QString& text) {
  if (QTableWidgetItem* cell = item(row, 0)) cell->setText(text);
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
  for (int r = 0; r < rowCount() && r < m_nRows; ++r)
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(kPhotoTitles[r])));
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
  if (redraw) viewport()->update();
}

void CMediaPropGridWnd::UpdateLangTexts() {
  for (int r = 0; r < rowCount() && r < m_nRows; ++r)
    setVerticalHeaderItem(r, new QTableWidgetItem(Lang(kMediaTitles[r])));
  viewport()->update();
}

void CMediaPropGridWnd::ShowMedia(const CMediaItem* media) {
  if (media) {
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
  if (!media || media->m_strPath != LastMediaPath()) return;
  SetValue(1, QStringLiteral("%1 %2").arg(media->GetDateText(), media->GetTimeText()));
  viewport()->update();
}

void CMediaPropGridWnd::SetMediaInfo(const QString& size, const QString& duration) {
  SetValue(2, size);
  SetValue(3, duration);
  viewport()->update();
}

QString CMediaPropGridWnd::LastShownPath() {
  return LastMediaPath();
}
