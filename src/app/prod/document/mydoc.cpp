#include "app/prod/document/mydoc.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QPushButton>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/frame/prjshell.h"
#include "app/prod/frame/recentlist.h"
#include "app/prod/frame/shellui.h"
#include "map/core/maptiles.h"
#include "map/mainmapview.h"
#include "photo/core/photomgr.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/zonetime.h"
#include "store/command/destset.h"
#include "store/command/prjcmdobj.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"
#include "widgets/waitcursor.h"

namespace {

CmyPOIDoc* g_doc = nullptr;

constexpr uint32_t kStrUntitled = 341;
constexpr uint32_t kStrSaveChanges = 327;
constexpr uint32_t kStrReplaceTemplate = 32;
constexpr uint32_t kStrDeleteActive = 33;
constexpr uint32_t kStrSavedElsewhere = 40040;
constexpr uint32_t kStrImageFile = 43845;     // "Image File (%s)"
constexpr uint32_t kStrLoadingPrj = 43400;    // "Loading the project ..."
constexpr uint32_t kStrFillingViews = 43401;  // "Filling the views ..."
constexpr uint32_t kStrReplaceOther = 40041;
constexpr uint32_t kStrReplaceClosed = 43200;
constexpr uint32_t kStrCancel = 61196;
constexpr uint32_t kStrDescription = 135;
constexpr uint32_t kStrReasonSentence = 41820;  // "%1." (a reason as a sentence of its own)

constexpr char16_t kDescription[] = u"Description";

// The whole text, second line included.
QString Res(uint32_t id) {
  QString s;
  LoadResString(id, s);
  return s;
}

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

prjMgr_C& Mgr() {
  return prjMgr_C::g_GetPrjMgr();
}

// A reason as the lists write it after a file's name ("it is not a
// picture"), made a sentence of its own for a line of a message: a capital
// first letter and the language's full stop.
QString ReasonSentence(QString reason) {
  reason = reason.trimmed();
  if (reason.isEmpty()) return reason;
  reason[0] = reason[0].toUpper();
  static const QString kStops = QStringLiteral(".!?\u3002\uFF01\uFF1F");
  if (kStops.contains(reason.back())) return reason;
  return Lang(kStrReasonSentence).replace(QStringLiteral("%1"), reason);
}

std::filesystem::path PathOf(const QString& file) {
  return std::filesystem::path(file.toStdString());
}

// The progress dialog of a package import or export, fed by the project
// manager while the operation runs. The operations cannot stop half-way, so
// the dialog offers no cancel button.
class PackageProgress : public prjProgress_I {
 public:
  explicit PackageProgress(const QString& file) {
    m_runner.SetTitle(QFileInfo(file).fileName());
    m_runner.SetButtonText(Lang(kStrCancel));
    if (m_runner.m_pDlg) m_runner.m_pDlg->m_btnCancel->hide();
    m_runner.StartShow();
    Mgr().SetProgress(this);
  }
  ~PackageProgress() {
    Mgr().SetProgress(nullptr);
    m_runner.Finish();
  }
  PackageProgress(const PackageProgress&) = delete;
  PackageProgress& operator=(const PackageProgress&) = delete;

  void SetText(int line, const std::u16string& text) override { m_runner.SetText(line, Q(text)); }
  void SetProgress(int range, int position) override { m_runner.SetProgress(range, position); }

 private:
  PDlgRunner_S m_runner;
};

// The free name "name (2)", "name (3)" ... for a second project of that name.
QString FreePrjName(const QString& name) {
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
    if (!Mgr().PrjExists(U16(candidate))) return candidate;
  }
}

// When a workspace project was saved last: its newest top-level file.
QString LastSaveText(const QString& name) {
  namespace fs = std::filesystem;
  const fs::path folder = Mgr().GetWorkspaceFolder() / PathOf(name);
  std::error_code ec;
  fs::file_time_type newest = fs::last_write_time(folder, ec);
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::error_code fec;
    if (!e.is_regular_file(fec)) continue;
    const fs::file_time_type t = e.last_write_time(fec);
    if (!fec && t > newest) newest = t;
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(newest).time_since_epoch())
                        .count();
  // FILETIME counts 100 ns from 1601.
  constexpr int64_t kUnixToFileTime = 11644473600LL;
  return FormatDispTime(static_cast<uint64_t>(secs + kUnixToFileTime) * 10000000ULL);
}

