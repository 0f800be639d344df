// The real main window in a fresh working folder holding an empty "logscripts.txt", with every box
// recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "BoxRecorder.h"
#include "WorkDir.h"
#include "ui/mdMain.h"

class MainWindowFixture : public testing::Test {
 protected:
  MainWindowFixture() {
    testing_support::WriteBytes("logscripts.txt", "");
    form = std::make_unique<TForm1>();
  }

  // Shows the window as at start and makes it the active one.
  void ShowActive() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 10000));
  }

  // The view of a control by its component's name.
  template <class T = QWidget>
  T* View(const char* name) const {
    return form->ClientArea()->findChild<T*>(name, Qt::FindDirectChildrenOnly);
  }

  testing_support::WorkDir work;          // first: the window is made in it
  testing_support::BoxRecorder recorder;  // before the window, so that it outlives it
  std::vector<BoxRequest>& boxes = recorder.boxes;
  std::unique_ptr<TForm1> form;
};
