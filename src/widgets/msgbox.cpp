#include "widgets/msgbox.h"

#include <QtCore/QString>

const char16_t kAppTitle[] = u"Vornik GPS Ombrix PC Utility V4.1";

QMessageBox::StandardButton ProgramMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromUtf16(kAppTitle));
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(icon);
  box.setStandardButtons(buttons);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
