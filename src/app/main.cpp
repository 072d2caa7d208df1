// vorlisk: the main window.
#include <QIcon>
#include <QTimer>
#include <vector>

#include "Application.h"
#include "Form1.h"

int main(int argc, char** argv) {
  // The usage line names the program, not the path it was started by.
  static char name[] = "vorlisk";
  std::vector<char*> arguments(argv, argv + argc + 1);  // with the closing null pointer
  arguments[0] = name;

  if (AsksForTextOnly(argc, arguments.data())) {
    const QCoreApplication app(argc, arguments.data());
    SetUpApplication();
    ParseCommandLine(QCoreApplication::arguments());  // prints and exits
    return 0;
  }

  TVorliskApplication app(argc, arguments.data());
  SetUpApplication();
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlisk")));  // once installed
  const QStringList files = ParseCommandLine(QCoreApplication::arguments());

  TForm1 form;
  form.show();
  if (!files.isEmpty()) {
    // The opened file is previewed at once; the start-up preview would only show another frame.
    QTimer::singleShot(0, &form, [&form, files] {
      form.StopPreviewTimer();
      form.OpenFiles(files);
    });
  }
  return app.exec();
}
