// Very large input: a million-line script, a single 10 MB line, a 500 MB activity log. Each prints what
// it took, for the record; none asserts a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "FirebirdDatabase.h"
#include "TestText.h"
#include "WindowFixture.h"
#include "texts/SystemTexts.h"

namespace faults {
namespace {

using testing_support::ReadBytes;
using testing_support::S;
using testing_support::WriteBytes;

using LargeInput = testing_support::WindowFixture;

// The process's high-water mark, which never falls again: a test has to read it before any large
// allocation of its own that should not count. Linux gives ru_maxrss in kilobytes, so 256000 comes
// out as 250.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The steady clock is not moved by a change of the system time, so an interval cannot come out
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LargeInput, AMillionLineScriptRunsToItsEnd) {
  const std::string file = dir.file("big.gdb");
  MakeDatabase(file);
  testing_support::SetForcedWrites(file, false);  // as a bulk load would
  {
    // The inner block closes the stream, so the whole script is on disk before the click runs it;
    // binary mode keeps each CR LF as written.
    std::ofstream script("script.txt", std::ios::binary);
    for (int i = 1; i <= 1000000; ++i) script << "insert into T (ID) values (" << i << ")\r\n";
  }
  NewForm();
  ASSERT_TRUE(Open(*form, file));
  // Taken after the connect, so the two figures printed at the end set the run's own growth apart
  // from what was already in use.
  const long before = PeakMegabytes();
  const auto start = std::chrono::steady_clock::now();
  Click(form->Button1);
  const double seconds = SecondsSince(start);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(LogLines(*form).back(), S(texts::kLogProcessed) + "1000000");
  EXPECT_EQ(form->ProgressBar.Position(), 1000000);
  // The window is gone before the count, so CountT sees only what outlasts it.
  form.reset();
  EXPECT_EQ(CountT(file), 1000000);
  std::printf(
      "[figures] 1,000,000 lines: %.1f s, %.0f statements/s, peak memory %ld MB (%ld MB before the run)\n",
      seconds, 1e6 / seconds, PeakMegabytes(), before);
}

TEST_F(LargeInput, ATenMegabyteLineIsSentAndItsRefusalReportedLikeAnyOther) {
  const std::string file = dir.file("db.gdb");
  MakeDatabase(file);
  // The filler sits inside an SQL comment, so only its length sets this line apart from an
  // ordinary insert: 32 + 10,485,760 + 2 characters.
  const std::string line = "insert into T (ID) values (1) /*" + std::string(10 << 20, 'x') + "*/";
  WriteBytes("script.txt", line + "\r\n");
  NewForm();
  ASSERT_TRUE(Open(*form, file));
  Click(form->Button1);
  const std::string expected = S(texts::kStatementFailed) + line + "\r\n";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 10 MB texts on a mismatch.
  EXPECT_TRUE(boxes.boxes[0].text == expected) << "the box must quote the whole line";
  EXPECT_TRUE(LogLines(*form).back() == expected);
  EXPECT_EQ(CountT(file), 0);
}

TEST_F(LargeInput, AFiveHundredMegabyteLogIsNeitherReadNorWrittenAgain) {
  {
    std::ofstream log("logscripts.txt", std::ios::binary);
    // 98 letters and CR LF make 100 bytes, so 5,242,880 lines come to 524,288,000 bytes.
    const std::string line(98, 'l');
    for (int i = 0; i < 5 * 1024 * 1024; ++i) log << line << "\r\n";  // 500 MB
  }
  const auto start = std::chrono::steady_clock::now();
  NewForm();
  const double started = SecondsSince(start);
  ASSERT_EQ(form->ActivityLog().Count(), 1) << "only the date line";
  form->show();
  const auto closing = std::chrono::steady_clock::now();
  form->close();
  const double closed = SecondsSince(closing);
  const long peak = PeakMegabytes();  // before this test reads the file itself
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
  // Half the file's size, so a copy of the whole log in memory would go over it.
  EXPECT_LT(peak, 250) << "the log is not held in memory";
  const std::string tail = std::string(98, 'l') + "\r\n" + form->ActivityLog()[0] + "\r\n";
  const std::string text = ReadBytes("logscripts.txt");
  // The old bytes plus the date line and its CR LF: a 10-character date gives 524,288,012.
  EXPECT_EQ(text.size(), 500u * 1024 * 1024 + form->ActivityLog()[0].size() + 2);
  EXPECT_EQ(text.substr(0, 100), std::string(98, 'l') + "\r\n");
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  std::printf("[figures] 500 MB log: start %.2f s, close %.2f s, peak memory %ld MB\n", started, closed,
              peak);
}

}  // namespace
}  // namespace faults
