// The makers of the main window's plain controls, each set at its fixed place in its parent.
#pragma once

#include <QRect>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

QPushButton* MakeButton(QWidget* parent, const QString& text, QRect place, bool bold);
// A horizontal slider with tick marks only at its two ends.
QSlider* MakeSlider(QWidget* parent, QRect place, int minimum, int maximum, int position);
// A disabled one-line number field, dark text on white.
QLineEdit* MakeReadout(QWidget* parent, QRect place, const QString& text);
QCheckBox* MakeCheckBox(QWidget* parent, const QString& text, QRect place);
QGroupBox* MakeGroupBox(QWidget* parent, const QString& title, QRect place);