// An open project with at least one track or place mark.
bool PrjHoldsTrackOrPlaceMark() {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  kdzLib_C* lib = prj ? prj->GetLib() : nullptr;
  if (!lib || !prj->IsOpen()) return false;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_LINE); o; o = kdzLib_C::NextObj(o, lib))
    if (!o->IsDeleted()) return true;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_POI); o; o = kdzLib_C::NextObj(o, lib))
    if (!o->IsDeleted()) return true;
  return false;
}

}  // namespace

DocViewHooks_S& DocViewHooks() {
  static DocViewHooks_S hooks;
  return hooks;
}

CmyPOIDoc::CmyPOIDoc() : m_prjIconList(&ProjectIconMgr::g_GetProjectIconMgr()) {
  m_hubId = NotifySubscribe(&CmyPOIDoc::OnHubEvent, this);
  g_doc = this;
  SetFrameDoc(this);
  GetCmdServices().document = this;
}

CmyPOIDoc::~CmyPOIDoc() {
  NotifyUnsubscribe(m_hubId);
  if (GetCmdServices().document == this) GetCmdServices().document = nullptr;
  if (g_doc == this) g_doc = nullptr;
  if (GetFrameDoc() == this) SetFrameDoc(nullptr);
}

CmyPOIDoc* CmyPOIDoc::Get() {
  return g_doc;
}

QString CmyPOIDoc::ActiveName() {
  return Q(Mgr().GetActivePrjName());
}

void CmyPOIDoc::SetTitle(const QString& title) {
  m_title = title;
  if (CDocFrame_I* frame = GetDocFrame()) frame->OnUpdateFrameTitle();
}

void CmyPOIDoc::SetPathName(const QString& path, bool addToRecent) {
  m_pathName = path;
  if (!addToRecent) return;
  // The "*" is the title's mark of a modified project, not part of its name.
  QString name = path;
  if (m_bModified && name.endsWith(u'*')) name.chop(1);
  AddRecentProject(name);
}

void CmyPOIDoc::SetModifiedFlag(bool modified) {
  m_bModified = modified;
  // Saved or dropped: a "No" given for the old edits covers no later ones.
  if (!modified) m_bEditsMayGo = false;
  QString name = ActiveName();
  const bool active = !name.isEmpty();
  if (!active) {
    name = Lang(kStrUntitled);
  } else if (modified) {
    name += u'*';
  }
  // Without a project there is nothing to recall.
  SetPathName(name, active);
  SetTitle(name);
  if (CDocFrame_I* frame = GetDocFrame()) frame->UpdateCommands();
}

void CmyPOIDoc::Broadcast(int event) {
  NotifyBroadcast(m_hubId, event, nullptr);
}

bool CmyPOIDoc::DeleteContents() {
  if (!SaveModified()) return false;
  CloseMapViews();
  if (DocViewHooks().clearPhotoView) DocViewHooks().clearPhotoView();
  return true;
}

bool CmyPOIDoc::OnNewDocument() {
  return DeleteContents();
}

bool CmyPOIDoc::CanCloseFrame() {
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  if (!SaveModified()) return false;
  // The program ends: the project goes, and its edits with it.
  SetModifiedFlag(false);
  return true;
}

bool CmyPOIDoc::SaveModified() {
  if (!IsModified() || m_bEditsMayGo) return true;
  QString name = m_pathName;
  if (name.endsWith(u'*')) name.chop(1);
  if (name.isEmpty()) name = m_title;
  if (name.isEmpty()) name = Lang(kStrUntitled);
  switch (ShellMessageBox(FormatMsg(Lang(kStrSaveChanges), name), kMbYesNoCancel)) {
    case kIdYes:
      return DoFileSave();
    case kIdNo:
      // Nothing is dropped here: the command may still not replace the
      // project (a cancelled file dialog, a failed import).
      m_bEditsMayGo = true;
      return true;
    default:
      return false;
  }
}

bool CmyPOIDoc::DoFileSave() {
  return SavePrjPackage(ActiveName(), true);
}

