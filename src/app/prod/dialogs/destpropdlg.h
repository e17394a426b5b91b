#pragma once
// "Destination Properties": name, category, rating, brief, description and
// tag words of a destination (a place mark of the category "Dest"), with
// its position read-only. Everything is written at OK, once the name and
// the brief passed their check; nothing makes an undo record.
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "app/prod/dialogs/tagselectordlg.h"

class CIconChooser;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class kdzPOI_C;
struct DestItem_S;

// The dialog's fields as shown, and as edited at OK. An index of -1 is no
// selection.
struct DestPropFields_S {
  QString name;
  QStringList categories;
  int category = -1;
  int rating = -1;
  QString brief;
  QString description;
  QString tags;
  QString latitude;
  QString longitude;
};

// What the dialog does, apart from its window.
class DestPropPresenter {
 public:
  // The place mark is not owned; hubId is the sender of the change event.
  DestPropPresenter(kdzPOI_C* poi, bool isNew, int hubId);

  // The fields to show. A place mark that is no destination shows empty
  // fields (its position still shows).
  DestPropFields_S Fill();

  enum Field { kDone, kBadName, kBadBrief };
  // OK: a name that is empty or holds a character above U+00FF, or such a
  // brief, is refused (message 301 shown, nothing written) and names the
  // field to mend. Else every field that changed is stored and, when
  // anything changed or the destination is new, NTF_OBJS_CHANGED {0, place
  // mark} is published. An unselected category or rating keeps the stored
  // one. A place mark that is no destination stores nothing.
  Field Ok(const DestPropFields_S& edited);

  // The icon of the place mark's style, and the pool icon chosen for it
  // (stored at OK).
  QString StyleIconName() const;
  void SetChosenIcon(const QString& poolName) { m_chosenIcon = poolName; }
  const QString& ChosenIcon() const { return m_chosenIcon; }

  DestItem_S* Item() const;
  kdzPOI_C* PlaceMark() const { return m_poi; }

 private:
  kdzPOI_C* m_poi;
  bool m_isNew;
  int m_hubId;
  QString m_chosenIcon;
};

// A text the device takes: not above U+00FF.
bool IsDeviceText(const QString& text);

class CDestinationProgDlg : public QDialog {
  Q_OBJECT
 public:
  CDestinationProgDlg(kdzPOI_C* poi, bool isNew, QWidget* parent = nullptr);
  ~CDestinationProgDlg() override;

  // Runs the dialog; true after a successful OK.
  bool Exec();

  QLineEdit* NameEdit() const { return m_name; }
  QComboBox* CategoryBox() const { return m_category; }
  QComboBox* RatingBox() const { return m_rating; }
  QLineEdit* BriefEdit() const { return m_brief; }
  QPlainTextEdit* DescriptionEdit() const { return m_description; }
  QLineEdit* TagsEdit() const { return m_tags; }
  CIconChooser* IconButton() const { return m_icon; }
  QPushButton* OkButton() const { return m_ok; }
  CTagSelectorDlg* TagSelector() const { return m_tagSelector; }
  DestPropPresenter& Presenter() { return m_presenter; }

  void OnOK();
  // The tags field took the focus: the tag selector below the dialog.
  void ShowTagSelector();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_hubId;
  DestPropPresenter m_presenter;
  QLineEdit* m_name;
  QComboBox* m_category;
  QComboBox* m_rating;
  CIconChooser* m_icon;
  QLineEdit* m_brief;
  QPlainTextEdit* m_description;
  QLineEdit* m_tags;
  QLabel* m_latitude;
  QLabel* m_longitude;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPointer<CTagSelectorDlg> m_tagSelector;
};
