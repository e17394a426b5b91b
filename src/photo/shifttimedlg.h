#pragma once
// "Shifting photo/media time...": asks by how much the capture times of all
// photos and media items move (a sign and days, hours, minutes, seconds).
// Modal; the dialog changes nothing, the caller passes the values on.
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include "settings/numbertext.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Digits a field takes: enough for years of shift, few enough that the sum of
// all four fields in 100-ns units stays far inside 64 bits.
constexpr int kShiftFieldMaxDigits = 6;
constexpr int kShiftFieldMax = 999999;

// One field's text as a number, read as every number box reads
// (ReadTypedWhole, 0 to kShiftFieldMax); empty gives 0. A refused text
// leaves value untouched.
TypedNumberFault ReadShiftField(const QString& text, int* value);
bool ParseShiftField(const QString& text, int* value);

class CShiftPhotoTimeDlg : public QDialog {
 public:
  explicit CShiftPhotoTimeDlg(QWidget* parent = nullptr);
  ~CShiftPhotoTimeDlg() override;

  // Runs the dialog; true after OK (the values below are then set).
  bool Exec();

  void UpdateLangTexts();
  void UpdateSignButtons();
  void OnPlus();
  void OnMinus();
  // Reads the four fields; refuses (stays open, the field selected) when one
  // is not a number the shift can carry.
  void OnOK();

  // The request, in the order the time shift takes it.
  bool m_bSign = true;
  int m_nDays = 0;
  int m_nHours = 0;
  int m_nMinutes = 0;
  int m_nSeconds = 0;

  QRadioButton* PlusButton() const { return m_plus; }
  QRadioButton* MinusButton() const { return m_minus; }
  QLineEdit* Field(int i) const { return m_edits[i]; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QRadioButton* m_plus;
  QRadioButton* m_minus;
  QLabel* m_labels[4];
  QLineEdit* m_edits[4];
  QPushButton* m_ok;
  QPushButton* m_cancel;
  bool m_placed = false;
};
