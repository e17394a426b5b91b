// What the project manager needs of the application shell and the map
// display. The shell and the map layer implement these; the store layer only
// calls them, so it builds and tests without either.
#pragma once

#include <filesystem>
#include <string>

// The application's document: the manager asks whether there are unsaved
// changes (Save writes nothing without them) and clears the flag after a Save.
class prjDocument_I {
 public:
  virtual bool IsModified() const = 0;
  virtual void SetModifiedFlag(bool modified) = 0;

 protected:
  ~prjDocument_I() = default;
};

// Builder of the map-picture tile pyramids of a project folder: deletes and
// remakes its "imagegrid" folder with one sub-folder per picture of its
// "image" folder. True only when every picture got its pyramid; a picture it
// cannot read makes it false, and the caller then keeps "image".
class prjTileBuilder_I {
 public:
  virtual bool MakeImageGridTiles(const std::filesystem::path& projectFolder) = 0;

 protected:
  ~prjTileBuilder_I() = default;
};

// Progress of a long project operation (package import and export), shown by
// the shell's progress dialog.
class prjProgress_I {
 public:
  // Text line 1 or 2 of the dialog.
  virtual void SetText(int line, const std::u16string& text) = 0;
  virtual void SetProgress(int range, int position) = 0;

 protected:
  ~prjProgress_I() = default;
};