void CmyPOIDoc::KeepEditsUnlessReplaced(uint64_t openSerial) {
  const bool same = Mgr().IsPrjOpen() && Mgr().GetOpenSerial() == openSerial;
  SetModifiedFlag(IsModified() && same);
}

bool CmyPOIDoc::NewPrj(const QString& name, const QString& templateName) {
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  // The old project goes as soon as the new one is made: offer its save
  // first, while it is still there.
  if (!SaveModified()) return false;
  const uint64_t serial = Mgr().GetOpenSerial();
  // The map views point into the old project: they let go of it before it
  // goes, also when the new one then fails.
  CloseMapViews();
  WaitCursor wait;
  int err = PRJ_OK;
  std::u16string finalName = U16(name);
  if (!templateName.isEmpty())
    Mgr().CreatePrjFromTemplate(U16(templateName), finalName, &err);
  else
    Mgr().CreatePrj(finalName, &err);
  if (err != PRJ_OK) {
    // A failed creation may have closed the old project, or left it as it
    // was, edits and all.
    KeepEditsUnlessReplaced(serial);
    ShowClosedPrj();
    // A missing template is named as such, not by the new project's name.
    ShowPrjError(err, err == PRJ_ERR_NO_SUCH_TEMPLATE ? templateName : name);
    return false;
  }
  // The old project and its edits are gone.
  SetModifiedFlag(false);
  OnNewDocument();
  ShowLoadedPrj(true);
  return true;
}

bool CmyPOIDoc::OpenPrj(const QString& name) {
  // A name that is no project leaves the open one as it is.
  if (!Mgr().PrjExists(U16(name))) {
    ShowPrjError(PRJ_ERR_NO_SUCH_PRJ, name);
    return false;
  }
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  // A cancelled save prompt cancels the opening.
  if (!DeleteContents()) return false;
  WaitCursor wait;
  int err = PRJ_OK;
  {
    // A large project loads for seconds: the dialog keeps the window painting.
    std::optional<PackageProgress> progress(std::in_place, name);
    progress->SetText(1, U16(Lang(kStrLoadingPrj)));
    Mgr().ActivatePrj(U16(name), &err);
    if (err != PRJ_OK) {
      progress.reset();
      // The old project was closed before the new one failed.
      ShowClosedPrj();
      ShowPrjError(err, name);
      return false;
    }
    progress->SetText(1, U16(Lang(kStrFillingViews)));
    progress->SetProgress(4, 0);
    MigrateDescriptions();
    if (CDocFrame_I* frame = GetDocFrame()) frame->SelectLowerPage(0);
    progress->SetProgress(4, 1);
    ShowLoadedPrj(false, [&](int step) { progress->SetProgress(4, 1 + step); });
  }
  return true;
}

void CmyPOIDoc::ShowLoadedPrj(bool withPreload, const std::function<void(int step)>& progress) {
  const QString name = ActiveName();
  SetPathName(name);
  SetTitle(name);
  ReloadPrjViews(withPreload);
  if (progress) progress(1);
  m_prjIconList.Load();
  SetModifiedFlag(false);
  if (progress) progress(2);
  // The track list, the charts, the photo and media lists and both maps
  // let go of the project when it closed; this tells them it is here.
  Broadcast(NTF_PRJ_LOADED);
  if (progress) progress(3);
}

void CmyPOIDoc::ShowClosedPrj() {
  if (Mgr().IsPrjOpen()) return;
  SetModifiedFlag(false);
  CloseMapViews();
  if (DocViewHooks().clearPhotoView) DocViewHooks().clearPhotoView();
  // The pages that empty on close, the web map's with them: it shows the
  // page of no project instead of the one that closed.
  if (CDocFrame_I* frame = GetDocFrame()) frame->ArrangeMapPage();
}

