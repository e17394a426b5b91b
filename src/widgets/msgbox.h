#pragma once
// The one place a message or question box is built: every box carries the
// program's title, and its text is plain (messages carry file names and other
// outside text, never markup).
#include <QtWidgets/QMessageBox>

class QString;
class QWidget;

// The program's name: the title of every box and the product part of the
// main window's title.
extern const char16_t kAppTitle[];

// Shows a modal box over owner (null: over the active window) and returns
// the button pressed; Escape and the close box give the escape button Qt
// picks for the buttons.
QMessageBox::StandardButton ProgramMessageBox(
    QWidget* owner, QMessageBox::Icon icon, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
