#pragma once
// "Flickr Authorization": the service's browser authorization in three
// presses of one button (open the authorization page; fetch the token,
// store the account and open its map page; close). The steps live in
// CFlickrAuthFlow, which tests drive without a window; the dialog only
// shows its texts.
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include "settings/flickrauth.h"

class QLabel;
class QPushButton;

// Stores an authorized account and makes it the active one. An account of
// that username already stored takes the new values in place (so a revoked
// token is renewed); a new one is appended.
void StoreFlickrAccount(const CFlickrAuth_C& account);

// The address of an account's map page on the service's web site; empty
// for an empty nsid.
QString FlickrMapPageUrl(const QString& nsid);

class CFlickrAuthFlow {
 public:
  enum Step { kStay, kDone, kFailed };

  // One press of the dialog's button: the next step, its message shown
  // when it failed.
  Step Press();

  // The texts the dialog shows now: the two lines and the button.
  QString FirstLine() const;
  QString SecondLine() const;
  QString ButtonText() const;

  bool BrowserOpened() const { return m_bBrowserOpened != 0; }
  bool TokenStored() const { return m_bTokenStored != 0; }

 private:
  uint8_t m_bBrowserOpened = 0;
  uint8_t m_bTokenStored = 0;
};

class CFlickrAuthDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFlickrAuthDlg(QWidget* parent = nullptr);
  ~CFlickrAuthDlg() override;

  // Runs the dialog: kIdOK after the third press, -1 when a request
  // failed, kIdCancel when the user cancelled (an account stored by the
  // second press stays stored).
  int DoModal();

  QPushButton* AuthorizeButton() const { return m_button; }
  const CFlickrAuthFlow& Flow() const { return m_flow; }
  // The press of the button, for the window and for tests.
  void OnButton();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void ShowTexts();

  CFlickrAuthFlow m_flow;
  QLabel* m_first;
  QLabel* m_second;
  QPushButton* m_button;
  QPushButton* m_cancel;
  bool m_placed = false;
};
