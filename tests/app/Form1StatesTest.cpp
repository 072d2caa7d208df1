// What the window tells of its files and its run: the file list's states with the engine's
// reasons, gauges that say what they measure and never go back, a preview that keeps its frame
// while the settings change, the colour pattern not carried to other captures, and the prompt
// before an output replaces an existing file.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Application.h"
#include "CaptureChoices.h"
#include "FakeDialogs.h"
#include "FileList.h"
#include "Form1.h"
#include "FramesAndOutput.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"
#include "TestSettings.h"
#include "TestVideo.h"
#include "support/TempDir.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QStringList LogLines(const TForm1& form) {
  QStringList lines;
  for (int i = 0; i < form.ListBox1->count(); ++i) lines << form.ListBox1->item(i)->text();
  return lines;
}

// One look at the gauges and the graph while a run goes on.
struct TSample {
  int Batch;
  QString BatchCaption;
  int File;
  QString FileCaption;
  QString GraphTitle;
};

}  // namespace

class Form1StatesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> FVideos;

  void CopyVideo(const std::string& to) const {
    std::filesystem::copy_file(FVideos->File("source.avi"), to);
  }

 private slots:
  void initTestCase() {
    SetUpApplication();
    UseTestSettings();
    FVideos = std::make_unique<TempDir>();
    if (!MakeTestVideo(FVideos->File("source.avi"), 40)) QSKIP("ffmpeg is not available");
    // Long enough for the run to be seen in both of its phases.
    const ProcessResult made =
        RunProcess({VORLISK_CLI_PATH, "--make-sample", FVideos->File("long.avi"), "--frames",
                    "1500", "--width", "160", "--height", "128"});
    QVERIFY2(made.ExitCode == 0, made.Stderr.c_str());
  }
  void init() { ClearTestSettings(); }

  // Each file ends in the state it met, and the reason of a failure is the reader's own, in the
  // list, the log and the status line. A file that cannot be read says so when it is opened.
  void fileListStates() {
    TempDir dir;
    const std::string good = dir.File("good.avi"), junk = dir.File("junk.avi"),
                      cut = dir.File("cut.avi"), gone = dir.File("gone.avi");
    CopyVideo(good);
    WriteAllBytes(junk, {0x13, 0x77, 0x00, 0xff, 0x42, 0x42, 0x42, 0x42, 0x10, 0x20, 0x30, 0x40});
    {  // a RIFF AVI header and nothing after it
      const std::vector<std::uint8_t> whole = [&] {
        std::ifstream in(good, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
      }();
      WriteAllBytes(cut, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 12));
    }
    CopyVideo(gone);
    const QStringList files = {Q(good), Q(junk), Q(cut), Q(gone)};
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.checkAutoRadius->setChecked(false);  // the sliders' own radius and threshold
    form.checkAutoThreshold->setChecked(false);
    form.show();
    form.OpenFiles(files);
    QCOMPARE(form.listFiles->count(), 4);
    QCOMPARE(form.listFiles->State(0), TFileState::Waiting);
    QCOMPARE(form.listFiles->State(1), TFileState::Failed);
    QVERIFY2(form.listFiles->item(1)->text().contains(QStringLiteral("not an AVI file")),
             qPrintable(form.listFiles->item(1)->text()));
    // (The reason may go on with what other readers said of it.)
    QVERIFY(
        !LogLines(form)
             .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(Q(junk)) +
                                        QStringLiteral("   cannot be read: not an AVI file")))
             .isEmpty());
    std::filesystem::remove(gone);  // deleted after it was opened

    form.Button1Click();
    const struct {
      int Row;
      TFileState State;
      QString Text;
    } expected[] = {
        {0, TFileState::Done,
         QStringLiteral("good.avi — done: good_vorlisk.avi, 30 of 40 frames kept")},
        {1, TFileState::Failed, QStringLiteral("junk.avi — failed: not an AVI file")},  // and on
        {2, TFileState::Failed, QStringLiteral("cut.avi — failed: ")},
        {3, TFileState::Missing, QStringLiteral("gone.avi — missing: no such file")},
    };
    for (const auto& row : expected) {
      QCOMPARE(form.listFiles->State(row.Row), row.State);
      QVERIFY2(form.listFiles->item(row.Row)->text().startsWith(row.Text),
               qPrintable(form.listFiles->item(row.Row)->text()));
    }
    // The truncated file's reason is the reader's, not a bare "failed".
    QVERIFY(form.listFiles->item(2)->text().size() > QStringLiteral("cut.avi — failed: ").size());
    const QStringList log = LogLines(form);
    QVERIFY(!log.filter(QRegularExpression(
                            QStringLiteral("^") + QRegularExpression::escape(Q(junk)) +
                            QStringLiteral("   Failed opening file 2/4: not an AVI file")))
                 .isEmpty());
    QVERIFY(log.contains(Q(good) + "   Written " + Q(dir.File("good_vorlisk.avi")) +
                         ": 30 of 40 frames kept"));
    QVERIFY2(form.StatusBar1->currentMessage().startsWith(
                 QStringLiteral("Done 1/4: 2 failed, 1 missing (last: cut.avi: ")),
             qPrintable(form.StatusBar1->currentMessage()));

    // The list shows the file the run ended on, as the preview does.
    QCOMPARE(form.listFiles->currentRow(), 3);
    // Pointing at a point reads out its frame, quality and fate.
    const int frame = 20;
    form.listFiles->setCurrentRow(0);
    TQualityGraph* graph = form.graphPanel->graphQuality;
    QVERIFY2(graph->Readout(frame).contains(
                 QRegularExpression(QStringLiteral("^frame 20, quality [0-9.e-]+, kept$"))),
             qPrintable(graph->Readout(frame)));
    QCOMPARE(graph->FrameAt(graph->PointOf(frame)), frame);

    // Choosing a row shows that file in the preview and its graph (the run ended on gone.avi).
    form.listFiles->setCurrentRow(1);
    QCOMPARE(form.Edit1->text(), Q(junk));
    form.listFiles->setCurrentRow(0);
    QCOMPARE(form.Edit1->text(), Q(good));
    QVERIFY(form.labelFrame->text().startsWith(QStringLiteral("Preview: good.avi")));
    QCOMPARE(form.graphPanel->graphQuality->Record().File, Q(good));

    // Opening other files starts afresh: no word of the last run stays.
    form.OpenFiles({Q(good)});
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
    QCOMPARE(form.listFiles->count(), 1);
    QCOMPARE(form.listFiles->State(0), TFileState::Waiting);
    QCOMPARE(form.Gauge1->PercentDone(), 0);
  }

  // Tab goes through the controls in the order of the work, settings before "3) Process AVI";
  // Enter presses the focused button, and the mnemonics reach their buttons.
  void keyboard() {
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.OpenFiles({QStringLiteral("/v/none.avi")});  // Test and Process take the focus then
    form.Button2->setFocus();
    QStringList order;
    for (int i = 0; i < 19; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"Button2", "buttonOpenFolder", "checkJoin", "Button4", "TrackBar2",
                                 "checkAutoRadius", "TrackBar1", "checkAutoThreshold", "checkY800",
                                 "comboOutputKind", "comboPattern", "spinKeepBest",
                                 "checkDropIncomplete", "buttonChoose_dark", "buttonChoose_flat",
                                 "buttonChoose_bias", "checkHotPixels", "Button3", "Button1"}));
    form.Button4->setFocus();
    QTest::keyClick(form.Button4, Qt::Key_Return);
    QCOMPARE(shown.FolderTitle, QStringLiteral("Select a folder"));
    QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(shown.VideosShown, 1);  // a mnemonic presses its button visibly, then clicks
    shown.ImageFolderStart = QStringLiteral("<not asked>");
    QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
    QTRY_VERIFY(shown.ImageFolderStart != QStringLiteral("<not asked>"));
    QTest::keyClick(&form, Qt::Key_J, Qt::AltModifier);
    QTRY_VERIFY(form.secondColumn->groupCaptures->checkJoin->isChecked());
  }

  // Every control says what it does when pointed at, and no text is under 9 points.
  void everyControlExplainsItselfReadably() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    for (QWidget* control : form.findChildren<QWidget*>()) {
      if (control->objectName().startsWith(QStringLiteral("qt_")) || !control->isVisibleTo(&form))
        continue;
      const bool isControl =
          qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSlider*>(control) ||
          qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
          qobject_cast<QLineEdit*>(control) || qobject_cast<QListWidget*>(control);
      if (isControl) QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
      QVERIFY2(control->font().pointSizeF() >= 9 || control->font().pointSizeF() < 0,
               qPrintable(control->objectName()));
      QVERIFY2(control->font().pixelSize() < 0 || control->font().pixelSize() >= 12,
               qPrintable(control->objectName()));
    }
  }

  // Escape stops the run after the same question as closing: the file stopped in is "stopped",
  // the ones after it still wait, and the log says stopped, not failed.
  void escapeStopsTheRun() {
    TempDir dir;
    const QStringList files = {Q(dir.File("a.avi")), Q(dir.File("b.avi"))};
    for (const QString& file : files)
      std::filesystem::copy_file(FVideos->File("long.avi"), file.toStdString());
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    form.OpenFiles(files);
    QTimer::singleShot(0, &form, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
    form.Button1Click();
    QCOMPARE(shown.ConfirmsShown, 1);
    QCOMPARE(form.StatusBar1->currentMessage(), QStringLiteral("Stopped"));
    QCOMPARE(form.listFiles->State(0), TFileState::Stopped);
    QCOMPARE(form.listFiles->State(1), TFileState::Waiting);
    const QString line = form.ListBox1->item(0)->text();
    QCOMPARE(line, files[0] + "   Stopped 1/2: the unfinished output was removed");
    QVERIFY(!form.ListBox1->item(0)->font().bold());
    QVERIFY(form.Gauge1->Caption().startsWith(QStringLiteral("Batch: stopped in file 1 of 2")));

    // Without a run, or when the user says no, Escape does nothing.
    shown.ConfirmAnswer = false;
    QTimer::singleShot(0, &form, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
    form.Button1Click();
    QCOMPARE(shown.ConfirmsShown, 2);
    QCOMPARE(form.listFiles->State(1), TFileState::Done);
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(shown.ConfirmsShown, 2);
  }

  // The batch gauge counts the frames of all files, the file gauge the current file through its
  // phases; neither goes back while its file runs, and each says what it measures. While the
  // frames are scored the graph claims none kept.
  void gaugesAreMonotoneAndLabelled() {
    TempDir dir;
    const QStringList files = {Q(dir.File("a.avi")), Q(dir.File("b.avi"))};
    for (const QString& file : files)
      std::filesystem::copy_file(FVideos->File("long.avi"), file.toStdString());
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles(files);
    form.secondColumn->groupFramesOutput->spinKeepBest->setValue(25);
    std::vector<TSample> samples;
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, &form, [&] {
      if (form.Running())
        samples.push_back({form.Gauge1->Progress(), form.Gauge1->Caption(), form.Gauge2->Progress(),
                           form.Gauge2->Caption(),
                           form.graphPanel->graphQuality->chart()->title()});
    });
    look.start();
    form.Button1Click();
    look.stop();
    QVERIFY(samples.size() >= 2);
    bool scoringSeen = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const TSample& now = samples[i];
      QVERIFY2(now.BatchCaption.contains(QRegularExpression(
                   QStringLiteral("^Batch: file [12] of 2, [0-9,.]+ of 3[,.]?000 frames$"))),
               qPrintable(now.BatchCaption));
      QVERIFY2(now.FileCaption.contains(QRegularExpression(QStringLiteral(
                   "^[ab]\\.avi: (opening|scoring frame|writing the best frame|done)"))),
               qPrintable(now.FileCaption));
      if (now.FileCaption.contains(QStringLiteral("scoring"))) {
        scoringSeen = true;
        QVERIFY2(!now.GraphTitle.contains(QStringLiteral("kept")), qPrintable(now.GraphTitle));
      }
      if (i == 0) continue;
      const TSample& before = samples[i - 1];
      QVERIFY2(now.Batch >= before.Batch, qPrintable(now.BatchCaption));
      if (now.FileCaption.left(5) == before.FileCaption.left(5))
        QVERIFY2(now.File >= before.File, qPrintable(before.FileCaption + " → " + now.FileCaption));
    }
    if (!scoringSeen) QSKIP("the run went by too fast to be seen scoring");
    QCOMPARE(form.Gauge1->PercentDone(), 100);
    QCOMPARE(form.Gauge2->PercentDone(), 100);
    QCOMPARE(form.Gauge1->Caption(), QStringLiteral("Batch: 2 of 2 files done"));
  }

  // After a change of radius, threshold, levels or colour pattern the preview shows the same
  // frame again; "2) Test Setting" picks another. A threshold above the planet finds no centre,
  // and the preview says so instead of showing a square.
  void previewKeepsItsFrame_data() {
    QTest::addColumn<QString>("setting");
    QTest::newRow("radius") << "radius";
    QTest::newRow("threshold") << "threshold";
    QTest::newRow("levels") << "levels";
    QTest::newRow("pattern") << "pattern";
  }
  void previewKeepsItsFrame() {
    QFETCH(QString, setting);
    TempDir dir;
    CopyVideo(dir.File("v.avi"));
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles({Q(dir.File("v.avi"))});
    const int frame = form.Session().LastPreviewFrame();
    QVERIFY(frame >= 0);
    QVERIFY(!form.labelPreviewNote->isVisible());
    if (setting == "radius") form.TrackBar2->setValue(20);
    if (setting == "threshold") form.TrackBar1->setValue(60);
    if (setting == "levels") form.TrackBar3->setValue(150);
    if (setting == "pattern")
      form.secondColumn->groupFramesOutput->comboPattern->setCurrentIndex(1);
    QVERIFY(form.timerTest->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!form.timerTest->isActive(), 5000);
    QCOMPARE(form.Session().LastPreviewFrame(), frame);
    QVERIFY(form.labelFrame->text().contains(QStringLiteral("frame %1 ").arg(frame)));
    QVERIFY(!form.Image1->pixmap().isNull());
  }

  void previewSaysWhenNoCentreIsFound() {
    TempDir dir;
    CopyVideo(dir.File("v.avi"));
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles({Q(dir.File("v.avi"))});
    const int frame = form.Session().LastPreviewFrame();
    form.TrackBar1->setValue(250);  // the disc is 200 bright
    QTRY_VERIFY_WITH_TIMEOUT(!form.timerTest->isActive(), 5000);
    QCOMPARE(form.Session().LastPreviewFrame(), frame);
    QVERIFY(form.labelPreviewNote->isVisible());
    QVERIFY2(form.labelPreviewNote->text().startsWith(QStringLiteral("No centre found")),
             qPrintable(form.labelPreviewNote->text()));
    QVERIFY(form.Image1->pixmap().isNull());
    form.TrackBar1->setValue(30);
    QTRY_VERIFY_WITH_TIMEOUT(!form.timerTest->isActive(), 5000);
    QVERIFY(!form.labelPreviewNote->isVisible());
    QVERIFY(!form.Image1->pixmap().isNull());
  }

  // A forced pattern belongs to the captures open when it was chosen: opening others sets it back
  // to "From the file", and says so; a new start of the window starts from the file too.
  void patternIsNotCarried() {
    TempDir dir;
    CopyVideo(dir.File("raw.avi"));
    CopyVideo(dir.File("mono.avi"));
    {
      TForm1 form(std::make_unique<TFakeDialogs>());
      form.OpenFiles({Q(dir.File("raw.avi"))});
      form.secondColumn->groupFramesOutput->comboPattern->setCurrentIndex(3);  // GRBG
      QCOMPARE(form.secondColumn->groupFramesOutput->Pattern().Pattern, TBayerPattern::GRBG);
      form.OpenFiles({Q(dir.File("mono.avi"))});
      QCOMPARE(form.secondColumn->groupFramesOutput->comboPattern->currentText(),
               QStringLiteral("From the file"));
      QVERIFY(form.StatusBar1->currentMessage().contains(QStringLiteral("From the file")));
      form.secondColumn->groupFramesOutput->comboPattern->setCurrentIndex(3);
    }
    TForm1 next(std::make_unique<TFakeDialogs>());
    QCOMPARE(next.secondColumn->groupFramesOutput->comboPattern->currentText(),
             QStringLiteral("From the file"));
  }

  // Before an output replaces a file from before the run the window asks; "Keep both" writes the
  // new output under a numbered name, "Cancel" writes nothing.
  void replacePrompt_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("oldKept");
    QTest::addColumn<bool>("numberedWritten");
    QTest::newRow("replace") << int(TReplaceChoice::Replace) << false << false;
    QTest::newRow("keep both") << int(TReplaceChoice::KeepBoth) << true << true;
    QTest::newRow("cancel") << int(TReplaceChoice::Cancel) << true << false;
  }
  void replacePrompt() {
    QFETCH(int, answer);
    QFETCH(bool, oldKept);
    QFETCH(bool, numberedWritten);
    TempDir dir;
    CopyVideo(dir.File("jup.avi"));
    const std::string old = dir.File("jup_vorlisk.avi"), numbered = dir.File("jup-2_vorlisk.avi");
    const std::vector<std::uint8_t> oldBytes = {'o', 'l', 'd'};
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    shown.ReplaceAnswer = static_cast<TReplaceChoice>(answer);
    TForm1 form(std::move(dialogs));
    form.show();
    form.OpenFiles({Q(dir.File("jup.avi"))});
    form.Button1Click();  // nothing to replace: no question
    QVERIFY(shown.ReplaceAsked.empty());
    WriteAllBytes(old, oldBytes);

    form.Button1Click();
    QCOMPARE(shown.ReplaceAsked.size(), std::size_t{1});
    QCOMPARE(shown.ReplaceAsked[0], QStringList{Q(old)});
    QCOMPARE(std::filesystem::file_size(old) == oldBytes.size(), oldKept);
    QCOMPARE(std::filesystem::exists(numbered), numberedWritten);
    if (numberedWritten)
      QVERIFY(LogLines(form).contains(Q(dir.File("jup.avi")) + "   Output goes to " + Q(numbered) +
                                      " 1/1: " + Q(old) + " exists and is kept"));
    if (answer == int(TReplaceChoice::Cancel))
      QCOMPARE(form.StatusBar1->currentMessage(),
               QStringLiteral("Not processed: the existing outputs were kept"));
  }
};

QTEST_MAIN(Form1StatesTest)
#include "Form1StatesTest.moc"
