#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace OrvantaTest {

// While it lives, QDesktopServices::openUrl hands "http", "https", "mailto" and "file" URLs to
// this object instead of the desktop, so tests see which pages a click opens.
class UrlCapture : public QObject
{
    Q_OBJECT
public:
    UrlCapture();
    ~UrlCapture() override;

    QList<QUrl> urls() const { return m_urls; }
    QUrl last() const { return m_urls.isEmpty() ? QUrl() : m_urls.last(); }
    void clear() { m_urls.clear(); }

public slots:
    void openUrl(const QUrl& url);

private:
    QList<QUrl> m_urls;
};

} // namespace OrvantaTest
