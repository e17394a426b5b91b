#pragma once
// "Icon Manager": imports, deletes and renames the icons of the program's
// icon pool. The icon selector (iconselectordlg.h) shows the same list and
// actions and returns the icon picked.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class IconImageList_C;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QLabel;

// What both dialogs do to the pool, apart from their windows.
class IconPoolPresenter {
 public:
  // The pool's icon file names in the pool's listing order.
  static QStringList List();
  // Removes each icon; a failure is shown with the icon's name and the next
  // one follows.
  static void Delete(const QStringList& names);
  // Asks for icon files and copies each into the pool; a file whose name is
  // in the pool already is replaced only when the user says OK. kIdOK when
  // files were chosen, kIdCancel when the file dialog was cancelled.
  static int Import(QWidget* owner);
  // Renames an icon; a name typed without the icon's extension gets it.
  enum RenameResult {
    kRenamed,    // done: the new label stays
    kEditAgain,  // refused (said why, or empty): the old label, editor again
    kUnchanged,  // the old name typed again: nothing to do
  };
  static RenameResult Rename(const QString& oldName, const QString& newName);
  // The program's icon pictures (the application's list, or one of the
  // pool's own when no application runs).
  static IconImageList_C& Images();
  // The program's own list of the pool's images, which Images answers while
  // it is set (null: a list of the presenter's own).
  static void SetProgramImages(IconImageList_C* images);
};

// The window both dialogs share: the pool's list with its delete and import
// buttons; the subclass adds its bottom buttons.
class CIconPoolDlg : public QDialog {
  Q_OBJECT
 public:
  ~CIconPoolDlg() override;

  QListWidget* List() const { return m_list; }
  QPushButton* DeleteButton() const { return m_delete; }
  QPushButton* ImportButton() const { return m_import; }
  // Rebuilds the list from the pool and the pictures with it; selects the
  // name given (the last item of that text).
  void Fill(const QString& select = QString());
  // Names of the selected items, in list order.
  QStringList SelectedNames() const;

  void OnDelete();
  void OnImport();

 protected:
  explicit CIconPoolDlg(QWidget* parent);
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  // Lays the list and its buttons out above the given bottom row.
  void Build(QLayout* bottomRow);

 private:
  void OnItemChanged(QListWidgetItem* item);
  void UpdateButtons();

  QLabel* m_label;
  QPushButton* m_delete;
  QPushButton* m_import;
  QListWidget* m_list;
  bool m_filling = false;
  bool m_placed = false;
};

class CIconMgrDlg : public CIconPoolDlg {
  Q_OBJECT
 public:
  explicit CIconMgrDlg(QWidget* parent = nullptr);
  ~CIconMgrDlg() override;

  // With the import flag the import comes first, and a cancelled file
  // dialog ends here with kIdCancel, the manager unseen. Else the manager
  // runs: kIdClose from Close, kIdCancel from the close box or Escape.
  int DoModal();
  void SetImportFlag(bool import) { m_import = import; }
  QPushButton* CloseButton() const { return m_close; }

 private:
  QPushButton* m_close;
  bool m_import = false;
};

// The dialogs' "Close" answer.
enum : int { kIdClose = 8 };
