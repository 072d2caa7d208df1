// vorlisk-window-run: the window's batch run, started without a person, for timing it against
// vorlisk-cli (bench/window-vs-cli). Opens the videos as the open command does, sets the radius
// and the Y800 check box, clicks "3) Process AVI" and exits when the run ends: 0 when every file
// was done. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//   vorlisk-window-run [--y800] [--radius N] FILE...
#include <QCheckBox>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Application.h"
#include "Form1.h"

namespace {

// Nobody is there to close a box: its text goes to the error stream instead.
class TPrintedDialogs : public TWindowDialogs {
 public:
  void ShowMessage(QWidget*, const QString&, const QString& text) override { Print(text); }
  void ShowError(QWidget*, const QString&, const QString& text) override { Print(text); }

 private:
  static void Print(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

int Usage() {
  std::fprintf(stderr, "usage: vorlisk-window-run [--y800] [--radius N] FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TVorliskApplication app(argc, argv);
  SetUpApplication();
  // The window's remembered choices (keep the best, the output kind...) would change what is
  // timed: this run starts from none and leaves none behind.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

  bool y800 = false;
  int radius = 100;
  QStringList files;
  const QStringList arguments = QCoreApplication::arguments();
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--y800")) {
      y800 = true;
    } else if (arguments[i] == QLatin1String("--radius") && i + 1 < arguments.size()) {
      radius = arguments[++i].toInt();
      if (radius < 40 || radius > 200 || radius % 4 != 0) return Usage();
    } else if (arguments[i].startsWith(QLatin1Char('-'))) {
      return Usage();
    } else {
      files << arguments[i];
    }
  }
  if (files.isEmpty()) return Usage();

  TForm1 form(std::make_unique<TPrintedDialogs>());
  form.show();
  form.StopPreviewTimer();
  form.TrackBar2->setValue(radius / 4);
  form.StopPreviewTimer();  // the radius change starts the preview timer again
  form.checkY800->setChecked(y800);
  form.OpenFiles(files);
  form.Button1Click();
  return form.Session().LastRun().AllDone() ? EXIT_SUCCESS : EXIT_FAILURE;
}
