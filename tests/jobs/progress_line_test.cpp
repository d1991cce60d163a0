/*
 * Drives a ProgressLine over a string stream and checks the exact characters left there, including
 * the carriage return and erase sequence that redraw the line in place. Start gives the total, and
 * Show gives the objects done and the files written so far. The last Show or End closes the line,
 * while Clear wipes it so that other output can follow.
 */
#include "jobs/progress_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

using facetry::app::ProgressLine;

// The first object is shown and the last always is, ending the line; one in between only when
// 100 ms have passed (which a slow machine may take).
TEST(ProgressLineTest, ShowsTheFirstAndTheLastAndEndsTheLastWithANewLine) {
  std::ostringstream log;
  ProgressLine line(log, true);
  line.Start(3);
  line.Show(1, 2);
  line.Show(2, 4);
  line.Show(3, 6);
  // The whole text has to match, so a stray character or an extra redraw fails. The rate depends
  // on the clock, so any digits pass.
  EXPECT_TRUE(std::regex_match(log.str(), std::regex("\r\x1b\\[Kobjects 1 of 3, [0-9]+ objects/s, "
                                                     "2 files written"
                                                     "(\r\x1b\\[Kobjects 2 of 3, [0-9]+ "
                                                     "objects/s, 4 files written)?"
                                                     "\r\x1b\\[Kobjects 3 of 3, [0-9]+ objects/s, "
                                                     "6 files written\n")))
      << log.str();
  // Show(3, 6) reached the total and wrote the newline already; a second newline here would fail
  // the check below.
  line.End();
  EXPECT_TRUE(log.str().ends_with("written\n")) << "an ended line is not ended again";
}

TEST(ProgressLineTest, ALineLeftOpenIsClearedForAnotherAndEndedOnce) {
  std::ostringstream log;
  ProgressLine line(log, true, "thumbnails");
  line.Start(10);
  line.Show(1, 1);
  line.Clear();
  log << "refused\n";
  EXPECT_TRUE(log.str().ends_with("1 file written\r\x1b[Krefused\n")) << log.str();
  line.End();
  EXPECT_TRUE(log.str().ends_with("refused\n")) << "nothing open, nothing to end";
  std::ostringstream open;
  ProgressLine early(open, true, "thumbnails");
  early.Start(10);
  early.Show(1, 1);
  early.End();
  early.End();
  EXPECT_TRUE(std::regex_match(open.str(), std::regex("\r\x1b\\[Kthumbnails 1 of 10, [0-9]+ "
                                                      "thumbnails/s, 1 file written\n")))
      << open.str();
}

TEST(ProgressLineTest, NothingOffATerminalOrForABatchOfOne) {
  // Five objects off a terminal, then one object on a terminal: either condition alone must
  // silence every call.
  for (const auto& [terminal, total] : {std::pair{false, 5}, std::pair{true, 1}}) {
    std::ostringstream log;
    ProgressLine line(log, terminal);
    line.Start(size_t(total));
    for (int done = 1; done <= total; ++done) line.Show(size_t(done), done);
    line.Clear();
    line.End();
    EXPECT_EQ(log.str(), "") << terminal << " " << total;
  }
}

}  // namespace
