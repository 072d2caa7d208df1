// TFramesAndOutput: the group "Frames and output" of the window's second column: the kind of
// output, how the samples' colour pattern is taken, how many of the best frames are kept and
// whether incomplete planets are dropped. What it holds reaches the batch run as the command
// line's --y800/--ser/--fits/--tiff/--png, --bayer, --keep-best P% and --reject-partial do.
#pragma once

#include <QGroupBox>

#include "formats/BayerPattern.h"
#include "formats/OutputImage.h"
#include "run/OutputNames.h"

class QCheckBox;
class QComboBox;
class QSettings;
class QSpinBox;
class TCropSession;

// How the samples of a capture are taken: as the file says, as plain mono even when the file
// records a mosaic, or as the mosaic of the pattern named.
struct TPatternChoice {
  bool Mono = false;
  TBayerPattern Pattern = TBayerPattern::None;  // None with Mono false: as the file says
};

class TFramesAndOutput : public QGroupBox {
  Q_OBJECT

 public:
  explicit TFramesAndOutput(QWidget* parent = nullptr);

  QComboBox* comboOutputKind = nullptr;  // colour AVI, B/W Y800 AVI, SER, FITS/TIFF/PNG images
  QComboBox* comboPattern = nullptr;     // from the file, none (mono), RGGB, GRBG, GBRG, BGGR
  QSpinBox* spinKeepBest = nullptr;      // per cent of the frames with a centre; 100 keeps all
  QCheckBox* checkDropIncomplete = nullptr;

  TOutputKind OutputKind() const;
  // The image format of an image-folder output; None for the others.
  TImageFormat ImageFormat() const;
  void SetOutputKind(TOutputKind kind, TImageFormat format = TImageFormat::None);
  TPatternChoice Pattern() const;
  void SetPattern(TPatternChoice choice);

  // The pattern, keep-best and drop settings into the session (the output kind goes through the
  // run view, read at every file).
  void ApplyTo(TCropSession& session) const;

  // The choices remembered between sessions (the colour pattern is not: it belongs to the
  // captures it was chosen for).
  void Load(const QSettings& settings);
  void Save(QSettings& settings) const;

  // The controls that a batch run must not change under it.
  void EnableSettings(bool enabled);

 signals:
  void OutputKindChanged(TOutputKind kind);
  void PatternChanged();
  void Changed();  // any choice
};
