#include "photo/mediaplayerctrl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QShortcut>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWidgets/QLayout>

#include "photo/core/mediaitem.h"
#include "photo/medialistdlg.h"
#include "settings/langstring.h"
#include "store/command/cmdsvc.h"
#include "utDM/strformat.h"

namespace {

constexpr uint32_t kStrFileNotCreated = 45;  // "Failed to create file - %s!"
constexpr uint32_t kStrCannotPlay = 41400;   // the note over a file the engine cannot play
constexpr char16_t kCommandScheme[] = u"cmd:";

// The media file played last, for every player of the program.
QString& LastPath() {
  static QString path;
  return path;
}

}  // namespace

CMediaPlayerHtmlCtrl::CMediaPlayerHtmlCtrl(CMediaListDlg* owner, QWidget* parent)
    : CWebBrowser2(parent), m_owner(owner) {
  setObjectName(QStringLiteral("MediaPlayer"));
  // The page starts the player itself: nobody has clicked into it yet.
  page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page()->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  connect(page(), &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) { OnFullScreenRequested(request); });
  setContextMenuPolicy(Qt::NoContextMenu);
  SetBeforeNavigate([this](const std::u16string& address, bool& cancel) {
    // The page's reports arrive as "cmd:" addresses holding the whole text.
    if (address.compare(0, 4, kCommandScheme) != 0) return;
    cancel = true;
    OnStatusCommand(QString::fromStdU16String(DecodeAddressToken(address.substr(4))));
    // A report of the page going away can cut off the navigation to the
    // next one: that navigation starts again.
    if (m_pendingRetries > 0) {
      QPointer<CMediaPlayerHtmlCtrl> self(this);
      QTimer::singleShot(0, this, [self] {
        if (self && self->m_pendingRetries > 0 && !self->m_lastPage.empty() &&
            self->url() != QUrl::fromLocalFile(QString::fromStdU16String(self->m_lastPage))) {
          --self->m_pendingRetries;
          self->Navigate(self->m_lastPage);
        }
      });
    }
  });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (IsClosing()) return;
    if (ok && url() == QUrl::fromLocalFile(QString::fromStdU16String(m_lastPage)))
      m_pendingRetries = 0;
  });
}

CMediaPlayerHtmlCtrl::~CMediaPlayerHtmlCtrl() {
  // The page goes first, while the player it reports to is whole. Its
  // teardown answers the scripts still on their way, and those answers
  // belong to no page of this player any more.
  ++m_pageGeneration;
  ClosePage();
}

QString CMediaPlayerHtmlCtrl::LastMediaPath() {
  return LastPath();
}

bool CMediaPlayerHtmlCtrl::ShowPage(MediaPage_E kind, const std::u16string& mediaUrl, bool report) {
  m_lastPage.clear();
  ++m_pageGeneration;
  const std::u16string folder = MediaPageFolder(kind);
  if (folder.empty()) {
    // No project (or no program folder): nothing to write into, nothing to play.
    return false;
  }
  const std::u16string path = folder + NextMediaPageName(kind);
  if (!WriteMediaPageFile(path,
                          BuildMediaPage(kind, mediaUrl, Lang(kStrCannotPlay).toStdU16String()))) {
    // An older page of that name would play another file: never show it.
    if (report) {
      const std::u16string format = Lang(kStrFileNotCreated).toStdU16String();
      cmdMessageBox(QString::fromStdU16String(FormatW(format.c_str(), path.c_str())),
                    kMbOK | kMbIconError);
    }
    return false;
  }
  m_lastPage = path;
  m_pendingRetries = 3;
  Navigate(path);
  return true;
}

void CMediaPlayerHtmlCtrl::ShowEmptyPlayer() {
  // The next request for the same item must play it again.
  LastPath().clear();
  if (!ShowPage(MediaPage_E::kEmpty, {}, true)) setHtml(QString());
}

