// The status line after a batch run that did not do every file.
#include <QTest>

#include "RunSummaryText.h"

Q_DECLARE_METATYPE(TRunSummary)

class RunSummaryTextTest : public QObject {
  Q_OBJECT

 private slots:
  void summary_data() {
    QTest::addColumn<TRunSummary>("run");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("text");
    auto run = [](int done, int missing, int failed, int noUsable, bool stopped) {
      TRunSummary summary;
      summary.Done = done;
      summary.Missing = missing;
      summary.Failed = failed;
      summary.NoUsableFrames = noUsable;
      summary.Stopped = stopped;
      return summary;
    };
    // The run's own last line stays: "Done 4/4!".
    QTest::newRow("all done") << run(4, 0, 0, 0, false) << 4 << QString();
    QTest::newRow("no file selected") << run(0, 0, 0, 0, false) << 0 << QString();
    QTest::newRow("one failed") << run(3, 0, 1, 0, false) << 4 << "Done 3/4: 1 failed";
    QTest::newRow("every kind") << run(1, 1, 2, 1, false) << 5
                                << "Done 1/5: 2 failed, 1 missing, 1 without usable frames";
    QTest::newRow("none done") << run(0, 0, 0, 2, false) << 2
                               << "Done 0/2: 2 without usable frames";
    // The file being cut when the run stopped counts as failed; the ones after it were not tried.
    QTest::newRow("stopped") << run(1, 0, 1, 0, true) << 3 << "Done 1/3: 1 failed, stopped";
  }
  void summary() {
    QFETCH(TRunSummary, run);
    QFETCH(int, files);
    QFETCH(QString, text);
    QCOMPARE(RunSummaryText(run, files), text);
  }
};

QTEST_MAIN(RunSummaryTextTest)
#include "RunSummaryTextTest.moc"
