#pragma once
// The frame as the rooms above it see it, without the window class: the
// window the dialogs open over, the document's side of the frame and the
// frame's side of the document, the language interface of the tab pages and
// the map pop-ups the dialogs hide. The main frame implements the frame's
// side; the document implements CFrameDoc_I.
#include <QtCore/QString>

class IconImageList_C;
class QWidget;

// The document as the frame and the dialogs drive it: its title, its
// project commands, the questions before the window closes or takes a
// dropped file, its package export and the images of the project's icons.
class CFrameDoc_I {
 public:
  virtual const QString& GetTitle() const = 0;
  virtual void OnNewProject() = 0;
  virtual void OnOpenProject() = 0;
  virtual void OnFileSave() = 0;
  virtual void OnFileSaveAs() = 0;
  virtual void OnExportProject() = 0;
  // Asked before the main window closes: false keeps it open.
  virtual bool CanCloseFrame() = 0;
  virtual void OnDropFile(const QString& path) = 0;
  // Save (reuse: the package file of the last save, when there is one),
  // Save As: asks for a package file unless reused.
  virtual bool SavePrjPackage(const QString& name, bool reuse) = 0;
  // Export Project: a package of the project as it stands; the document
  // keeps its name and its saves.
  virtual bool ExportPrjCopy(const QString& name) = 0;
  virtual IconImageList_C& PrjIconImageList() = 0;

 protected:
  ~CFrameDoc_I() = default;
};

// The one document of the program, or null while none exists; the document
// registers itself while it lives.
CFrameDoc_I* GetFrameDoc();
void SetFrameDoc(CFrameDoc_I* doc);

// The frame as the document tells it about changes.
class CDocFrame_I {
 public:
  // The title again from the document's.
  virtual void OnUpdateFrameTitle() = 0;
  // Enables and checks every command by its rule.
  virtual void UpdateCommands() = 0;
  virtual void SelectLowerPage(int index) = 0;
  // Puts the map view back into the upper tab container and empties the
  // lower pages the joins registered.
  virtual void ArrangeMapPage() = 0;

 protected:
  ~CDocFrame_I() = default;
};

// The main frame as the document sees it, or null while it does not exist.
CDocFrame_I* GetDocFrame();
// The main window the dialogs open over, or null while it does not exist.
QWidget* GetMainWindow();

// A tab page that sets its own texts again when the interface language
// changes; the frame asks every page that has this interface.
class CLangTextPage_I {
 public:
  virtual void UpdateLangTexts() = 0;

 protected:
  ~CLangTextPage_I() = default;
};

// Hides the map views' pop-ups before a dialog shows: what the map's join
// registered (SetMapPopupHider), nothing before.
void HideMapPopups();
