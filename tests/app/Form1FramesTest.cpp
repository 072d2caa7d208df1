// The window's second column and what it shows of a run: the output kind and the Y800 check box,
// the choices remembered between sessions, the stop button, the file and folder in view, the
// failures of the last run in the log, and the quality graph with its points.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "Application.h"
#include "CaptureChoices.h"
#include "FakeDialogs.h"
#include "Form1.h"
#include "LogLines.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"
#include "TestSettings.h"
#include "TestVideo.h"
#include "support/TempDir.h"

namespace {

constexpr int kSeeingFrames = 300;

std::string ReadText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadAllBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TFrameVerdict Verdict(int index, TFrameFate fate, double quality) {
  TFrameVerdict verdict;
  verdict.Index = index;
  verdict.Fate = fate;
  if (fate != TFrameFate::NoCentre && fate != TFrameFate::Unreadable) {
    verdict.CentreX = 60 + index;
    verdict.CentreY = 58;
    verdict.Quality = quality;
  }
  return verdict;
}

}  // namespace

class Form1FramesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> FVideos;

 private slots:
  void initTestCase() {
    SetUpApplication();
    UseTestSettings();
    FVideos = std::make_unique<TempDir>();
    if (!MakeTestVideo(FVideos->File("source.avi"), 40)) QSKIP("ffmpeg is not available");
    // A night's capture: seeing that varies, a cloud, a drift out of the field.
    const ProcessResult made = RunProcess(
        {VORLISK_CLI_PATH, "--make-sample", FVideos->File("seeing.avi"), "--seeing", "--frames",
         std::to_string(kSeeingFrames), "--width", "320", "--height", "240"});
    QVERIFY2(made.ExitCode == 0, made.Stderr.c_str());
  }
  void init() { ClearTestSettings(); }

  // The output kind and the Y800 check box tell the same thing whichever is changed.
  void outputKindAndY800BoxFollowEachOther() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    QComboBox* kind = form.secondColumn->groupFramesOutput->comboOutputKind;
    QCOMPARE(kind->currentText(), QStringLiteral("Colour AVI"));
    QStringList kinds;
    for (int i = 0; i < kind->count(); ++i) kinds << kind->itemText(i);
    QCOMPARE(kinds, (QStringList{"Colour AVI", "B/W Y800 AVI", "SER", "FITS images", "TIFF images",
                                 "PNG images"}));
    const TImageFormat formats[] = {TImageFormat::Fits, TImageFormat::Tiff, TImageFormat::Png};
    for (int i = 0; i < 3; ++i) {
      kind->setCurrentIndex(1);
      kind->setCurrentIndex(3 + i);
      QVERIFY(!form.checkY800->isChecked());
      QVERIFY(!form.SerChecked());
      QCOMPARE(form.ImagesChecked(), formats[i]);
    }
    kind->setCurrentIndex(1);
    QVERIFY(form.checkY800->isChecked());
    QVERIFY(!form.SerChecked());
    kind->setCurrentIndex(2);
    QVERIFY(!form.checkY800->isChecked());
    QVERIFY(form.SerChecked());
    QCOMPARE(form.ImagesChecked(), TImageFormat::None);
    form.checkY800->setChecked(true);
    QCOMPARE(kind->currentText(), QStringLiteral("B/W Y800 AVI"));
    QVERIFY(form.Y800Checked());
    form.checkY800->setChecked(false);
    QCOMPARE(kind->currentText(), QStringLiteral("Colour AVI"));
    QVERIFY(!form.SerChecked());
    const QComboBox* pattern = form.secondColumn->groupFramesOutput->comboPattern;
    QStringList patterns;
    for (int i = 0; i < pattern->count(); ++i) patterns << pattern->itemText(i);
    QCOMPARE(patterns,
             (QStringList{"From the file", "None (mono)", "RGGB", "GRBG", "GBRG", "BGGR"}));
  }

  // The last folder, the output kind, keep-best, drop-incomplete and join come back in the
  // next session; the sliders start where they always start.
  void choicesAreRemembered() {
    TempDir dir;
    const std::string video = dir.File("venus.avi");
    std::filesystem::copy_file(FVideos->File("source.avi"), video);
    {
      TForm1 form(std::make_unique<TFakeDialogs>());
      TFramesAndOutput& frames = *form.secondColumn->groupFramesOutput;
      QCOMPARE(frames.spinKeepBest->value(), 100);
      QVERIFY(!frames.checkDropIncomplete->isChecked());
      frames.comboOutputKind->setCurrentIndex(2);
      frames.comboPattern->setCurrentIndex(3);
      frames.spinKeepBest->setValue(25);
      frames.checkDropIncomplete->setChecked(true);
      form.secondColumn->groupCaptures->checkJoin->setChecked(true);
      form.TrackBar2->setValue(40);
      form.TrackBar1->setValue(90);
      form.OpenFiles({Q(video)});
    }
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    const TFramesAndOutput& frames = *form.secondColumn->groupFramesOutput;
    QCOMPARE(frames.comboOutputKind->currentText(), QStringLiteral("SER"));
    // The pattern belonged to the captures it was chosen for.
    QCOMPARE(frames.comboPattern->currentText(), QStringLiteral("From the file"));
    QCOMPARE(frames.spinKeepBest->value(), 25);
    QVERIFY(frames.checkDropIncomplete->isChecked());
    QVERIFY(form.secondColumn->groupCaptures->checkJoin->isChecked());
    QVERIFY(!form.checkY800->isChecked());
    QCOMPARE(form.TrackBar2->value(), 25);
    QCOMPARE(form.TrackBar1->value(), 30);
    form.Button2Click();  // the open dialog starts in the last folder
    QCOMPARE(QFileInfo(shown.VideosStartFile).absolutePath(), QFileInfo(Q(video)).absolutePath());

    // Y800 chosen through the check box is remembered as the output kind.
    form.checkY800->setChecked(true);
    const TForm1 next(std::make_unique<TFakeDialogs>());
    QVERIFY(next.checkY800->isChecked());
  }

  // Stop ends the run after the current frame: the unfinished output is removed, the files after
  // it are not started, and the status line says "Stopped". A new run then does the whole work.
  void stopEndsTheRunAndRemovesTheOutput() {
    TempDir dir;
    QStringList files;
    for (const char* name : {"a.avi", "b.avi"}) {
      std::filesystem::copy_file(FVideos->File("source.avi"), dir.File(name));
      files << Q(dir.File(name));
    }
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    form.OpenFiles(files);
    QVERIFY(!form.secondColumn->buttonStop->isEnabled());
    QTimer::singleShot(0, &form, [&] {
      QVERIFY(form.secondColumn->buttonStop->isEnabled());
      QTest::mouseClick(form.secondColumn->buttonStop, Qt::LeftButton);
    });
    form.Button1Click();
    QCOMPARE(form.StatusBar1->currentMessage(), QStringLiteral("Stopped"));
    QVERIFY(form.Session().LastRun().Stopped);
    QCOMPARE(FilesIn(dir.Path()), (std::vector<std::string>{"a.avi", "b.avi"}));
    // The graph of the file stopped in says it gave no output.
    QCOMPARE(static_cast<int>(form.graphPanel->Records().size()), 1);
    QVERIFY(form.graphPanel->Records().back().Stopped);
    const QString title = form.graphPanel->graphQuality->chart()->title();
    QVERIFY2(title.endsWith(QStringLiteral("stopped, no output")), qPrintable(title));
    QVERIFY(!form.secondColumn->buttonStop->isEnabled());
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(shown.Boxes.empty());
    QVERIFY(form.isVisible());  // stopping is not closing

    form.Button1Click();
    QCOMPARE(form.Session().LastRun().Done, 2);
    QCOMPARE(FilesIn(dir.Path()),
             (std::vector<std::string>{"a.avi", "a_vorlisk.avi", "b.avi", "b_vorlisk.avi"}));
    QCOMPARE(form.StatusBar1->currentMessage(), files[1] + "   Done 2/2!");
  }

  // The file being worked on and the output folder are in view, and follow the commands.
  void fileAndOutputFolderInView() {
    TempDir dir;
    const std::string video = dir.File("mercury.avi");
    std::filesystem::copy_file(FVideos->File("source.avi"), video);
    auto dialogs = std::make_unique<TFakeDialogs>();
    dialogs->Folder = dir.File("out");
    TForm1 form(std::move(dialogs));
    form.show();
    const QLabel* file = form.secondColumn->labelFile;
    const QLabel* folder = form.secondColumn->labelOutputDir;
    QCOMPARE(file->text(), QStringLiteral("File: none"));
    QCOMPARE(folder->text(), QStringLiteral("Output folder: beside each source"));
    form.OpenFiles({Q(video)});
    QCOMPARE(file->text(), QStringLiteral("File: mercury.avi"));
    QCOMPARE(file->toolTip(), Q(video));
    QCOMPARE(folder->toolTip(), Q(dir.Path().string() + "/"));
    form.Button4Click();
    QCOMPARE(folder->toolTip(), Q(dir.File("out") + "/"));
    QVERIFY(folder->text().startsWith(QStringLiteral("Output folder: ")));
    QVERIFY(folder->fontMetrics().horizontalAdvance(folder->text()) <= folder->width());
    // The preview's frame number shows with it.
    QCOMPARE(form.labelFrame->text().section('\n', 0, 0),
             QStringLiteral("Preview: %1, frame %2 (frames 0 to 39)")
                 .arg("mercury.avi")
                 .arg(form.Session().LastPreviewFrame()));
  }

  // The failures of the last run stand out in the log and can be shown alone; a later run's
  // lines replace the marks.
  void failuresOfTheLastRunAreMarked() {
    TempDir dir;
    QStringList files;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) files << Q(dir.File(name));
    std::filesystem::copy_file(FVideos->File("source.avi"), dir.File("a.avi"));
    WriteAllBytes(dir.File("b.avi"), std::vector<std::uint8_t>(300, 'x'));  // not a video
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles(files);
    form.Button1Click();

    const auto marked = [&form] {
      QStringList lines;
      for (int i = 0; i < form.ListBox1->count(); ++i)
        if (form.ListBox1->item(i)->font().bold()) lines << form.ListBox1->item(i)->text();
      return lines;
    };
    // The refusal carries the reader's reason (which may go on with what other readers said).
    const QStringList failures = marked();
    QCOMPARE(failures.size(), 2);
    QCOMPARE(failures[0], files[2] + "   File does not exist!");
    QVERIFY2(failures[1].startsWith(files[1] + "   Failed opening file 2/3: not an AVI file"),
             qPrintable(failures[1]));
    form.checkShowLog->setChecked(true);
    QVERIFY(form.checkFailuresOnly->isVisible());
    form.checkFailuresOnly->setChecked(true);
    QStringList shown;
    for (int i = 0; i < form.ListBox1->count(); ++i)
      if (!form.ListBox1->item(i)->isHidden()) shown << form.ListBox1->item(i)->text();
    QCOMPARE(shown, marked());

    form.OpenFiles({files[0]});
    form.Button1Click();
    QVERIFY(marked().isEmpty());
    for (int i = 0; i < form.ListBox1->count(); ++i) QVERIFY(form.ListBox1->item(i)->isHidden());
    form.checkFailuresOnly->setChecked(false);
    QCOMPARE(form.ListBox1->item(1)->text(), files[0] + "   Done 1/1!");
    QVERIFY(!form.ListBox1->item(0)->isHidden());
  }

  void failureLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failure");
    QTest::newRow("failed") << "/m/jup.avi   Failed 2/3: Stopped on request" << true;
    QTest::newRow("refused") << "/m/jup.avi   Failed opening file 1/1!" << true;
    QTest::newRow("missing") << "/m/jup.avi   File does not exist!" << true;
    QTest::newRow("no frames") << "/m/jup.avi   No usable frames 1/2!" << true;
    QTest::newRow("done") << "/m/jup.avi   Done 1/1!" << false;
    QTest::newRow("processing") << "/m/jup.avi   Processing file 1/1..." << false;
    QTest::newRow("a folder named like a failure")
        << "/m/x   Failed 1/1: y/jup.avi   Done 1/1!" << false;
    QTest::newRow("opened") << "/m/Failed.avi   opened..." << false;
  }
  void failureLines() {
    QFETCH(QString, line);
    QFETCH(bool, failure);
    QCOMPARE(IsFailureLine(line), failure);
  }

  // One point for every frame told, on the floor without a score; the points of frames with a
  // centre are counted apart; the cut is a line; a click on a point names its frame.
  void graphPoints() {
    TQualityGraph graph;
    graph.resize(500, 300);
    graph.show();
    TQualityRecord record;
    record.File = QStringLiteral("/m/jup.ser");
    record.Frames = 8;
    graph.Show(record);
    const TFrameFate fates[] = {TFrameFate::Kept,       TFrameFate::BelowCut, TFrameFate::NoCentre,
                                TFrameFate::Partial,    TFrameFate::Kept,     TFrameFate::NearEdge,
                                TFrameFate::Unreadable, TFrameFate::Kept};
    for (int i = 0; i < 8; ++i) graph.Judge(Verdict(i, fates[i], 10 + i));
    graph.Judge(Verdict(4, TFrameFate::BelowCut, 14));  // told again after the ranking
    graph.SetCut(14.5);
    graph.Refresh();
    QCOMPARE(graph.Points(), 8);
    QCOMPARE(graph.PointsWithCentre(), 6);
    QCOMPARE(graph.Record().Count(TFrameFate::Kept), 2);
    QVERIFY(graph.chart()->title().contains(QStringLiteral("2 of 8 frames kept")));

    QSignalSpy clicked(&graph, &TQualityGraph::FrameClicked);
    for (const int frame : {7, 2, 4}) {
      const QPoint at = graph.PointOf(frame);
      QVERIFY(graph.rect().contains(at));
      QTest::mouseClick(graph.viewport(), Qt::LeftButton, {}, at);
      QCOMPARE(clicked.size(), 1);
      QCOMPARE(clicked.takeFirst().at(0).toInt(), frame);
    }
    // Frames 2 and 6 lie on the floor, below the others' scores.
    QVERIFY(graph.PointOf(2).y() > graph.PointOf(0).y());
    QCOMPARE(graph.PointOf(2).y(), graph.PointOf(6).y());
    QCOMPARE(graph.PointOf(8), QPoint(-1, -1));
    // Far from every point a click names nothing.
    QTest::mouseClick(graph.viewport(), Qt::LeftButton, {},
                      QPoint(graph.PointOf(0).x() + 1, graph.PointOf(0).y() - 60));
    QCOMPARE(clicked.size(), 0);
  }

  // During a run and after it, the graph of each file holds one point for every frame with a
  // centre (and the others on the floor), with the fate and quality the run gave it: the same as
  // vorlisk-cli's report with the same options. The chooser shows each file's graph.
  void graphOfEveryFileOfARun() {
    TempDir dir;
    QStringList files;
    for (const char* name : {"mars.avi", "venus.avi"}) {
      std::filesystem::copy_file(FVideos->File("seeing.avi"), dir.File(name));
      files << Q(dir.File(name));
    }
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles(files);
    // A threshold near the planet's brightness: the frames dimmed by the cloud have no centre.
    form.TrackBar2->setValue(10);
    form.TrackBar1->setValue(205);
    form.secondColumn->groupFramesOutput->spinKeepBest->setValue(25);
    form.secondColumn->groupFramesOutput->checkDropIncomplete->setChecked(true);
    // The frames the graph had been told of while the first file was being cut (when they are
    // drawn depends on the machine's speed: at most about 30 times a second).
    QList<int> seenDuring;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (form.Running() && form.Edit1->text() == files[0])
        seenDuring << static_cast<int>(
            std::count(form.graphPanel->graphQuality->Record().Told.begin(),
                       form.graphPanel->graphQuality->Record().Told.end(), true));
    });
    watch.start(0);
    form.Button1Click();
    watch.stop();
    QVERIFY(std::any_of(seenDuring.begin(), seenDuring.end(),
                        [](int points) { return points > 0 && points < kSeeingFrames; }));

    const std::string report = dir.File("report.csv");
    std::filesystem::create_directory(dir.File("cli"));
    const ProcessResult cli =
        RunProcess({VORLISK_CLI_PATH, "--quiet", "--radius", "40", "--threshold", "205",
                    "--keep-best", "25%", "--reject-partial", "--report", report, "--output-dir",
                    dir.File("cli"), dir.File("mars.avi")});
    QVERIFY2(cli.ExitCode == 0, cli.Stderr.c_str());
    QStringList fates;
    int withCentre = 0;
    for (const QString& row : QString::fromStdString(ReadText(report)).split('\n').mid(1)) {
      const QStringList fields = row.split(',');
      if (fields.size() < 3) continue;
      fates << fields[1];
      if (!fields[2].isEmpty()) ++withCentre;
    }
    QCOMPARE(fates.size(), kSeeingFrames);
    QVERIFY(withCentre > 0);
    QVERIFY(withCentre < kSeeingFrames);
    QVERIFY(fates.contains(QStringLiteral("below-cut")));

    QCOMPARE(static_cast<int>(form.graphPanel->Records().size()), 2);
    QCOMPARE(form.graphPanel->comboGraphFile->count(), 2);
    QVERIFY(form.graphPanel->comboGraphFile->isEnabled());
    form.graphPanel->comboGraphFile->setCurrentIndex(0);
    const TQualityGraph& graph = *form.graphPanel->graphQuality;
    QCOMPARE(graph.Record().File, files[0]);
    QCOMPARE(graph.Points(), kSeeingFrames);
    QCOMPARE(graph.PointsWithCentre(), withCentre);
    QVERIFY(std::isfinite(graph.Record().Cut));
    for (int i = 0; i < kSeeingFrames; ++i) {
      const TFrameVerdict& verdict = graph.Record().Verdicts[static_cast<std::size_t>(i)];
      QCOMPARE(QString::fromLatin1(FrameFateName(verdict.Fate)), fates[i]);
      QCOMPARE(verdict.Fate == TFrameFate::Kept || verdict.Fate == TFrameFate::BelowCut,
               verdict.Quality >= 0);
    }
    form.graphPanel->comboGraphFile->setCurrentIndex(1);
    QCOMPARE(graph.Record().File, files[1]);
    QCOMPARE(graph.Points(), kSeeingFrames);
  }

  // A click on a point of the graph shows that frame's square in the preview.
  void clickingAPointPreviewsItsFrame() {
    TempDir dir;
    const std::string video = dir.File("io.avi");
    std::filesystem::copy_file(FVideos->File("source.avi"), video);
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    TQualityRecord record;
    record.File = Q(video);
    record.Frames = 40;
    for (int i = 0; i < 40; ++i) record.Judge(Verdict(i, TFrameFate::Kept, 20 + i % 7));
    form.graphPanel->graphQuality->Show(record);
    for (const int frame : {25, 5}) {
      QTest::mouseClick(form.graphPanel->graphQuality->viewport(), Qt::LeftButton, {},
                        form.graphPanel->graphQuality->PointOf(frame));
      QCOMPARE(form.Session().LastPreviewFrame(), frame);
      QCOMPARE(form.Edit1->text(), Q(video));
      QCOMPARE(form.labelFrame->text().section('\n', 0, 0),
               QStringLiteral("Preview: %1, frame %2 (frames 0 to 39)").arg("io.avi").arg(frame));
      QVERIFY(!form.Image1->pixmap().isNull());
      QCOMPARE(form.graphPanel->graphQuality->MarkedFrame(), frame);
    }
  }
};

QTEST_MAIN(Form1FramesTest)
#include "Form1FramesTest.moc"
