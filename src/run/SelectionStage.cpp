#include "run/SelectionStage.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/Exceptions.h"
#include "run/FramePipeline.h"
#include "run/SquareSpool.h"
#include "run/VerdictSpool.h"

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
  // Spooled squares are cut in the output's form in the first pass.
  std::optional<TSquareSpool> squares;
  if (twoPasses && FSettings.SpoolSquares) squares.emplace(besideName, frames, cut.Form);
  TCutSettings first = cut;
  first.Judge = selection.has_value();
  first.RejectPartial = FSettings.RejectPartial;
  if (twoPasses && !squares) first.Form = TCropForm::None;
  std::int32_t position = 0;
  std::int32_t told = 0;  // frames told as written
  const TFramePipeline::TWrite write = [&](const TFrameVerdict& verdict, const TCrop& crop) {
    FHooks.Write(verdict, position++, crop);
  };
  const TFramePipeline::TWrite keepSquare = [&](const TFrameVerdict&, const TCrop& crop) {
    squares->Append(crop);
  };
  TFramePipeline::Run(
      FVideo, FSettings.Jobs, TFrameOrder::All(frames), first, FHooks.ThreePixel,
      [&](const TFrameVerdict& verdict, const TCrop* crop) {
        ++FFates[static_cast<std::size_t>(verdict.Fate)];
        if (selection) {
          selection->Add(verdict.Fate, verdict.Quality);
          spool->Append(verdict);
        }
        if (FHooks.Judged) FHooks.Judged(verdict);
        if (crop && !twoPasses && FHooks.Written) FHooks.Written(told++);
      },
      !twoPasses ? write
      : squares  ? keepSquare
                 : TFramePipeline::TWrite());
  if (!selection) return;

  selection->Decide();
  const std::int64_t competing = FFates[static_cast<std::size_t>(TFrameFate::Kept)];
  FFates[static_cast<std::size_t>(TFrameFate::Kept)] = selection->Kept();
  FFates[static_cast<std::size_t>(TFrameFate::BelowCut)] = competing - selection->Kept();
  // The kept frames in the order to write them, and where their squares lie.
  std::vector<TPlacedSquare> kept;
  if (twoPasses) {
    const std::vector<std::int32_t> frames = selection->KeptFrames(FSettings.BestFirst);
    kept.resize(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) kept[k].Frame = frames[k];
  }
  std::size_t nextKept = 0;
  spool->ReadBack([&](const TFrameVerdict& judged) {
    TFrameVerdict verdict = judged;
    verdict.Fate = selection->Fate(verdict.Index);
    verdict.Rank = selection->Rank(verdict.Index);
    if (report) report->Add(verdict);
    if (verdict.Fate == TFrameFate::BelowCut && FHooks.Rejudged) FHooks.Rejudged(verdict);
    if (twoPasses && verdict.Fate == TFrameFate::Kept) {
      TPlacedSquare& square =
          kept[FSettings.BestFirst ? static_cast<std::size_t>(verdict.Rank - 1) : nextKept++];
      square.Left = verdict.Left;
      square.Top = verdict.Top;
    }
  });
  if (!twoPasses) return;

  if (FHooks.Ranked) FHooks.Ranked(selection->Cut(), selection->Kept(), competing);
  selection.reset();  // its memory is no longer needed
  if (squares) {
    WriteSpooled(*squares, kept, write, told);
    return;
  }
  // The squares are cut where the first pass found them: no centring, only their rows are read.
  TFramePipeline::Run(
      FVideo, FSettings.Jobs, TFrameOrder::Of(kept), cut, FHooks.ThreePixel,
      [&](const TFrameVerdict& verdict, const TCrop* crop) {
        // The frame was cut a moment ago: a source that changed since (a capture still being
        // written over) cannot give the output it promised.
        if (!crop)
          throw Exception(
              fmt::format("frame {} could not be cut again: the file changed while it was read",
                          verdict.Index));
        if (FHooks.Written) FHooks.Written(told++);
      },
      write);
}

// The kept squares from the spool, in the order to write them, as the second pass would hand them
// on.
void TSelectionStage::WriteSpooled(TSquareSpool& squares, const std::vector<TPlacedSquare>& kept,
                                   const TFramePipeline::TWrite& write, std::int32_t& told) {
  TCrop crop;
  for (const TPlacedSquare& square : kept) {
    if (!squares.Read(square.Frame, crop))
      throw Exception(fmt::format("frame {} was kept but its square was not", square.Frame));
    TFrameVerdict& verdict = crop.Verdict;
    verdict = {};
    verdict.Index = square.Frame;
    verdict.Left = square.Left;
    verdict.Top = square.Top;
    verdict.Fate = TFrameFate::Kept;
    write(verdict, crop);
    if (FHooks.Written) FHooks.Written(told++);
  }
}
