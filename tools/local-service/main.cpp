// The local stand-in service: serves the client's whole service side on 127.0.0.1 until it is
// stopped, and can prepare a data folder whose settings point the client at it.

#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

using OrvantaLocal::LocalPools;
using OrvantaLocal::LocalService;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the pools' threads are joined on the way out.
void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

QString shareCounts(LocalService& service)
{
    QStringList counts;
    for (const LocalPools::Coin& coin : service.pools().coins()) {
        counts << QStringLiteral("%1 %2/%3")
                      .arg(QString::fromStdString(coin.id))
                      .arg(service.pools().accepted(coin.id))
                      .arg(service.pools().rejected(coin.id));
    }
    return counts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-local-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in of the Orvanta service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption dataFolder(
        QStringLiteral("data-folder"),
        QStringLiteral("Write miners.ini (endpoints and a demo session) and pools.config into <folder>."),
        QStringLiteral("folder"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Processor threads the demo coin mines with (default 2)."),
                                     QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption update(QStringLiteral("update"),
                                    QStringLiteral("The update check's answer: none, available or required."),
                                    QStringLiteral("offer"), QStringLiteral("none"));
    const QCommandLineOption events(QStringLiteral("event-interval"),
                                    QStringLiteral("Milliseconds between balance and share events (default 5000)."),
                                    QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption reports(
        QStringLiteral("report-interval"),
        QStringLiteral("Milliseconds between share-count lines, printed when the counts changed (default 30000)."),
        QStringLiteral("ms"), QStringLiteral("30000"));
    // Ordinary faults of a service or of a proxy before it, to meet in the window.
    const QCommandLineOption withdrawDelay(
        QStringLiteral("withdraw-delay"),
        QStringLiteral("Milliseconds before a withdrawal is answered (a slow answer)."), QStringLiteral("ms"),
        QStringLiteral("0"));
    const QCommandLineOption withdrawAnswer(
        QStringLiteral("withdraw-answer"),
        QStringLiteral("A coin's withdrawals answered so: <coin>:refused (not enough money) or <coin>:408 (a proxy's "
                       "time-out page, nothing made). May be repeated."),
        QStringLiteral("coin:answer"));
    const QCommandLineOption invoiceAnswer(
        QStringLiteral("invoice-answer"),
        QStringLiteral("Every invoice payment answered so, nothing paid: wrong-code, code, disabled, money, busy, "
                       "lost, unsaid, unnamed:<error name> or refused:<the service's message>."),
        QStringLiteral("answer"));
    const QCommandLineOption dateOffset(QStringLiteral("date-offset"),
                                        QStringLiteral("Seconds the replies' Date header is off the computer's clock."),
                                        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption restPort(
        QStringLiteral("rest-port"),
        QStringLiteral("The REST service's port, so that a stand-in started again is found where it was."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dateOffsetAfter(
        QStringLiteral("date-offset-after"),
        QStringLiteral("Seconds after the start before the Date header is shifted (a clock that jumps)."),
        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption firstListDelay(
        QStringLiteral("first-list-delay"),
        QStringLiteral("Milliseconds before each coin's first withdrawal list is answered."), QStringLiteral("ms"),
        QStringLiteral("0"));
    const QCommandLineOption addressSpace(QStringLiteral("address-space"),
                                          QStringLiteral("List made withdrawals with a space after their address."));
    const QCommandLineOption earlier(QStringLiteral("earlier-withdrawal"),
                                     QStringLiteral("A finished withdrawal listed from the start: "
                                                    "<coin>:<amount>:<address>:<seconds ago>. May be repeated."),
                                     QStringLiteral("withdrawal"));
    const QCommandLineOption balance(QStringLiteral("balance"),
                                     QStringLiteral("A coin's balance at the start, every digit kept (a big one): "
                                                    "<coin>:<amount>. May be repeated."),
                                     QStringLiteral("coin:amount"));
    const QCommandLineOption configDelay(
        QStringLiteral("config-delay"),
        QStringLiteral("Milliseconds before each pool configuration is answered (a first one answered late)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption configWithout(
        QStringLiteral("config-without"),
        QStringLiteral("A coin the answered pool configuration leaves out while the data folder's cached one keeps "
                       "it (the service dropped it). May be repeated."),
        QStringLiteral("coin"));
    const QCommandLineOption configDecimals(
        QStringLiteral("config-decimals"),
        QStringLiteral("A coin's decimals as the answered pool configuration states them while the data folder's "
                       "cached one keeps the coin's own (the service changed them): <coin>:<decimals>. May be "
                       "repeated."),
        QStringLiteral("coin:decimals"));
    const QCommandLineOption restDown(
        QStringLiteral("rest-down"),
        QStringLiteral("The REST port refuses connections from <after> seconds after the start for <for> seconds "
                       "(a service that restarts): <after>:<for>."),
        QStringLiteral("after:for"));
    const QCommandLineOption pushMessage(
        QStringLiteral("push-message"),
        QStringLiteral("A push message's text, sent instead of the welcome (a long one, or several in a row). May be "
                       "repeated: each comes a push interval after the one before."),
        QStringLiteral("text"));
    const QCommandLineOption pushInterval(QStringLiteral("push-interval"),
                                          QStringLiteral("Milliseconds between push messages (default 5000)."),
                                          QStringLiteral("ms"), QStringLiteral("5000"));
    parser.addOptions({dataFolder,     threads,       update,      events,          reports,       withdrawDelay,
                       withdrawAnswer, invoiceAnswer, dateOffset,  dateOffsetAfter, restPort,      firstListDelay,
                       addressSpace,   earlier,       balance,     configDelay,     configWithout, configDecimals,
                       restDown,       pushMessage,   pushInterval});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    LocalService::Options options;
    options.update = parser.value(update);
    options.eventIntervalMs = std::max(100, parser.value(events).toInt());
    options.withdrawDelayMs = std::max(0, parser.value(withdrawDelay).toInt());
    options.dateOffsetSecs = parser.value(dateOffset).toLongLong();
    options.dateOffsetAfterSecs = std::max(0, parser.value(dateOffsetAfter).toInt());
    options.restPort = quint16(parser.value(restPort).toUInt());
    options.firstListDelayMs = std::max(0, parser.value(firstListDelay).toInt());
    options.addressSpace = parser.isSet(addressSpace);
    options.configDelayMs = std::max(0, parser.value(configDelay).toInt());
    options.configWithout = parser.values(configWithout);
    options.pushMessages = parser.values(pushMessage);
    options.pushIntervalMs = std::max(0, parser.value(pushInterval).toInt());
    for (const QString& value : parser.values(withdrawAnswer)) {
        const QString answer = value.section(QLatin1Char(':'), 1);
        if (answer != QLatin1String("refused") && answer != QLatin1String("408")) {
            err << "unknown withdrawal answer: " << value << "\n";
            return 2;
        }
        options.withdrawAnswers.insert(value.section(QLatin1Char(':'), 0, 0), answer);
    }
    options.invoiceAnswer = parser.value(invoiceAnswer);
    if (!options.invoiceAnswer.isEmpty()) {
        static const QStringList plain{"wrong-code", "code", "disabled", "money", "busy", "lost", "unsaid"};
        const QString kind = options.invoiceAnswer.section(QLatin1Char(':'), 0, 0);
        const bool named = (kind == QLatin1String("unnamed") || kind == QLatin1String("refused"))
            && !options.invoiceAnswer.section(QLatin1Char(':'), 1).isEmpty();
        if (!plain.contains(options.invoiceAnswer) && !named) {
            err << "unknown invoice answer: " << options.invoiceAnswer << "\n";
            return 2;
        }
    }
    for (const QString& value : parser.values(earlier)) {
        const QStringList parts = value.split(QLatin1Char(':'));
        bool ok = parts.size() == 4;
        const int secondsAgo = ok ? parts.at(3).toInt(&ok) : 0;
        if (!ok) {
            err << "an earlier withdrawal is <coin>:<amount>:<address>:<seconds ago>: " << value << "\n";
            return 2;
        }
        options.earlierPayouts.append({parts.at(0), parts.at(1), parts.at(2), secondsAgo});
    }
    for (const QString& value : parser.values(balance)) {
        const std::optional<Orvanta::Amount> amount = Orvanta::Amount::fromText(value.section(QLatin1Char(':'), 1));
        if (!amount || amount->isNegative()) {
            err << "a balance is <coin>:<amount>: " << value << "\n";
            return 2;
        }
        options.balances.insert(value.section(QLatin1Char(':'), 0, 0), *amount);
    }
    for (const QString& value : parser.values(configDecimals)) {
        bool ok = false;
        const int decimals = value.section(QLatin1Char(':'), 1).toInt(&ok);
        if (!ok || decimals < 0 || decimals > 18) {
            err << "a coin's decimals are <coin>:<0 to 18>: " << value << "\n";
            return 2;
        }
        options.configDecimals.insert(value.section(QLatin1Char(':'), 0, 0), decimals);
    }
    if (options.update != QLatin1String("none") && options.update != QLatin1String("available")
        && options.update != QLatin1String("required")) {
        err << "unknown update offer: " << options.update << "\n";
        return 2;
    }

    int downAfterSecs = -1;
    int downForSecs = 0;
    if (parser.isSet(restDown)) {
        const QStringList parts = parser.value(restDown).split(QLatin1Char(':'));
        bool ok = parts.size() == 2;
        downAfterSecs = ok ? parts.at(0).toInt(&ok) : -1;
        downForSecs = ok ? parts.at(1).toInt(&ok) : 0;
        if (!ok || downAfterSecs < 0 || downForSecs <= 0) {
            err << "the REST port's down time is <after>:<for> in seconds: " << parser.value(restDown) << "\n";
            return 2;
        }
    }

    LocalService service(options);
    if (!service.listen()) {
        err << "cannot listen on 127.0.0.1\n";
        return 1;
    }
    if (downAfterSecs >= 0) {
        // The port itself goes: a connection is refused, nothing of a request reaches the stand-in.
        const quint16 port = service.rest().port();
        QTimer::singleShot(downAfterSecs * 1000, &service, [&service, &out] {
            service.rest().close();
            out << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) << " REST port down: connections refused"
                << Qt::endl;
        });
        QTimer::singleShot((downAfterSecs + downForSecs) * 1000, &service, [&service, &out, &err, port] {
            if (service.rest().listen(port))
                out << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) << " REST port up again" << Qt::endl;
            else
                err << "cannot listen on port " << port << " again\n";
        });
    }
    quitOnSignals(app);

    out << "Orvanta local stand-in service (127.0.0.1 only)\n";
    out << "  rest-server    " << service.restUrl().toString() << "\n";
    out << "  ws-server      " << service.socketIoUrl().toString() << "  (Socket.IO on /sio/1/)\n";
    out << "  ws-server-new  " << service.channelUrl().toString() << "  (profit ranking, push messages)\n";
    for (const LocalPools::Coin& coin : service.pools().coins()) {
        out << QStringLiteral("  pool %1 %2 (%3)")
                   .arg(QString::fromStdString(coin.id), -5)
                   .arg(QStringLiteral("stratum+tcp://127.0.0.1:%1").arg(coin.port), -28)
                   .arg(QString::fromStdString(coin.family))
            << "\n";
    }
    out << "  demo account   " << LocalService::DemoEmail << " / " << LocalService::DemoPassword << "\n";
    if (parser.isSet(dataFolder)) {
        const QString problem = service.writeDataFolder(parser.value(dataFolder), parser.value(threads).toInt());
        if (!problem.isEmpty()) {
            err << problem << "\n";
            return 1;
        }
        out << "  data folder    " << parser.value(dataFolder) << " (miners.ini, pools.config)\n";
    }
    out << "ready" << Qt::endl;

    QObject::connect(&service, &LocalService::signedInSignal, &app,
                     [&out](const QString& email) { out << "signed in: " << email << Qt::endl; });
    QObject::connect(&service, &LocalService::moneyRequestSignal, &app, [&out](const QString& line) {
        out << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) << " money request: " << line << Qt::endl;
    });
    // Accepted/rejected shares per pool, when they changed.
    QTimer report;
    QString lastCounts = shareCounts(service);
    // Why each share was refused, once: a refusal is the first thing to look for when mining stalls.
    std::map<std::string, size_t> reasonsShown;
    QObject::connect(&report, &QTimer::timeout, &app, [&] {
        const QString counts = shareCounts(service);
        if (counts != lastCounts)
            out << "shares accepted/rejected: " << counts << Qt::endl;
        lastCounts = counts;
        for (const LocalPools::Coin& coin : service.pools().coins()) {
            const std::vector<std::string> reasons = service.pools().rejections(coin.id);
            size_t& shown = reasonsShown[coin.id];
            for (; shown < reasons.size(); ++shown)
                out << "share rejected: " << QString::fromStdString(coin.id) << ": "
                    << QString::fromStdString(reasons[shown]) << Qt::endl;
        }
    });
    report.start(std::max(100, parser.value(reports).toInt()));

    const int result = app.exec();
    out << "stopped; shares accepted/rejected: " << shareCounts(service) << Qt::endl;
    return result;
}
