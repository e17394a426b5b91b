#include "widgets/msgbox.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

const char16_t kAppTitle[] = u"Vornik GPS Ombrix PC Utility V4.1";

namespace {

QScreen* ScreenOf(const QWidget* owner) {
  if (owner && owner->screen()) return owner->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

int TitleBarWidth(const QWidget* window, const QString& title) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const int text = QFontMetrics(font).horizontalAdvance(title);
  // A window manager's bar holds the window's icon and up to three buttons,
  // each about a bar's height wide, and margins round the title.
  const QStyle* style = window ? window->style() : QApplication::style();
  const int bar = std::max(24, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
  const int need = text + 4 * bar + 32;
  const QScreen* screen = ScreenOf(window);
  return screen ? std::min(need, screen->availableGeometry().width()) : need;
}

void KeepTitleWhole(QWidget* box, QGridLayout* grid) {
  if (!box || !grid) return;
  const QMargins m = grid->contentsMargins();
  const int width = TitleBarWidth(box, box->windowTitle()) - m.left() - m.right();
  if (width <= 0) return;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
}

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
  KeepTitleWhole(&box, qobject_cast<QGridLayout*>(box.layout()));
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

ProgramListBox::ProgramListBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                               const QStringList& lines)
    : QDialog(owner) {
  setWindowTitle(QString::fromUtf16(kAppTitle));
  setModal(true);
  auto* top = new QHBoxLayout;
  if (icon != QMessageBox::NoIcon) {
    auto* picture = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    picture->setPixmap(QMessageBox::standardIcon(icon).scaled(size, size, Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture);
  }
  auto* right = new QVBoxLayout;
  m_text = new QLabel(text, this);
  m_text->setTextFormat(Qt::PlainText);  // file names, never markup
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  right->addWidget(m_text);
  m_list = new QListWidget(this);
  m_list->setUniformItemSizes(true);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->addItems(lines);
  m_list->setVisible(!lines.isEmpty());
  right->addWidget(m_list, 1);
  top->addLayout(right, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(buttons);

  // The list shows up to twelve lines and scrolls for the rest; the box
  // takes at most four fifths of the screen either way, so the OK button is
  // always on it.
  const QRect screen = ScreenOf(owner)->availableGeometry();
  const QFontMetrics fm = m_list->fontMetrics();
  int widest = 0;
  for (int i = 0; i < std::min<int>(int(lines.size()), 2000); ++i)
    widest = std::max(widest, fm.horizontalAdvance(lines[i]));
  const int row = std::max(fm.height(), m_list->sizeHintForRow(0));
  const int frame = 2 * m_list->frameWidth() + 4;
  m_list->setMinimumHeight(lines.isEmpty() ? 0 : row * std::min<int>(int(lines.size()), 3) + frame);
  const int listWidth = widest + frame + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  const int listHeight = row * std::min<int>(int(lines.size()), 12) + frame;
  const QSize most(screen.width() * 4 / 5, screen.height() * 4 / 5);
  setMaximumSize(most);
  QSize want = sizeHint();
  const int titled = std::min(TitleBarWidth(this, windowTitle()), most.width());
  setMinimumWidth(titled);
  want.setWidth(std::clamp(std::max({want.width(), listWidth + 80, titled}),
                           std::min(420, most.width()), most.width()));
  if (!lines.isEmpty()) want.setHeight(want.height() + listHeight - m_list->minimumHeight());
  want = want.boundedTo(most);
  resize(want);
  move(screen.center() - QPoint(want.width() / 2, want.height() / 2));
}

void ProgramListMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                           const QStringList& lines) {
  ProgramListBox box(owner, icon, text, lines);
  box.exec();
}
