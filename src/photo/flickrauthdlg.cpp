/*
 * Walks the user through the browser authorization of an account and keeps the result. The flow
 * object holds two flags that are set one after the other, and each button press does the next
 * step that is not yet done: fetch a frob and open the authorization page, trade that frob for a
 * token and store the account, then finish. The dialog passes its button to the flow and
 * afterwards either redraws the texts, which follow from the same flags, or closes with a result
 * code.
 */
#include "photo/flickrauthdlg.h"

#include <QtCore/QUrl>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "photo/core/flickrclient.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "widgets/dlgpos.h"

namespace {

constexpr char16_t kAppTitle[] = u"Ombrix PC Utility V4.1";

QString W(const WStr_C& s) {
  return QString::fromStdU16String(std::u16string(s.c_str()));
}

void Open(const QString& url) {
  // An empty address or an absent shell service is passed over silently, and the flow moves on to
  // its next step all the same.
  if (url.isEmpty()) return;
  if (cmdShell_I* shell = GetCmdServices().shell) shell->OpenUrl(QUrl(url));
}

}  // namespace

void StoreFlickrAccount(const CFlickrAuth_C& account) {
  QString active;
  FlickrAuthList list = GetFlickrAccounts(active);
  bool found = false;
  for (CFlickrAuth_C& stored : list) {
    // The comparison is case-sensitive, so "Anna" and "anna" are two accounts. A match is
    // overwritten in its slot, which keeps the order of the list.
    if (W(stored.username) == W(account.username)) {
      stored = account;
      found = true;
      break;
    }
  }
  if (!found) list.append(account);
  SetFlickrAccounts(list, W(account.username));
}

QString FlickrMapPageUrl(const QString& nsid) {
  if (nsid.isEmpty()) return {};
  // The arg() call binds to the last literal only, so a percent sign in the host name is left
  // alone. The nsid 12@N00 gives the host followed by /12@N00/map/.
  return QStringLiteral("http://") + QString::fromStdString(GetFlickrService().webHost) +
         QStringLiteral("/%1/map/").arg(nsid);
}

// Three successful presses return kStay, kStay and kDone. A flag is set only at the end of its
// step, so a cancelled request leaves the flow where it was and the next press repeats it.
CFlickrAuthFlow::Step CFlickrAuthFlow::Press() {
  if (!m_bBrowserOpened) {
    // Drops the frob of an earlier run, so that it cannot end up in this run's address or token
    // request.
    FlickrCurrentFrob().clear();
    int r = -1;
    // Cancelled while waiting: nothing happened, the same step is offered again.
    if (!FlickrRunWithProgress([&] { r = FlickrGetFrob(); })) return kStay;
    if (r) {
      ShowFlickrError(r);
      return kFailed;
    }
    QString url;
    FlickrBuildAuthUrl(url);
    Open(url);
    m_bBrowserOpened = 1;
    return kStay;
  }
  // Sends the frob of the first press, which the user must have approved in the browser by now; a
  // refusal ends the flow with kFailed. After a cancel the frob is still there for another try.
  if (!m_bTokenStored) {
    CFlickrAuth_C account;
    int r = -1;
    if (!FlickrRunWithProgress([&] { r = FlickrGetToken(account); })) return kStay;
    if (r) {
      ShowFlickrError(r);
      return kFailed;
    }
    // Stored before the map page opens, so the account is kept even if the dialog is cancelled
    // afterwards.
    StoreFlickrAccount(account);
    Open(FlickrMapPageUrl(W(account.nsid)));
    m_bTokenStored = 1;
    return kStay;
  }
  return kDone;
}

QString CFlickrAuthFlow::FirstLine() const {
  // The token flag is tested first because the browser flag is still set in that state.
  if (m_bTokenStored) return Lang(252);
  if (m_bBrowserOpened)
    return Lang(179) + QStringLiteral(" http://") +
           QString::fromStdString(GetFlickrService().webHost) + QLatin1Char('.');
  QString s = Lang(176);
  s.replace(QLatin1String("%s"), QString::fromStdU16String(kAppTitle));
  return s;
}

QString CFlickrAuthFlow::SecondLine() const {
  if (m_bTokenStored) return {};
  return Lang(m_bBrowserOpened ? 180 : 177);
}

QString CFlickrAuthFlow::ButtonText() const {
  return Lang(m_bTokenStored ? 253 : m_bBrowserOpened ? 174 : 178);
}

CFlickrAuthDlg::CFlickrAuthDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CFlickrAuthDlg"));
  cmdHideMapPopups();
  setWindowTitle(Lang(175));
  m_first = new QLabel(this);
  m_first->setObjectName(QStringLiteral("FirstLine"));
  m_first->setWordWrap(true);
  QFont bold = m_first->font();
  bold.setBold(true);
  m_first->setFont(bold);
  m_second = new QLabel(this);
  m_second->setObjectName(QStringLiteral("SecondLine"));
  m_second->setWordWrap(true);
  m_button = new QPushButton(this);
  m_button->setDefault(true);
  m_cancel = new QPushButton(Lang(61196), this);
  auto* buttons = new QDialogButtonBox(this);
  // ActionRole keeps the button box from treating this button as an accept; only OnButton decides
  // when the dialog closes.
  buttons->addButton(m_button, QDialogButtonBox::ActionRole);
  buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
  auto* box = new QVBoxLayout(this);
  box->addWidget(m_first);
  box->addSpacing(8);
  box->addWidget(m_second);
  box->addStretch(1);
  box->addWidget(buttons);
  connect(m_button, &QPushButton::clicked, this, &CFlickrAuthDlg::OnButton);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Needs both labels and the button to exist, since it fills all three.
  ShowTexts();
  resize(440, 200);
}

CFlickrAuthDlg::~CFlickrAuthDlg() = default;

int CFlickrAuthDlg::DoModal() {
  const int r = exec();
  // Only kIdOK and the -1 of a failed request pass through. Any other result, such as the one Qt
  // gives for Escape, becomes kIdCancel.
  return r == kIdOK || r == -1 ? r : int(kIdCancel);
}

void CFlickrAuthDlg::OnButton() {
  switch (m_flow.Press()) {
    case CFlickrAuthFlow::kStay:
      ShowTexts();
      break;
    case CFlickrAuthFlow::kDone:
      done(kIdOK);
      break;
    case CFlickrAuthFlow::kFailed:
      done(-1);
      break;
  }
}

void CFlickrAuthDlg::ShowTexts() {
  m_first->setText(m_flow.FirstLine());
  m_second->setText(m_flow.SecondLine());
  m_button->setText(m_flow.ButtonText());
}

void CFlickrAuthDlg::showEvent(QShowEvent* event) {
  // Restores the position on the first show only; a later show must not move the window back from
  // where the user put it.
  if (!m_placed) {
    m_placed = true;
    RestoreDlgPosition(this, QStringLiteral("CFlickrAuthDlg"));
  }
  QDialog::showEvent(event);
}

void CFlickrAuthDlg::done(int result) {
  // QDialog::reject() ends up here too, so Cancel and Escape also save the position, under the
  // same name that showEvent restores from.
  SaveDlgPosition(this, QStringLiteral("CFlickrAuthDlg"));
  QDialog::done(result);
}
