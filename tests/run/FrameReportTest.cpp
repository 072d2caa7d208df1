// The per-frame report and the temporary file of verdicts behind it.
#include "run/FrameReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "run/VerdictSpool.h"
#include "support/TempDir.h"

namespace {

// Builds a verdict in one line for the tests below; their expected rows show NAN and rank 0 coming
// out as empty fields.
TFrameVerdict Verdict(std::int32_t index, TFrameFate fate, double x, double y, int left, int top,
                      double quality, int rank) {
  TFrameVerdict v;
  v.Index = index;
  v.Fate = fate;
  v.CentreX = x;
  v.CentreY = y;
  v.Left = left;
  v.Top = top;
  v.Quality = quality;
  v.Rank = rank;
  return v;
}

TEST(FrameReport, EachFateGivesTheFieldsThatApply) {
  using F = TFrameFate;
  struct Case {
    TFrameVerdict verdict;
    const char* row;
  };
  // Left and top may be negative, as a square can start outside the frame. A third must print with
  // enough digits to read back as the same double, and a partial frame keeps its square and
  // quality but has no rank.
  const Case cases[] = {
      {Verdict(0, F::Kept, 321.46875, 240.1, 221, 140, 0.4184, 3),
       "0,kept,321.46875,240.1,221,140,0.4184,3\n"},
      {Verdict(7, F::BelowCut, 1.0 / 3, 50, -99, -50, 0.25, 12),
       "7,below-cut,0.3333333333333333,50,-99,-50,0.25,12\n"},
      {Verdict(8, F::Partial, 600.5, 20.25, 500, -80, 0.9, 0),
       "8,partial,600.5,20.25,500,-80,0.9,\n"},
      {Verdict(9, F::NearEdge, 12.5, 300, 0, 0, NAN, 0), "9,near-edge,12.5,300,,,,\n"},
      {Verdict(10, F::NoCentre, NAN, NAN, 0, 0, NAN, 0), "10,no-centre,,,,,,\n"},
      {Verdict(11, F::Unreadable, NAN, NAN, 0, 0, NAN, 0), "11,unreadable,,,,,,\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(TFrameReport::Row(c.verdict), c.row);
}

TEST(FrameReport, AppearsUnderItsNameOnlyWhenFinished) {
  TempDir dir;
  const std::string name = dir.File("r.csv");
  {
    // Destroyed at the brace without Finish, so neither the report nor a temporary file may
    // remain.
    TFrameReport abandoned(name);
    abandoned.Add(Verdict(0, TFrameFate::NoCentre, NAN, NAN, 0, 0, NAN, 0));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  TFrameReport report(name);
  report.Add(Verdict(0, TFrameFate::NoCentre, NAN, NAN, 0, 0, NAN, 0));
  report.Finish();
  // Read while the report object still lives, so Finish itself must have put every byte in place.
  const std::vector<std::uint8_t> bytes = ReadAllBytes(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "frame,fate,centre_x,centre_y,left,top,quality,rank\n0,no-centre,,,,,,\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(FrameReport, NoFolderNoReport) {
  TempDir dir;
  // Nothing is added or finished here: the constructor must be what throws.
  EXPECT_THROW(TFrameReport(dir.File("missing/r.csv")), EInOutError);
}

// More verdicts than one block of the spool, read back exactly and in order, and no file left.
TEST(VerdictSpool, GivesBackEveryVerdictAndLeavesNoFile) {
  TempDir dir;
  std::vector<TFrameVerdict> verdicts;
  // For example, i = 4 gives fate 4, left -4, top 12, quality 0.2 and rank 2; odd i have no
  // quality.
  for (int i = 0; i < 5000; ++i)
    verdicts.push_back(Verdict(i, static_cast<TFrameFate>(i % 6), i / 7.0, NAN, -i, i * 3,
                               i % 2 ? NAN : 1.0 / (i + 1), i / 2));
  {
    // The inner scope ends the spool's life before the folder is checked.
    TVerdictSpool spool(dir.File("out.avi"));
    for (const TFrameVerdict& v : verdicts) spool.Append(v);
    std::size_t k = 0;
    spool.ReadBack([&](const TFrameVerdict& v) {
      // Leaves only this callback, but keeps a surplus verdict from indexing past the end.
      ASSERT_LT(k, verdicts.size());
      const TFrameVerdict& w = verdicts[k++];
      // Compared as text because NAN never equals itself.
      EXPECT_EQ(TFrameReport::Row(v), TFrameReport::Row(w));
      EXPECT_EQ(std::isnan(v.CentreY), std::isnan(w.CentreY));
    });
    // Catches verdicts lost at the end, which the callback would never see.
    EXPECT_EQ(k, verdicts.size());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
