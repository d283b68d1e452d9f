#include "Snapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace OrvantaTest {

QString snapshotFolder()
{
    const QString test = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QDir(QStringLiteral(ORVANTA_GUI_SNAPSHOT_DIR)).filePath(test);
}

QString saveSnapshot(QWidget* widget, const QString& name)
{
    if (!widget)
        return QString();
    const QString folder = snapshotFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path, "PNG") ? path : QString();
}

} // namespace OrvantaTest
