// The application object: its name and version, the command line, and the last line of defence
// that shows an exception escaping an event handler instead of ending the program.
#pragma once

#include <QApplication>
#include <QStringList>
#include <functional>

class TVorliskApplication : public QApplication {
  Q_OBJECT

 public:
  TVorliskApplication(int& argc, char** argv);

  // Shows the error box for an exception that escaped an event; tests replace it.
  std::function<void(const QString& text)> ShowError;

  bool notify(QObject* receiver, QEvent* event) override;
};

// Sets the application title "Vorlisk", the organisation that names its settings, the version
// and the desktop file name.
void SetUpApplication();

// True when the command line asks only for --help or --version, which must work without a display
// (help2man runs them at build time).
bool AsksForTextOnly(int argc, char** argv);

// Parses the command line (--help and --version print and exit) and returns the files to open,
// as full paths in the order given.
QStringList ParseCommandLine(const QStringList& arguments);
