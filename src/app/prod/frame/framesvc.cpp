/*
 * Holds the one document's pointer without owning it; null at start.
 */
#include "app/prod/frame/framesvc.h"

namespace {

CFrameDoc_I* g_frameDoc = nullptr;

}  // namespace

CFrameDoc_I* GetFrameDoc() {
  return g_frameDoc;
}

void SetFrameDoc(CFrameDoc_I* doc) {
  g_frameDoc = doc;
}
