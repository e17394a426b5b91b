#include "map/core/iconimagelist.h"

#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include "plat/regularqfile.h"
#include "store/project/iconmgr.h"

namespace {

constexpr char16_t kDefaultRouteIcon[] = u"DefaultRouteIcon";
constexpr char16_t kRoute[] = u"Route";
// Pictures beyond this are no icons; they are skipped rather than decoded.
constexpr int kMaxIconSide = 1024;
// The image of an icon file that holds several is the one nearest the list's
// size; this many are looked at.
constexpr int kMaxImagesLooked = 32;

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// The built-in default place-mark icon: a blue marker with a white eye.
QImage DefaultIcon(int w, int h) {
  QImage img = Canvas(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(w / 16.0, h / 16.0);
  QPainterPath marker;
  marker.moveTo(8, 15.5);
  marker.cubicTo(6, 11, 3, 9, 3, 6);
  marker.arcTo(3, 1, 10, 10, 180, -180);
  marker.cubicTo(13, 9, 10, 11, 8, 15.5);
  p.setPen(QPen(QColor(20, 50, 130), 1));
  p.setBrush(QColor(40, 100, 210));
  p.drawPath(marker);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(QPointF(8, 6), 2, 2);
  return img;
}

// The built-in route icon: a green path between two dots.
QImage RouteIcon(int w, int h) {
  QImage img = Canvas(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(w / 16.0, h / 16.0);
  p.setPen(QPen(QColor(20, 140, 60), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({{3, 13}, {6, 6}, {10, 10}, {13, 3}}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  p.drawEllipse(QPointF(3, 13), 2, 2);
  p.drawEllipse(QPointF(13, 3), 2, 2);
  return img;
}

std::u16string StemOf(const std::u16string& name, const std::u16string& ext) {
  if (!ext.empty() && name.size() > ext.size() &&
      name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    return name.substr(0, name.size() - ext.size());
  return name;
}

// The extension of a name from its last ".", as the store splits names.
std::u16string ExtOf(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

}  // namespace

IconImageList_C::IconImageList_C(IconMgr* mgr) : m_pIconMgr(mgr) {}

QImage IconImageList_C::ReadIconFile(const QString& path, int width, int height) {
  // An icon is a file the user chose: a pipe or a device there is not read.
  QFile file;
  if (plat::OpenRegularQFile(plat::FsPathOf(path), &file)) return {};
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  // Of the images in one file (an .ico holds several sizes) the one
  // nearest the list's size.
  QImage best;
  const int count = qBound(1, reader.imageCount(), kMaxImagesLooked);
  int bestCost = -1;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxIconSide || size.height() > kMaxIconSide)) continue;
    QImage img = reader.read();
    if (img.isNull()) continue;
    if (img.width() > kMaxIconSide || img.height() > kMaxIconSide) continue;
    const int cost = qAbs(img.width() - width) + qAbs(img.height() - height);
    if (bestCost < 0 || cost < bestCost) {
      best = std::move(img);
      bestCost = cost;
    }
  }
  if (best.isNull()) return {};

  // White is the icons' transparent colour.
  best = best.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < best.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(best.scanLine(y));
    for (int x = 0; x < best.width(); ++x)
      if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
  }
  best = best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (best.width() == width && best.height() == height) return best;
  // Other sizes are fitted in, centred, keeping their proportions.
  const QImage scaled = best.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage out = Canvas(width, height);
  QPainter p(&out);
  p.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
  return out;
}

int IconImageList_C::Append(const QImage& image) {
  m_images.push_back(image);
  return Count() - 1;
}

void IconImageList_C::Load() {
  m_names.clear();
  m_stems.clear();
  m_images.clear();
  m_nDefaultIcon = Append(DefaultIcon(m_nWidth, m_nHeight));
  m_nRouteIcon = Append(RouteIcon(m_nWidth, m_nHeight));
  m_names[kDefaultRouteIcon] = m_nRouteIcon;
  m_bLoaded = true;
  if (!m_pIconMgr) return;
  m_nRevision = m_pIconMgr->Revision();

  FileEntryList_S list;
  m_pIconMgr->ListIcons(list);
  for (const FileEntry_S& e : list.entries) {
    const std::filesystem::path path = m_pIconMgr->GetIconPath(e.name);
    if (path.empty()) continue;
    // An icon that cannot be read gets no entry: its name draws the
    // default icon.
    const QImage img =
        ReadIconFile(QString::fromStdU16String(path.u16string()), m_nWidth, m_nHeight);
    if (img.isNull()) continue;
    const int index = Append(img);
    // A later entry of the same name wins.
    m_names[e.name] = index;
    const std::u16string ext = e.ext.empty() ? ExtOf(e.name) : e.ext;
    m_stems[StemOf(e.name, ext)] = {index, ext};
  }
}

int IconImageList_C::GetIndex(const std::u16string& name) {
  if (!m_bLoaded) return -1;
  if (m_pIconMgr && m_pIconMgr->Revision() != m_nRevision) Load();
  if (!name.empty()) {
    if (auto it = m_names.find(name); it != m_names.end()) return it->second;
    // "pin" for an icon listed as "pin.png", and "pin.png" for one added
    // as "pin": the store names one icon both ways.
    if (auto it = m_stems.find(name); it != m_stems.end()) return it->second.first;
    const std::u16string ext = ExtOf(name);
    if (!ext.empty()) {
      auto it = m_stems.find(name.substr(0, name.size() - ext.size()));
      if (it != m_stems.end() && it->second.second == ext) return it->second.first;
    }
  }
  return name == kRoute ? m_nRouteIcon : m_nDefaultIcon;
}

const QImage* IconImageList_C::Image(int index) const {
  return index >= 0 && index < Count() ? &m_images[size_t(index)] : nullptr;
}

QIcon IconImageList_C::Icon(int index) const {
  const QImage* img = Image(index);
  return img ? QIcon(QPixmap::fromImage(*img)) : QIcon();
}

void IconImageList_C::Draw(QPainter& painter, int index, QPoint topLeft) const {
  if (const QImage* img = Image(index)) painter.drawImage(topLeft, *img);
}

void IconImageList_C::DrawIcon(QPainter& painter, const std::u16string& name, QPoint topLeft) {
  Draw(painter, GetIndex(name), topLeft);
}
