#pragma once
// The icon selector: the icon pool's list with the manager's import, delete
// and rename, and OK to pick an icon. Place mark and destination dialogs
// (and any list that shows icons) open it on the icon they show.
#include <QtCore/QString>
#include <QtWidgets/QToolButton>
#include <string>

#include "app/prod/dialogs/iconmgrdlg.h"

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

// The icon button of the place mark and destination dialogs: shows the
// icon of the place mark's style and, when clicked, opens the selector on
// the icon it shows; a pool icon picked there is shown and reported.
class CIconChooser : public QToolButton {
  Q_OBJECT
 public:
  explicit CIconChooser(QWidget* parent);

  // One of the open project's own icons (the style's icon).
  void ShowProjectIcon(const QString& name);

 signals:
  void IconChosen(const QString& poolName);

 private:
  void OnClicked();
  void Show(const QString& name, bool fromPool);

  QString m_shown;
};

// The project's name for a pool icon picked in the selector: the project
// takes its own copy of a pool icon it does not have yet; the pool name when
// the copy fails.
std::u16string ProjectIconFor(const QString& poolName);
