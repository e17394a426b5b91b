#pragma once
// "Project Manager": lists the workspace's projects and opens, deletes,
// imports and exports them through the project command object. File >
// Import Project runs it in import mode (the package file dialog first);
// File > Open Project uses only its import routine.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// What the dialog does, apart from its window.
class PrjMgrPresenter {
 public:
  // The workspace's sub-folders, each counted a project, sorted without
  // regard to case whatever order the folder gives.
  static QStringList Projects();
  // The row to select: the project named so (without case), else the first;
  // -1 for an empty list.
  static int SelectionFor(const QStringList& projects, const QString& name);
  // Asks for package files and imports each, in the dialog's order; path
  // receives each chosen file in turn and chosen all of them. The name the
  // last import gave (empty when cancelled, or when the last one failed).
  static QString ImportPrjFiles(QString& path, QWidget* owner, QStringList* chosen = nullptr);
  // Opens the project (a failure was shown).
  static void Open(const QString& name);
  // Asks string 51 and deletes on Yes; true when the user said Yes.
  static bool Delete(const QString& name, QWidget* owner);
  // Asks for a package file and exports the project into it.
  static void Export(const QString& name);
};

class CPrjMgrDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPrjMgrDlg(QWidget* parent = nullptr);
  ~CPrjMgrDlg() override;

  // With the import flag the import comes first: nothing imported ends here
  // with kIdCancel, unseen; else the manager shows, the imported project
  // selected. kIdClose from Close and Open, kIdCancel from the close box or
  // Escape.
  int DoModal();
  void SetImportFlag(bool import) { m_import = import; }
  static QString ImportPrjFiles(QString& path, QStringList* chosen = nullptr);

  QListWidget* List() const { return m_list; }
  QPushButton* OpenButton() const { return m_open; }
  QPushButton* DeleteButton() const { return m_delete; }
  QPushButton* ImportButton() const { return m_importBtn; }
  QPushButton* ExportButton() const { return m_export; }
  QPushButton* CloseButton() const { return m_close; }
  // Fills the list, selecting the name (the first project without one).
  void Fill(const QString& name);
  QString SelectedName() const;

  void OnOpen();
  void OnDelete();
  void OnImport();
  void OnExport();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void UpdateButtons();

  QLabel* m_label;
  QListWidget* m_list;
  QPushButton* m_open;
  QPushButton* m_delete;
  QPushButton* m_importBtn;
  QPushButton* m_export;
  QPushButton* m_close;
  QString m_select;
  bool m_import = false;
  bool m_placed = false;
};
