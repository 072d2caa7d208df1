/*
 * Checks the text of the progress line field by field, and its cut to a given width.
 */
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

TEST(ProgressLine, ShowsFileFrameSpeedAndTimeLeft) {
  struct Case {
    TProgress progress;
    int width;
    const char* expected;
  };
  // Time left is the remaining frames over the speed: (99 - 49) / 25 gives 0:02, and 99999 / 10 =
  // 9999.9 seconds shows as 2:46:40. At speed 0 both fields vanish.
  const Case cases[] = {
      {{1, 3, 0, 99, 0}, 0, "file 1/3  frame 0/99 [....................]"},
      {{2, 3, 49, 99, 25}, 0, "file 2/3  frame 49/99 [##########..........]  25 fps  0:02 left"},
      {{3, 3, 99, 99, 400}, 0, "file 3/3  frame 99/99 [####################]  400 fps  0:00 left"},
      {{1, 1, 0, 99999, 10},
       0,
       "file 1/1  frame 0/99999 [....................]  10 fps  2:46:40 left"},
      {{1, 1, 0, 0, 0}, 0, "file 1/1  frame 0/0 [####################]"},  // a one-frame file
      {{1, 1, 0, 9, 0}, 12, "file 1/1  fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatProgress(c.progress, c.width), c.expected);
  }
}