bool CmyPOIDoc::DeletePrj(const QString& name) {
  const QString active = ActiveName();
  // Names in the workspace ignore case: "trip" deletes the open "Trip".
  const QString target = Q(Mgr().ResolvePrjName(U16(name)));
  if (!active.isEmpty() && (name == active || target == active)) {
    if (ShellMessageBox(FormatMsg(Res(kStrDeleteActive), active), kMbOKCancel | kMbIconQuestion) !=
        kIdOK)
      return false;
    WaitCursor wait;
    const int err = Mgr().RemovePrj(U16(name));
    // Removing closes the project first, also when its folder then stays:
    // the views let go of it as of any project that closes; nothing loads.
    ShowClosedPrj();
    if (err) {
      ShowPrjError(err, name);
      return false;
    }
  } else {
    // Another project goes from the workspace alone: the views keep the
    // open one as they show it.
    WaitCursor wait;
    if (int err = Mgr().RemovePrj(U16(name))) {
      ShowPrjError(err, name);
      return false;
    }
  }
  return true;
}

bool CmyPOIDoc::SaveAsPrj(const QString& name) {
  int err = PRJ_OK;
  {
    WaitCursor wait;
    Mgr().SaveActivePrjAs(U16(name), &err);
  }
  if (err != PRJ_OK) {
    // The copy may have failed to open after the project closed.
    SetModifiedFlag(IsModified() && Mgr().IsPrjOpen());
    ShowClosedPrj();
    ShowPrjError(err, name);
    return false;
  }
  WaitCursor wait;
  // Saving under another name closed the project and opened the copy.
  ShowLoadedPrj(false);
  return true;
}

bool CmyPOIDoc::SavePrjAsTemplate(const QString& name) {
  if (Mgr().TemplateExists(U16(name)) && ShellMessageBox(FormatMsg(Res(kStrReplaceTemplate), name),
                                                         kMbOKCancel | kMbIconQuestion) != kIdOK)
    return false;
  WaitCursor wait;
  if (int err = Mgr().SaveActivePrjAsTemplate(U16(name))) {
    ShowPrjError(err, name);
    return false;
  }
  return true;
}

QString CmyPOIDoc::ImportPrj(const QString& packageFile) {
  // An import replaces a project of the package's name; when that is the
  // open project, its unsaved edits are offered for saving first.
  const QString active = ActiveName();
  const QString base = QFileInfo(packageFile).completeBaseName();
  const QString existing = Q(Mgr().ResolvePrjName(U16(base)));
  const bool replacesActive = !active.isEmpty() && existing == active;
  std::u16string importAs;  // empty: the package's own name
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  if (replacesActive) {
    // The edits go only when the import really replaces the project.
    if (!SaveModified()) return {};
  } else if (!existing.isEmpty()) {
    // A saved project of that name would go without a trace: the user
    // chooses between replacing it and keeping both.
    const QString freeName = FreePrjName(base);
    const QString ask = FormatMsg(Lang(kStrReplaceClosed),
                                  QStringList{existing, LastSaveText(existing),
                                              QDir::toNativeSeparators(packageFile), freeName});
    switch (ShellMessageBox(ask, kMbYesNoCancel | kMbIconQuestion)) {
      case kIdYes:
        break;
      case kIdNo:
        importAs = U16(freeName);
        break;
      default:
        return {};
    }
  }
  int err = PRJ_OK;
  std::u16string name;
  {
    WaitCursor wait;
    PackageProgress progress(packageFile);
    name = Mgr().ImportPrjPackage(PathOf(packageFile), importAs, &err);
  }
  // The open project replaced, or closed before the import failed.
  if (!active.isEmpty()) ShowClosedPrj();
  if (err != PRJ_OK) {
    ShowPrjError(err, packageFile);
    return {};
  }
  return Q(name);
}

