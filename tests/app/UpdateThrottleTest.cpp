// The throttle that lets the window redraw its run display about 30 times a second.
#include <QTest>
#include <chrono>

#include "UpdateThrottle.h"

class UpdateThrottleTest : public QObject {
  Q_OBJECT

 private slots:
  // Calls at these milliseconds: due at the first, then once 33 ms have passed since the last
  // due one (not since the last call); after Reset at once again.
  void dueAtMostEvery33Milliseconds() {
    std::chrono::steady_clock::time_point now{};
    TUpdateThrottle throttle([&now] { return now; });
    const struct {
      int Ms;
      bool Due;
      bool ResetFirst;
    } calls[] = {{1000, true, false},  {1000, false, false}, {1020, false, false},
                 {1032, false, false}, {1033, true, false},  {1060, false, false},
                 {1070, true, false},  {1071, true, true},   {1072, false, false}};
    for (const auto& call : calls) {
      now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(call.Ms);
      if (call.ResetFirst) throttle.Reset();
      QVERIFY2(throttle.Due() == call.Due, qPrintable(QString::number(call.Ms)));
    }
  }
};

QTEST_MAIN(UpdateThrottleTest)
#include "UpdateThrottleTest.moc"
