/*
 * Builds the About box from three sources: the language strings, the date compiled into the
 * program, and the bundle values in the machine's registry. The constructor reads the bundle
 * first, since the logo, company and address widgets depend on it, and hides each of them whose
 * value is empty. The two pictures are painted in code, so the box needs no image file. A click on
 * the address hands the stored web address to the shell.
 */
#include "app/prod/dialogs/aboutdlg.h"

#include <QtCore/QLocale>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/shellui.h"
#include "settings/langstring.h"
#include "settings/registry.h"

#ifndef OMBRIX_VERSION
// Used when the build defines no version. A replacement must also be a string literal, because
// QStringLiteral accepts nothing else.
#define OMBRIX_VERSION "4.1"
#endif

QString AboutVersionText() {
  constexpr uint32_t kStrVersion = 43852;  // "Ombrix PC Utility Version %s"
  // With the fallback version the English text becomes "Ombrix PC Utility Version 4.1". A
  // translation has to keep the %s, or the number is not shown.
  return Lang(kStrVersion).replace(QStringLiteral("%s"), QStringLiteral(OMBRIX_VERSION));
}

// __DATE__ pads a one-digit day with a blank, as in "Mar  5 2024"; simplified() reduces that to
// "Mar 5 2024", which the single "d" of the format matches.
QDate AboutBuildDate() {
  // The compiler's "Mmm dd yyyy", read the same in every locale.
  return QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(),
                             QStringLiteral("MMM d yyyy"));
}

namespace {

constexpr char16_t kBundleKey[] = u"Software\\Vornik Applications\\Ombrix\\Bundle";
constexpr uint32_t kStrCaption = 149;
constexpr uint32_t kStrBuildDate = 58;
constexpr uint32_t kStrNotice1 = 41605;
constexpr uint32_t kStrNotice2 = 41606;
constexpr uint32_t kStrOK = 61195;
// Must equal the year written in the first notice text, as that year is what the constructor
// searches for and extends.
constexpr int kFirstYear = 2008;

// The banner across the top: the program's name on a sky-to-ground band.
QPixmap DrawBanner() {
  QPixmap pm(480, 72);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, 72);
  g.setColorAt(0, QColor(24, 78, 140));
  g.setColorAt(1, QColor(64, 150, 96));
  p.fillRect(pm.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 90), 2));
  // Radii 18, 36 and 54 around y = 36: the second circle just reaches the band's edges, the third
  // is cut off by them.
  for (int r = 18; r <= 54; r += 18) p.drawEllipse(QPoint(420, 36), r, r);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(24);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(20, 0, 360, 72), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ombrix"));
  return pm;
}

// The built-in logo: a map pin.
QPixmap DrawLogo() {
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath pin;
  pin.moveTo(24, 46);
  pin.cubicTo(10, 28, 8, 22, 8, 17);
  // The arc starts at (8, 17), where the left curve ended, and runs clockwise over the top to (40,
  // 17). The next curve mirrors the left one about x = 24 and closes the pin at its tip.
  pin.arcTo(8, 2, 32, 30, 180, -180);
  pin.cubicTo(40, 22, 38, 28, 24, 46);
  p.fillPath(pin, QColor(200, 40, 40));
  p.setBrush(Qt::white);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(24, 17), 6, 6);
  return pm;
}

}  // namespace