bool CmyPOIDoc::ExportPrj(const QString& packageFile, const QString& name) {
  const std::u16string active = Mgr().GetActivePrjName();
  // Only the open project is saved in the workspace under the package's
  // name; another project is only written as a package.
  const bool exportsActive =
      !m_bCopyOnly && !active.empty() && Mgr().ResolvePrjName(U16(name)) == active;
  // Save keeps the project's own name whatever the package is called.
  const bool inPlace = std::exchange(m_bSaveInPlace, false) && exportsActive;
  const QString base = QFileInfo(packageFile).completeBaseName();
  const std::u16string existing = inPlace ? active : Mgr().ResolvePrjName(U16(base));
  if (exportsActive && !existing.empty() && existing != active) {
    // Saving under the package's name would replace another project: say
    // which one and through which file.
    const QString ask =
        FormatMsg(Lang(kStrReplaceOther),
                  QStringList{Q(existing), Q(active), QDir::toNativeSeparators(packageFile)});
    if (ShellMessageBox(ask, kMbOKCancel | kMbIconWarning) != kIdOK) return false;
  }
  bool overwrite = false;
  if (exportsActive && existing == active && IsModified() && Mgr().SavedPrjChangedElsewhere()) {
    // Another instance saved this project since it was opened here.
    switch (ShellMessageBox(FormatMsg(Lang(kStrSavedElsewhere), Q(active)),
                            kMbYesNoCancel | kMbIconWarning)) {
      case kIdYes:
        overwrite = true;
        break;
      case kIdNo:
        return SavePrjPackage(name, false);
      default:
        return false;
    }
  }
  WaitCursor wait;
  int err = PRJ_OK;
  {
    PackageProgress progress(packageFile);
    err = Mgr().ExportPrjPackage(U16(name), PathOf(packageFile));
  }
  if (err != PRJ_OK) {
    ShowPrjError(err, packageFile);
    return false;
  }
  // A package of another project is only a copy: Save of the open project
  // must never aim at it.
  if (!exportsActive) return true;
  m_packageFile = packageFile;
  m_packagePrj = Q(active);
  if (existing == active) {
    err = Mgr().SaveActivePrj(overwrite);
    // Saved elsewhere after the question: nothing was written.
    if (err == PRJ_ERR_SAVED_ELSEWHERE) err = PRJ_ERR_SAVE_PRJ;
  } else {
    if (!existing.empty()) {
      err = Mgr().RemovePrj(existing);
      if (err != PRJ_OK) {
        ShowPrjError(err, base);
        return false;
      }
    }
    Mgr().SaveActivePrjAs(U16(base), &err);
  }
  if (err != PRJ_OK) {
    // A failed Save keeps the project open and its modified mark; a copy
    // under another name may have failed to open after the project closed.
    SetModifiedFlag(IsModified() && Mgr().IsPrjOpen());
    ShowClosedPrj();
    ShowPrjError(err, inPlace ? Q(active) : base);
    return false;
  }
  if (existing != active) {
    // Saving under another name closed the project and opened the copy:
    // every view takes the reopened project's records.
    ShowLoadedPrj(false);
  } else {
    SetPathName(ActiveName());
    SetTitle(m_pathName);
    SetModifiedFlag(false);
  }
  m_packagePrj = m_pathName;
  return true;
}

bool CmyPOIDoc::SavePrjPackage(const QString& name, bool reuse) {
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  // The package file is reused only for the project it was saved from or
  // opened as; any other project asks where to go.
  if (reuse && !name.isEmpty() && !m_packageFile.isEmpty() &&
      Q(Mgr().ResolvePrjName(U16(name))) == m_packagePrj) {
    QScopedValueRollback<bool> inPlace(m_bSaveInPlace, true);
    return cmd.ExportPrj(name, m_packageFile);
  }
  ShellFileDlg_S request;
  request.save = true;
  request.filter = PackageFileFilter();
  request.defaultExt = QStringLiteral("qmm");
  request.fileName = ProposedFileName(name, request.defaultExt);
  const QStringList chosen = ShellFileDialog(request, GetMainWindow());
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  return cmd.ExportPrj(name, chosen.first());
}

void CmyPOIDoc::ReloadPrjViews(bool withPreload, bool reloadPhotos) {
  const bool preload = withPreload && GetPreloadDestFile();
  if (reloadPhotos) CPhotoManager::g_GetPhotoMgr().LoadPrjPhotos();
  std::vector<std::u16string> categories;
  for (const QString& name : GetDefaultCategories()) categories.push_back(name.toStdU16String());
  DestSet_C::g_GetDestSet().Setup(categories, preload);
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  kdzMap_S* own = prj && prj->IsOpen() ? prj->globalMap : nullptr;
  if (own && (own->fMapGlobal == 1 || own->fBeCal == 1)) AddMapView(own, true);
  // Further global maps of the project get views of their own, not shown.
  if (prj && prj->IsOpen()) {
    for (kdzObj_S* o = kdzLib_C::FirstObj(prj->lib, OBJ_MAP); o;
         o = kdzLib_C::NextObj(o, prj->lib)) {
      auto* map = static_cast<kdzMap_S*>(o);
      if (!map->IsDeleted() && map->fMapGlobal == 1 && map != own) AddMapView(map, false);
    }
  }
  if (DocViewHooks().showPhotoPages) DocViewHooks().showPhotoPages();
}

