// TGauge: a progress bar drawn as a black bar on white inside a single border, with the
// percentage centred on it after a caption that says what it measures.
#pragma once

#include <QFrame>

class TGauge : public QFrame {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return FMinValue; }
  int MaxValue() const { return FMaxValue; }
  int Progress() const { return FProgress; }

  // A maximum below the minimum is stored as the minimum: a source with no frames asks for a
  // frame range of 0 to −1, and that must not end a batch run.
  void SetMaxValue(int value);
  // A progress outside the range stores the nearer end of the range.
  void SetProgress(int value);

  // (progress − minimum) × 100 / (maximum − minimum), truncated; 0 when the range is empty.
  int PercentDone() const;

  // What the gauge measures ("File 2 of 6: ..."), drawn before the percentage.
  void SetCaption(const QString& caption);
  const QString& Caption() const { return FCaption; }
  // The text drawn on the gauge.
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FMinValue = 0;
  int FMaxValue = 100;
  int FProgress = 0;
  QString FCaption;
};
