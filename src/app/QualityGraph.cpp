#include "QualityGraph.h"

#include <QFileInfo>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

struct TFateLook {
  TFrameFate Fate;
  const char* Name;
  QColor Colour;
  qreal MarkerSize;
};

// In TFrameFate's order. Kept frames stand out; the reasons for dropping one differ in colour.
const TFateLook kLooks[] = {
    {TFrameFate::Kept, "kept", QColor(30, 110, 200), 5},
    {TFrameFate::Unreadable, "unreadable", QColor(150, 0, 150), 6},
    {TFrameFate::NoCentre, "no centre", QColor(20, 20, 20), 5},
    {TFrameFate::NearEdge, "near edge", QColor(230, 140, 0), 6},
    {TFrameFate::Partial, "incomplete", QColor(210, 30, 30), 6},
    {TFrameFate::BelowCut, "below cut", QColor(150, 150, 150), 4},
};
// The frames that compete while the cut is not known.
const TFateLook kScoredLook = {TFrameFate::Kept, "scored, cut pending", QColor(90, 140, 150), 4};

// A filled disc of the fate's colour, drawn once: every point is this image copied into place.
QImage MarkerImage(const TFateLook& look) {
  const int side = static_cast<int>(look.MarkerSize);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.Colour);
  painter.drawEllipse(QRectF(0, 0, side, side));
  return image;
}

// A black ring around a point.
QImage RingImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
  return image;
}

// Points only: a line series draws its points in one go, where a scatter series makes an item of
// every point, far too slow for the thousands of frames of a capture; and an image copied to each
// point costs a fraction of a stroked ellipse.
QLineSeries* MakePointSeries(const TFateLook& look) {
  auto* series = new QLineSeries;
  series->setName(QString::fromLatin1(look.Name));
  QPen pen(look.Colour);
  pen.setStyle(Qt::NoPen);
  series->setPen(pen);
  series->setBrush(look.Colour);
  series->setPointsVisible(true);
  series->setMarkerSize(look.MarkerSize);
  series->setLightMarker(MarkerImage(look));
  return series;
}

// 1, 2 or 5 times a power of ten, at least `step`: an axis's tick interval.
double NiceStep(double step) {
  if (!(step > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  for (const double nice : {1.0, 2.0, 5.0, 10.0})
    if (nice * power >= step * (1 - 1e-9)) return nice * power;
  return 10 * power;
}

// Enough decimals to write every multiple of `step` exactly (0.25: two), and no more.
int DecimalsFor(double step) {
  int decimals = 0;
  for (double scaled = step; decimals < 9; ++decimals, scaled *= 10)
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) break;
  return decimals;
}

QString FateWord(const TFrameVerdict& verdict, bool pending) {
  if (verdict.Fate == TFrameFate::Kept && pending) return QString::fromLatin1(kScoredLook.Name);
  const auto fate = static_cast<std::size_t>(verdict.Fate);
  return fate < std::size(kLooks) ? QString::fromLatin1(kLooks[fate].Name) : QString();
}

bool HasCentre(const TFrameVerdict& verdict) {
  return std::isfinite(verdict.CentreX) && std::isfinite(verdict.CentreY);
}

}  // namespace