void CmyPOIDoc::AddMapView(kdzMap_S* map, bool show) {
  if (DocViewHooks().addMapView) DocViewHooks().addMapView(map, show);
}

void CmyPOIDoc::CloseMapViews() {
  if (DocViewHooks().closeMapViews) DocViewHooks().closeMapViews();
}

void CmyPOIDoc::MigrateDescriptions() {
  kdzLib_C* lib = Mgr().GetObjLib();
  const std::u16string local = U16(Lang(kStrDescription));
  if (!lib || local.empty()) return;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_TYPED); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* category = static_cast<kdzTypeD_S*>(o);
    if (category->IsDeleted()) continue;
    ptrList_T<kdzValD_S> defs;
    GetAttrDefs(defs, category);
    kdzValD_S* old = nullptr;
    for (auto* n = defs.head; n && !old; n = n->next) {
      if (n->data->fName && local == n->data->fName) old = n->data;
    }
    if (!old || (local == kDescription && old->fObjType == ATTR_TEXT)) continue;
    // Every value of the old definition, whichever object holds it: moving
    // them all keeps the values of every place mark of the category.
    ptrList_T<kdzVal_S> values;
    for (kdzObj_S* v = kdzLib_C::FirstObj(lib, OBJ_VAL); v; v = kdzLib_C::NextObj(v, lib)) {
      auto* val = static_cast<kdzVal_S*>(v);
      if (!val->IsDeleted() && GetValDef(val) == old) values.AddTail(val);
    }
    if (values.IsEmpty()) continue;
    kdzValD_S* fresh = Mgr().GetAttrDef(category, kDescription, ATTR_TEXT, 0);
    if (!fresh || fresh == old) continue;
    for (auto* n = values.head; n; n = n->next) {
      n->data->fEndID = ObjId(fresh);
      UpdateObjInDB(lib, n->data);
    }
    DeleteAttrDef(old);
  }
}

void CmyPOIDoc::OnNewProject() {
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  if (!SaveModified()) return;
  if (prjCmdObj_C::g_GetPrjCmdObj().NewPrj(Lang(kStrUntitled), QString())) {
    m_packageFile.clear();
    m_packagePrj.clear();
  }
}

void CmyPOIDoc::OnOpenProject() {
  // Asked before the file dialog; a cancelled dialog or a failed import
  // leaves the project as it was, modified mark and all.
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  if (!SaveModified()) return;
  QString path;
  QStringList files;
  const QString last = ImportPrjPackages(path, GetMainWindow(), &files);
  if (last.isEmpty() || !prjCmdObj_C::g_GetPrjCmdObj().OpenPrj(last)) return;
  // One package opened: Save writes back to that file, under the name the
  // title shows. Of several, none is the obvious one: Save asks where.
  SetPackageFile(files.size() == 1 ? files.first() : QString());
}

void CmyPOIDoc::SetPackageFile(const QString& file) {
  m_packageFile = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  m_packagePrj = file.isEmpty() ? QString() : ActiveName();
}

void CmyPOIDoc::OnFileSave() {
  SavePrjPackage(ActiveName(), true);
}

void CmyPOIDoc::OnFileSaveAs() {
  SavePrjPackage(ActiveName(), false);
}

void CmyPOIDoc::OnExportProject() {
  ExportPrjCopy(ActiveName());
}

bool CmyPOIDoc::ExportPrjCopy(const QString& name) {
  if (name.isEmpty()) return false;
  // Only a package is written: the open project keeps its name, its saves
  // and the package file Save writes to.
  QScopedValueRollback<bool> copyOnly(m_bCopyOnly, true);
  return SavePrjPackage(name, false);
}

