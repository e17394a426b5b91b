#pragma once
// "Rename": asks for a new name beside the old one. Modal; the caller reads
// GetNewName after Exec answered true. The track list's name cell uses it.
#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// What OK does with the typed text: an empty text or the untouched prompt is
// refused (message 21 shown, the dialog stays); anything else, the old name
// too, is the new name.
bool AcceptRenameText(const QString& text);

class CRenameDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CRenameDlg(const QString& oldName, QWidget* parent = nullptr);
  ~CRenameDlg() override;

  // Runs the dialog; true after OK (the new name is then set).
  bool Exec();
  QString GetNewName() const { return m_newName; }

  QLineEdit* NameEdit() const { return m_edit; }
  QPushButton* OkButton() const { return m_ok; }

  // OK: keeps the text as the new name and closes, or says why not.
  void OnOK();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QLabel* m_oldLabel;
  QLabel* m_oldName;
  QLabel* m_newLabel;
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QString m_old;
  QString m_newName;
  bool m_placed = false;
};