// Made with its chart: a chart set later would leave the view's own first chart behind, as the
// view lets go of the chart it replaces without deleting it.
TQualityGraph::TQualityGraph(QWidget* parent) : QChartView(new QChart, parent) {
  QChart* chart = this->chart();
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->setBackgroundRoundness(0);
  QFont title = chart->titleFont();
  title.setPointSize(9);
  chart->setTitleFont(title);
  // The legend is text beside the chart (LegendText), wrapped to any width: the chart's own
  // shrinks its names to dots in a narrow window.
  chart->legend()->hide();

  FFrameAxis = new QValueAxis;
  FFrameAxis->setLabelFormat(QStringLiteral("%d"));
  FFrameAxis->setTickType(QValueAxis::TicksDynamic);
  FFrameAxis->setTickAnchor(0);
  FFrameAxis->setTitleText(QStringLiteral("frame"));
  FQualityAxis = new QValueAxis;
  FQualityAxis->setTickType(QValueAxis::TicksDynamic);
  FQualityAxis->setTickAnchor(0);
  FQualityAxis->setTitleText(QStringLiteral("quality"));
  for (QValueAxis* axis : {FFrameAxis, FQualityAxis}) {
    QFont font = axis->labelsFont();
    font.setPointSize(9);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
  }
  chart->addAxis(FFrameAxis, Qt::AlignBottom);
  chart->addAxis(FQualityAxis, Qt::AlignLeft);

  // Drawn in this order: the dropped frames' reasons on top of the grey ones below the cut.
  for (const std::size_t fate : {5, 0, 2, 1, 3, 4}) {
    FSeries[fate] = MakePointSeries(kLooks[fate]);
    chart->addSeries(FSeries[fate]);
  }
  FScored = MakePointSeries(kScoredLook);
  chart->addSeries(FScored);
  // The frame the preview shows, ringed.
  FPreviewMark = new QLineSeries;
  FPreviewMark->setName(QStringLiteral("in the preview"));
  QPen none(Qt::black);
  none.setStyle(Qt::NoPen);
  FPreviewMark->setPen(none);
  FPreviewMark->setPointsVisible(true);
  FPreviewMark->setMarkerSize(12);
  FPreviewMark->setLightMarker(RingImage(12));
  chart->addSeries(FPreviewMark);
  FCutLine = new QLineSeries;
  FCutLine->setName(QStringLiteral("keep-best cut"));
  QPen cut(QColor(0, 140, 60));
  cut.setStyle(Qt::DashLine);
  cut.setWidthF(1.5);
  FCutLine->setPen(cut);
  chart->addSeries(FCutLine);
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(FFrameAxis);
    series->attachAxis(FQualityAxis);
  }
  setRenderHint(QPainter::Antialiasing, false);
  setMinimumSize(160, 120);
  setMouseTracking(true);
  FDirty = true;
  Refresh();
}

void TQualityGraph::Show(const TQualityRecord& record) {
  FRecord = record;
  FMarkedFrame = -1;
  FDirty = true;
  Refresh();
}

void TQualityGraph::MarkFrame(int index) {
  if (index == FMarkedFrame) return;
  FMarkedFrame = index;
  FDirty = true;
  Refresh();
}

void TQualityGraph::Judge(const TFrameVerdict& verdict) {
  FRecord.Judge(verdict);
  FDirty = true;
}

void TQualityGraph::SetCut(double score) {
  FRecord.Cut = score;
  FDirty = true;
}

void TQualityGraph::SetPending(bool pending) {
  FRecord.Pending = pending;
  FDirty = true;
}

void TQualityGraph::SetFrames(int frames) {
  FRecord.Frames = frames;
  FDirty = true;
}

QPointF TQualityGraph::ValueOf(const TFrameVerdict& verdict) const {
  // Frames without a score lie on the floor, in their place in time.
  return {static_cast<qreal>(verdict.Index),
          std::isfinite(verdict.Quality) ? verdict.Quality : 0.0};
}

