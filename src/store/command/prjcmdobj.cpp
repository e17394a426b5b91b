/*
 * Looks each service up in the shared record at the moment of the call, so a service that is not
 * registered gives false or an empty name. ExportKmz passes the shell's progress runner through
 * the photo manager as an untyped pointer. ProgressCallback casts it back, moves the dialog on and
 * answers false after a cancel.
 */
#include "store/command/prjcmdobj.h"

#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"

namespace {

constexpr uint32_t kStrGeneratingKmz = 116;  // "Generating KMZ file..."
constexpr uint32_t kStrCancel = 61196;

cmdDocument_I* Doc() {
  return GetCmdServices().document;
}

}  // namespace

// Made on the first call and returned by reference, so a service set through it is seen by the
// next lookup.
cmdServices_S& GetCmdServices() {
  static cmdServices_S services;
  return services;
}

// Keeps the shell it began with, so the destructor ends the wait cursor on the same one even if
// the record changes in between.
cmdWaitCursor_S::cmdWaitCursor_S() : m_shell(GetCmdServices().shell) {
  if (m_shell) m_shell->BeginWaitCursor();
}

cmdWaitCursor_S::~cmdWaitCursor_S() {
  if (m_shell) m_shell->EndWaitCursor();
}

prjCmdObj_C& prjCmdObj_C::g_GetPrjCmdObj() {
  static prjCmdObj_C obj;
  return obj;
}

bool prjCmdObj_C::NewPrj(const QString& name, const QString& templateName) {
  return Doc() && Doc()->NewPrj(name, templateName);
}

bool prjCmdObj_C::OpenPrj(const QString& name) {
  return Doc() && Doc()->OpenPrj(name);
}

bool prjCmdObj_C::SaveAsPrj(const QString& name) {
  return Doc() && Doc()->SaveAsPrj(name);
}

bool prjCmdObj_C::SavePrjAsTemplate(const QString& name) {
  return Doc() && Doc()->SavePrjAsTemplate(name);
}

bool prjCmdObj_C::DeletePrj(const QString& name) {
  return Doc() && Doc()->DeletePrj(name);
}

QString prjCmdObj_C::ImportPrj(const QString& file) {
  return Doc() ? Doc()->ImportPrj(file) : QString();
}

bool prjCmdObj_C::ExportPrj(const QString& name, const QString& file) {
  return Doc() && Doc()->ExportPrj(file, name);
}

bool prjCmdObj_C::ViewInGoogleEarth() {
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  return photos && photos->ViewInGoogleEarth(GetMaxKMZPhotoSize());
}

bool prjCmdObj_C::ExportKmz(const QString& kmzPath) {
  cmdServices_S& svc = GetCmdServices();
  if (!svc.photos) return false;
  std::unique_ptr<cmdProgressRunner_I> runner;
  if (svc.shell) runner = svc.shell->NewProgressRunner();
  if (runner) {
    QString title, cancel;
    LoadLangString(kStrGeneratingKmz, title);
    LoadLangString(kStrCancel, cancel);
    runner->SetTitle(title);
    runner->SetButtonText(cancel);
    runner->SetText(1, title);
    runner->SetProgress(100, 0);
    runner->StartShow();
  }
  // The runner stays owned here and must outlive the call. Without one the callback gets null and
  // lets the export go on unseen.
  const bool ok = svc.photos->ExportKmz(kmzPath, GetMaxKMZPhotoSize(),
                                        &prjCmdObj_C::ProgressCallback, runner.get(), 0);
  if (runner) runner->Finish();
  return ok;
}

bool prjCmdObj_C::ProgressCallback(int position, QString text, void* user) {
  auto* runner = static_cast<cmdProgressRunner_I*>(user);
  if (!runner) return true;
  if (runner->CancelRequested()) return false;
  runner->SetText(2, text);
  runner->SetProgress(runner->GetRange(), position);
  return true;
}
