#pragma once
// The player of the media list: a browser showing the generated player
// page of the current media item, reading the page's reports and asking it
// for full screen.
#include <QtCore/QPointer>
#include <string>

#include "map/webbrowser.h"
#include "photo/core/mediaplayer.h"

class CMediaItem;
class CMediaListDlg;
class QWebEngineFullScreenRequest;
class QShortcut;

class CMediaPlayerHtmlCtrl : public CWebBrowser2 {
  Q_OBJECT
 public:
  // owner: the page that gets the media's size and duration (may be null).
  explicit CMediaPlayerHtmlCtrl(CMediaListDlg* owner, QWidget* parent = nullptr);
  ~CMediaPlayerHtmlCtrl() override;

  // Writes and shows the empty player; the item played last may be played
  // again afterwards.
  void ShowEmptyPlayer();
  // Writes and shows the item's page (QuickTime page for ".mov" and ".mp4");
  // the item played last keeps its page.
  void PlayMedia(const CMediaItem* media);
  // Asks the loaded page for full screen; nothing before a page is loaded.
  void SetFullScreen();
  // A text the page sent; true when it was a command the program knows.
  bool OnStatusCommand(const QString& text);

  // The path of the media file played last; empty after the empty player.
  static QString LastMediaPath();
  // The file of the page shown last (empty when none could be written).
  const std::u16string& LastPageFile() const { return m_lastPage; }

 private:
  // Writes the kind's next page and shows it; a page that cannot be written
  // is reported when asked to, and nothing is shown for it.
  bool ShowPage(MediaPage_E kind, const std::u16string& mediaUrl, bool report);
  // A user's act in the page, which the engine wants before full screen.
  void SendUserAct();
  void CallFullScreenWhenActive(int generation, int triesLeft);
  void OnFullScreenRequested(QWebEngineFullScreenRequest request);
  // Puts the player over the whole screen, or back into its place.
  void ShowFullScreen(bool on);

  CMediaListDlg* m_owner;
  CWebPage m_bridge;
  std::u16string m_lastPage;
  int m_pageGeneration = 0;  // counts the pages shown
  int m_pendingRetries = 0;  // restarts left for the navigation to m_lastPage
  // The player's place while it is full screen; it goes back into its
  // layout afterwards.
  QPointer<QWidget> m_home;
  QPointer<QShortcut> m_escape;
};