void TQualityGraph::Refresh(bool now) {
  if (!FDirty) return;
  if (!now && FSinceDrawn.isValid() && FSinceDrawn.elapsed() < 10 * (FDrawCost + FPaintCost))
    return;
  QElapsedTimer cost;
  cost.start();
  FDirty = false;

  std::array<QList<QPointF>, kFates> points;
  QList<QPointF> scored;
  FPointsWithCentre = FPoints = 0;
  double highest = 0;
  for (std::size_t i = 0; i < FRecord.Verdicts.size(); ++i) {
    if (!FRecord.Told[i]) continue;
    const TFrameVerdict& verdict = FRecord.Verdicts[i];
    const auto fate = static_cast<std::size_t>(verdict.Fate);
    if (fate >= kFates) continue;
    const QPointF point = ValueOf(verdict);
    (FRecord.Pending && verdict.Fate == TFrameFate::Kept ? scored : points[fate]).append(point);
    highest = std::max(highest, point.y());
    ++FPoints;
    if (HasCentre(verdict)) ++FPointsWithCentre;
  }
  for (std::size_t fate = 0; fate < kFates; ++fate) FSeries[fate]->replace(points[fate]);
  FScored->replace(scored);

  const int frames = std::max<int>(FRecord.Frames, static_cast<int>(FRecord.Verdicts.size()));
  const double lastFrame = std::max(frames - 1, 1);
  // Every change lays the ticks out at once: between a long file's range and a short file's
  // interval there would be thousands of them, each an item of its own, taking seconds. A little
  // room at both ends keeps the first and last points whole.
  const double interval = NiceStep(std::max(lastFrame / 5, 1.0));
  const double side = std::max(0.5, lastFrame * 0.015);
  if (interval >= FFrameAxis->tickInterval()) {
    FFrameAxis->setTickInterval(interval);
    FFrameAxis->setRange(-side, lastFrame + side);
  } else {
    FFrameAxis->setRange(-side, lastFrame + side);
    FFrameAxis->setTickInterval(interval);
  }
  if (std::isfinite(FRecord.Cut)) {
    highest = std::max(highest, FRecord.Cut);
    FCutLine->replace(QList<QPointF>{{0, FRecord.Cut}, {lastFrame, FRecord.Cut}});
  } else {
    FCutLine->clear();
  }
  // Round ticks from 0, the top one above the highest point; the floor's points whole.
  const double step = highest > 0 ? NiceStep(highest / 4) : 0.25;
  const double top = highest > 0 ? step * std::ceil(highest * 1.04 / step) : 1.0;
  if (step >= FQualityAxis->tickInterval()) {
    FQualityAxis->setTickInterval(step);
    FQualityAxis->setRange(-top * 0.03, top);
  } else {
    FQualityAxis->setRange(-top * 0.03, top);
    FQualityAxis->setTickInterval(step);
  }
  FQualityAxis->setLabelFormat(QStringLiteral("%.") + QString::number(DecimalsFor(step)) +
                               QLatin1Char('f'));

  QString title = QStringLiteral("Quality per frame");
  if (!FRecord.File.isEmpty()) {
    title = QFileInfo(FRecord.File).fileName();
    if (FRecord.Stopped)
      title += QStringLiteral(": stopped, no output");
    else if (FRecord.Pending)
      title += QStringLiteral(": %1 of %2 frames scored, cut pending").arg(FPoints).arg(frames);
    else if (FPoints > 0)
      title +=
          QStringLiteral(": %1 of %2 frames kept").arg(FRecord.Count(TFrameFate::Kept)).arg(frames);
  }
  chart()->setTitle(title);
  // The legend names only what the graph shows.
  QStringList legend;
  const auto name = [&legend](const TFateLook& look) {
    legend << QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                  .arg(look.Colour.name(), QString::fromLatin1(look.Name).replace(
                                               QLatin1Char(' '), QStringLiteral("&nbsp;")));
  };
  if (!scored.isEmpty()) name(kScoredLook);
  for (std::size_t fate = 0; fate < kFates; ++fate)
    if (!points[fate].isEmpty() || (fate == 0 && scored.isEmpty())) name(kLooks[fate]);
  if (std::isfinite(FRecord.Cut))
    legend << QStringLiteral(
        "<span style=\"color:#008c3c\">&#8212;&nbsp;&#8212;</span>"
        "&nbsp;keep-best&nbsp;cut");
  const QString legendText = legend.join(QStringLiteral(" &nbsp; "));
  if (legendText != FLegendText) {
    FLegendText = legendText;
    emit LegendChanged(FLegendText);
  }
  const QPoint marked = FMarkedFrame >= 0 ? PointOf(FMarkedFrame) : QPoint(-1, -1);
  if (marked.x() >= 0)
    FPreviewMark->replace(
        QList<QPointF>{ValueOf(FRecord.Verdicts[static_cast<std::size_t>(FMarkedFrame)])});
  else
    FPreviewMark->clear();

  FDrawCost = cost.elapsed();
  FSinceDrawn.start();
}

