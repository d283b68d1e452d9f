#include "core/SafeFileName.h"

namespace Orvanta {

namespace {
// Well below any file-system limit, also with a suffix such as ".log.old".
constexpr int MaxNameLength = 100;

bool isSafe(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
        || u == '.' || u == '@' || u == '+';
}
} // namespace

QString safeFileName(const QString& name)
{
    QString result = name.left(MaxNameLength);
    for (QChar& c : result) {
        if (!isSafe(c))
            c = QLatin1Char('_');
    }
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    return result;
}

} // namespace Orvanta
