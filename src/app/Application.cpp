/*
 * Guards event delivery against exceptions and prepares what the program needs at its start. Each
 * event passes through notify, which hands anything thrown to the replaceable ShowError callback,
 * so the event loop goes on. The free functions handle the application's identity and its
 * arguments; AsksForTextOnly works on the raw argv, before any application object exists.
 */
#include "Application.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "ErrorText.h"

TVorliskApplication::TVorliskApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The active window is looked up when the box opens, so the box belongs to the window then in
  // use.
  ShowError = [](const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Vorlisk"), text);
  };
}

bool TVorliskApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowError(ErrorBoxText(QString::fromUtf8(e.what())));
  } catch (...) {
    ShowError(ErrorBoxText(QStringLiteral("Unknown error")));
  }
  // Reached only after an exception: the event counts as not handled.
  return false;
}

void SetUpApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Vorlisk"));
  // Where the remembered settings go: ~/.config/Vorlisk/Vorlisk.conf.
  QCoreApplication::setOrganizationName(QStringLiteral("Vorlisk"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VORLISK_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("vorlisk"));
}

bool AsksForTextOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument(argv[i]);
    // After "--" everything is a file name, so "-- --help" does not ask for help.
    if (argument == "--") return false;
    if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
        argument == "-v" || argument == "--version")
      return true;
  }
  return false;
}

QStringList ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Centres and crops planetary videos for stacking. Opens the main window; "
                     "the given AVI or SER files are opened as the open command opens them."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("AVI or SER video to open."),
                               QStringLiteral("[FILE...]"));
  // An unknown option also ends the program here, with an error message.
  parser.process(arguments);
  QStringList files;
  for (const QString& argument : parser.positionalArguments())
    files << QFileInfo(argument).absoluteFilePath();
  return files;
}
