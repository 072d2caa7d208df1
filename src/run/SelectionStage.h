// The selection stage of the batch run: the one place that knows which frames of a file go into
// its output, and in which order. The writers only see the frames to write, in the order to write
// them.
//
// Every frame with a usable centre is kept unless the settings ask for less: without a keep rule
// or best-first order the frames are cut once and handed on as they come, as ever (dropping cut
// planets as they come when asked). With a rule (the best N or P %) or best-first order the choice
// needs every frame's score first: a first pass cuts and judges every frame, then the frames are
// ranked, and the kept ones are handed on. For most sources a second pass cuts the kept frames
// again (the first pass cuts their squares but does not turn them into the output's form): reading
// again was measured against spooling the squares to a temporary file (bench/README.md), and
// costs less, needs no space on the disk, and keeps memory to what a frame's score takes. A source
// that costs far more to read again (a video decoded a second time) has every square of the first
// pass spooled in the output's form instead (TSquareSpool), and the kept ones read back from there.
//
// Memory: the selection's 13 bytes a frame while ranking (8 more where squares are spooled: where
// each lies in the spool); each frame's verdict waits in a temporary file beside the output
// (TVerdictSpool) until the frames are ranked, and goes to the report from there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/VideoSource.h"
#include "run/FileSummary.h"
#include "run/FrameCutter.h"
#include "run/FramePipeline.h"
#include "run/FrameReport.h"
#include "selection/FrameSelection.h"

class TSquareSpool;

class TSelectionStage {
 public:
  struct TSettings {
    TKeepRule Keep;
    bool BestFirst = false;      // write the kept frames best first instead of in frame order
    bool RejectPartial = false;  // drop frames whose planet runs over the frame's edge
    bool Score = false;          // score every frame even when every one is kept
    // With two passes, the kept squares come from a spool of the first pass's instead of being
    // cut again.
    bool SpoolSquares = false;
    int Jobs = 1;

    // True when the kept frames are cut in a second pass.
    bool TwoPasses() const { return !Keep.KeepsAll() || BestFirst; }
  };

  // What the stage tells the batch run; all on the calling thread but Write.
  struct THooks {
    // Every frame as it is cut, in frame order (a frame that will compete is told as Kept).
    std::function<void(const TFrameVerdict&)> Judged;
    // With two passes, once the frames are ranked: the score a frame needed to be kept (NaN when
    // every competing frame is kept) and how many are kept of how many competed.
    std::function<void(double cut, std::int64_t kept, std::int64_t competing)> Ranked;
    // A frame that competed but fell below the cut, with its rank, once the frames are ranked.
    std::function<void(const TFrameVerdict&)> Rejudged;
    // Each frame to write, in the order to write it: its verdict, its place in the output (0
    // on) and its crop. Maybe on a frame thread, ahead of the frame's Judged: it may touch
    // nothing but the output (TFramePipeline::TWrite).
    std::function<void(const TFrameVerdict&, std::int32_t position, const TCrop&)> Write;
    // Each frame once it is written (after its Judged in the first pass): its place in the
    // output.
    std::function<void(std::int32_t position)> Written;
    // The three-pixel switch, as TFramePipeline asks it.
    std::function<bool()> ThreePixel;
  };

  TSelectionStage(TVideoSource& video, const TSettings& settings, THooks hooks);

  // True when the settings need every frame ranked: a rule, best-first order or a score asked for.
  bool Ranks(bool report) const;

  // Runs every frame of the open video. `cut` holds the cutter's settings for the output's
  // squares; `besideName` says in which folder the temporary file of verdicts goes (when frames
  // are ranked) and the spool of squares; `report`, when set, gets every frame's final verdict in
  // frame order. Throws what cutting, the hooks and the temporary file throw.
  void Run(const TCutSettings& cut, const std::string& besideName, TFrameReport* report);

  // After Run: how many frames met each fate (TFrameVerdict's order).
  const std::array<std::int64_t, kFrameFates>& Fates() const { return FFates; }

 private:
  void WriteSpooled(TSquareSpool& squares, const std::vector<TPlacedSquare>& kept,
                    const TFramePipeline::TWrite& write, std::int32_t& told);

  TVideoSource& FVideo;
  TSettings FSettings;
  THooks FHooks;
  std::array<std::int64_t, kFrameFates> FFates{};
};
