/*
 * Checks that a gauge keeps progress inside its range and reports it as a whole percentage. A
 * table of maximum and progress pairs drives percentage(), which QTest runs once per row; the
 * other tests shrink the range under a progress already set, or read pixels of the painted widget.
 * Each run makes its own TGauge, so no state carries over.
 */
#include <QTest>
#include <limits>

#include "Gauge.h"

class GaugeTest : public QObject {
  Q_OBJECT

 private slots:
  void percentage_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("storedProgress");
    QTest::addColumn<int>("percent");
    QTest::newRow("start") << 100 << 0 << 0 << 0;
    QTest::newRow("full") << 100 << 100 << 100 << 100;
    QTest::newRow("truncated, not rounded") << 3 << 2 << 2 << 66;
    QTest::newRow("just below full") << 1000 << 999 << 999 << 99;
    // An empty range has no width to divide by; 0 percent is expected.
    QTest::newRow("single frame: max equals min") << 0 << 0 << 0 << 0;
    QTest::newRow("above the range stores the maximum") << 10 << 11 << 10 << 100;
    QTest::newRow("below the range stores the minimum") << 10 << -5 << 0 << 0;
    // Multiplying this progress by 100 would not fit in an int.
    QTest::newRow("huge range does not overflow")
        << std::numeric_limits<int>::max() << std::numeric_limits<int>::max() - 1
        << std::numeric_limits<int>::max() - 1 << 99;
  }
  void percentage() {
    QFETCH(int, maximum);
    QFETCH(int, progress);
    QFETCH(int, storedProgress);
    QFETCH(int, percent);
    TGauge gauge;
    // Set before the progress, which is then limited by this row's range, not the default one.
    gauge.SetMaxValue(maximum);
    gauge.SetProgress(progress);
    QCOMPARE(gauge.Progress(), storedProgress);
    QCOMPARE(gauge.PercentDone(), percent);
  }

  // A video with no frames asks for a frame range of 0 to −1; the gauge must take it quietly.
  void maximumBelowMinimumBecomesEmptyRange() {
    TGauge gauge;
    gauge.SetProgress(50);
    gauge.SetMaxValue(-1);
    QCOMPARE(gauge.MaxValue(), 0);
    QCOMPARE(gauge.Progress(), 0);
    QCOMPARE(gauge.PercentDone(), 0);
  }

  void lowerMaximumPullsProgressIn() {
    TGauge gauge;
    gauge.SetProgress(80);
    gauge.SetMaxValue(40);
    // 80 is pulled down to 40, and 40 of 40 is 100 percent.
    QCOMPARE(gauge.Progress(), 40);
    QCOMPARE(gauge.PercentDone(), 100);
  }

  // The bar is black on white and the percentage stays readable on both parts.
  void drawsBarAndText() {
    TGauge gauge;
    gauge.resize(200, 18);
    gauge.SetProgress(50);
    const QImage image = gauge.grab().toImage();
    // At half progress the bar ends near x = 100, so x = 10 is filled and x = 190 is not.
    QCOMPARE(image.pixelColor(10, 9), QColor(Qt::black));
    QCOMPARE(image.pixelColor(190, 9), QColor(Qt::white));
    QCOMPARE(image.pixelColor(0, 0), gauge.palette().color(QPalette::WindowText));
  }
};

QTEST_MAIN(GaugeTest)
#include "GaugeTest.moc"
