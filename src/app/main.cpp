// vorlisk: the main window.
#include <QTimer>

#include "Application.h"
#include "Form1.h"

int main(int argc, char** argv) {
  TVorliskApplication app(argc, argv);
  SetUpApplication();
  const QStringList files = ParseCommandLine(QCoreApplication::arguments());

  TForm1 form;
  form.show();
  if (!files.isEmpty()) QTimer::singleShot(0, &form, [&form, files] { form.OpenFiles(files); });
  return app.exec();
}
