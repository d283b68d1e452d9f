#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace Orvanta {

class TrackerPrivate;

// Usage-analytics hits (measurement protocol, version 1): fire-and-forget form POSTs of screen
// views and events, with no queue and no retry.
class Tracker : public QObject
{
    Q_OBJECT
public:
    // The tracking identifier is the setting SettingsKey::AnalyticsTrackingId; this stands in
    // while it is missing.
    static const QString defaultTrackingId; // placeholder
    static const QUrl collectUrl; // built-in collection endpoint

    static Tracker& instance();

    // Public so that tests can stand for a first and a second start.
    Tracker();
    ~Tracker() override;

    void sendAppView(const QString& screenName);
    void sendEvent(const QString& category, const QString& action, const QString& label, unsigned int value);
    void send(const QUrlQuery& hit);

    QString clientId() const;

    // Tests send the hits to a collector of their own.
    static void setCollectUrlForTesting(const QUrl& url);

private:
    std::unique_ptr<TrackerPrivate> d;
};

} // namespace Orvanta
