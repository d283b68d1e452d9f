#include "core/AppInfo.h"

namespace Orvanta {

namespace {
constexpr int VersionMajor = 1;
constexpr int VersionMinor = 7;
const char* const Edition = "OrvantaBrisaDeb";
} // namespace

QString appVersion()
{
    return QStringLiteral("%1.%2").arg(VersionMajor).arg(VersionMinor);
}

QString clientIdentifier()
{
    return QStringLiteral("%1%2/%3%4").arg(QLatin1String(Edition), QString(), appVersion(), QString());
}

} // namespace Orvanta
