#pragma once
// The folder dialog with history: a folder tree, and below it a "Folder
// name:" box that remembers the folders chosen before (newest first, kept in
// the settings store). The folder the user confirms, chosen in the tree,
// picked from the history or typed, is the dialog's result and goes to the
// top of the history.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <string>

class QFileSystemModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QTreeView;

// An editable combo box whose entries are a history kept in one settings key,
// one value per entry ("<prefix>0000" the newest) and the current text under
// the current key.
class CHistoryCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit CHistoryCombo(QWidget* parent = nullptr);

  // Fills the box from the key "FolderHistory" below profileKey, entries
  // "Folder0000", "Folder0001", ... and the current text "Folder". Stops at
  // the first empty or missing value or at the most entries kept; with
  // m_bCheckExists, entries naming nothing that exists are left out (they
  // stay stored until the next store).
  void LoadFolderHistory(const std::u16string& profileKey);
  // Puts text (trimmed) on top, drops an equal entry further down (letter
  // case ignored) and entries beyond the most kept, and selects it. Returns
  // its index, or -1 for an empty text. Without a key the text is only
  // appended.
  int PushEntry(const QString& text);
  // Pushes the edit text, writes the entries and deletes the stored ones
  // beyond them; false when the store refused a write.
  bool StoreHistory();
  // Sets the most entries kept and drops those beyond it.
  void LimitEntries(int maxEntries);

  QStringList Entries() const;
  const std::u16string& Section() const { return m_strSection; }

  bool m_bSaveCurrent = true;
  bool m_bCheckExists = false;

 private:
  std::u16string ValueName(int index) const;
  std::u16string CurrentKey() const;

  std::u16string m_strSection;
  QString m_strKeyPrefix;
  QString m_strCurrentKey;
  int m_nMaxEntries = 100;
};

class CXFolderDialog : public QDialog {
  Q_OBJECT
 public:
  // profileKey: the settings key whose "FolderHistory" holds the history.
  explicit CXFolderDialog(const std::u16string& profileKey, QWidget* parent = nullptr);
  ~CXFolderDialog() override;

  // Caption; empty gives "Select Folder".
  void SetTitle(const QString& title);
  // The folder shown first; empty (or a folder that does not exist): the
  // newest folder of the history, else the home folder.
  void SetInitialFolder(const QString& folder) { m_strInitialFolder = folder; }

  // Runs the dialog: 1 after OK, 2 after Cancel.
  int DoModal();
  // The folder confirmed with OK (while the dialog runs: the one shown).
  const QString& GetSelectedFolder() const { return m_strSelectedFolder; }

  // OK: the box's text must name an existing folder (a relative one is taken
  // inside the folder shown, "~" is the home folder); it becomes the result,
  // goes to the top of the history and the dialog closes. Else the message
  // says so and the dialog stays with the text as it was.
  void OnOK();
  // Shows a history entry's folder in the tree, when it exists.
  void OnHistoryChosen(int index);

  CHistoryCombo* HistoryBox() const { return m_cmbHistory; }
  QTreeView* FolderView() const { return m_tree; }
  QPushButton* OkButton() const { return m_ok; }
  // The folder selected in the tree; empty when none is.
  QString ShownFolder() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowFolder(const QString& folder);
  void OnTreeFolderChanged(const QModelIndex& current);
  void KeepShownInSight();
  QString ResolveTyped(const QString& text) const;

  std::u16string m_profileKey;
  QFileSystemModel* m_model;
  QTreeView* m_tree;
  QLabel* m_label;
  CHistoryCombo* m_cmbHistory;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QString m_strTitle;
  QString m_strInitialFolder;
  QString m_strSelectedFolder;
  // The folder just shown, kept in sight while its parents load.
  QString m_pendingFolder;
  bool m_started = false;
};
