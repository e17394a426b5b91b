#include "res/resstrings.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitStringResource() {
  Q_INIT_RESOURCE(strings);
}

void ResInitStrings() {
  InitStringResource();
}
