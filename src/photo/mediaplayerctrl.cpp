#include "photo/mediaplayerctrl.h"

#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

#include "photo/mediaitem.h"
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

std::u16string Lang(uint32_t id) {
  std::u16string s;
  LoadLangString(id, s);
  return s;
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
  });
}

CMediaPlayerHtmlCtrl::~CMediaPlayerHtmlCtrl() {
  delete m_fullView.data();
}

QString CMediaPlayerHtmlCtrl::LastMediaPath() {
  return LastPath();
}

bool CMediaPlayerHtmlCtrl::ShowPage(MediaPage_E kind, const std::u16string& mediaUrl, bool report) {
  m_lastPage.clear();
  const std::u16string folder = MediaPageFolder(kind);
  if (folder.empty()) {
    // No project (or no program folder): nothing to write into, nothing to play.
    setHtml(QString());
    return false;
  }
  const std::u16string path = folder + NextMediaPageName(kind);
  if (!WriteMediaPageFile(path, BuildMediaPage(kind, mediaUrl, Lang(kStrCannotPlay)))) {
    // An older page of that name would play another file: never show it.
    if (report) {
      const std::u16string format = Lang(kStrFileNotCreated);
      cmdMessageBox(QString::fromStdU16String(FormatW(format.c_str(), path.c_str())),
                    kMbOK | kMbIconError);
    }
    setHtml(QString());
    return false;
  }
  m_lastPage = path;
  Navigate(path);
  return true;
}

void CMediaPlayerHtmlCtrl::ShowEmptyPlayer() {
  // The next request for the same item must play it again.
  LastPath().clear();
  ShowPage(MediaPage_E::kEmpty, {}, true);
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
  ShowPage(MediaPage_E::kEmpty, {}, false);
}

void CMediaPlayerHtmlCtrl::SetFullScreen() {
  QWebEnginePage* document = Document();
  if (!document) return;
  m_bridge.BindDocument(document);
  m_bridge.JSCall0(u"SetFullScreen");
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
  if (request.toggleOn()) {
    if (m_fullView) return;
    request.accept();
    // The page moves into a top-level view over the whole screen and comes
    // back when full screen ends (Escape or the video's own button).
    auto* view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setPage(page());
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    connect(escape, &QShortcut::activated, view,
            [view] { view->page()->triggerAction(QWebEnginePage::ExitFullScreen); });
    m_fullView = view;
    view->showFullScreen();
  } else {
    request.accept();
    if (QWebEngineView* view = m_fullView.data()) {
      m_fullView.clear();
      setPage(view->page());
      view->close();
    }
  }
}
