// The browser that shows the generated pages, and the script bridge through
// which the program calls the page's functions.
//
// The way back, from a page to the program, is navigation: a page asks for
// a command by navigating to a "cmd:" address, which the owner's
// before-navigate callback sees and cancels. The "cmd" scheme is known to
// the browser engine (PrepareBrowserApp) and served by a handler that
// answers nothing, so no such address ever loads.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWebEngineProfile;

// Call before the QApplication that shows a browser is made: registers the
// "cmd" scheme and shares the OpenGL contexts as the browser engine needs.
void PrepareBrowserApp();

// The profile every browser of the program uses: the "cmd" handler
// installed, a User-Agent naming the program and its version.
QWebEngineProfile* GetBrowserProfile();

// Percent-decodes one token of a command address (UTF-8 escapes).
std::u16string DecodeAddressToken(const std::u16string& token);

// The page of a CWebBrowser2: hands every navigation to the view's
// before-navigate callback, which may cancel it.
class CWebBrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  CWebBrowserPage(QWebEngineProfile* profile, class CWebBrowser2* view);
  // The view is going: navigations from now on reach nobody and load
  // nothing.
  void DetachView() { m_view = nullptr; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

 private:
  CWebBrowser2* m_view;
};

// Hosts the browser engine for one page at a time.
class CWebBrowser2 : public QWebEngineView {
  Q_OBJECT
 public:
  // (address, cancel): cancel starts false; set it to keep the browser
  // where it is. The address is fully percent-encoded.
  using BeforeNavigate = std::function<void(const std::u16string& address, bool& cancel)>;
  // (address) once a navigation has completed.
  using NavigateComplete = std::function<void(const std::u16string& address)>;
  // (address) of a load that ended without its page: stopped, cut off by
  // another navigation, or failed.
  using NavigateEndedEarly = std::function<void(const std::u16string& address)>;

  explicit CWebBrowser2(QWidget* parent = nullptr);
  ~CWebBrowser2() override;

  // Loads a local file ("file:///" addresses too) or any other address.
  void Navigate(const std::u16string& address);
  // The loaded page; null until a page has finished loading, and once the
  // browser is closing.
  QWebEnginePage* Document() const;

  void SetBeforeNavigate(BeforeNavigate cb) { m_beforeNavigate = std::move(cb); }
  void SetNavigateComplete(NavigateComplete cb) { m_navigateComplete = std::move(cb); }
  void SetNavigateEndedEarly(NavigateEndedEarly cb) { m_navigateEndedEarly = std::move(cb); }

  // Called by the page for every navigation; true lets it go on.
  bool OnBeforeNavigate(const QUrl& url);

  // Takes the browser's own navigation items (Back, Forward, Reload, View
  // source, Save page, links into new windows) out of a context menu: the
  // program's pages are generated files with no history to go back to and
  // nothing to save. Editing items stay.
  static void DropNavigationItems(QMenu* menu, QWebEnginePage* page);
  // How many context menus the page asked for.
  int ContextMenuRequests() const { return m_contextMenus; }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
  // Deletes the page while the view is whole, its callbacks dropped first:
  // whatever the page's teardown still reports (answers of scripts,
  // navigations, loads) finds a closing browser and touches nothing. A
  // derived browser whose callbacks reach its own members calls it in its
  // own destructor.
  void ClosePage();
  // True once ClosePage has begun: the view has no page any more, and
  // asking it for one would make a new page in a view that is going.
  bool IsClosing() const { return m_closing; }

 private:
  BeforeNavigate m_beforeNavigate;
  NavigateComplete m_navigateComplete;
  NavigateEndedEarly m_navigateEndedEarly;
  bool m_hasDocument = false;
  bool m_closing = false;
  int m_contextMenus = 0;
};

// The web map view's browser; its owner handles the page's commands.
class CGoogleMapHtmlCtrl : public CWebBrowser2 {
  Q_OBJECT
 public:
  explicit CGoogleMapHtmlCtrl(QWidget* parent = nullptr) : CWebBrowser2(parent) {}
};

// The browser of the information form; holds its document once fetched.
class CHtmlEditCtrl2 : public CWebBrowser2 {
  Q_OBJECT
 public:
  explicit CHtmlEditCtrl2(QWidget* parent = nullptr) : CWebBrowser2(parent) {}
  // True while a page is loaded.
  bool EnsureDocument() const { return Document() != nullptr; }
};

// The script bridge: calls a named function of the bound page with text
// arguments. A call is queued in the page and answers true at once; a
// missing function or a script error sets the error text when the page
// answers. No caller reads a function's result.
class CWebPage {
 public:
  CWebPage();
  virtual ~CWebPage();
  CWebPage(const CWebPage&) = delete;
  CWebPage& operator=(const CWebPage&) = delete;

  // Binds the page (a browser's Document()); false with "NULL pointer" for
  // none, and the bridge then has no page.
  bool BindDocument(QWebEnginePage* document);
  bool HasDocument() const { return !m_document.isNull(); }

  bool JSCall(const std::u16string& function, const std::vector<std::u16string>& args);
  bool JSCall0(const std::u16string& function);
  bool JSCall1(const std::u16string& function, const std::u16string& a);
  bool JSCall2(const std::u16string& function, const std::u16string& a, const std::u16string& b);

  // "JSCall Error:\n" followed by the message.
  void SetErrorText(const std::u16string& message);
  std::u16string GetErrorText() const { return *m_error; }

  // The script text a call sends: f(args) behind a typeof guard, each
  // argument a JSON-quoted text. Answers "" when it ran, else the error.
  static QString BuildCallScript(const std::u16string& function,
                                 const std::vector<std::u16string>& args);

 private:
  QPointer<QWebEnginePage> m_document;
  // Shared with the answers still on their way, which may outlive a bridge.
  std::shared_ptr<std::u16string> m_error;
};
