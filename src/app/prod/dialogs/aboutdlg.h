#pragma once
// "About": the version, the build date and the edition values of the
// installation's bundle (logo, company name and web address).
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

// The bundle's edition values; each empty when the key or the value is
// missing.
struct AboutInfo_S {
  QString logoFileName;
  QString companyName;
  QString companyUrl;
};
AboutInfo_S ReadAboutInfo();

// The version line the box shows, in the interface language.
QString AboutVersionText();
// The day the program was built.
QDate AboutBuildDate();

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

  QLabel* Logo() const { return m_logo; }
  QLabel* Company() const { return m_company; }
  QPushButton* Address() const { return m_address; }
  QLabel* BuildDate() const { return m_buildDate; }
  // True when the logo shows the bundle's picture instead of the built-in one.
  bool HasBundleLogo() const { return m_bundleLogo; }

 private:
  void OpenAddress();

  QLabel* m_banner;
  QLabel* m_version;
  QLabel* m_buildDate;
  QLabel* m_notice1;
  QLabel* m_notice2;
  QLabel* m_logo;
  QLabel* m_company;
  QPushButton* m_address;
  QPushButton* m_ok;
  AboutInfo_S m_info;
  bool m_bundleLogo = false;
};
