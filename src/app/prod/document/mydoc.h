#pragma once
// The document: the user-interface side of every project operation. It holds
// no project data (the project manager owns the open project); it runs new,
// open, save as, save as template, delete, import and export through the
// project manager, shows each failure as its message, and keeps the modified
// mark in the title.
#include <QtCore/QString>
#include <cstdint>
#include <functional>
#include <string>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/prjshell.h"
#include "map/core/iconimagelist.h"
#include "store/command/cmdsvc.h"

class CMainAreaMapWnd;
struct kdzMap_S;

// The views and pages the joins made, as the document drives them: the map
// views of the "Track Editor" slot and the photo pages. A member left empty
// does nothing; each join sets its own when it joins.
struct DocViewHooks_S {
  std::function<void(kdzMap_S* map, bool show)> addMapView;
  std::function<void()> closeMapViews;
  // The view the "Track Editor" tab shows, or null.
  std::function<CMainAreaMapWnd*()> mainMapView;
  // The photo viewer empty again (the document's emptying).
  std::function<void()> clearPhotoView;
  // After a project load: the photo pages show the loaded photos.
  std::function<void()> showPhotoPages;
};
DocViewHooks_S& DocViewHooks();

// The document registers itself as the command objects' document while it
// lives, so prjCmdObj_C hands the project commands to it.
class CmyPOIDoc : public cmdDocument_I, public CFrameDoc_I {
 public:
  CmyPOIDoc();
  ~CmyPOIDoc();
  CmyPOIDoc(const CmyPOIDoc&) = delete;
  CmyPOIDoc& operator=(const CmyPOIDoc&) = delete;

  // The one document of the program (null while none exists).
  static CmyPOIDoc* Get();

  const QString& GetTitle() const override { return m_title; }
  void SetTitle(const QString& title);
  // Always a project name here, never a file path.
  const QString& GetPathName() const { return m_pathName; }
  // Stores the path name and, with addToRecent, puts the project's name
  // (without the modified mark) on top of the recent projects.
  void SetPathName(const QString& path, bool addToRecent = true);
  const QString& GetPackageFile() const { return m_packageFile; }
  // The package the open project was opened from: Save writes back to it
  // (an empty file forgets it).
  void SetPackageFile(const QString& file);
  int HubId() const { return m_hubId; }
  // The images of the open project's icons, rebuilt at every project load.
  IconImageList_C& PrjIconImageList() override { return m_prjIconList; }

  // prjDocument_I
  bool IsModified() const override { return m_bModified; }
  // Stores the flag; the title becomes the open project's name, with "*"
  // while it is modified, or "Untitled" without a project.
  void SetModifiedFlag(bool modified) override;

  // Closes the project's pages; false (nothing closed) when the user
  // cancelled the prompt to save a modified project.
  bool DeleteContents();
  bool OnNewDocument();
  // Asked before the main window closes: false keeps it open.
  bool CanCloseFrame() override;
  // The one question before a command may replace a modified project (new,
  // open, import, a dropped file, exit): true to go on (saved, or not
  // wanted), false when cancelled or when the save failed. "No" drops
  // nothing: the edits go only when the command really replaces the
  // project, and until the command ends its further steps do not ask again.
  bool SaveModified();
  // Saves through the package path; false when it did not save.
  bool DoFileSave();

  // Project operations (cmdDocument_I): true on success; a failure was
  // shown already.
  bool NewPrj(const QString& name, const QString& templateName) override;
  bool OpenPrj(const QString& name) override;
  bool DeletePrj(const QString& name) override;
  bool SaveAsPrj(const QString& name) override;
  bool SavePrjAsTemplate(const QString& name) override;
  // The imported project's name, empty on failure.
  QString ImportPrj(const QString& packageFile) override;
  bool ExportPrj(const QString& packageFile, const QString& name) override;
  // Save (reuse: the package file of the last save, when there is one),
  // Save As and Export Project: asks for a package file unless reused.
  bool SavePrjPackage(const QString& name, bool reuse) override;
  // Export Project: asks for a package file and writes the project into it
  // as it stands (the open one with its unsaved edits); nothing else
  // changes, in the workspace or in the document.
  bool ExportPrjCopy(const QString& name) override;

  // After every project load: the project's own map gets the shown map
  // view, every other global map a view of its own. Photos just added are
  // in the photo manager already and are not read again (reloadPhotos false).
  void ReloadPrjViews(bool withPreload, bool reloadPhotos = true);
  // A view for the map in the "Track Editor" slot (see mapjoin.h).
  void AddMapView(kdzMap_S* map, bool show);
  void CloseMapViews();
  // After an open: the description attribute that older projects keep under
  // its name in the interface language becomes the text attribute
  // "Description" of its category; every value it holds moves along.
  void MigrateDescriptions();

  // Commands.
  void OnNewProject() override;
  void OnOpenProject() override;
  void OnFileSave() override;
  void OnFileSaveAs() override;
  void OnExportProject() override;
  // Insert Map: asks for a picture (starting on the filter chosen last time
  // in this run) and makes it a map of the open project.
  void OnInsertMap();
  int GetInsertMapFilter() const { return m_nInsertMapFilter; }
  // A file dropped on the main window: the framework's default opening,
  // which reads nothing from the file.
  void OnDropFile(const QString& path) override;

 private:
  static void OnHubEvent(int sender, int event, void* data, void* user);
  void HandleHubEvent(int sender, int event, void* data);
  void Broadcast(int event);
  static QString ActiveName();
  // Every path that ends with a project loaded - new, opened, or the open
  // one closed and opened again under another name - shows it through here:
  // views, title, and the notice to every view that let go of the closing
  // project. progress hears steps 1 to 3.
  void ShowLoadedPrj(bool withPreload, const std::function<void(int step)>& progress = {});
  // Every path that leaves no project open - the open one deleted, replaced
  // by an import, or closed by a new, open or save that then failed - shows
  // it through here: every view lets go of it, the web map shows the page of
  // no project, the title "Untitled". Nothing while a project is open.
  void ShowClosedPrj();
  // After a command that may have replaced the open project: the modified
  // mark stays unless the project opened as openSerial is gone.
  void KeepEditsUnlessReplaced(uint64_t openSerial);

  int m_nInsertMapFilter = 0;
  bool m_bModified = false;
  QString m_title;
  QString m_pathName;
  QString m_packageFile;
  IconImageList_C m_prjIconList;
  // The project the package file belongs to: Save reuses the file only
  // while that project is open.
  QString m_packagePrj;
  // Set by Save for the package export it runs: the open project is saved
  // in place, under its own name, whatever the package file is called.
  bool m_bSaveInPlace = false;
  // Set by Export Project: the package is a copy, the project stays as it is.
  bool m_bCopyOnly = false;
  // The user answered "No" to saving the edits during the running command.
  bool m_bEditsMayGo = false;
  int m_hubId = 0;
};
