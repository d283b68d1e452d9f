#include "core/AppInfo.h"

namespace Orvanta {

namespace {
// From the project's version in the root CMakeLists.txt.
constexpr int VersionMajor = ORVANTA_VERSION_MAJOR;
constexpr int VersionMinor = ORVANTA_VERSION_MINOR;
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
