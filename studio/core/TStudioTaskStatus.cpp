#include "studio/core/TStudioTaskStatus.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "gui/TStatusLabel.h"

TStudioTaskStatus::TStudioTaskStatus(QWidget* parent) : QWidget(parent) {
  setObjectName("taskStatus");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // What a screen reader reads is the task and its step; the kind of line is its description.
  _text = new TStatusLabel(tr("Task under way"), "taskStatusText", this);
  _progress = new QProgressBar(this);
  _progress->setObjectName("taskStatusProgress");
  _progress->setAccessibleName(tr("Progress of the task under way"));
  _progress->setRange(0, 100);
  _progress->setMaximumWidth(160);
  _cancel = new QPushButton(tr("Cancel"), this);
  _cancel->setObjectName("taskStatusCancel");
  _cancel->setAccessibleName(tr("Cancel the task under way"));
  connect(_cancel, &QPushButton::clicked, this, &TStudioTaskStatus::cancelRequested);
  layout->addWidget(_text, 1);
  layout->addWidget(_progress);
  layout->addWidget(_cancel);
  setVisible(false);
}

void TStudioTaskStatus::vShow(const QString& task, const QString& detail, int percent) {
  _text->vSetStatus(detail.isEmpty() ? task : tr("%1 — %2").arg(task, detail));
  // A task whose share is not known yet shows the busy bar rather than a false 0 %.
  if (percent < 0) {
    _progress->setRange(0, 0);
  } else {
    _progress->setRange(0, 100);
    _progress->setValue(std::min(percent, 100));
  }
  setVisible(true);
}

void TStudioTaskStatus::vClear() {
  setVisible(false);
  _text->vClear();
}

QString TStudioTaskStatus::strGetText() const { return _text->text(); }
