// The readers' files format a few texts; the fuzzed paths show none, so the
// string tables are not linked in.
#include "settings/langstring.h"

void LoadLangString(uint32_t, std::u16string& out) {
  out.clear();
}

QString Lang(uint32_t) {
  return QString();
}
