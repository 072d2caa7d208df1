/*
 * Makes the plain controls with one shared look: each function creates its control under the given
 * parent, which then owns it, places it in that parent's coordinates and returns it for the caller
 * to keep and connect.
 */
#include "FormControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>

QPushButton* MakeButton(QWidget* parent, const QString& text, QRect place, bool bold) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(place);
  if (bold) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  return button;
}

QSlider* MakeSlider(QWidget* parent, QRect place, int minimum, int maximum, int position) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setGeometry(place);
  // The range comes before the value, because a new slider spans 0 to 99 and would cut a position
  // of 100 to 99.
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setTickPosition(QSlider::TicksBelow);
  // An interval as long as the range leaves marks at the ends alone: 10 to 50 gives 40, so marks
  // at 10 and 50.
  slider->setTickInterval(maximum - minimum);
  slider->setPageStep(2);
  return slider;
}

QLineEdit* MakeReadout(QWidget* parent, QRect place, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setGeometry(place);
  // Accepts digits or nothing. It limits typing only, as setText is not validated, and the field
  // owns it.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
  // Dark on the light field whether enabled or not: the greyed text of a disabled field reads
  // at 1.6:1.
  QPalette palette = edit->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, QColor(32, 32, 32));
    palette.setColor(group, QPalette::Base, Qt::white);
  }
  edit->setPalette(palette);
  edit->setEnabled(false);
  return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& text, QRect place) {
  auto* box = new QCheckBox(text, parent);
  box->setGeometry(place);
  return box;
}

QGroupBox* MakeGroupBox(QWidget* parent, const QString& title, QRect place) {
  auto* group = new QGroupBox(title, parent);
  group->setGeometry(place);
  return group;
}
