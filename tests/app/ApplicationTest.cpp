// The application object and the program's command line.
#include <QScopeGuard>
#include <QTest>
#include <stdexcept>

#include "Application.h"
#include "support/Process.h"

namespace {

// An object whose event handler fails, as a handler outside the commands might.
class TThrowingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Cannot read frame 7");
    return QObject::event(event);
  }
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  // An exception escaping an event is shown in the error box and the program goes on.
  void escapingExceptionIsShown() {
    auto* app = qobject_cast<TVorliskApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    QStringList shown;
    app->ShowError = [&shown](const QString& text) { shown << text; };
    TThrowingObject object;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(shown, QStringList{QStringLiteral("Cannot read frame 7.")});
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(&object, &other);
    QCOMPARE(shown.size(), 2);
  }

  // help2man builds the manual page from these two outputs, on machines without a display.
  void versionAndHelp() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    const auto restore = qScopeGuard([&] {
      qputenv("QT_QPA_PLATFORM", platform);
      if (!display.isEmpty()) qputenv("DISPLAY", display);
    });
    const ProcessResult version = RunProcess({VORLISK_WINDOW_PATH, "--version"}, 60);
    QCOMPARE(version.ExitCode, 0);
    QCOMPARE(QString::fromStdString(version.Stdout),
             QStringLiteral("Vorlisk %1\n").arg(QStringLiteral(VORLISK_VERSION)));
    const ProcessResult help = RunProcess({VORLISK_WINDOW_PATH, "--help"}, 60);
    QCOMPARE(help.ExitCode, 0);
    const QString text = QString::fromStdString(help.Stdout);
    QVERIFY2(text.startsWith(QStringLiteral("Usage: vorlisk [options] [FILE...]\n")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("[FILE...]")));
    QVERIFY(text.contains(QStringLiteral("--version")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const ProcessResult wrong = RunProcess({VORLISK_WINDOW_PATH, "--no-such-option"}, 60);
    QVERIFY(wrong.ExitCode != 0);
    QVERIFY(!wrong.Stderr.empty());
  }
};

int main(int argc, char** argv) {
  TVorliskApplication app(argc, argv);
  SetUpApplication();
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
