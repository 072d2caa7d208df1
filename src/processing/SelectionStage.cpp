/*
 * Decides which frames of a capture are kept and sends their crops to the write hook, by running
 * the frame pipeline once or twice. Without ranking, one pass counts fates and writes crops as
 * they come. With ranking, every verdict also goes to a selection and to a spool, because final
 * fates and ranks exist only after the last frame; the spool is then read back to report them.
 * With two passes, the first only judges and the second cuts just the chosen frames.
 */
#include "processing/SelectionStage.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/Exceptions.h"
#include "processing/FramePipeline.h"
#include "processing/VerdictSpool.h"

TSelectionStage::TSelectionStage(TVideoSource& video, const TSettings& settings, THooks hooks)
    : FVideo(video), FSettings(settings), FHooks(std::move(hooks)) {}

bool TSelectionStage::Ranks(bool report) const {
  return report || FSettings.Score || FSettings.TwoPasses();
}

void TSelectionStage::Run(const TCutSettings& cut, const std::string& besideName,
                          TFrameReport* report) {
  FFates = {};
  // Frame indexes are 32-bit signed; no real capture comes near that.
  const std::int32_t frames = static_cast<std::int32_t>(
      std::min<std::uint32_t>(FVideo.FrameCount(), std::numeric_limits<std::int32_t>::max()));
  const bool twoPasses = FSettings.TwoPasses();
  std::optional<TFrameSelection> selection;
  std::optional<TVerdictSpool> spool;
  if (Ranks(report != nullptr)) {
    selection.emplace(FSettings.Keep);
    spool.emplace(besideName);
  }
  // Both passes must centre alike, so the three-pixel switch is asked once for both.
  TFramePipeline::TThreePixelQuery threePixel = FHooks.ThreePixel;
  if (twoPasses) {
    const bool on = FHooks.ThreePixel && FHooks.ThreePixel();
    threePixel = [on] { return on; };
  }

  TCutSettings first = cut;
  first.Judge = selection.has_value();
  first.RejectPartial = FSettings.RejectPartial;
  // The first of two passes has nothing to write, so it asks for no crop. The callback also skips
  // the write hook then, which leaves `position` at 0 for the second pass.
  if (twoPasses) first.Form = TCropForm::None;
  std::int32_t position = 0;
  TFramePipeline::Run(FVideo, FSettings.Jobs, TFrameOrder::All(frames), first, threePixel,
                      [&](const TFrameVerdict& verdict, const TCrop* crop) {
                        ++FFates[static_cast<std::size_t>(verdict.Fate)];
                        if (selection) {
                          selection->Add(verdict.Fate, verdict.Quality);
                          spool->Append(verdict);
                        }
                        // This fate is provisional when frames are ranked: one announced here as
                        // Kept can still become BelowCut, and is then announced again through
                        // Rejudged.
                        if (FHooks.Judged) FHooks.Judged(verdict);
                        if (crop && !twoPasses) FHooks.Write(verdict, position++, *crop);
                      });
  if (!selection) return;

  selection->Decide();
  // Read before the next line overwrites it. If 1000 frames were fit to keep and the selection
  // keeps 250, Kept becomes 250 and BelowCut 750, so the total over all fates stays the same.
  const std::int64_t competing = FFates[static_cast<std::size_t>(TFrameFate::Kept)];
  FFates[static_cast<std::size_t>(TFrameFate::Kept)] = selection->Kept();
  FFates[static_cast<std::size_t>(TFrameFate::BelowCut)] = competing - selection->Kept();
  // The spooled verdicts hold the first pass's fates, so each is copied and given its final fate
  // and rank. This needs the selection, so it must come before the reset below.
  spool->ReadBack([&](const TFrameVerdict& judged) {
    TFrameVerdict verdict = judged;
    verdict.Fate = selection->Fate(verdict.Index);
    verdict.Rank = selection->Rank(verdict.Index);
    if (report) report->Add(verdict);
    if (verdict.Fate == TFrameFate::BelowCut && FHooks.Rejudged) FHooks.Rejudged(verdict);
  });
  if (!twoPasses) return;

  if (FHooks.Ranked) FHooks.Ranked(selection->Cut(), selection->Kept(), competing);
  // The list is taken out first because it has to outlive the selection; its order is the order in
  // which the second pass is asked for the frames.
  const std::vector<std::int32_t> kept = selection->KeptFrames(FSettings.BestFirst);
  selection.reset();  // its memory is no longer needed
  TCutSettings second = cut;
  second.Judge = false;
  second.RejectPartial = false;  // decided in the first pass
  TFramePipeline::Run(FVideo, FSettings.Jobs, TFrameOrder::Of(kept), second, threePixel,
                      [&](const TFrameVerdict& verdict, const TCrop* crop) {
                        // The frame was cut a moment ago: a source that changed since (a capture
                        // still being written over) cannot give the output it promised.
                        if (!crop)
                          throw Exception(fmt::format(
                              "frame {} could not be cut again: the file changed while it was "
                              "read",
                              verdict.Index));
                        FHooks.Write(verdict, position++, *crop);
                      });
}
