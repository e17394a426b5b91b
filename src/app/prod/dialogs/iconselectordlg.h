#pragma once
// The icon selector: the icon pool's list with the manager's import, delete
// and rename, and OK to pick an icon. Place mark and destination dialogs
// (and any list that shows icons) open it on the icon they show.
#include <QtCore/QString>

#include "app/prod/dialogs/iconmgrdlg.h"

class QToolButton;

class CIconSelectorDlg : public CIconPoolDlg {
  Q_OBJECT
 public:
  // The icon shown selected when it is in the pool.
  CIconSelectorDlg(const QString& iconName, QWidget* parent = nullptr);
  ~CIconSelectorDlg() override;

  // Runs the selector; true after OK.
  bool Exec();
  // The icon picked at OK, else the name given at construction.
  QString GetSelIconName() const { return m_iconName; }

  QPushButton* OkButton() const { return m_ok; }
  void OnOK();

 private:
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QString m_iconName;
};

// Shows a named icon on a place mark or destination dialog's icon button:
// one of the pool, or one of the open project's own icons.
void ShowIconOnButton(QToolButton* button, const QString& name, bool fromPool);
