#pragma once
// "Photo View", a page of the lower tabs: the current photo large with the
// thumbnail strip above it, its name and date, previous and next, quarter
// turns, removal, and its comment, saved two seconds after the last change.
// While its tab is not shown, events only mark the work for its next
// activation.
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <cstdint>
#include <functional>

#include "widgets/lazypage.h"

class CPhoto;
class CImgViewer;
class CPhotoListWnd;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

class CPhotoMgrDlg : public CLazyPage {
  Q_OBJECT
 public:
  static constexpr int kCommentDelayMs = 2000;

  explicit CPhotoMgrDlg(QWidget* parent = nullptr);
  ~CPhotoMgrDlg() override;

  // Milliseconds of a monotonic clock; tests put in their own.
  void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

  void UpdateLangTexts();
  void ClearPhoto();
  void ShowPhoto(CPhoto* photo, bool force);
  void ShowCurrentPhoto(bool force);
  void UpdateButtons();
  void CatchUp() override;

  void OnPrevPhoto();
  void OnNextPhoto();
  void OnRotateLeft() { Rotate(PHOTO_TURN_LEFT); }
  void OnRotateRight() { Rotate(PHOTO_TURN_RIGHT); }
  void OnRemovePhoto();
  // The comment changed or lost the focus: the save waits 2 s from now.
  void OnCommentChange();
  // The comment timer's tick: saves once the wait is over.
  void OnTimer();
  // Saves a comment typed and not yet saved, to the photo it was typed for;
  // withEvent tells the others its place mark changed.
  void SaveComment(bool withEvent);
  bool IsCommentPending() const { return m_bCommentPending; }

  bool IsRefreshPending() const { return m_bRefreshPending; }
  bool IsSelectPending() const { return m_bSelectPending; }
  int HubId() const { return m_nNotifyId; }
  CPhotoListWnd* Strip() const { return m_strip; }
  CImgViewer* Preview() const { return m_preview; }
  QToolButton* Button(int i) const { return m_buttons[i]; }
  QLabel* NameLabel() const { return m_name; }
  QLabel* DateLabel() const { return m_date; }
  QPlainTextEdit* CommentEdit() const { return m_comment; }
  enum { kPrev = 0, kNext, kRotateLeft, kRotateRight, kRemove };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum { PHOTO_TURN_LEFT = 15, PHOTO_TURN_RIGHT = 13 };
  static void OnHubEvent(int sender, int event, void* data, void* user);
  void Rotate(int code);
  void SetCommentText(const QString& text);

  CPhotoListWnd* m_strip;
  CImgViewer* m_preview;
  QToolButton* m_buttons[5];
  QLabel* m_name;
  QLabel* m_date;
  QLabel* m_commentTitle;
  QPlainTextEdit* m_comment;
  bool m_bRefreshPending = true;
  bool m_bSelectPending = true;
  int m_nNotifyId = 0;

  QTimer m_timer;
  std::function<int64_t()> m_clock;
  int64_t m_nCommentDue = 0;
  bool m_bCommentPending = false;
  bool m_bSettingComment = false;
  // The photo whose comment the field holds: a pending text belongs to it.
  CPhoto* m_pCommentPhoto = nullptr;
};
