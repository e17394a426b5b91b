// Entry points the readers' files name but the fuzzed paths never reach.
#include <cstdlib>

#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

prjMgr_C& prjMgr_C::g_GetPrjMgr() {
  std::abort();
}

cmdServices_S& GetCmdServices() {
  std::abort();
}
