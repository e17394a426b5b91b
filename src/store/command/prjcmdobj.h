// The project command object: runs the project commands (new, open, save as,
// save as template, delete, import, export) by handing them to the
// document's project operations, and the two KMZ commands by handing them to
// the photo manager. It keeps no state between calls and never broadcasts.
#pragma once

#include <QtCore/QString>

#include "store/command/cmdobj.h"

class prjCmdObj_C : public cmdObj_V {
 public:
  static prjCmdObj_C& g_GetPrjCmdObj();

  // Texts are the framework's strings. Each returns what the document's operation of the same name
  // returns; without a document, false (or an empty name). Failure messages are the document's.
  bool NewPrj(const QString& name, const QString& templateName);
  bool OpenPrj(const QString& name);
  bool SaveAsPrj(const QString& name);
  bool SavePrjAsTemplate(const QString& name);
  bool DeletePrj(const QString& name);
  QString ImportPrj(const QString& file);
  // Name first here; the document takes the file first.
  bool ExportPrj(const QString& name, const QString& file);

  // What the photo manager answers; false without one.
  bool ViewInGoogleEarth();
  // Writes the KMZ with the progress dialog; false when the export failed
  // or was cancelled (the photo manager shows its own failures).
  bool ExportKmz(const QString& kmzPath);

  // Progress of photo-manager work; user is the command's
  // cmdProgressRunner_I. False once the user has cancelled.
  static bool ProgressCallback(int position, QString text, void* user);

 private:
  prjCmdObj_C() = default;
};
