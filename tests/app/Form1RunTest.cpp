// Batch runs started from the window on videos written by ffmpeg.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <map>

#include "Application.h"
#include "CalibrationChoices.h"
#include "CaptureChoices.h"
#include "FakeDialogs.h"
#include "FileList.h"
#include "Form1.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"
#include "TestSettings.h"
#include "TestVideo.h"
#include "formats/FourCC.h"
#include "formats/SerFormat.h"
#include "support/TempDir.h"

namespace {

constexpr int kSampleFrames = 24;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QStringList LogLines(const TForm1& form) {
  QStringList lines;
  for (int i = 0; i < form.ListBox1->count(); ++i) lines << form.ListBox1->item(i)->text();
  return lines;
}

// The files of `folder` by name, with their bytes.
std::map<std::string, std::vector<std::uint8_t>> ReadFolder(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadAllBytes(entry.path().string());
  return files;
}

// Runs `probe` once while the batch run is processing frames (at its first pending-events call).
void DuringRun(TForm1& form, std::function<void()> probe) {
  QTimer::singleShot(0, &form, std::move(probe));
}

}  // namespace

class Form1RunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> FVideos;  // videos made by ffmpeg and vorlisk-cli, copied by tests

  void CopyVideo(const std::string& to) const {
    std::filesystem::copy_file(FVideos->File("source.avi"), to);
  }

 private slots:
  void initTestCase() {
    SetUpApplication();
    UseTestSettings();
    FVideos = std::make_unique<TempDir>();
    if (!MakeTestVideo(FVideos->File("source.avi"), 40)) QSKIP("ffmpeg is not available");
    std::filesystem::copy_file(FVideos->File("source.avi"), FVideos->File("mars.avi"));
    // A RAW16 Bayer SER of a 12-bit camera and a RAW8 mosaic stored as a grey AVI.
    for (const auto& [name, pattern] : {std::pair{"saturn.ser", "RGGB"}, {"jupiter.avi", "GRBG"}}) {
      const ProcessResult made = RunProcess({VORLISK_CLI_PATH, "--make-sample", FVideos->File(name),
                                             "--frames", std::to_string(kSampleFrames), "--width",
                                             "320", "--height", "240", "--bayer", pattern});
      QVERIFY2(made.ExitCode == 0, made.Stderr.c_str());
    }
  }

  void init() { ClearTestSettings(); }

  // The run disables the command controls while it works and enables them at its end.
  void runSwitchesControlsAndReports() {
    TempDir dir;
    const std::string video = dir.File("jup.avi");
    CopyVideo(video);
    auto dialogs = std::make_unique<TFakeDialogs>();
    dialogs->Videos = QStringList{Q(video)};
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    // The sliders' own radius and threshold, not measured ones.
    form.checkAutoRadius->setChecked(false);
    form.checkAutoThreshold->setChecked(false);
    form.show();
    form.Button2Click();
    QVERIFY(form.Edit2->isEnabled() == false);

    QStringList disabledDuring;
    bool y800Enabled = false, timerActive = true, stopEnabled = false, kindEnabled = false;
    DuringRun(form, [&] {
      for (QWidget* control : form.findChildren<QWidget*>())
        if (!control->objectName().isEmpty() && !control->isEnabled())
          disabledDuring << control->objectName();
      y800Enabled = form.checkY800->isEnabled();
      stopEnabled = form.secondColumn->buttonStop->isEnabled();
      kindEnabled = form.secondColumn->groupFramesOutput->comboOutputKind->isEnabled();
      timerActive = form.timerTest->isActive();
    });
    form.Button1Click();

    disabledDuring.sort();
    // Edit1, Edit4 are disabled from the start; TrackBar2 sits in the disabled GroupBox3. Of the
    // second column, every setting is disabled (the spin box's own line edit with its box): none
    // would apply to the files already begun; the graph's file chooser until the run's end.
    QCOMPARE(disabledDuring, (QStringList{"Button1",
                                          "Button2",
                                          "Button3",
                                          "Button4",
                                          "CheckBox1",
                                          "Edit1",
                                          "Edit2",
                                          "Edit3",
                                          "Edit4",
                                          "GroupBox2",
                                          "GroupBox3",
                                          "Label1",
                                          "TrackBar1",
                                          "TrackBar2",
                                          "buttonChoose_bias",
                                          "buttonChoose_dark",
                                          "buttonChoose_flat",
                                          "buttonClear_bias",
                                          "buttonClear_dark",
                                          "buttonClear_flat",
                                          "buttonOpenFolder",
                                          "checkAutoRadius",
                                          "checkAutoThreshold",
                                          "checkDropIncomplete",
                                          "checkHotPixels",
                                          "checkJoin",
                                          "checkY800",
                                          "comboGraphFile",
                                          "comboOutputKind",
                                          "comboPattern",
                                          "groupCalibration",
                                          "labelMaster_bias",
                                          "labelMaster_dark",
                                          "labelMaster_flat",
                                          "qt_spinbox_lineedit",
                                          "spinKeepBest"}));
    QVERIFY(!y800Enabled);
    QVERIFY(!kindEnabled);
    QVERIFY(stopEnabled);
    QVERIFY(!form.secondColumn->buttonStop->isEnabled());
    QVERIFY(!timerActive);
    for (QWidget* control :
         {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.Button2),
          static_cast<QWidget*>(form.Button3), static_cast<QWidget*>(form.Button4),
          static_cast<QWidget*>(form.TrackBar1), static_cast<QWidget*>(form.TrackBar2),
          static_cast<QWidget*>(form.Edit2), static_cast<QWidget*>(form.Edit3)})
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!form.Running());

    const QStringList log = LogLines(form);
    // The log names the output written and what it holds.
    QCOMPARE(log.mid(0, 4),
             (QStringList{Q(video) + "   Written " + Q(dir.File("jup_vorlisk.avi")) +
                              ": 30 of 40 frames kept",
                          Q(video) + "   Done 1/1!", Q(video) + "   Saving new AVI 1/1...",
                          Q(video) + "   Processing file 1/1..."}));
    QCOMPARE(form.StatusBar1->currentMessage(), Q(video) + "   Done 1/1!");
    QCOMPARE(form.Gauge1->PercentDone(), 100);
    QCOMPARE(form.Gauge2->PercentDone(), 100);
    QVERIFY(shown.Boxes.empty());
    QVERIFY(std::filesystem::exists(dir.File("jup_vorlisk.avi")));
  }

  // The window and vorlisk-cli, given the same settings, write the same bytes: every control of
  // "Frames and output" (and the Y800 check box) reaches the batch run as its option does.
  void sameOutputAsTheCommandLineTool_data() {
    QTest::addColumn<QString>("source");  // a file made in initTestCase
    QTest::addColumn<int>("y800Box");     // -1: untouched, else the Y800 check box's state
    QTest::addColumn<int>("kind");        // -1: untouched, else the output kind's entry
    QTest::addColumn<int>("pattern");     // the colour pattern's entry
    QTest::addColumn<int>("keepBest");    // per cent
    QTest::addColumn<bool>("dropIncomplete");
    QTest::addColumn<QStringList>("options");  // vorlisk-cli's for the same
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("colorId");  // of a SER output; -1 for an AVI or images
    QTest::addColumn<bool>("join");    // a second part of the source, joined to it
    // Radius and threshold left automatic: vorlisk-cli without --radius and --threshold.
    QTest::addColumn<bool>("measured");
    const QString grey = QStringLiteral("mars.avi"), bayer = QStringLiteral("saturn.ser"),
                  raw8 = QStringLiteral("jupiter.avi");
    QTest::newRow("colour") << grey << 0 << -1 << 0 << 100 << false << QStringList{}
                            << "mars_vorlisk.avi" << -1 << false << false;
    QTest::newRow("Y800 by the check box")
        << grey << 1 << -1 << 0 << 100 << false << QStringList{"--y800"} << "mars_vorliskTiny.avi"
        << -1 << false << false;
    QTest::newRow("Y800 by the output kind")
        << grey << -1 << 1 << 0 << 100 << false << QStringList{"--y800"} << "mars_vorliskTiny.avi"
        << -1 << false << false;
    QTest::newRow("SER from an AVI") << grey << -1 << 2 << 0 << 100 << false << QStringList{"--ser"}
                                     << "mars_vorlisk.ser" << 0 << false << false;
    QTest::newRow("SER from a Bayer SER: its pattern")
        << bayer << -1 << 2 << 0 << 100 << false << QStringList{"--ser"} << "saturn_vorlisk.ser"
        << 8 << false << false;
    QTest::newRow("SER from a Bayer SER read as mono")
        << bayer << -1 << 2 << 1 << 100 << false << QStringList{"--ser", "--bayer", "mono"}
        << "saturn_vorlisk.ser" << 0 << false << false;
    QTest::newRow("colour from a Bayer SER, debayered")
        << bayer << -1 << 0 << 0 << 100 << false << QStringList{} << "saturn_vorlisk.avi" << -1
        << false << false;
    QTest::newRow("Y800 from a grey AVI named GRBG")
        << raw8 << -1 << 1 << 3 << 100 << false << QStringList{"--y800", "--bayer", "GRBG"}
        << "jupiter_vorliskTiny.avi" << -1 << false << false;
    QTest::newRow("SER from a grey AVI named BGGR")
        << raw8 << -1 << 2 << 5 << 100 << false << QStringList{"--ser", "--bayer", "BGGR"}
        << "jupiter_vorlisk.ser" << 11 << false << false;
    QTest::newRow("SER, the best 25 %, incomplete planets dropped")
        << bayer << -1 << 2 << 0 << 25 << true
        << QStringList{"--ser", "--keep-best", "25%", "--reject-partial"} << "saturn_vorlisk.ser"
        << 8 << false << false;
    QTest::newRow("colour, the best 50 %")
        << grey << -1 << 0 << 0 << 50 << false << QStringList{"--keep-best", "50%"}
        << "mars_vorlisk.avi" << -1 << false << false;
    QTest::newRow("Y800, incomplete planets dropped")
        << raw8 << -1 << 1 << 0 << 100 << true << QStringList{"--y800", "--reject-partial"}
        << "jupiter_vorliskTiny.avi" << -1 << false << false;
    QTest::newRow("FITS images from a Bayer SER")
        << bayer << -1 << 3 << 0 << 100 << false << QStringList{"--fits"} << "saturn_vorlisk" << -1
        << false << false;
    QTest::newRow("TIFF images") << grey << -1 << 4 << 0 << 100 << false << QStringList{"--tiff"}
                                 << "mars_vorlisk" << -1 << false << false;
    QTest::newRow("PNG images of a grey AVI named GRBG, the best 50 %")
        << raw8 << -1 << 5 << 3 << 50 << false
        << QStringList{"--png", "--bayer", "GRBG", "--keep-best", "50%"} << "jupiter_vorlisk" << -1
        << false << false;
    QTest::newRow("two parts joined into one SER")
        << grey << -1 << 2 << 0 << 100 << false << QStringList{"--ser", "--join"}
        << "mars_vorlisk.ser" << 0 << true << false;
    QTest::newRow("two parts joined into one Y800 AVI")
        << grey << 1 << -1 << 0 << 100 << false << QStringList{"--y800", "--join"}
        << "mars_vorliskTiny.avi" << -1 << true << false;
    QTest::newRow("colour, measured") << grey << -1 << 0 << 0 << 100 << false << QStringList{}
                                      << "mars_vorlisk.avi" << -1 << false << true;
    QTest::newRow("SER from a Bayer SER, measured")
        << bayer << -1 << 2 << 0 << 100 << false << QStringList{"--ser"} << "saturn_vorlisk.ser"
        << 8 << false << true;
    QTest::newRow("PNG images from a Bayer SER, measured, the best 50 %")
        << bayer << -1 << 5 << 0 << 50 << false << QStringList{"--png", "--keep-best", "50%"}
        << "saturn_vorlisk" << -1 << false << true;
  }

  void sameOutputAsTheCommandLineTool() {
    QFETCH(QString, source);
    QFETCH(int, y800Box);
    QFETCH(int, kind);
    QFETCH(int, pattern);
    QFETCH(int, keepBest);
    QFETCH(bool, dropIncomplete);
    QFETCH(QStringList, options);
    QFETCH(QString, output);
    QFETCH(int, colorId);
    QFETCH(bool, join);
    QFETCH(bool, measured);
    TempDir dir;
    const std::string video = dir.File(source.toStdString());
    std::filesystem::copy_file(FVideos->File(source.toStdString()), video);
    QStringList opened{Q(video)};
    if (join) {
      opened << Q(dir.File("part2-" + source.toStdString()));
      std::filesystem::copy_file(FVideos->File(source.toStdString()), opened.last().toStdString());
    }
    const std::string cliDir = dir.File("cli");
    std::filesystem::create_directory(cliDir);

    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    form.secondColumn->groupCaptures->checkJoin->setChecked(join);
    form.OpenFiles(opened);
    if (!measured) {  // moving a slider turns its Automatic off
      form.TrackBar2->setValue(20);
      form.TrackBar1->setValue(40);
    }
    QCOMPARE(form.AutomaticRadius(), measured);
    QCOMPARE(form.AutomaticThreshold(), measured);
    if (y800Box >= 0) form.checkY800->setChecked(y800Box == 1);
    TFramesAndOutput& frames = *form.secondColumn->groupFramesOutput;
    if (kind >= 0) frames.comboOutputKind->setCurrentIndex(kind);
    frames.comboPattern->setCurrentIndex(pattern);
    frames.spinKeepBest->setValue(keepBest);
    frames.checkDropIncomplete->setChecked(dropIncomplete);
    form.Button1Click();
    QVERIFY(shown.Boxes.empty());
    QCOMPARE(form.StatusBar1->currentMessage(), Q(video) + "   Done 1/1!");

    std::vector<std::string> command = {VORLISK_CLI_PATH, "--quiet", "--output-dir", cliDir};
    if (!measured) command.insert(command.end(), {"--radius", "80", "--threshold", "40"});
    for (const QString& option : options) command.push_back(option.toStdString());
    for (const QString& file : opened) command.push_back(file.toStdString());
    const ProcessResult cli = RunProcess(command);
    QVERIFY2(cli.ExitCode == 0, cli.Stderr.c_str());

    const std::string name = output.toStdString();
    QVERIFY(std::filesystem::exists(dir.File(name)));
    QVERIFY(std::filesystem::exists(cliDir + "/" + name));
    if (std::filesystem::is_directory(dir.File(name))) {
      const std::map<std::string, std::vector<std::uint8_t>> images = ReadFolder(dir.File(name));
      QVERIFY(images.size() > 1);
      QVERIFY(images == ReadFolder(cliDir + "/" + name));
      return;
    }
    const std::vector<std::uint8_t> fromWindow = ReadAllBytes(dir.File(name));
    QVERIFY(fromWindow.size() > 1000);
    QVERIFY(fromWindow == ReadAllBytes(cliDir + "/" + name));
    // Joined, the second part has no output of its own.
    QCOMPARE(std::filesystem::exists(dir.File("part2-" + name)), false);
    if (colorId >= 0) {
      QCOMPARE(static_cast<int>(ReadLE32(&fromWindow[ser_field::ColorId])), colorId);
      // The frames kept: fewer than the source's when the best part is asked for.
      const auto kept = static_cast<int>(ReadLE32(&fromWindow[ser_field::FrameCount]));
      QVERIFY(kept > 0);
      if (keepBest < 100) QVERIFY(kept <= (kSampleFrames * keepBest + 99) / 100);
    }
  }

  // Radius and threshold start automatic: after the preview, the radius slider stands at the
  // measured radius (its range grown to the capture's size), the measured threshold is shown in
  // the capture's units, and the planet's outline is drawn. Moving a slider turns its own
  // Automatic off, and the preview then shows the explicit value.
  void automaticRadiusAndThreshold() {
    TempDir dir;
    const std::string video = dir.File("saturn.ser");
    std::filesystem::copy_file(FVideos->File("saturn.ser"), video);
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    QVERIFY(form.AutomaticRadius());
    QVERIFY(form.AutomaticThreshold());
    form.OpenFiles({Q(video)});
    const TCaptureMeasure* measured = form.Session().Measured();
    QVERIFY(measured != nullptr);
    QVERIFY(measured->FullScale > 255);
    QCOMPARE(form.TrackBar2->maximum(), 80);  // 320 pixels wide: a radius up to 320
    // As near as its steps of 4 pixels from 40 on allow.
    QCOMPARE(form.TrackBar2->value(), std::max(10, (measured->Radius + 2) / 4));
    QCOMPARE(form.Edit2->text(), QString::number(measured->Radius));
    QCOMPARE(form.Edit3->text(), QString::number(measured->Threshold()));
    QVERIFY(form.labelFrame->text().contains(QStringLiteral("threshold %1 of %2, measured")
                                                 .arg(measured->Threshold())
                                                 .arg(measured->FullScale)));
    QVERIFY(form.AutomaticRadius());  // shown, not chosen
    const auto outlined = [&form] {
      const QImage shown = form.Image1->pixmap().toImage();
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (shown.pixelColor(x, y) == QColor(255, 170, 0)) return true;
      return false;
    };
    QVERIFY(outlined());

    form.TrackBar2->setValue(form.TrackBar2->value() + 2);
    QVERIFY(!form.AutomaticRadius());
    QVERIFY(form.AutomaticThreshold());
    form.TrackBar1->setValue(90);
    QVERIFY(!form.AutomaticThreshold());
    QCOMPARE(form.Edit3->text(), QStringLiteral("90"));
    QTRY_VERIFY(!form.timerTest->isActive());
    QVERIFY(!form.labelFrame->text().contains(QStringLiteral("measured")));
    QCOMPARE(form.Edit2->text(), QString::number(4 * form.TrackBar2->value()));
    QVERIFY(!form.Image1->pixmap().isNull());
    QVERIFY(!outlined());
    // Ticked again, the next preview measures again.
    form.checkAutoThreshold->setChecked(true);
    QTRY_VERIFY(!form.timerTest->isActive());
    QVERIFY(form.labelFrame->text().contains(
        QStringLiteral(" of %1, measured").arg(measured->FullScale)));
  }

  // The calibration group: a master chosen with its button reaches the run, which then writes
  // what vorlisk-cli writes with --dark and --hot-pixels; the choices come back in the next
  // session and a master is cleared with the button beside it. A dark that does not fit the
  // capture is said in a box at the preview and as the file's reason in the list after a run.
  void calibrationChoices() {
    TempDir dir;
    const std::string video = dir.File("mars.avi");
    CopyVideo(video);
    const std::string dark = dir.File("dark.avi");
    const ProcessResult made =
        RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=160x120:r=10",
                    "-frames:v", "8", "-vf", "geq=lum='9+mod(X*7+Y*3,5)',format=gray", "-c:v",
                    "rawvideo", "-pix_fmt", "gray", dark});
    QVERIFY2(made.ExitCode == 0, made.Stderr.c_str());
    std::filesystem::create_directory(dir.File("cli"));
    {
      auto dialogs = std::make_unique<TFakeDialogs>();
      TFakeDialogs& shown = *dialogs;
      TForm1 form(std::move(dialogs));
      form.show();
      TCalibrationChoices& calibration = *form.groupCalibration;
      QCOMPARE(calibration.labelFile[TCalibrationChoices::Dark]->text(), QStringLiteral("none"));
      QVERIFY(!calibration.buttonClear[TCalibrationChoices::Dark]->isEnabled());
      QTest::mouseClick(calibration.buttonChoose[TCalibrationChoices::Dark], Qt::LeftButton);
      QCOMPARE(shown.MasterName, QStringLiteral("dark"));  // cancelled: nothing chosen
      QVERIFY(calibration.File(TCalibrationChoices::Dark).isEmpty());
      shown.Master = Q(dark);
      QTest::mouseClick(calibration.buttonChoose[TCalibrationChoices::Dark], Qt::LeftButton);
      QCOMPARE(calibration.labelFile[TCalibrationChoices::Dark]->text(),
               QStringLiteral("dark.avi"));
      QVERIFY(calibration.buttonClear[TCalibrationChoices::Dark]->isEnabled());
      calibration.checkHotPixels->setChecked(true);
      form.OpenFiles({Q(video)});
      QCOMPARE(form.Session().Calibration.Dark, dark);
      QVERIFY(form.Session().Calibration.HotPixels);
      QVERIFY(!form.Image1->pixmap().isNull());
      form.Button1Click();
      QVERIFY(shown.Boxes.empty());
      QCOMPARE(form.listFiles->State(0), TFileState::Done);
    }
    const ProcessResult cli = RunProcess({VORLISK_CLI_PATH, "--quiet", "--dark", dark,
                                          "--hot-pixels", "--output-dir", dir.File("cli"), video});
    QVERIFY2(cli.ExitCode == 0, cli.Stderr.c_str());
    QVERIFY(ReadAllBytes(dir.File("mars_vorlisk.avi")) ==
            ReadAllBytes(dir.File("cli/mars_vorlisk.avi")));

    // Remembered; a dark of another size is refused, in a box and in the file list.
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    TCalibrationChoices& calibration = *form.groupCalibration;
    QCOMPARE(calibration.File(TCalibrationChoices::Dark), Q(dark));
    QVERIFY(calibration.checkHotPixels->isChecked());
    QTest::mouseClick(calibration.buttonClear[TCalibrationChoices::Dark], Qt::LeftButton);
    QVERIFY(calibration.File(TCalibrationChoices::Dark).isEmpty());
    const std::string large = dir.File("large.avi");
    std::filesystem::copy_file(FVideos->File("jupiter.avi"), large);
    calibration.SetFile(TCalibrationChoices::Dark, Q(large));
    form.OpenFiles({Q(video)});
    QCOMPARE(shown.Boxes.size(), std::size_t{1});
    QVERIFY2(shown.Boxes[0].Text.startsWith(Q(video) + ": "), qPrintable(shown.Boxes[0].Text));
    shown.Boxes.clear();
    form.Button1Click();
    QCOMPARE(form.listFiles->State(0), TFileState::Failed);
    QVERIFY2(form.listFiles->item(0)->text().contains(QStringLiteral("failed: ")),
             qPrintable(form.listFiles->item(0)->text()));
  }

  // "Open a folder of images" opens the folder as one capture: one row in the file list, its
  // frames previewed, one output named after the folder. Cancelling opens nothing.
  void imageFolderOpensAsOneCapture() {
    TempDir dir;
    const std::string video = dir.File("mars.avi");
    CopyVideo(video);
    std::filesystem::create_directories(dir.File("night/mars"));
    const ProcessResult made = RunProcess(
        {"ffmpeg", "-v", "error", "-i", video, "-frames:v", "12", dir.File("night/mars/f%d.png")});
    QVERIFY2(made.ExitCode == 0, made.Stderr.c_str());
    const QString folder = Q(dir.File("night/mars"));
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    QPushButton* open = form.secondColumn->groupCaptures->buttonOpenFolder;
    form.TrackBar2->setValue(10);
    QTest::mouseClick(open, Qt::LeftButton);  // cancelled
    QVERIFY(form.OpenDialogFiles().isEmpty());
    shown.ImageFolder = folder + "/";
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(form.OpenDialogFiles(), QStringList{folder});
    QCOMPARE(form.listFiles->count(), 1);
    QCOMPARE(form.listFiles->State(0), TFileState::Waiting);
    QVERIFY(!form.Image1->pixmap().isNull());
    QVERIFY(form.labelFrame->text().startsWith(QStringLiteral("Preview: mars, frame ")));
    QVERIFY(
        form.labelFrame->text().section('\n', 0, 0).endsWith(QStringLiteral("(frames 0 to 11)")));
    form.secondColumn->groupFramesOutput->comboOutputKind->setCurrentIndex(2);
    form.Button1Click();
    QVERIFY(shown.Boxes.empty());
    QVERIFY(std::filesystem::exists(dir.File("night/mars_vorlisk.ser")));
    // The next folder dialog starts where this one was.
    shown.ImageFolder.reset();
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(shown.ImageFolderStart, Q(dir.File("night")));
  }

  // A run in which a file failed ends with a status line that says so; the log, shown on demand
  // above the gauges, holds the failure, and covers no button.
  void failedFileIsReported() {
    TempDir dir;
    QStringList files;
    for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"}) files << Q(dir.File(name));
    CopyVideo(dir.File("a.avi"));
    WriteAllBytes(dir.File("b.avi"), std::vector<std::uint8_t>(300, 'x'));  // a text file
    CopyVideo(dir.File("c.avi"));
    CopyVideo(dir.File("d.avi"));
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    form.OpenFiles(files);
    form.Button1Click();

    QVERIFY2(form.StatusBar1->currentMessage().startsWith(
                 QStringLiteral("Done 3/4: 1 failed (last: b.avi: not an AVI file")),
             qPrintable(form.StatusBar1->currentMessage()));
    QVERIFY(!form.ListBox1->isVisible());
    const int height = form.height();
    QTest::mouseClick(form.checkShowLog, Qt::LeftButton);
    QVERIFY(form.ListBox1->isVisible());
    QCOMPARE(form.height(), height + form.ListBox1->height());
    const QStringList failures = LogLines(form).filter(QStringLiteral("Failed"));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith(files[1]) && failures[0].contains(QStringLiteral("2/4")),
             qPrintable(failures[0]));
    QVERIFY(form.ListBox1->geometry().bottom() < form.Gauge1->y());
    for (QPushButton* button : form.findChildren<QPushButton*>())
      QVERIFY2(!button->geometry().intersects(form.ListBox1->geometry()),
               qPrintable(button->text()));

    QTest::mouseClick(form.checkShowLog, Qt::LeftButton);
    QVERIFY(!form.ListBox1->isVisible());
    QCOMPARE(form.height(), height);
  }

  // The reader's refusal reaches the user in the preview, in its words, without a box that would
  // come back at every change of a setting.
  void unreadableFileIsReportedInThePreview() {
    TempDir dir;
    const std::string junk = dir.File("notes.avi");
    WriteAllBytes(junk, std::vector<std::uint8_t>(300, 'x'));
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    form.OpenFiles({Q(junk)});
    form.TrackBar2->setValue(30);
    QTRY_VERIFY_WITH_TIMEOUT(!form.timerTest->isActive(), 5000);
    QVERIFY(shown.Boxes.empty());
    QVERIFY(form.labelPreviewNote->isVisible());
    QVERIFY2(form.labelPreviewNote->text().startsWith(
                 QStringLiteral("notes.avi cannot be read: not an AVI file")),
             qPrintable(form.labelPreviewNote->text()));
    QVERIFY(form.Image1->pixmap().isNull());
  }

  // Closing during a run asks first. "Yes" stops after the current frame, removes the unfinished
  // output and closes the window; "No" lets the run finish and keeps the window.
  void closeDuringRun_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("stop and close") << true;
    QTest::newRow("keep running") << false;
  }
  void closeDuringRun() {
    QFETCH(bool, confirm);
    TempDir dir;
    const std::string video = dir.File("sat.avi");
    CopyVideo(video);
    auto dialogs = std::make_unique<TFakeDialogs>();
    dialogs->ConfirmAnswer = confirm;
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    form.OpenFiles({Q(video)});
    bool closedDuringRun = true;
    DuringRun(form, [&] { closedDuringRun = !form.close(); });
    form.Button1Click();

    QCOMPARE(shown.ConfirmsShown, 1);
    QVERIFY(closedDuringRun);  // the close itself was refused while the run went on
    QCOMPARE(form.isVisible(), !confirm);
    QCOMPARE(std::filesystem::exists(dir.File("sat_vorlisk.avi")), !confirm);
    QCOMPARE(LogLines(form).contains(Q(video) + "   Done 1/1!"), !confirm);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      QVERIFY2(entry.path().filename() == "sat.avi" || !confirm,
               qPrintable(QString::fromStdString(entry.path().string())));
    QVERIFY(shown.Boxes.empty());
  }

  // Without a run going on, the window closes at once without asking.
  void closeWhenIdle() {
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    QVERIFY(form.close());
    QCOMPARE(shown.ConfirmsShown, 0);
  }
};

QTEST_MAIN(Form1RunTest)
#include "Form1RunTest.moc"
