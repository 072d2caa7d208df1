// The window's commands: sliders and the delayed preview, the open command, the output-folder
// command, the controls a batch run switches, files dropped or given on the command line.
#include <QCheckBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "Application.h"
#include "FakeDialogs.h"
#include "Form1.h"
#include "TestSettings.h"
#include "TestVideo.h"
#include "platform/Exceptions.h"
#include "support/TempDir.h"

namespace {

// Drives a whole main window through its own commands and checks the log, read-outs, session and
// controls that result. Most tests build a TSettledWindow, which waits for the start-up preview,
// so that later log lines and timer activity come from the test's own actions. A dialog's answer
// is set in the fake dialogs before the command runs, and what the dialog was asked is read back
// afterwards. The log puts new lines on top, so index 0 is the latest line and expected lists run
// from newest to oldest.
QStringList LogLines(const TForm1& form) {
  QStringList lines;
  for (int i = 0; i < form.ListBox1->count(); ++i) lines << form.ListBox1->item(i)->text();
  return lines;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A window whose start-up preview has already run, with its dialogs answered by `Dialogs`.
struct TSettledWindow {
  // Borrowed: ownership goes to the form. It must stay declared before Form, because members are
  // initialised in declaration order and the raw pointer has to be taken before the unique_ptr is
  // moved away.
  TFakeDialogs* Dialogs;
  TForm1 Form;
  // Delegates so that the new dialogs have a named parameter, from which the other constructor can
  // both read the raw pointer and move.
  TSettledWindow() : TSettledWindow(std::make_unique<TFakeDialogs>()) {}
  explicit TSettledWindow(std::unique_ptr<TFakeDialogs> dialogs)
      : Dialogs(dialogs.get()), Form(std::move(dialogs)) {
    Form.show();
    // qWaitFor processes events while it polls, which is what lets the preview timer fire at all.
    const bool settled = QTest::qWaitFor([this] { return !Form.timerTest->isActive(); }, 5000);
    // Ends the whole test program, since QVERIFY would only return from this constructor and leave
    // the test running on an unsettled window.
    if (!settled) qFatal("the start-up preview did not run");
  }
};

}  // namespace

class Form1CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetUpApplication();
    UseTestSettings();
  }
  // Qt Test calls this before each test function and each data row, so choices saved by one window
  // do not reach the next.
  void init() { ClearTestSettings(); }

  // One slider step is 4 pixels of radius, and the frame's side is twice the radius plus 2.
  // Position 30 gives radius 120 and side 2 × 120 + 2 = 242.
  void radiusSlider_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<int>("frameSide");
    QTest::newRow("minimum") << 10 << "40" << 82;
    QTest::newRow("start-up") << 25 << "100" << 202;
    QTest::newRow("30") << 30 << "120" << 242;
    QTest::newRow("maximum") << 50 << "200" << 402;
  }
  void radiusSlider() {
    QFETCH(int, position);
    QFETCH(QString, readout);
    QFETCH(int, frameSide);
    TSettledWindow window;
    // A slider signals only a real change of value. The window starts at 25, so the "start-up" row
    // first moves to 26; in the other rows this call changes nothing and the next one does the
    // work.
    window.Form.TrackBar2->setValue(position == 25 ? 26 : 25);
    window.Form.TrackBar2->setValue(position);
    QCOMPARE(window.Form.Edit2->text(), readout);
    QCOMPARE(window.Form.Panel1->size(), QSize(frameSide, frameSide));
    QVERIFY(window.Form.timerTest->isActive());
  }

  // Every change restarts the 100 ms wait, so three changes 50 ms apart give one preview.
  void radiusChangesSettleIntoOnePreview() {
    TSettledWindow window;
    // The file does not exist, so each preview adds exactly one line to the log and the line count
    // serves as a count of previews.
    window.Form.OpenFiles({QStringLiteral("/v/none.avi")});
    // Taken after opening, which writes lines of its own.
    const int before = window.Form.ListBox1->count();
    QElapsedTimer clock;
    qint64 longestGap = 0;
    for (int position : {30, 35, 40}) {
      clock.restart();
      window.Form.TrackBar2->setValue(position);
      QTest::qWait(50);
      longestGap = std::max(longestGap, clock.elapsed());
    }
    // If a step took nearly 100 ms, the timer may rightly have fired between two changes, and the
    // count would say nothing about restarting. The 5 ms below the timer's wait are a margin.
    if (longestGap >= 95) QSKIP("the machine was too busy to keep 50 ms steps");
    // Some 150 ms after the first change there is still no preview, which shows that the later
    // changes restarted the wait.
    QCOMPARE(window.Form.ListBox1->count(), before);
    QTRY_COMPARE_WITH_TIMEOUT(window.Form.ListBox1->count(), before + 1, 5000);
    QCOMPARE(window.Form.ListBox1->item(0)->text(),
             QStringLiteral("/v/none.avi   File does not exist!"));
    // Three times the timer's wait, long enough for a second, unwanted preview to show itself.
    QTest::qWait(300);
    QCOMPARE(window.Form.ListBox1->count(), before + 1);
  }

  // The threshold and levels sliders update their read-outs and, like the radius, preview again
  // once they rest (with no file open, nothing).
  void otherSlidersPreviewOnceTheyRest() {
    TSettledWindow window;
    const int before = window.Form.ListBox1->count();
    window.Form.TrackBar1->setValue(200);
    QCOMPARE(window.Form.Edit3->text(), QStringLiteral("200"));
    QCOMPARE(window.Form.ThresholdPosition(), 200);
    window.Form.TrackBar3->setValue(250);
    QCOMPARE(window.Form.Edit4->text(), QStringLiteral("250"));
    QCOMPARE(window.Form.LevelsPosition(), 250);
    QVERIFY(window.Form.timerTest->isActive());
    // Outlasts the 100 ms wait, so the preview has had its turn and, without a file, has logged
    // nothing.
    QTest::qWait(300);
    QCOMPARE(window.Form.ListBox1->count(), before);
  }

  void openThreeFiles() {
    TempDir dir;
    const std::string a = dir.File("a.avi"), b = dir.File("b.avi"), c = dir.File("c.avi");
    if (!MakeTestVideo(a)) QSKIP("ffmpeg is not available");
    std::filesystem::copy_file(a, b);
    std::filesystem::copy_file(a, c);
    TSettledWindow window;
    window.Dialogs->Videos = QStringList{Q(a), Q(b), Q(c)};
    const int before = window.Form.ListBox1->count();
    // The sliders' own radius and threshold, not measured ones.
    window.Form.checkAutoRadius->setChecked(false);
    window.Form.checkAutoThreshold->setChecked(false);

    window.Form.Button2Click();

    const QStringList log = LogLines(window.Form);
    QCOMPARE(log.size(), before + 3);
    // The files are opened in the order a, b, c, so the log shows them reversed.
    QCOMPARE(log.mid(0, 3),
             (QStringList{Q(c) + "   opened...", Q(b) + "   opened...", Q(a) + "   opened..."}));
    QCOMPARE(window.Form.CurrentFile(), a);
    QCOMPARE(window.Form.Session().OutputDir, dir.Path().string() + "/");
    QVERIFY(window.Form.Session().ShowFrames);
    QCOMPARE(window.Form.SelectedFiles(), (std::vector<std::string>{a, b, c}));
    QCOMPARE(window.Dialogs->VideosStartFile, QString());
    QCOMPARE(window.Form.OpenDialogFileName(), Q(a));
    // The preview ran at once on the first file: a crop of side 2 × radius (25 × 4).
    QCOMPARE(window.Form.Image1->pixmap().size(), QSize(200, 200));
    QCOMPARE(window.Form.Image1->size(), QSize(200, 200));
    // The planet sits in the middle of the crop, drawn 1:1 from the panel's top-left corner.
    const QImage preview = window.Form.Panel1->grab().toImage();
    // The crop is 200 pixels wide and high, so (100, 100) is its centre on the planet, while (100,
    // 10) lies 90 pixels above that, on dark sky.
    QVERIFY(qGray(preview.pixel(100, 100)) > 150);
    QVERIFY(qGray(preview.pixel(100, 10)) < 30);
    QVERIFY(window.Dialogs->Boxes.empty());

    // The next opening starts on the remembered file name; cancelling it empties the list and
    // changes nothing else.
    window.Dialogs->Videos.reset();
    window.Form.Button2Click();
    QCOMPARE(window.Dialogs->VideosStartFile, Q(a));
    QVERIFY(window.Form.OpenDialogFiles().isEmpty());
    QCOMPARE(LogLines(window.Form), log);
    QCOMPARE(window.Form.CurrentFile(), a);
    QCOMPARE(window.Form.Session().OutputDir, dir.Path().string() + "/");

    // A run over the emptied list processes nothing and leaves the commands available.
    window.Form.Button1Click();
    QCOMPARE(LogLines(window.Form), log);
    QVERIFY(window.Form.Button1->isEnabled());
  }

  // An accepted dialog with an empty list is a different answer from a cancelled one, which is an
  // empty optional; both must leave the current file and the log as they were.
  void dialogWithoutFilesChangesNothing() {
    TSettledWindow window;
    window.Dialogs->Videos = QStringList{};
    const QStringList log = LogLines(window.Form);
    window.Form.Button2Click();
    QCOMPARE(LogLines(window.Form), log);
    QCOMPARE(window.Form.CurrentFile(), std::string());
    QVERIFY(!window.Form.Session().ShowFrames);
  }

  // A missing file given on the command line is logged as the preview finds it.
  void commandLineFiles() {
    // The first argument is the program's name and is dropped. A relative name is resolved against
    // the current folder, and an absolute one stays as given.
    const QStringList files = ParseCommandLine(
        {QStringLiteral("vorlisk"), QStringLiteral("missing.avi"), QStringLiteral("/v/b.avi")});
    QCOMPARE(files, (QStringList{QDir::current().absoluteFilePath(QStringLiteral("missing.avi")),
                                 QStringLiteral("/v/b.avi")}));
    TSettledWindow window;
    window.Form.OpenFiles(files);
    const QStringList log = LogLines(window.Form);
    // Read from the bottom up: opening logs each unreadable file in order, then the preview tries
    // the first file and adds its own line on top.
    QCOMPARE(log.mid(0, 3), (QStringList{files[0] + "   File does not exist!",
                                         files[1] + "   cannot be read: no such file",
                                         files[0] + "   cannot be read: no such file"}));
    // The output folder comes from the first file even though it is missing, and that file was
    // resolved against the current folder.
    QCOMPARE(window.Form.Session().OutputDir, QDir::currentPath().toStdString() + "/");
  }

  void droppedFilesOpen() {
    TSettledWindow window;
    auto* mime = new QMimeData;
    // The remote address sits between two local files to show that it is left out without ending
    // the list.
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/v/x.avi")),
                   QUrl(QStringLiteral("https://example.org/remote.avi")),
                   QUrl::fromLocalFile(QStringLiteral("/v/y.avi"))});
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window.Form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window.Form, &drop);
    QCOMPARE(window.Form.OpenDialogFiles(),
             (QStringList{QStringLiteral("/v/x.avi"), QStringLiteral("/v/y.avi")}));
    QCOMPARE(window.Form.CurrentFile(), std::string("/v/x.avi"));
    QCOMPARE(window.Form.ListBox1->item(1)->text(),
             QStringLiteral("/v/y.avi   cannot be read: no such file"));
    // The drag and drop events only point to the data, so the test frees it once both have been
    // delivered.
    delete mime;

    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(QPoint(300, 100), Qt::CopyAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
    // Cleared by hand so that an accepted event at the end could only be the window's doing.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&window.Form, &refused);
    QVERIFY(!refused.isAccepted());
  }

  void outputFolder_data() {
    // After the chooser closes, by a choice or by cancelling, a separator is added if the folder
    // is longer than one character and does not end in one. "/data/x" becomes "/data/x/", while
    // "/" and the empty text stay.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("chosen");  // "<cancel>" for a cancelled chooser
    QTest::addColumn<QString>("after");
    QTest::newRow("chosen folder gets a separator") << ""
                                                    << "/data/v"
                                                    << "/data/v/";
    QTest::newRow("root stays as it is") << "/data/"
                                         << "/"
                                         << "/";
    QTest::newRow("already ends in one") << ""
                                         << "/data/v/"
                                         << "/data/v/";
    QTest::newRow("cancel keeps the folder") << "/data/x/"
                                             << "<cancel>"
                                             << "/data/x/";
    QTest::newRow("cancel still adds the separator") << "/data/x"
                                                     << "<cancel>"
                                                     << "/data/x/";
    // Shows that the exception for the root goes by length: "a" is no root, yet it stays without a
    // separator too.
    QTest::newRow("one character is never extended") << "a"
                                                     << "<cancel>"
                                                     << "a";
    QTest::newRow("empty stays empty") << ""
                                       << "<cancel>"
                                       << "";
  }
  void outputFolder() {
    QFETCH(QString, before);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    TSettledWindow window;
    window.Form.Session().OutputDir = before.toStdString();
    // Leaving Folder unset is how the fake dialogs cancel.
    if (chosen != QStringLiteral("<cancel>")) window.Dialogs->Folder = chosen.toStdString();
    window.Form.Button4Click();
    QCOMPARE(Q(window.Form.Session().OutputDir), after);
    // The chooser gets the folder as it stood; the separator is added only after it returns.
    QCOMPARE(Q(window.Dialogs->FolderStart), before);
    QCOMPARE(window.Dialogs->FolderTitle, QStringLiteral("Select a folder"));
  }

  // The open dialog starts on the filter that shows every kind of capture Vorlisk reads, and
  // ends with all files.
  void openDialogShowsEveryKind() {
    QFileDialog dialog;
    SetUpVideoDialog(dialog, QString());
    const QStringList filters = dialog.nameFilters();
    QCOMPARE(dialog.selectedNameFilter(), filters.first());
    QCOMPARE(filters.last(), QStringLiteral("All files (*)"));
    const QString first = filters.first();
    // Takes the patterns out of the brackets: for a filter like "Videos (*.avi *.ser)", the text
    // after "(" is "*.avi *.ser)", chopped(1) drops the closing bracket, and the split leaves
    // "*.avi" and "*.ser".
    const QStringList patterns =
        first.mid(first.indexOf('(') + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    for (const char* name : {"jup.avi", "jup.ser", "jup.mp4", "jup.mov", "jup.mkv", "f1.fits",
                             "f1.fit", "f1.tif", "f1.tiff", "f1.png"}) {
      // The converted expression is anchored at both ends, so "*.tif" does not cover "f1.tiff" and
      // each spelling needs a pattern that matches it in full.
      const bool shown = std::any_of(patterns.begin(), patterns.end(), [&](const QString& p) {
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(p))
            .match(QLatin1String(name))
            .hasMatch();
      });
      QVERIFY2(shown, name);
    }
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
  }

  // Given a folder (the one remembered from the last session), the dialog starts in it.
  void openDialogStartsInAFolder() {
    TempDir dir;
    QFileDialog dialog;
    SetUpVideoDialog(dialog, Q(dir.Path().string()) + "/");
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QFileInfo(dialog.directory().absolutePath()).canonicalFilePath(),
             QFileInfo(Q(dir.Path().string())).canonicalFilePath());
  }

  void pickerOpensOnFirstFilesFolder() {
    TSettledWindow window;
    // The two files lie in different folders, so the check tells which one decides.
    window.Form.OpenFiles({QStringLiteral("/data/night/a.avi"), QStringLiteral("/other/b.avi")});
    window.Form.Button4Click();
    QCOMPARE(window.Dialogs->FolderStart, std::string("/data/night/"));
  }

  // A batch run switches exactly these controls, and leaves the hidden levels controls alone;
  // afterwards the read-outs accept typing.
  void enableControlsSwitchesTheCommandControls() {
    TSettledWindow window;
    TForm1& form = window.Form;
    form.OpenFiles({QStringLiteral("/v/none.avi")});  // Test and Process need a file
    const QList<QWidget*> switched = {
        form.Button4, form.Button3, form.Button2,   form.Button1,   form.TrackBar1, form.TrackBar2,
        form.Edit2,   form.Edit3,   form.CheckBox1, form.GroupBox3, form.GroupBox2, form.checkY800};
    const QList<QWidget*> untouched = {form.TrackBar3, form.Edit4, form.CheckBox2, form.Edit1};
    // The untouched controls are compared with their own starting state, since this test does not
    // assume whether they begin enabled.
    QMap<QWidget*, bool> start;
    for (QWidget* control : untouched) start[control] = control->isEnabled();

    form.EnableControls(false);
    for (QWidget* control : switched)
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    for (QWidget* control : untouched)
      QVERIFY2(control->isEnabled() == start[control], qPrintable(control->objectName()));

    form.EnableControls(true);
    for (QWidget* control : switched)
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    for (QWidget* control : untouched)
      QVERIFY2(control->isEnabled() == start[control], qPrintable(control->objectName()));
  }

  // Failures leave a command through the error box; the window carries on.
  void errorBox_data() {
    // A full stop is added when the last character sorts after it. Letters, digits and "/" (47,
    // just after "." at 46) do; "!" (33), ")" (41) and "-" (45) sort before it and end the text as
    // they are.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a full stop") << "Cannot open file"
                                             << "Cannot open file.";
    QTest::newRow("digit gets a full stop") << "error 28"
                                            << "error 28.";
    QTest::newRow("slash sorts after the stop") << "/data/"
                                                << "/data/.";
    QTest::newRow("full stop stays single") << "Disk full."
                                            << "Disk full.";
    QTest::newRow("exclamation sorts before") << "Failed!"
                                              << "Failed!";
    QTest::newRow("bracket sorts before") << "Failed (28)"
                                          << "Failed (28)";
    QTest::newRow("hyphen sorts before") << "x -"
                                         << "x -";
    // The last letter is U+00FC, far above the full stop, but its last UTF-8 byte read as a signed
    // char would be negative, so the comparison has to be made on characters and not on bytes.
    QTest::newRow("non-ASCII letter")
        << QString::fromUtf8("Größe ü") << QString::fromUtf8("Größe ü.");
  }
  void errorBox() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TSettledWindow window;
    // RunCommand catches the exception, shows it in the error box and reports false, so nothing
    // reaches the test.
    const bool finished = window.Form.RunCommand([&] { throw Exception(message.toStdString()); });
    QVERIFY(!finished);
    QCOMPARE(window.Dialogs->Boxes.size(), std::size_t{1});
    QCOMPARE(window.Dialogs->Boxes[0].Kind, QStringLiteral("error"));
    QCOMPARE(window.Dialogs->Boxes[0].Title, QStringLiteral("Vorlisk"));
    QCOMPARE(window.Dialogs->Boxes[0].Text, shown);
    // A command that succeeds afterwards reports true, so the failure has left no lasting state
    // behind.
    QVERIFY(window.Form.RunCommand([] {}));
  }

  void messagesAreTitledAndParented() {
    TSettledWindow window;
    // Ends in a letter without a full stop on purpose: unlike an error, a message is shown exactly
    // as given.
    window.Form.ShowMessage("failed opening file /v/a.avi");
    window.Form.ShowAbout();
    QCOMPARE(window.Dialogs->Boxes.size(), std::size_t{2});
    QCOMPARE(window.Dialogs->Boxes[0].Kind, QStringLiteral("message"));
    QCOMPARE(window.Dialogs->Boxes[0].Title, QStringLiteral("Vorlisk"));
    QCOMPARE(window.Dialogs->Boxes[0].Text, QStringLiteral("failed opening file /v/a.avi"));
    QVERIFY(window.Dialogs->Boxes[1].Text.contains(QStringLiteral(VORLISK_VERSION)));
  }
};

// Creates the application object before the test object, as widgets cannot exist without one. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(Form1CommandsTest)
#include "Form1CommandsTest.moc"
