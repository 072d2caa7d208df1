// The window as it comes up: every control with its text, place, range and state, the docked
// bottom rows, and the one preview that the start-up timer runs on the empty current file.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "Application.h"
#include "CaptureChoices.h"
#include "FakeDialogs.h"
#include "FileList.h"
#include "Form1.h"
#include "QualityGraph.h"
#include "QualityGraphPanel.h"
#include "SecondColumn.h"
#include "TestSettings.h"

namespace {

// The text shown: a mnemonic's "&" is drawn as an underline under the letter after it.
QString TextOf(const QWidget* control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(control))
    return QString(button->text()).remove(QLatin1Char('&'));
  if (auto* group = qobject_cast<const QGroupBox*>(control))
    return QString(group->title()).remove(QLatin1Char('&'));
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return {};
}

}  // namespace

class Form1StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetUpApplication();
    UseTestSettings();
  }
  void init() { ClearTestSettings(); }

  void windowTitlesAndPlace() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    QCOMPARE(form.windowTitle(),
             QStringLiteral("Vorlisk - To produce cropped planetary avi's (Y800 b/w format!)"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vorlisk"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(VORLISK_VERSION));
    // Wider than the designed 576 x 480, for the second column and the quality graph.
    QCOMPARE(form.size(), QSize(1016, 600));
    QCOMPARE(form.pos(), QPoint(155, 104));
    QCOMPARE(form.font().pointSize(), 9);  // no text of the window is smaller
    QVERIFY(form.AboutText().contains(QStringLiteral(VORLISK_VERSION)));
    QVERIFY(form.AboutText().contains(
        QStringLiteral("GNU General Public License, version 3 or later")));
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");  // in the parent: the window, a group frame or the panel
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("bold");
    auto row = [](const char* name, const char* text, QRect place, const char* parent, bool enabled,
                  bool shown, bool bold) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << place
                          << QString::fromLatin1(parent) << enabled << shown << bold;
    };
    row("Button2", "1a) Open AVI File(s)", {8, 8, 161, 33}, "Form1", true, true, true);
    row("Button4", "1b) Output Directory", {8, 48, 161, 33}, "Form1", true, true, false);
    row("GroupBox3", "New Image Radius", {8, 96, 161, 73}, "Form1", true, true, false);
    row("TrackBar2", "", {8, 16, 145, 25}, "GroupBox3", true, true, false);
    row("checkAutoRadius", "Automatic", {8, 46, 84, 20}, "GroupBox3", true, true, false);
    row("Edit2", "100", {100, 140, 52, 21}, "Form1", false, true, false);
    row("GroupBox2", "Center Intensity Threshold", {8, 176, 161, 73}, "Form1", true, true, false);
    row("TrackBar1", "", {8, 16, 145, 25}, "GroupBox2", true, true, false);
    row("checkAutoThreshold", "Automatic", {8, 46, 84, 20}, "GroupBox2", true, true, false);
    row("Edit3", "30", {100, 220, 52, 21}, "Form1", false, true, false);
    // Disabled until a file is open.
    row("Button3", "2) Test Setting", {8, 336, 161, 41}, "Form1", false, true, true);
    row("Button1", "3) Process AVI", {8, 383, 161, 41}, "Form1", false, true, true);
    row("Panel1", "", {178, 8, 202, 202}, "Form1", true, true, false);
    row("Image1", "", {0, 0, 399, 399}, "Panel1", true, true, false);
    row("Edit1", "", {208, 200, 161, 21}, "Form1", false, false, false);
    row("ListBox1", "", {208, 224, 345, 65}, "Form1", true, false, false);
    row("GroupBox1", "Output", {368, 176, 161, 57}, "Form1", true, false, false);
    row("CheckBox1", "Let me chose a codec", {16, 24, 129, 17}, "GroupBox1", true, false, false);
    row("GroupBox4", "Levels/Curves", {272, 312, 161, 73}, "Form1", true, false, false);
    row("TrackBar3", "", {8, 16, 145, 25}, "GroupBox4", true, false, false);
    row("Edit4", "100", {92, 44, 30, 21}, "GroupBox4", false, false, false);
    row("CheckBox2", "CheckBox2", {16, 48, 57, 17}, "GroupBox4", true, false, false);
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(QString, parent);
    QFETCH(bool, enabled);
    QFETCH(bool, shown);
    QFETCH(bool, bold);
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(control->isVisibleTo(&form), shown);
    QCOMPARE(control->font().bold(), bold);
  }

  // The Y800 check box and its note sit in the button column, between the threshold frame and
  // "2) Test Setting", with room for their whole text. The preview beside the column covers
  // neither at any radius: a click on them reaches them.
  void y800OptionStaysClearOfThePreview() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    QCOMPARE(TextOf(form.checkY800).simplified(),
             QStringLiteral("B/W Y800 output (Experimental!)"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Currently difficulties under Vista"));
    QVERIFY(form.checkY800->isEnabled());
    QVERIFY(!form.checkY800->isChecked());
    QCOMPARE(form.checkY800->parentWidget(), &form);
    QCOMPARE(form.Label1->x(), 24);
    QVERIFY(form.checkY800->width() >= form.checkY800->sizeHint().width());
    QVERIFY(form.checkY800->height() >= form.checkY800->sizeHint().height());
    QVERIFY(form.Label1->height() >= form.Label1->heightForWidth(form.Label1->width()));
    for (int position = form.TrackBar2->minimum(); position <= form.TrackBar2->maximum();
         ++position) {
      form.TrackBar2->setValue(position);
      for (QWidget* control :
           {static_cast<QWidget*>(form.checkY800), static_cast<QWidget*>(form.Label1)}) {
        const QRect place = control->geometry();
        const QString what = control->objectName() + QStringLiteral(" at radius position ") +
                             QString::number(position);
        QVERIFY2(place.top() > form.GroupBox2->geometry().bottom(), qPrintable(what));
        QVERIFY2(place.bottom() < form.Button3->y(), qPrintable(what));
        QVERIFY2(place.right() < form.Panel1->x(), qPrintable(what));
        for (const QPoint point : {place.topLeft(), place.topRight(), place.bottomLeft(),
                                   place.bottomRight(), place.center()})
          QVERIFY2(form.childAt(point) == control, qPrintable(what));
      }
    }
  }

  void sliders_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::newRow("radius") << "TrackBar2" << 10 << 50 << 25;
    QTest::newRow("threshold") << "TrackBar1" << 0 << 255 << 30;
    QTest::newRow("levels") << "TrackBar3" << 0 << 500 << 100;
  }
  void sliders() {
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);
    TForm1 form(std::make_unique<TFakeDialogs>());
    auto* slider = form.findChild<QSlider*>(name);
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), position);
    // Tick marks at the two ends only.
    QCOMPARE(slider->tickInterval(), maximum - minimum);
  }

  void startUpState() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    QCOMPARE(form.Edit2->text(), QStringLiteral("100"));
    QCOMPARE(form.Edit3->text(), QStringLiteral("30"));
    QCOMPARE(form.Panel1->size(), QSize(202, 202));
    QCOMPARE(form.Gauge1->PercentDone(), 0);
    QCOMPARE(form.Gauge2->PercentDone(), 0);
    QCOMPARE(form.Gauge1->MaxValue(), 100);
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
    QVERIFY(!form.checkY800->isChecked());
    QVERIFY(!form.CheckBox2->isChecked());
    QVERIFY(form.Image1->pixmap().isNull());
    QCOMPARE(form.Session().OutputDir, std::string());
    QVERIFY(!form.Session().ShowFrames);
    QVERIFY(form.timerTest->isActive());
    QCOMPARE(form.timerTest->interval(), 100);

    // The black frame, which names the first step.
    form.show();
    const QImage panel = form.Panel1->grab().toImage();
    QCOMPARE(panel.pixelColor(10, 10), QColor(Qt::black));
    QVERIFY(form.labelPreviewNote->isVisible());
    QCOMPARE(form.labelPreviewNote->text(), QStringLiteral("Open a capture to begin"));
  }

  // With no file open, the start-up timer and the commands that need a file do nothing at all.
  void startUpWithoutAFileDoesNothing() {
    auto dialogs = std::make_unique<TFakeDialogs>();
    TFakeDialogs& shown = *dialogs;
    TForm1 form(std::move(dialogs));
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.timerTest->isActive(), 5000);
    form.Button3Click();
    form.Button1Click();
    QTest::qWait(200);
    QCOMPARE(form.ListBox1->count(), 0);
    QVERIFY(shown.Boxes.empty());
    QVERIFY(!form.Running());
  }

  // The two gauges and the status line stay at the bottom, in that order, across the width.
  void bottomRowsFollowTheWidth() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    // From the opening size to the smallest width (the second column needs more than the
    // designed 576).
    for (const QSize size : {QSize(1016, 600), QSize(1200, 700), QSize(844, 580)}) {
      form.resize(size);
      QCOMPARE(form.size(), size);
      QCOMPARE(form.Gauge1->geometry(), QRect(0, size.height() - 55, size.width(), 18));
      QCOMPARE(form.Gauge2->geometry(), QRect(0, size.height() - 37, size.width(), 18));
      QCOMPARE(form.StatusBar1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
      QCOMPARE(form.Button1->geometry(), QRect(8, 383, 161, 41));
    }
  }

  // At its smallest the window still shows every button above the gauges, and above the log when
  // that is shown, and the smallest preview beside the button column; the designed size is allowed.
  void smallestSize() {
    TForm1 form(std::make_unique<TFakeDialogs>());
    form.show();
    QVERIFY(form.minimumWidth() <= 1016);
    QVERIFY(form.minimumHeight() <= 600);
    for (const int position : {form.TrackBar2->minimum(), form.TrackBar2->maximum()})
      for (const bool log : {false, true}) {
        form.TrackBar2->setValue(position);
        form.checkShowLog->setChecked(log);
        QCOMPARE(form.ListBox1->isVisible(), log);
        form.resize(1, 1);
        QCOMPARE(form.size(), form.minimumSize());
        const int coveredFrom = log ? form.ListBox1->y() : form.Gauge1->y();
        if (log) QCOMPARE(form.ListBox1->geometry().bottom(), form.Gauge1->y() - 1);
        const QRect free(0, 0, form.width(), coveredFrom);
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
          if (!button->isVisibleTo(&form)) continue;
          const QRect place(button->mapTo(&form, QPoint(0, 0)), button->size());
          QVERIFY2(free.contains(place), qPrintable(button->text()));
        }
        // The second column, the graph and the frame number: whole, and clear of each other and
        // of the preview at its size.
        const QList<QWidget*> column = {form.Panel1,
                                        form.labelFrame,
                                        form.secondColumn->groupCaptures,
                                        form.secondColumn->groupFramesOutput,
                                        form.secondColumn->buttonStop,
                                        form.secondColumn->labelFile,
                                        form.secondColumn->labelOutputDir,
                                        form.listFiles,
                                        form.graphPanel->comboGraphFile,
                                        form.graphPanel->graphQuality};
        const auto inWindow = [&form](const QWidget* control) {
          return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
        };
        for (QWidget* control : column) {
          QVERIFY2(free.contains(inWindow(control)), qPrintable(control->objectName()));
          for (QWidget* other : column)
            QVERIFY2(control == other || !inWindow(control).intersects(inWindow(other)),
                     qPrintable(control->objectName() + " and " + other->objectName()));
        }
        for (QWidget* group : {static_cast<QWidget*>(form.secondColumn->groupCaptures),
                               static_cast<QWidget*>(form.secondColumn->groupFramesOutput)})
          for (QWidget* control : group->findChildren<QWidget*>())
            if (control->isVisibleTo(&form))
              QVERIFY2(group->rect().contains(control->geometry()),
                       qPrintable(control->objectName()));
      }
  }
};

QTEST_MAIN(Form1StartupTest)
#include "Form1StartupTest.moc"
