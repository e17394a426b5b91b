#pragma once
// "Place Mark Property": a place mark's name, time, position, altitude,
// attached photos and description. Name, description and icon are written
// at OK; attaching and detaching files take effect at once through the
// photo command object and stay after Cancel. Nothing makes an undo record.
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <vector>

class CIconChooser;
class CPhoto;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class kdzPOI_C;

// The values the dialog shows; "-" for a missing time or altitude.
struct PlacemarkFields_S {
  QString name;
  QString dateTime;
  QString latitude;
  QString longitude;
  QString altitude;
  QString description;
};

// What the dialog does, apart from its window.
class PlacemarkPropPresenter {
 public:
  // The place mark is not owned (null allowed); hubId sends the change.
  PlacemarkPropPresenter(kdzPOI_C* poi, int hubId);

  // Position and time come from the track point of the first VP; a place
  // mark without VPs, or whose VP lost its point, gives its own.
  PlacemarkFields_S Fill() const;
  // OK: stores a name that is not empty and differs, the description and a
  // chosen icon; publishes NTF_OBJS_CHANGED {0, place mark} once when
  // anything changed. True when it published.
  bool Ok(const QString& name, const QString& description);
  // Stores the description in the first "Description" attribute of the
  // place mark's category (made when missing and the text is not empty);
  // true when anything was stored.
  bool SaveDescription(const QString& text);

  QString StyleIconName() const;
  void SetChosenIcon(const QString& poolName) { m_chosenIcon = poolName; }
  const QString& ChosenIcon() const { return m_chosenIcon; }
  kdzPOI_C* PlaceMark() const { return m_poi; }

 private:
  kdzPOI_C* m_poi;
  int m_hubId;
  QString m_chosenIcon;
};

// A photo's 120 x 90 list picture: white, the picture scaled smoothly to
// fit and centred. A picture that did not load leaves the cell white.
QImage MakePlacemarkThumb(const QImage& picture);

class CPlacemarkPropDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kThumbWidth = 120;
  static constexpr int kThumbHeight = 90;

  explicit CPlacemarkPropDlg(kdzPOI_C* poi, QWidget* parent = nullptr);
  ~CPlacemarkPropDlg() override;

  // Fills the fields and runs the dialog; true after OK.
  bool Exec();
  // Fills the fields from the place mark and sets the texts.
  void OnInitDialog();
  // Stores a description before the dialog shows it (the web map page's
  // new place marks); true when anything was stored.
  bool SaveDescription(const QString& text) { return m_presenter.SaveDescription(text); }

  void OnOK();
  // Attach: the file dialog, then AttachFiles.
  void OnAttach();
  // Attaches the files to the place mark; the list is refilled on success.
  bool AttachFiles(const QStringList& paths);
  // Detaches the selected photos; the list is refilled on success.
  bool OnDetach();
  void RefillPhotos();

  QLineEdit* NameEdit() const { return m_name; }
  QPlainTextEdit* DescriptionEdit() const { return m_description; }
  QListWidget* PhotoList() const { return m_photos; }
  QPushButton* AttachButton() const { return m_attach; }
  QPushButton* DetachButton() const { return m_detach; }
  CIconChooser* IconButton() const { return m_icon; }
  QLabel* DateTimeLabel() const { return m_dateTime; }
  QLabel* LatitudeLabel() const { return m_latitude; }
  QLabel* LongitudeLabel() const { return m_longitude; }
  QLabel* AltitudeLabel() const { return m_altitude; }
  PlacemarkPropPresenter& Presenter() { return m_presenter; }
  int HubId() const { return m_hubId; }

 private:
  void UpdateDetachButton();

  int m_hubId;
  PlacemarkPropPresenter m_presenter;
  QLineEdit* m_name;
  QLabel* m_dateTime;
  QLabel* m_latitude;
  QLabel* m_longitude;
  QLabel* m_altitude;
  QListWidget* m_photos;
  QPlainTextEdit* m_description;
  QPushButton* m_attach;
  QPushButton* m_detach;
  CIconChooser* m_icon;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  std::vector<QLabel*> m_labels;
};