void CMediaPlayerHtmlCtrl::PlayMedia(const CMediaItem* media) {
  if (!media) {
    ShowEmptyPlayer();
    return;
  }
  if (media->m_strPath == LastPath()) return;
  LastPath() = media->m_strPath;
  const MediaPage_E kind =
      IsQuickTimeFile(media) ? MediaPage_E::kQuickTime : MediaPage_E::kMediaPlayer;
  if (ShowPage(kind, MediaFileUrl(media->m_strPath), true)) return;
  // Reported once; the empty player stands in and the item may be asked
  // for again.
  LastPath().clear();
  if (!ShowPage(MediaPage_E::kEmpty, {}, false)) setHtml(QString());
}

void CMediaPlayerHtmlCtrl::SetFullScreen() {
  QWebEnginePage* document = Document();
  if (!document) return;
  m_bridge.BindDocument(document);
  // The engine grants full screen only to a page the user has just acted
  // in. The button press is that act, so the page is given a press of the
  // secondary mouse button (it starts nothing in the player, and the page
  // shows no menu for it), and asked while that act holds; again until it
  // holds, since the engine drops input while a new page has not been
  // drawn yet.
  CallFullScreenWhenActive(m_pageGeneration, 60);
}

void CMediaPlayerHtmlCtrl::SendUserAct() {
  QWidget* input = focusProxy();
  if (!input) return;
  const QPointF at(input->width() / 2.0, input->height() / 2.0);
  const QPointF global = input->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(input, &press);
  QCoreApplication::sendEvent(input, &release);
}

void CMediaPlayerHtmlCtrl::CallFullScreenWhenActive(int generation, int triesLeft) {
  // A request belongs to the page it was made for.
  if (generation != m_pageGeneration || IsClosing()) return;
  QPointer<CMediaPlayerHtmlCtrl> self(this);
  SendUserAct();
  // The act may lapse a moment after it arrived, so the page is asked in
  // the same script that finds it still active; else the act is sent again.
  const QString askWhenActive = QStringLiteral(
                                    "(function(){var u=navigator.userActivation;"
                                    "if(u&&!u.isActive)return false;%1;return true;})()")
                                    .arg(CWebPage::BuildCallScript(u"SetFullScreen", {}));
  page()->runJavaScript(askWhenActive, [self, generation, triesLeft](const QVariant& asked) {
    // A player that is going gets its answers while its page is torn down:
    // the generation tells, before anything asks for the page.
    if (!self || generation != self->m_pageGeneration || !self->Document()) return;
    if (asked.toBool()) return;
    if (triesLeft <= 0) {
      self->m_bridge.JSCall0(u"SetFullScreen");
      return;
    }
    QTimer::singleShot(50, self.data(), [self, generation, triesLeft] {
      if (self) self->CallFullScreenWhenActive(generation, triesLeft - 1);
    });
  });
}

bool CMediaPlayerHtmlCtrl::OnStatusCommand(const QString& text) {
  QString size, duration;
  switch (ParseMediaStatus(text, &size, &duration)) {
    case MediaStatus_E::kMediaInfo:
      if (m_owner) m_owner->SetMediaInfo(size, duration);
      return true;
    case MediaStatus_E::kPlayEvent:
      return true;
    case MediaStatus_E::kNotCommand:
      break;
  }
  return false;
}

void CMediaPlayerHtmlCtrl::OnFullScreenRequested(QWebEngineFullScreenRequest request) {
  request.accept();
  if (IsClosing()) return;
  // The view changes windows once the engine's call has returned, never
  // inside it.
  const bool on = request.toggleOn();
  QTimer::singleShot(0, this, [this, on] { ShowFullScreen(on); });
}

void CMediaPlayerHtmlCtrl::ShowFullScreen(bool on) {
  if (on == isWindow()) return;
  if (on) {
    // The player leaves its place for a window over the whole screen and
    // comes back when full screen ends (Escape or the video's own button).
    m_home = parentWidget();
    setParent(nullptr);
    showFullScreen();
    activateWindow();
    setFocus();
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this,
            [this] { page()->triggerAction(QWebEnginePage::ExitFullScreen); });
    m_escape = escape;
  } else {
    // Escape may be what ended it: the shortcut goes once its signal is
    // done.
    if (m_escape) m_escape->deleteLater();
    showNormal();
    if (QWidget* home = m_home.data()) {
      setParent(home);
      if (home->layout()) home->layout()->addWidget(this);
      show();
    }
  }
}
