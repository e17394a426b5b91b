// The new project a benchmark's driver works in, in its work folder.
#pragma once

#include <filesystem>
#include <string>

#include "store/project/prjmgr.h"

// Makes the program's folders and a new project "Bench" under work; false
// when either cannot be made.
inline bool MakeBenchProject(const std::filesystem::path& work) {
  prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
  prj.InitAppFolders(work / "program");
  if (prj.SetWorkspaceRoot(work / "Workspace") != PRJ_OK) return false;
  int err = 0;
  std::u16string name = u"Bench";
  return prj.CreatePrj(name, &err);
}
