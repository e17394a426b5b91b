#pragma once
// The Track Editor's context menu as the user meets it: opened at a point
// of the map window, one of its commands chosen.
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "map/mapviewwnd.h"

namespace apptest {

// Opens the menu at `at` and runs the command `id` when the menu offers it
// enabled; false when it did not.
inline bool ChooseFromMapMenu(CMapViewWnd* wnd, QPoint at, int id) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->objectName() == QStringLiteral("MapCommand%1").arg(id) && a->isEnabled()) {
        ran = true;
        a->trigger();
      }
    if (menu->isVisible()) menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, wnd->mapToGlobal(at));
  QApplication::sendEvent(wnd, &event);
  return ran;
}

}  // namespace apptest
