#pragma once
// Images of the icons of one icon manager (the program's pool, or the open
// project's icons), 16 x 16, with a name-to-index map, so that lists, trees
// and the map views draw an icon by its name. Load builds the images; until
// the first Load the list is empty and every index is -1, which draws
// nothing.
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class IconMgr;
class QPainter;

class IconImageList_C {
 public:
  // The manager is not owned; no images are made yet.
  explicit IconImageList_C(IconMgr* mgr);
  IconImageList_C(const IconImageList_C&) = delete;
  IconImageList_C& operator=(const IconImageList_C&) = delete;

  // Rebuilds the images and the map: the built-in default and route icons
  // first, then every icon of the manager that can be read, in list order.
  void Load();

  // The index to draw for an icon name: its image when the list has one (the
  // name with or without its extension), else the route icon for "Route",
  // else the default icon; -1 before the first Load. Once loaded, a change
  // made through the manager since (an icon imported, renamed or removed, a
  // project loaded) rebuilds the list first.
  int GetIndex(const std::u16string& name);
  int GetIndex(const QString& name) { return GetIndex(name.toStdU16String()); }

  // The image of an index, or null for an index outside the list.
  const QImage* Image(int index) const;
  // The image as an icon for list and tree items; a null icon outside.
  QIcon Icon(int index) const;
  // Draws the image with its top-left corner at the point; nothing for an
  // index outside the list (such as -1 before the first Load).
  void Draw(QPainter& painter, int index, QPoint topLeft) const;
  // Draws the icon of a name (GetIndex) at the point.
  void DrawIcon(QPainter& painter, const std::u16string& name, QPoint topLeft);

  int Count() const { return static_cast<int>(m_images.size()); }
  int ImageWidth() const { return m_nWidth; }
  int ImageHeight() const { return m_nHeight; }
  int DefaultIconIndex() const { return m_nDefaultIcon; }
  int RouteIconIndex() const { return m_nRouteIcon; }
  bool IsLoaded() const { return m_bLoaded; }
  IconMgr* Manager() const { return m_pIconMgr; }

  // The picture of an icon file as the list keeps it: white made
  // transparent, fitted into width x height; a null image when the file
  // cannot be read as a picture.
  static QImage ReadIconFile(const QString& path, int width, int height);

 private:
  int Append(const QImage& image);

  IconMgr* m_pIconMgr;
  int m_nWidth = 16;
  int m_nHeight = 16;
  std::vector<QImage> m_images;
  std::unordered_map<std::u16string, int> m_names;
  // Icon names without their extension, for names given in the other form
  // ("pin" for "pin.png" and back): stem -> {index, extension}.
  std::unordered_map<std::u16string, std::pair<int, std::u16string>> m_stems;
  int m_nDefaultIcon = -1;
  int m_nRouteIcon = -1;
  bool m_bLoaded = false;
  uint32_t m_nRevision = 0;
};
