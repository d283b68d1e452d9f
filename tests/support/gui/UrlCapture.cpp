#include "UrlCapture.h"

#include <QDesktopServices>

namespace OrvantaTest {

namespace {
const char* const Schemes[] = {"http", "https", "mailto", "file"};
}

UrlCapture::UrlCapture()
{
    for (const char* scheme : Schemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

UrlCapture::~UrlCapture()
{
    for (const char* scheme : Schemes)
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void UrlCapture::openUrl(const QUrl& url)
{
    m_urls.append(url);
}

} // namespace OrvantaTest
