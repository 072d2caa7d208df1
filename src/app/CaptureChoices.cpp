/*
 * Builds the group's folder button and join tick, and keeps the tick in the settings. The check
 * box itself holds the state: JoinFiles and Save read it, and each flip of it, by the user or by
 * Load, emits Changed.
 */
#include "CaptureChoices.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString kJoinKey = QStringLiteral("input/join");
}

TCaptureChoices::TCaptureChoices(QWidget* parent) : QGroupBox(QStringLiteral("Captures"), parent) {
  buttonOpenFolder = new QPushButton(QStringLiteral("Open a folder of ima&ges..."), this);
  buttonOpenFolder->setToolTip(
      QStringLiteral("Choose a folder of FITS, TIFF or PNG images: one capture of its images in "
                     "name order (f2 before f10)."));
  checkJoin = new QCheckBox(QStringLiteral("&Join the files into one capture"), this);
  checkJoin->setToolTip(
      QStringLiteral("The opened files are the parts of one split capture, in their order: one "
                     "output, named after the first."));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 6);
  column->setSpacing(4);
  column->addWidget(buttonOpenFolder);
  column->addWidget(checkJoin);
  setObjectName(QStringLiteral("groupCaptures"));
  buttonOpenFolder->setObjectName(QStringLiteral("buttonOpenFolder"));
  checkJoin->setObjectName(QStringLiteral("checkJoin"));
  connect(checkJoin, &QCheckBox::toggled, this, &TCaptureChoices::Changed);
}

bool TCaptureChoices::JoinFiles() const {
  return checkJoin->isChecked();
}

void TCaptureChoices::Load(const QSettings& settings) {
  // Without a stored value the tick stays as it is, and setting the value it already has emits no
  // Changed.
  if (settings.contains(kJoinKey)) checkJoin->setChecked(settings.value(kJoinKey).toBool());
}

void TCaptureChoices::Save(QSettings& settings) const {
  settings.setValue(kJoinKey, checkJoin->isChecked());
}

void TCaptureChoices::EnableSettings(bool enabled) {
  // The two controls are switched one by one, so the group box itself stays enabled and its title
  // is not greyed.
  buttonOpenFolder->setEnabled(enabled);
  checkJoin->setEnabled(enabled);
}
