// A name that is no regular file (a FIFO, a folder, a socket, a device, or a link to one) is refused by
// reading and by appending, at once: each is tried in a forked copy of this process with a time limit, so a
// FIFO that the code waited on fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Forked.h"
#include "SpecialFiles.h"
#include "WorkDir.h"
#include "classlib/Exception.h"
#include "classlib/Journal.h"
#include "classlib/StringList.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class SpecialEntry : public testing::TestWithParam<SpecialCase> {
 protected:
  void SetUp() override {
    if (!MakeSpecial(kName, GetParam().kind)) GTEST_SKIP() << "cannot make one here (a device needs root)";
    kindBefore = EntryKind(kName);
  }

  // What the call raised, "<nothing raised>", or "<hung>" when it had not returned within the limit.
  template <typename E>
  static std::string Outcome(const std::function<void()>& call) {
    const auto text = RunForked(
        [&]() -> std::string {
          try {
            call();
          } catch (const E& e) {
            return e.Message();
          }
          return "<nothing raised>";
        },
        10s);
    return text.value_or("<hung>");
  }

  static constexpr const char* kName = "logscripts.txt";
  WorkDir dir;
  std::string kindBefore;
};

TEST_P(SpecialEntry, IsRefusedByReadingAtOnce) {
  EXPECT_EQ(Outcome<EFOpenError>([] { TStringList().LoadFromFile(kName); }),
            "Cannot open file logscripts.txt");
  EXPECT_EQ(EntryKind(kName), kindBefore);
}

TEST_P(SpecialEntry, IsRefusedByAppendingAtOnceAndStaysAsItWas) {
  EXPECT_EQ(Outcome<EFCreateError>([] {
              TJournal journal(kName);
              journal.Add("new");
              journal.Flush();
            }),
            "Cannot create file logscripts.txt");
  EXPECT_EQ(EntryKind(kName), kindBefore);
  EXPECT_EQ(EntryKind(std::string(kName) + "-target"), GetParam().kind == Special::LinkToFifo     ? "fifo"
                                                       : GetParam().kind == Special::LinkToFolder ? "folder"
                                                                                                  : "none");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialEntry, testing::ValuesIn(kSpecialCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
