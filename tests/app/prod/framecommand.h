#pragma once
// A menu command of the main window as the user runs it: the rules brought
// up to date first, as opening a menu does.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QApplication>

#include "app/prod/frame/mainframe.h"

namespace apptest {

// Chooses the command from its menu; fails the test when the frame has no
// such command or it is off. The events it posted are handled before this
// returns.
inline void RunCommand(CMainFrame* frame, int id) {
  ASSERT_NE(frame, nullptr);
  frame->UpdateCommands();
  QAction* a = frame->Command(id);
  ASSERT_NE(a, nullptr) << id;
  ASSERT_TRUE(a->isEnabled()) << id;
  a->trigger();
  QApplication::processEvents();
}

// As the command's key does: nothing happens when the command is off.
inline void PressCommand(CMainFrame* frame, int id) {
  ASSERT_NE(frame, nullptr);
  frame->UpdateCommands();
  QAction* a = frame->Command(id);
  ASSERT_NE(a, nullptr) << id;
  a->trigger();
  QApplication::processEvents();
}

}  // namespace apptest