AboutInfo_S ReadAboutInfo() {
  AboutInfo_S info;
  CRegistry key;
  // Without the key all three values stay empty, and the box then shows no logo, company or
  // address.
  if (!key.OpenKey(kBundleKey, RegRoot::LocalMachine)) return info;
  info.logoFileName = QString::fromUtf16(key.Entry(u"LogoFileName").GetText());
  info.companyName = QString::fromUtf16(key.Entry(u"CompanyName").GetText());
  info.companyUrl = QString::fromUtf16(key.Entry(u"CompanyURL").GetText());
  return info;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent ? parent : GetMainWindow()) {
  setObjectName(QStringLiteral("CAboutDlg"));
  setWindowTitle(Lang(kStrCaption));
  m_info = ReadAboutInfo();

  m_banner = new QLabel(this);
  m_banner->setPixmap(DrawBanner());
  m_version = new QLabel(AboutVersionText(), this);
  const QDate built = AboutBuildDate();
  m_buildDate = new QLabel(Lang(kStrBuildDate) + built.toString(Qt::ISODate), this);
  // The years run from the first release to the build's.
  QString notice = Lang(kStrNotice1);
  // A build of 2024 turns "2008" into "2008-2024"; one of 2008 keeps the single year. An
  // unreadable build date has year 0 and also leaves the notice alone.
  if (built.year() > kFirstYear)
    notice.replace(QString::number(kFirstYear),
                   QStringLiteral("%1-%2").arg(kFirstYear).arg(built.year()));
  m_notice1 = new QLabel(notice, this);
  m_notice2 = new QLabel(Lang(kStrNotice2), this);
  m_notice2->setWordWrap(true);
  m_logo = new QLabel(this);
  m_logo->setObjectName(QStringLiteral("Logo"));
  m_company = new QLabel(m_info.companyName, this);
  m_company->setObjectName(QStringLiteral("CompanyName"));
  m_address = new QPushButton(m_info.companyUrl, this);
  m_address->setObjectName(QStringLiteral("CompanyURL"));
  m_address->setFlat(true);
  m_address->setCursor(Qt::PointingHandCursor);
  m_address->setStyleSheet(QStringLiteral("color: #1a55a8; text-decoration: underline;"));
  m_ok = new QPushButton(Lang(kStrOK), this);
  m_ok->setDefault(true);

  // Logo: the bundle's picture when it loads, else the built-in one; none
  // at all without a bundle value.
  if (m_info.logoFileName.isEmpty()) {
    m_logo->hide();
  } else {
    QImageReader reader(m_info.logoFileName);
    const QImage img = reader.read();
    // A failed read yields a null image, which selects the drawn pin and leaves HasBundleLogo()
    // false.
    m_bundleLogo = !img.isNull();
    m_logo->setPixmap(m_bundleLogo ? QPixmap::fromImage(img) : DrawLogo());
  }
  if (m_info.companyName.isEmpty()) m_company->hide();
  if (m_info.companyUrl.isEmpty()) m_address->hide();

  auto* text = new QVBoxLayout;
  text->addWidget(m_version);
  text->addWidget(m_buildDate);
  text->addSpacing(8);
  text->addWidget(m_notice1);
  text->addWidget(m_notice2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_logo);
  auto* company = new QVBoxLayout;
  company->addWidget(m_company);
  company->addWidget(m_address, 0, Qt::AlignLeft);
  bottom->addLayout(company);
  bottom->addStretch(1);
  bottom->addWidget(m_ok, 0, Qt::AlignBottom);
  auto* box = new QVBoxLayout(this);
  box->addWidget(m_banner);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(12, 6, 12, 6);
  inner->addLayout(text);
  inner->addStretch(1);
  inner->addLayout(bottom);
  box->addLayout(inner);
  // No side margins here, so the banner starts at the dialog's edge; the inner layout indents the
  // rest.
  box->setContentsMargins(0, 0, 0, 8);

  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_address, &QPushButton::clicked, this, &CAboutDlg::OpenAddress);
  // Comes last because the size hint depends on the finished layout and the hidden widgets. 480 is
  // the banner's width; longer translations can still make the box larger.
  setFixedSize(sizeHint().expandedTo(QSize(480, 260)));
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::OpenAddress() {
  // fromUserInput also takes an address typed without a scheme. Text that makes no valid address
  // opens nothing.
  QUrl url = QUrl::fromUserInput(m_info.companyUrl);
  if (url.isValid()) ShellOpenUrl(url);
}