QAbstractSeries* TQualityGraph::SeriesOf(const TFrameVerdict& verdict) const {
  if (FRecord.Pending && verdict.Fate == TFrameFate::Kept) return FScored;
  return FSeries[static_cast<std::size_t>(verdict.Fate)];
}

// The drawing itself happens here, after Refresh: its cost counts towards the next wait.
void TQualityGraph::paintEvent(QPaintEvent* event) {
  QElapsedTimer cost;
  cost.start();
  QChartView::paintEvent(event);
  FPaintCost = cost.elapsed();
}

QPoint TQualityGraph::PointOf(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= FRecord.Verdicts.size() ||
      !FRecord.Told[static_cast<std::size_t>(index)])
    return {-1, -1};
  const TFrameVerdict& verdict = FRecord.Verdicts[static_cast<std::size_t>(index)];
  const auto fate = static_cast<std::size_t>(verdict.Fate);
  if (fate >= kFates) return {-1, -1};
  const QPointF scene = chart()->mapToPosition(ValueOf(verdict), SeriesOf(verdict));
  return mapFromScene(chart()->mapToScene(scene));
}

// The frame whose point lies nearest `at`, within a few pixels.
int TQualityGraph::FrameAt(QPoint at) const {
  constexpr qreal kReach = 7;
  const QPointF place = chart()->mapFromScene(mapToScene(at));
  int nearest = -1;
  qreal nearestDistance = kReach * kReach;
  for (std::size_t i = 0; i < FRecord.Verdicts.size(); ++i) {
    if (!FRecord.Told[i]) continue;
    const TFrameVerdict& verdict = FRecord.Verdicts[i];
    if (static_cast<std::size_t>(verdict.Fate) >= kFates) continue;
    const QPointF d = chart()->mapToPosition(ValueOf(verdict), SeriesOf(verdict)) - place;
    const qreal distance = d.x() * d.x() + d.y() * d.y();
    if (distance <= nearestDistance) {
      nearestDistance = distance;
      nearest = static_cast<int>(i);
    }
  }
  return nearest;
}

QString TQualityGraph::Readout(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= FRecord.Verdicts.size() ||
      !FRecord.Told[static_cast<std::size_t>(index)])
    return {};
  const TFrameVerdict& verdict = FRecord.Verdicts[static_cast<std::size_t>(index)];
  QString text = QStringLiteral("frame %1").arg(verdict.Index);
  if (std::isfinite(verdict.Quality))
    text += QStringLiteral(", quality %1").arg(verdict.Quality, 0, 'g', 4);
  text += QStringLiteral(", ") + FateWord(verdict, FRecord.Pending);
  if (verdict.Rank > 0) text += QStringLiteral(" (rank %1)").arg(verdict.Rank);
  return text;
}

void TQualityGraph::mousePressEvent(QMouseEvent* event) {
  QChartView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (const int frame = FrameAt(event->position().toPoint()); frame >= 0) emit FrameClicked(frame);
}

void TQualityGraph::mouseMoveEvent(QMouseEvent* event) {
  QChartView::mouseMoveEvent(event);
  const int frame = FrameAt(event->position().toPoint());
  if (frame >= 0)
    QToolTip::showText(event->globalPosition().toPoint(), Readout(frame), this);
  else
    QToolTip::hideText();
}
