/*
 * Holds a progress value inside a range and paints it as a bar with text. The setters change the
 * fields and request a repaint with update(); the drawing is done later in paintEvent, which reads
 * the fields as they stand then, so several changes in a row can share one repaint.
 */
#include "Gauge.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

TGauge::TGauge(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
}

void TGauge::SetMaxValue(int value) {
  FMaxValue = std::max(value, FMinValue);
  // The maximum has to be settled first, because std::clamp is undefined when its low bound
  // exceeds its high one. Lowering the maximum from 100 to 40 pulls a progress of 70 down to 40.
  FProgress = std::clamp(FProgress, FMinValue, FMaxValue);
  update();
}

void TGauge::SetProgress(int value) {
  const int progress = std::clamp(value, FMinValue, FMaxValue);
  if (progress == FProgress) return;
  FProgress = progress;
  update();
}

int TGauge::PercentDone() const {
  if (FMaxValue == FMinValue) return 0;
  // 64-bit: the full int range times 100 does not fit in 32 bits.
  const std::int64_t done = std::int64_t{FProgress} - FMinValue;
  const std::int64_t range = std::int64_t{FMaxValue} - FMinValue;
  return static_cast<int>(done * 100 / range);
}

void TGauge::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  setToolTip(caption);
  update();
}

QString TGauge::Text() const {
  const QString percent = QString::number(PercentDone()) + QLatin1Char('%');
  return FCaption.isEmpty() ? percent : FCaption + QStringLiteral(" — ") + percent;
}

void TGauge::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect inside = contentsRect();
  painter.fillRect(inside, Qt::white);

  QRect bar = inside;
  if (FMaxValue > FMinValue) {
    const std::int64_t done = std::int64_t{FProgress} - FMinValue;
    const std::int64_t range = std::int64_t{FMaxValue} - FMinValue;
    // The 64-bit `done` widens the product before the division truncates: 1 of 3 in a 200-pixel
    // interior gives 66.
    bar.setWidth(static_cast<int>(inside.width() * done / range));
  } else {
    bar.setWidth(0);
  }
  painter.fillRect(bar, Qt::black);

  // The text reads black on the white part and white on the bar.
  const QString text = Text();
  painter.setPen(Qt::black);
  // Both passes centre the text in the whole interior and differ only in clip, so a letter crossed
  // by the bar's end changes colour there.
  painter.setClipRect(inside.adjusted(bar.width(), 0, 0, 0));
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.setClipRect(bar);
  painter.drawText(inside, Qt::AlignCenter, text);
}
