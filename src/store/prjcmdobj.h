// The project command object: runs the project commands (new, open, save as,
// save as template, delete, import, export) by handing them to the
// document's project operations, and the two KMZ commands by handing them to
// the photo manager. It keeps no state between calls and never broadcasts.
#pragma once

#include <string>

#include "store/cmdobj.h"

class prjCmdObj_C : public cmdObj_V {
 public:
  static prjCmdObj_C& g_GetPrjCmdObj();

  // Each returns what the document's operation of the same name returns;
  // without a document, false (or an empty name). Failure messages are the
  // document's.
  bool NewPrj(const std::u16string& name, const std::u16string& templateName);
  bool OpenPrj(const std::u16string& name);
  bool SaveAsPrj(const std::u16string& name);
  bool SavePrjAsTemplate(const std::u16string& name);
  bool DeletePrj(const std::u16string& name);
  std::u16string ImportPrj(const std::u16string& file);
  // Name first here; the document takes the file first.
  bool ExportPrj(const std::u16string& name, const std::u16string& file);

  // What the photo manager answers; false without one.
  bool ViewInGoogleEarth();
  // Writes the KMZ with the progress dialog; true even when the export
  // failed or was cancelled (the photo manager shows its own failures).
  bool ExportKmz(const std::u16string& kmzPath);

  // Progress of photo-manager work; user is the command's
  // cmdProgressRunner_I. False once the user has cancelled.
  static bool ProgressCallback(int position, std::u16string text, void* user);

 private:
  prjCmdObj_C() = default;
};
