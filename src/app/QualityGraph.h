// TQualityGraph: the quality of every frame of one file in time order, coloured by what became of
// the frame (kept, below the keep-best cut, incomplete planet, too near the edge; frames without a
// centre on the floor), with the cut as a dashed line. While the frames are scored and the cut is
// not known, the competing ones are drawn as scored. A click on a point names its frame; hovering
// over it reads out its frame, quality and fate.
#pragma once

#include <QChartView>
#include <QElapsedTimer>
#include <array>

#include "QualityRecord.h"

class QAbstractSeries;
class QLineSeries;
class QValueAxis;

class TQualityGraph : public QChartView {
  Q_OBJECT

 public:
  explicit TQualityGraph(QWidget* parent = nullptr);

  // Shows `record`, the graph of one file (copied).
  void Show(const TQualityRecord& record);
  const TQualityRecord& Record() const { return FRecord; }
  // Adds to the record shown; drawn at the next Refresh.
  void Judge(const TFrameVerdict& verdict);
  void SetCut(double score);
  void SetFrames(int frames);
  // While `pending`, the frames that compete are drawn as scored, not kept: the cut comes later.
  void SetPending(bool pending);
  // The frame whose point lies within a few pixels of `at` (the view's coordinates), or -1.
  int FrameAt(QPoint at) const;
  // What the hover read-out says of frame `index`: "frame 12, quality 0.0412, kept (rank 3)".
  QString Readout(int index) const;
  // The legend as rich text, wrapped by whoever shows it.
  const QString& LegendText() const { return FLegendText; }
  // Rings the point of frame `index`, the one the preview shows; -1 rings none.
  void MarkFrame(int index);
  int MarkedFrame() const { return FMarkedFrame; }

  // Draws what changed since the last drawing. Unless `now`, a drawing waits until ten times the
  // cost of the last one (its Refresh and its painting) has passed: a graph of 100,000 frames
  // takes tens of milliseconds, which must not slow the run it shows.
  void Refresh(bool now = true);

  // Points drawn for frames with a centre, and for all frames.
  int PointsWithCentre() const { return FPointsWithCentre; }
  int Points() const { return FPoints; }
  // Where the point of frame `index` is drawn, in the view's coordinates; (-1, -1) when it is not.
  QPoint PointOf(int index) const;

 signals:
  void FrameClicked(int index);
  void LegendChanged(const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // One series a fate, in TFrameFate's order.
  static constexpr std::size_t kFates = 6;

  QPointF ValueOf(const TFrameVerdict& verdict) const;
  QAbstractSeries* SeriesOf(const TFrameVerdict& verdict) const;

  TQualityRecord FRecord;
  std::array<QLineSeries*, kFates> FSeries{};
  QLineSeries* FScored = nullptr;  // competing frames while the cut is pending
  QLineSeries* FCutLine = nullptr;
  QString FLegendText;
  QLineSeries* FPreviewMark = nullptr;
  int FMarkedFrame = -1;
  QValueAxis* FFrameAxis = nullptr;
  QValueAxis* FQualityAxis = nullptr;
  bool FDirty = false;
  int FPointsWithCentre = 0;
  int FPoints = 0;
  QElapsedTimer FSinceDrawn;
  qint64 FDrawCost = 0;   // of the last Refresh, in milliseconds
  qint64 FPaintCost = 0;  // of the last painting
};
