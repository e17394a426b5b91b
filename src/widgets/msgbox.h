#pragma once
// The one place a message or question box is built: every box carries the
// program's title, and its text is plain (messages carry file names and other
// outside text, never markup).
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

class QGridLayout;
class QLabel;
class QListWidget;
class QString;
class QWidget;

// The program's name: the title of every box and the product part of the
// main window's title.
extern const char16_t kAppTitle[];

// The width a window needs for its title to show whole in a title bar: the
// title in the title bar's (bold) font, with room for the bar's icon and
// buttons; at most the width of the screen the window shows on.
int TitleBarWidth(const QWidget* window, const QString& title);
// Keeps a box built on grid at least as wide as TitleBarWidth of its
// title, so the title is never shortened in the middle.
void KeepTitleWhole(QWidget* box, QGridLayout* grid);

// Shows a modal box over owner (null: over the active window) and returns
// the button pressed; Escape and the close box give the escape button Qt
// picks for the buttons.
QMessageBox::StandardButton ProgramMessageBox(
    QWidget* owner, QMessageBox::Icon icon, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A message over a list of lines (one a file): the text whole above, the
// lines in a list that scrolls, one OK button, and a box that fits on the
// screen it shows on however many lines there are.
class ProgramListBox : public QDialog {
 public:
  ProgramListBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                 const QStringList& lines);

  QLabel* Text() const { return m_text; }
  QListWidget* List() const { return m_list; }

 private:
  QLabel* m_text;
  QListWidget* m_list;
};

// Shows a ProgramListBox modally until the user closes it.
void ProgramListMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                           const QStringList& lines);
