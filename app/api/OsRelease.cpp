#include "api/OsRelease.h"

#include <QFile>

namespace Orvanta {

namespace {

QString& osReleasePath()
{
    static QString path = QStringLiteral("/etc/os-release");
    return path;
}

QString unquote(const QString& raw)
{
    if (raw.size() < 2)
        return raw;
    const QChar quote = raw.front();
    if ((quote != QLatin1Char('"') && quote != QLatin1Char('\'')) || raw.back() != quote)
        return raw;
    QString value;
    const QString inner = raw.mid(1, raw.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        value += inner[i];
    }
    return value;
}

} // namespace

QHash<QString, QString> OsRelease::read()
{
    QHash<QString, QString> values;
    QFile file(osReleasePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        values.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1).trimmed()));
    }
    return values;
}

void OsRelease::setPathForTesting(const QString& path)
{
    osReleasePath() = path;
}

} // namespace Orvanta
