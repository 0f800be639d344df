// Records every box the program asks for instead of showing it, so no test waits for a person.
// An optional reaction runs inside the box's call, as the operator's answer would.
#pragma once

#include <functional>
#include <vector>

#include "classlib/Dialogs.h"

namespace testing_support {

class BoxRecorder {
 public:
  BoxRecorder() {
    previous_ = SetBoxPresenter([this](const BoxRequest& request) {
      boxes.push_back(request);
      if (onBox) onBox(request);
    });
  }
  ~BoxRecorder() { SetBoxPresenter(std::move(previous_)); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<AnsiString> Texts() const {
    std::vector<AnsiString> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }

  std::vector<BoxRequest> boxes;
  std::function<void(const BoxRequest&)> onBox;

 private:
  BoxPresenter previous_;
};

}  // namespace testing_support
