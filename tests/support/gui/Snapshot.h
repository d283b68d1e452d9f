#pragma once

#include <QString>

class QWidget;

namespace OrvantaTest {

// Saves what the widget draws (QWidget::grab) as "<build>/gui-snapshots/<test>/<name>.png" and
// returns the path; empty when the file could not be written. Look at the files after a run.
QString saveSnapshot(QWidget* widget, const QString& name);
QString snapshotFolder();

} // namespace OrvantaTest