void CmyPOIDoc::OnInsertMap() {
  HideMapPopups();
  ShellFileDlg_S request;
  request.filter =
      FileFilterText({{kStrImageFile, "BMP;JPEG;GIF;TIFF;PNG",
                       "*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.JPE;*.JFIF;*.GIF;*.TIF;*.TIFF;*.PNG"},
                      {0, "BMP (*.BMP;*.DIB;*.RLE)", "*.BMP;*.DIB;*.RLE"},
                      {0, "JPEG (*.JPG;*.JPEG;*.JPE;*.JFIF)", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
                      {0, "GIF (*.GIF)", "*.GIF"},
                      {0, "TIFF (*.TIF;*.TIFF)", "*.TIF;*.TIFF"},
                      {0, "PNG (*.PNG)", "*.PNG"}});
  int filter = m_nInsertMapFilter;
  request.filterIndex = &filter;
  const QStringList chosen = ShellFileDialog(request, GetMainWindow());
  if (chosen.isEmpty() || chosen.first().isEmpty()) return;
  m_nInsertMapFilter = filter;
  const QString picture = chosen.first();
  int err = PRJ_OK;
  QString message;
  kdzMap_S* map = nullptr;
  {
    WaitCursor wait;
    map = InsertMapImage(Mgr(), PathOf(picture), &err, &message);
  }
  if (err != PRJ_OK) {
    // One box for one refusal: the picture's own reason when it has one,
    // else the map's. The reason stands on the line below the picture's.
    if (!message.isEmpty()) {
      const qsizetype lineEnd = message.indexOf(u'\n');
      if (lineEnd >= 0)
        message = message.left(lineEnd + 1) + ReasonSentence(message.mid(lineEnd + 1));
      ShellMessageBox(message, kMbOK | kMbIconWarning);
    } else
      ShowPrjError(err, picture);
    return;
  }
  AddMapView(map, true);
  SetModifiedFlag(true);
}

void CmyPOIDoc::OnDropFile(const QString& path) {
  (void)path;
  QScopedValueRollback<bool> answered(m_bEditsMayGo);
  // Nothing replaces the project here: its edits stay.
  if (!SaveModified()) return;
  CloseMapViews();
}

void CmyPOIDoc::OnHubEvent(int sender, int event, void* data, void* user) {
  static_cast<CmyPOIDoc*>(user)->HandleHubEvent(sender, event, data);
}

void CmyPOIDoc::HandleHubEvent(int sender, int event, void* data) {
  if (sender == m_hubId) return;
  switch (event) {
    case NTF_PRJ_CLOSING:
      // The views of the project's other maps go with it; the shown view has
      // let go of its records itself and gets its map at the next load.
      CloseMapViews();
      break;
    case NTF_LOG_READ:
      if (data && *static_cast<int*>(data) == 0) {
        CMainAreaMapWnd* view = DocViewHooks().mainMapView ? DocViewHooks().mainMapView() : nullptr;
        if (view && view->CurrentMap()) {
          // The new tracks grow the global map's region: show it blank and
          // fitted again. A picture map keeps its picture and its size.
          if (view->CurrentMap()->fMapGlobal == 1) {
            if (view->ShowBlankMap()) view->CreateBlankMapImage();
            view->ZoomToFit();
          }
        } else {
          ReloadPrjViews(false);
        }
        // The blank map the tracks gave the view enables its zoom buttons.
        if (CMainAreaMapWnd* shown =
                DocViewHooks().mainMapView ? DocViewHooks().mainMapView() : nullptr)
          shown->UpdateZoomButtons();
        SetModifiedFlag(true);
      }
      break;
    case NTF_PHOTOS_CHANGED:
      // Photos added: their new place marks show on the maps. A map view
      // that shows a map keeps it with the user's zoom and pan; only a
      // project without a shown map gets its views.
      if (data && *static_cast<int*>(data) == 0 && PrjHoldsTrackOrPlaceMark()) {
        CMainAreaMapWnd* view = DocViewHooks().mainMapView ? DocViewHooks().mainMapView() : nullptr;
        if (view && view->CurrentMap())
          view->UpdateZoomButtons();
        else
          ReloadPrjViews(false, false);
      }
      SetModifiedFlag(true);
      break;
    case NTF_MEDIA_CHANGED:
      // Media added or removed change the project as photos do.
      SetModifiedFlag(true);
      break;
    case NTF_OBJ_SELECTED:
    case NTF_OBJS_CHANGED:
      SetModifiedFlag(true);
      break;
    default:
      break;
  }
}
