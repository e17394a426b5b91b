#include "app/prod/mapjoin.h"

#include <QtGui/QAction>

#include "app/prod/mainframe.h"
#include "app/prod/mydoc.h"
#include "map/maptiles.h"

void InstallMapJoin() {
  InstallMapServices();
}

void RemoveMapJoin() {
  RemoveMapServices();
}

void ConnectMapCommands(CMainFrame* frame, CmyPOIDoc* doc) {
  if (!frame || !doc) return;
  if (QAction* a = frame->Command(ID_INSERT_MAP))
    QObject::connect(a, &QAction::triggered, frame, [doc] { doc->OnInsertMap(); });
}
