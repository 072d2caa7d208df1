/*
 * Turns calibration settings into a ready TCalibration, keeping the loaded masters between calls
 * so that unchanged paths cost no second read. Prepare loads the dark and flat, and with a flat
 * its bias and flat dark, through Load, which reads a FITS master or combines a capture. It then
 * corrects the flat, finds hot pixels, builds the calibration and its log line, and last has Save
 * write the masters made from captures. What is derived from a master is cached too and must be
 * dropped when its source changes.
 */
#include "calibration/MasterStore.h"

#include <fmt/format.h>

#include <algorithm>

#include "calibration/CalibrationError.h"
#include "calibration/MasterBuilder.h"
#include "calibration/MasterFits.h"
#include "calibration/Parts.h"

namespace {

// A master read from a FITS image has a count of 0, so it shows its source alone.
std::string Frames(const TMasterFrame& master) {
  return master.Frames > 0 ? fmt::format("{} ({} frames)", master.Source, master.Frames)
                           : master.Source;
}

// "out" and "out/" both give "out/name"; an empty folder gives the bare name.
std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Forgets the saved list along with the masters, so the next Prepare reads its files afresh and
// may write them again.
void TMasterStore::Clear() {
  FDark.reset();
  FFlat.reset();
  FBias.reset();
  FFlatDark.reset();
  FPreparedFlat.reset();
  FPreparedFrom.clear();
  FDarkHotPixels.reset();
  FSaved.clear();
}

// Returns the entry for `path`, reusing the held one when its path is the same; a file rewritten
// under that path is not read again before Clear. The pointer leads into `entry` and holds only
// until that entry is reset or replaced. An empty path empties the entry and gives null.
const TMasterStore::TEntry* TMasterStore::Load(std::optional<TEntry>& entry,
                                               const std::string& path,
                                               const TTakeSamples& takeSamples) {
  if (path.empty()) {
    entry.reset();
    return nullptr;
  }
  if (entry && entry->Path == path) return &*entry;
  // Emptied before the read, so a load that throws leaves no entry behind, and the old master's
  // pixels are not held beside the new ones.
  entry.reset();
  TEntry loaded;
  loaded.Path = path;
  if (LooksLikeFits(path)) {
    loaded.Master = ReadMasterFits(path);
  } else {
    TVideoFile capture;
    if (!capture.Open(path))
      throw ECalibration(fmt::format(
          "{} cannot be opened for a master: {}", path,
          capture.LastError().empty() ? "not a capture Vorlisk reads" : capture.LastError()));
    // The callback is optional; text it returns refuses the capture before any frame is combined.
    if (takeSamples)
      if (const std::string problem = takeSamples(capture); !problem.empty())
        throw ECalibration(fmt::format("{} cannot make a master: {}", path, problem));
    TMasterBuild build;
    build.Threads = Threads;
    loaded.Master = BuildMaster(capture, path, build);
    // Marks a master combined here, which Save may write; one read from FITS stays unmarked.
    loaded.Made = true;
  }
  entry = std::move(loaded);
  return &*entry;
}

std::shared_ptr<const TCalibration> TMasterStore::Prepare(const TCalibrationSettings& settings,
                                                          TVideoSource& capture,
                                                          const std::string& captureName,
                                                          const TTakeSamples& takeSamples,
                                                          std::string& logLine) {
  // Taken before any load, since both the threaded and the plain one replace FDark.
  const std::string lastDark = FDark ? FDark->Path : std::string();
  // A dark and a flat both given as FITS masters are read at once, each on a thread of its own;
  // the loads below then find them made.
  const auto pending = [](const std::optional<TEntry>& entry, const std::string& path) {
    return !path.empty() && !(entry && entry->Path == path) && LooksLikeFits(path);
  };
  // Each part fills its own entry. With both paths FITS, neither thread opens a capture or calls
  // takeSamples.
  if (Threads > 1 && pending(FDark, settings.Dark) && pending(FFlat, settings.Flat))
    ForEachPart(2, 2, [&](int part, std::size_t, std::size_t) {
      if (part == 0)
        Load(FDark, settings.Dark, takeSamples);
      else
        Load(FFlat, settings.Flat, takeSamples);
    });
  const TEntry* dark = Load(FDark, settings.Dark, takeSamples);
  // The hot pixel map belongs to one dark: another path, or no dark, drops it.
  if (!dark || dark->Path != lastDark) FDarkHotPixels.reset();
  const TEntry* flat = Load(FFlat, settings.Flat, takeSamples);
  // These two serve only to correct the flat, so without one they are not loaded.
  const TEntry* bias = flat ? Load(FBias, settings.Bias, takeSamples) : nullptr;
  const TEntry* flatDark = flat ? Load(FFlatDark, settings.FlatDark, takeSamples) : nullptr;

  std::vector<std::string> parts;
  TCalibrationMasters masters;
  if (dark) {
    masters.Dark = &dark->Master;
  }
  if (flat) {
    // The flat's own dark, else the bias, else the lights' dark: what the flat's pixels hold
    // besides light.
    const TEntry* under = flatDark ? flatDark : bias ? bias : dark;
    if (flat->Master.PreparedFlat) under = nullptr;
    // Names both inputs of the corrected flat: the same flat over another dark gives another key,
    // and so a new correction.
    const std::string from = flat->Path + "\n" + (under ? under->Path : std::string());
    if (flat->Master.PreparedFlat) {
      masters.Flat = &flat->Master;  // used as it is, not copied
    } else {
      if (!FPreparedFlat || FPreparedFrom != from) {
        FPreparedFlat = PrepareFlat(flat->Master, under ? &under->Master : nullptr);
        FPreparedFrom = from;
      }
      masters.Flat = &*FPreparedFlat;
    }
    // Reads, for instance, "divided by the flat f.ser (50 frames) less d.fits".
    parts.push_back(fmt::format("divided by the flat {}{}", Frames(flat->Master),
                                flat->Master.PreparedFlat ? " as it is"
                                : under                   ? " less " + under->Master.Source
                                                          : std::string()));
  }
  THotPixelMap hot;
  std::string hotFrom;
  if (settings.HotPixels) {
    if (dark) {
      // Found once per dark and then copied, because the calibration takes its map by move; a map
      // from the capture's own frames is made anew on each call.
      if (!FDarkHotPixels) FDarkHotPixels = HotPixelsFromDark(dark->Master, Threads);
      hot = *FDarkHotPixels;
      hotFrom = "the dark";
    } else {
      hot = HotPixelsFromCapture(capture);
      hotFrom = "the capture's own frames";
    }
  }
  // Counted now, since the map is moved away in the next statement.
  const std::size_t hotCount = hot.Pixels.size();
  auto calibration = std::make_shared<const TCalibration>(capture.Layout(), captureName, masters,
                                                          std::move(hot), Threads);
  // Goes in front of the flat's part though written later: the pedestal is known only once the
  // calibration exists.
  if (dark)
    parts.insert(parts.begin(),
                 fmt::format("less the dark {}, with a pedestal of {} kept where the sky would "
                             "sit at zero",
                             Frames(dark->Master), calibration->Pedestal()));
  if (settings.HotPixels)
    parts.push_back(fmt::format("{} hot pixels found in {} replaced", hotCount, hotFrom));
  logLine = "Calibrated: ";
  for (std::size_t i = 0; i < parts.size(); ++i) logLine += (i ? "; " : "") + parts[i];
  if (!settings.SaveMastersDir.empty()) Save(settings);
  return calibration;
}

// Each master made from a capture, once: darks and bias as they are, the flat as it is divided
// by (its dark taken away, normalised), so that given back it is used as it is.
void TMasterStore::Save(const TCalibrationSettings& settings) {
  const auto save = [&](const std::optional<TEntry>& entry, const TMasterFrame* master,
                        const char* name, const char* type) {
    // Skips an empty entry, a master that came from FITS, and a flat with no corrected form.
    if (!entry || !entry->Made || !master) return;
    // The name is part of the key, so one capture used in two roles, say as bias and as flat dark,
    // is written once for each.
    const std::string key = std::string(name) + "\n" + entry->Path;
    if (std::find(FSaved.begin(), FSaved.end(), key) != FSaved.end()) return;
    WriteMasterFits(*master, type, InFolder(settings.SaveMastersDir, name));
    // Listed only after the write succeeds; one that throws is tried again by the next Save.
    FSaved.push_back(key);
  };
  save(FDark, FDark ? &FDark->Master : nullptr, "master-dark.fits", "Master Dark");
  save(FFlat, FPreparedFlat ? &*FPreparedFlat : nullptr, "master-flat.fits", "Master Flat");
  save(FBias, FBias ? &FBias->Master : nullptr, "master-bias.fits", "Master Bias");
  save(FFlatDark, FFlatDark ? &FFlatDark->Master : nullptr, "master-flat-dark.fits",
       "Master Flat Dark");
}
