/*
 * Runs the web engine for generated pages and calls functions in them. The application setup
 * registers the schemes, the shared profile serves them, and each view gets a page of its own on
 * that profile. Navigations pass from the page to the view's OnBeforeNavigate, which asks the
 * callback and decides; load results come back through the two signal handlers in the view's
 * constructor. CWebPage works the other way, turning a function name and texts into a script and
 * keeping the last error. Once ClosePage sets m_closing, the callbacks fall silent and further
 * navigations are refused.
 */
#include "map/webbrowser.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <QtWidgets/QMenu>
#include <cstdio>

#include "map/webtiles.h"

#ifndef OMBRIX_VERSION
#define OMBRIX_VERSION "0"
#endif

namespace {

constexpr char kCmdScheme[] = "cmd";

// Answers every "cmd:" request with nothing: the owner has already seen the
// address before the navigation, and nothing may load from it.
class CmdSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
  }
};

QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

std::u16string U(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// A JSON string literal; the line separators are escaped too, which older
// script engines do not take inside a literal.
void AppendJsonText(QString& out, const std::u16string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += QLatin1Char('"');
  for (char16_t c : text) {
    switch (c) {
      case u'"':
        out += QLatin1String("\\\"");
        break;
      case u'\\':
        out += QLatin1String("\\\\");
        break;
      case u'\n':
        out += QLatin1String("\\n");
        break;
      case u'\r':
        out += QLatin1String("\\r");
        break;
      case u'\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x2028 || c == 0x2029) {
          out += QLatin1String("\\u");
          // Four hex digits from the top down: 0x2028 gives 2, 0, 2, 8, and a control character
          // such as 0x0B gives 000b.
          for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(kHex[(c >> shift) & 0xF]);
        } else {
          out += QChar(c);
        }
    }
  }
  out += QLatin1Char('"');
}

bool IsJsName(const std::u16string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
    bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

// Qt accepts custom schemes and context sharing only before the application object exists. A
// second call does nothing.
void PrepareBrowserApp() {
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme scheme(kCmdScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  RegisterTileScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The lambda runs on the first call only, so the handlers are installed once and the User-Agent
// prefix is not added again; later calls answer the same profile.
QWebEngineProfile* GetBrowserProfile() {
  static QWebEngineProfile* profile = [] {
    QWebEngineProfile* p = QWebEngineProfile::defaultProfile();
    p->installUrlSchemeHandler(kCmdScheme, new CmdSchemeHandler(p));
    // Map tiles come through the program, which names itself to the tile
    // servers and keeps their tiles; the pages reach nothing remote.
    InstallTileSchemeHandler(p);
    p->setHttpUserAgent(QStringLiteral("Ombrix/" OMBRIX_VERSION " ") + p->httpUserAgent());
    QWebEngineSettings* s = p->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    return p;
  }();
  return profile;
}

// The escapes stand for bytes, which are joined and then read as UTF-8: %C3%A9 becomes the one
// letter é. A plus sign stays a plus sign.
std::u16string DecodeAddressToken(const std::u16string& token) {
  return U(QUrl::fromPercentEncoding(Q(token).toUtf8()));
}

// ---- CWebBrowserPage -------------------------------------------------------

CWebBrowserPage::CWebBrowserPage(QWebEngineProfile* profile, CWebBrowser2* view)
    : QWebEnginePage(profile, view), m_view(view) {}

bool CWebBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                              bool isMainFrame) {
  (void)type;
  (void)isMainFrame;
  // Frames inside the page are asked about too. With the view detached, m_view is null and the
  // answer is no.
  return m_view && m_view->OnBeforeNavigate(url);
}

void CWebBrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                               const QString& message, int line,
                                               const QString& source) {
  // Script errors of the pages go to the log, where a developer finds them.
  if (level == ErrorMessageLevel)
    std::fprintf(stderr, "page script: %s:%d: %s\n", qPrintable(source), line, qPrintable(message));
}

// ---- CWebBrowser2 ----------------------------------------------------------

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent) {
  setPage(new CWebBrowserPage(GetBrowserProfile(), this));
  // m_hasDocument is set here and cleared only in ClosePage, so Document() goes on answering the
  // page while a later load runs.
  connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (m_closing) return;
    // A page that stopped loading early is still a page the scripts reach.
    if (ok || !url().isEmpty()) m_hasDocument = true;
    // A cancelled navigation ends in a failed load of the page still shown:
    // nothing completed.
    if (ok && m_navigateComplete) m_navigateComplete(U(url().toString(QUrl::FullyEncoded)));
  });
  connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (m_closing || !m_navigateEndedEarly) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
        info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
      m_navigateEndedEarly(U(info.url().toString(QUrl::FullyEncoded)));
  });
}

CWebBrowser2::~CWebBrowser2() {
  ClosePage();
}

void CWebBrowser2::ClosePage() {
  // The destructor calls this again after a derived class has done so; the second call must stop
  // here, before page() and delete.
  if (m_closing) return;
  m_closing = true;
  m_hasDocument = false;
  m_beforeNavigate = nullptr;
  m_navigateComplete = nullptr;
  m_navigateEndedEarly = nullptr;
  QWebEnginePage* going = page();
  if (auto* own = qobject_cast<CWebBrowserPage*>(going)) own->DetachView();
  // Left to the view's children, the page would be torn down after the
  // view has let go of it.
  delete going;
}

void CWebBrowser2::Navigate(const std::u16string& address) {
  const QString text = Q(address);
  // A leading slash marks a local path. fromLocalFile keeps # and ? as part of the file name,
  // where QUrl(text) would split off a fragment or a query.
  QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
  load(url);
}

QWebEnginePage* CWebBrowser2::Document() const {
  return m_hasDocument && !m_closing ? page() : nullptr;
}

bool CWebBrowser2::OnBeforeNavigate(const QUrl& url) {
  if (m_closing) return false;
  bool cancel = false;
  // The callback sees command addresses too, as that is how a page sends one; its cancel answer
  // does not matter for them. With no callback, everything but cmd goes on.
  if (m_beforeNavigate) m_beforeNavigate(U(url.toString(QUrl::FullyEncoded)), cancel);
  // A command address never loads, whoever hosts the page.
  if (url.scheme() == QLatin1String(kCmdScheme)) return false;
  return !cancel;
}

void CWebBrowser2::DropNavigationItems(QMenu* menu, QWebEnginePage* page) {
  static const QWebEnginePage::WebAction kDropped[] = {
      QWebEnginePage::Back,
      QWebEnginePage::Forward,
      QWebEnginePage::Stop,
      QWebEnginePage::Reload,
      QWebEnginePage::ReloadAndBypassCache,
      QWebEnginePage::ViewSource,
      QWebEnginePage::SavePage,
      QWebEnginePage::OpenLinkInThisWindow,
      QWebEnginePage::OpenLinkInNewWindow,
      QWebEnginePage::OpenLinkInNewTab,
      QWebEnginePage::OpenLinkInNewBackgroundTab,
      QWebEnginePage::DownloadLinkToDisk,
      QWebEnginePage::DownloadImageToDisk,
      QWebEnginePage::DownloadMediaToDisk,
      QWebEnginePage::InspectElement,
  };
  // The standard menu holds the page's own actions, so they are found by pointer. They are taken
  // out, not deleted, and one that is not in the menu is ignored.
  for (QWebEnginePage::WebAction a : kDropped) menu->removeAction(page->action(a));
  // No separator at either end or twice in a row.
  QAction* last = nullptr;
  // actions() answers a copy, so removing does not disturb the loop. Separator, Copy, separator,
  // separator, Paste, separator leaves a single trailing one, which the line after the loop
  // removes.
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() && (!last || last->isSeparator())) {
      menu->removeAction(a);
      continue;
    }
    last = a;
  }
  if (last && last->isSeparator()) menu->removeAction(last);
}

void CWebBrowser2::contextMenuEvent(QContextMenuEvent* e) {
  ++m_contextMenus;
  QMenu* menu = createStandardContextMenu();
  DropNavigationItems(menu, page());
  if (menu->actions().isEmpty()) {
    delete menu;
    return;
  }
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  menu->popup(e->globalPos());
}

// ---- CWebPage --------------------------------------------------------------

CWebPage::CWebPage() : m_error(std::make_shared<std::u16string>()) {}

CWebPage::~CWebPage() = default;

// Binding null also drops an earlier page. m_document is a QPointer and turns null by itself when
// the page is deleted.
bool CWebPage::BindDocument(QWebEnginePage* document) {
  m_document = document;
  if (!document) {
    SetErrorText(u"NULL pointer");
    return false;
  }
  return true;
}

void CWebPage::SetErrorText(const std::u16string& message) {
  *m_error = u"JSCall Error:\n" + message;
}

// The name show with the texts a and b makes the call show("a","b"). An exception with an empty
// message answers "Exception occurred.", since an empty answer stands for success.
QString CWebPage::BuildCallScript(const std::u16string& function,
                                  const std::vector<std::u16string>& args) {
  QString call = Q(function) + QLatin1Char('(');
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) call += QLatin1Char(',');
    AppendJsonText(call, args[i]);
  }
  call += QLatin1Char(')');
  const QString name = Q(function);
  // Both places are filled in one arg call, so a %1 inside an argument text is not replaced in
  // turn.
  return QStringLiteral(
             "(function(){if(typeof %1!=='function')return 'Unknown name.';"
             "try{%2;return '';}catch(e){return String(e&&e.message||e)||'Exception "
             "occurred.';}})()")
      .arg(name, call);
}

bool CWebPage::JSCall(const std::u16string& function, const std::vector<std::u16string>& args) {
  if (m_document.isNull()) {
    SetErrorText(u"Cannot GetScript");
    return false;
  }
  // Only a plain name reaches the page: anything else would be script text.
  if (!IsJsName(function)) {
    SetErrorText(u"Unknown name.");
    return false;
  }
  // The lambda holds a weak pointer and not this: the answer may arrive after the bridge is gone.
  std::weak_ptr<std::u16string> error = m_error;
  m_document->runJavaScript(BuildCallScript(function, args), [error](const QVariant& answer) {
    auto text = error.lock();
    if (!text) return;
    const QString msg = answer.toString();
    // An invalid answer means the script gave no value at all; an empty text means it ran, and
    // leaves the stored error unchanged.
    if (!answer.isValid())
      *text = u"JSCall Error:\nException occurred.";
    else if (!msg.isEmpty())
      *text = u"JSCall Error:\n" + U(msg);
  });
  return true;
}

bool CWebPage::JSCall0(const std::u16string& function) {
  return JSCall(function, {});
}

bool CWebPage::JSCall1(const std::u16string& function, const std::u16string& a) {
  return JSCall(function, {a});
}

bool CWebPage::JSCall2(const std::u16string& function, const std::u16string& a,
                       const std::u16string& b) {
  return JSCall(function, {a, b});
}
