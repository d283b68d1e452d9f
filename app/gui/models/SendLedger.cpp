#include "gui/models/SendLedger.h"

#include "api/ServerApi.h"
#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/TransactionJson.h"
#include "gui/models/TransactionTypes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

#include <cmath>

namespace Orvanta {

namespace {

constexpr int FileVersion = 1;
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

bool sameAmount(const QString& a, const QString& b)
{
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    return okA && okB && std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x));
}

qint64 localNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// On the writer of the client's files: in order with the settings, off the window's thread, and
// waited for at the quit. A newer record of the account replaces one not yet written.
void write(const QString& path, const QByteArray& content)
{
    FileWriter::instance().enqueue(path, [path, content] {
        QString error;
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (!makePrivateFolder(folder, true, &error) || !replaceFile(path, content, &error))
            Logger::error(QString(),
                          QStringLiteral("The record of sends could not be saved to %1: %2").arg(path, error));
    });
}

QString kindName(SendLedger::Kind kind)
{
    switch (kind) {
    case SendLedger::Kind::Withdrawal: return QStringLiteral("withdrawal");
    case SendLedger::Kind::Transfer: return QStringLiteral("transfer");
    case SendLedger::Kind::InvoicePayment: return QStringLiteral("invoice");
    }
    return QString();
}

QJsonObject toJson(const SendLedger::Record& record)
{
    return {{QStringLiteral("id"), double(record.id)},
            {QStringLiteral("kind"), int(record.kind)},
            {QStringLiteral("coin"), record.coin},
            {QStringLiteral("to"), record.to},
            {QStringLiteral("amount"), record.amount},
            {QStringLiteral("sentAt"), double(record.sentAt)},
            {QStringLiteral("state"), int(record.state)},
            {QStringLiteral("before"), QJsonArray::fromStringList(record.before)}};
}

std::optional<SendLedger::Record> fromJson(const QJsonObject& object)
{
    SendLedger::Record record;
    record.id = qint64(object.value(QStringLiteral("id")).toDouble());
    const int kind = object.value(QStringLiteral("kind")).toInt(-1);
    const int state = object.value(QStringLiteral("state")).toInt(-1);
    record.coin = object.value(QStringLiteral("coin")).toString();
    record.to = object.value(QStringLiteral("to")).toString();
    record.amount = object.value(QStringLiteral("amount")).toString();
    record.sentAt = qint64(object.value(QStringLiteral("sentAt")).toDouble());
    if (record.id <= 0 || kind < 0 || kind > int(SendLedger::Kind::InvoicePayment) || state < 0
        || state > int(SendLedger::State::Unknown) || record.coin.isEmpty() || record.to.isEmpty())
        return std::nullopt;
    record.kind = SendLedger::Kind(kind);
    record.state = SendLedger::State(state);
    for (const QJsonValue& row : object.value(QStringLiteral("before")).toArray())
        record.before << row.toString();
    return record;
}

} // namespace

SendLedger* SendLedger::instance()
{
    static SendLedger ledger;
    return &ledger;
}

SendLedger::SendLedger()
{
    qRegisterMetaType<Orvanta::SendLedger::Kind>();
    ServerApi* api = ServerApi::instance();
    connect(api, &ServerApi::payoutError, this,
            [this](Error code) { answered(code == Error::Success ? State::Done : State::Refused); });
    connect(api, &ServerApi::payoutBusySignal, this, [this] { answered(State::Refused); });
    connect(api, &ServerApi::payoutOutcomeUnknownSignal, this, [this] { answered(State::Unknown); });
    connect(api, &ServerApi::invoicePaymentAnswered, this,
            [this](const QString& token, bool made) { answeredInvoice(token, made ? State::Done : State::Refused); });
    connect(api, &ServerApi::invoiceOutcomeUnknownSignal, this,
            [this](const QString& token) { answeredInvoice(token, State::Unknown); });
    connect(api, &ServerApi::newPayoutSignal, this, &SendLedger::payoutRow);
    connect(api, &ServerApi::newTransferSignal, this, &SendLedger::transferRow);
    connect(api, &ServerApi::newInvoiceSignal, this, &SendLedger::invoiceRow);
    connect(api, &ServerApi::serverTimeSignal, this, &SendLedger::noteServiceTime);
    connect(api, &ServerApi::loggedInSignal, this, &SendLedger::load);
    connect(api, &ServerApi::loggedOutSignal, this, [this] {
        m_account.clear();
        m_records.clear();
        m_taken.clear();
        m_seen.clear();
        m_invoiceStatus.clear();
        m_out = 0;
        updateWatch();
        emit changed();
    });
    load();
}

QString SendLedger::filePath(const QString& account)
{
    const QByteArray name =
        QCryptographicHash::hash(account.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return dataFolderPath() + QStringLiteral("/sends/") + QString::fromLatin1(name) + QStringLiteral(".json");
}

void SendLedger::waitForWrites()
{
    FileWriter::instance().waitFor();
}

QString SendLedger::seenKey(Kind kind, const QString& coin)
{
    return kindName(kind) + QLatin1Char(':') + coin;
}

qint64 SendLedger::serviceNow() const
{
    return localNow() + (m_clockKnown ? m_clockOffset : 0);
}

void SendLedger::noteServiceTime(const QDateTime& time)
{
    if (!time.isValid())
        return;
    m_clockOffset = time.toSecsSinceEpoch() - localNow();
    m_clockKnown = true;
}

void SendLedger::load()
{
    const QString account = Settings::instance().value(SettingsKey::Email).toString().trimmed().toLower();
    if (account.isEmpty() || (!ServerApi::instance()->isSignedIn() && !ServerApi::hasStoredSession()))
        return;
    m_account = account;
    m_records.clear();
    m_taken.clear();
    m_out = 0;
    QByteArray content;
    QString error;
    const QString path = filePath(account);
    // A write still on its way is the newest state.
    FileWriter::instance().waitFor(path);
    const ReadResult read = readPrivateFile(path, MaxFileSize, &content, &error, true);
    if (read == ReadResult::Read) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
        const QJsonObject root = document.object();
        if (document.isNull() || root.value(QStringLiteral("version")).toInt() != FileVersion) {
            // Kept for a person to read; the ledger starts empty rather than guess.
            const QString aside = keepAside(path, QStringLiteral("unreadable"));
            Logger::error(QString(),
                          QStringLiteral("The record of sends %1 could not be read (%2); kept as %3")
                              .arg(path, parseError.errorString(), aside));
        } else {
            for (const QJsonValue& value : root.value(QStringLiteral("records")).toArray()) {
                std::optional<Record> record = fromJson(value.toObject());
                if (!record)
                    continue;
                // Its answer never came in the run that sent it.
                if (record->state == State::Out)
                    record->state = State::Unknown;
                m_nextId = std::max(m_nextId, record->id + 1);
                m_records << *record;
            }
            const QJsonObject taken = root.value(QStringLiteral("taken")).toObject();
            for (auto it = taken.begin(); it != taken.end(); ++it)
                m_taken.insert(it.key(), qint64(it.value().toDouble()));
        }
    } else if (read != ReadResult::Missing) {
        Logger::error(QString(), QStringLiteral("The record of sends %1 could not be read: %2").arg(path, error));
    }
    pruneOld();
    updateWatch();
    emit changed();
}

void SendLedger::reload()
{
    m_seen.clear();
    m_invoiceStatus.clear();
    load();
}

void SendLedger::clearRunForTests()
{
    m_seen.clear();
    m_invoiceStatus.clear();
    m_clockKnown = false;
    m_clockOffset = 0;
    m_out = 0;
    m_records.clear();
    m_taken.clear();
    if (!m_account.isEmpty())
        save();
    updateWatch();
    emit changed();
}

void SendLedger::save()
{
    if (m_account.isEmpty())
        return;
    QJsonArray records;
    for (const Record& record : qAsConst(m_records))
        records.append(toJson(record));
    QJsonObject taken;
    for (auto it = m_taken.constBegin(); it != m_taken.constEnd(); ++it)
        taken.insert(it.key(), double(it.value()));
    const QJsonObject root{{QStringLiteral("version"), FileVersion},
                           {QStringLiteral("records"), records},
                           {QStringLiteral("taken"), taken}};
    write(filePath(m_account), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void SendLedger::pruneOld()
{
    const qint64 oldest = serviceNow() - KeepSecs;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        if (m_records.at(i).sentAt < oldest) {
            Logger::info(
                QString(),
                QStringLiteral("A %1 of %2 sent %3 never showed in its list: forgotten")
                    .arg(kindName(m_records.at(i).kind), m_records.at(i).coin)
                    .arg(QDateTime::fromSecsSinceEpoch(m_records.at(i).sentAt, Qt::UTC).toString(Qt::ISODate)));
            m_records.removeAt(i);
        }
    }
    for (auto it = m_taken.begin(); it != m_taken.end();) {
        if (it.value() < oldest)
            it = m_taken.erase(it);
        else
            ++it;
    }
}

qint64 SendLedger::sending(Kind kind, const QString& coin, const QString& to, const QString& amount)
{
    if (m_account.isEmpty())
        load();
    Record record;
    record.id = m_nextId++;
    record.kind = kind;
    record.coin = coin;
    record.to = to;
    record.amount = amount;
    record.sentAt = serviceNow();
    record.state = State::Out;
    if (kind == Kind::InvoicePayment)
        record.before << QString::number(m_invoiceStatus.value(to, int(InvoiceStatus::Created)));
    else
        record.before = m_seen.value(seenKey(kind, coin)).values();
    m_records << record;
    if (kind != Kind::InvoicePayment)
        m_out = record.id;
    save();
    emit changed();
    return record.id;
}

void SendLedger::answered(State state)
{
    const qint64 id = std::exchange(m_out, 0);
    for (int i = 0; i < m_records.size(); ++i) {
        Record& record = m_records[i];
        if (record.id != id || record.state != State::Out)
            continue;
        if (state == State::Refused) {
            forget(i);
        } else {
            record.state = state;
            save();
            if (state == State::Unknown) {
                Logger::info(QString(),
                             QStringLiteral("Held until its list shows the outcome: %1 of %2")
                                 .arg(kindName(record.kind), record.coin));
                updateWatch();
                emit heldSignal(record.coin, record.kind);
            }
        }
        emit changed();
        return;
    }
}

void SendLedger::answeredInvoice(const QString& token, State state)
{
    for (int i = 0; i < m_records.size(); ++i) {
        Record& record = m_records[i];
        if (record.kind != Kind::InvoicePayment || record.to != token || record.state != State::Out)
            continue;
        if (state == State::Refused) {
            forget(i);
        } else {
            record.state = state;
            save();
            if (state == State::Unknown)
                Logger::info(QString(), QStringLiteral("Invoice %1 held until its list shows the payment").arg(token));
        }
        updateWatch();
        emit changed();
        return;
    }
}

void SendLedger::forget(int index)
{
    m_records.removeAt(index);
    save();
}

std::optional<SendLedger::Record> SendLedger::unknown(const QString& coin, Kind kind) const
{
    for (const Record& record : m_records) {
        if (record.kind == kind && record.coin == coin && record.state == State::Unknown)
            return record;
    }
    return std::nullopt;
}

bool SendLedger::hasUnknown(Kind kind, const QString& coin) const
{
    for (const Record& record : m_records) {
        if (record.kind == kind && record.state == State::Unknown && (coin.isEmpty() || record.coin == coin))
            return true;
    }
    return false;
}

bool SendLedger::invoiceOut(const QString& token) const
{
    for (const Record& record : m_records) {
        if (record.kind == Kind::InvoicePayment && record.to == token && record.state == State::Out)
            return true;
    }
    return false;
}

bool SendLedger::invoiceUnknown(const QString& token, int shownStatus) const
{
    for (const Record& record : m_records) {
        if (record.kind == Kind::InvoicePayment && record.to == token && record.state == State::Unknown
            && record.before.value(0) == QString::number(shownStatus))
            return true;
    }
    return false;
}

void SendLedger::rowListed(Kind kind, const QString& coin, const QString& identity, const QString& to,
                           const QString& amount, qint64 created)
{
    const QString seen = seenKey(kind, coin) + QLatin1Char('|') + identity;
    m_seen[seenKey(kind, coin)].insert(identity);
    if (m_taken.contains(seen))
        return;
    for (int i = 0; i < m_records.size(); ++i) {
        const Record& record = m_records.at(i);
        if (record.kind != kind || record.coin != coin || record.state == State::Refused
            || record.before.contains(identity) || !sameAmount(amount, record.amount)
            || (kind == Kind::Withdrawal && to != record.to))
            continue;
        // A row made before the send, whatever the list held then (it may not have come yet).
        if (created > 0 && created < record.sentAt - ClockAllowanceSecs)
            continue;
        const Record done = record;
        m_taken.insert(seen, done.sentAt);
        m_records.removeAt(i);
        save();
        Logger::info(QString(),
                     QStringLiteral("The list shows the %1 of %2 sent at %3")
                         .arg(kindName(kind), coin)
                         .arg(QDateTime::fromSecsSinceEpoch(done.sentAt, Qt::UTC).toString(Qt::ISODate)));
        updateWatch();
        emit released(coin, kind, done.state == State::Unknown, done.amount, done.to);
        emit changed();
        return;
    }
}

void SendLedger::payoutRow(const QJsonObject& row)
{
    const QString coin = TransactionJson::text(row, "cc");
    const QString address = TransactionJson::text(row, "address");
    const QString amount = TransactionJson::text(row, "amount");
    const qint64 created = qint64(row.value(QLatin1String("created")).toVariant().toUInt());
    // Not the hash: a pending row gets it later and must stay the same row.
    const QString identity = QStringLiteral("%1|%2|%3").arg(created).arg(address, amount);
    rowListed(Kind::Withdrawal, coin, identity, address, amount, created);
}

void SendLedger::transferRow(const QJsonObject& row)
{
    // Only transfers to the partner wallet: one from another user is no outcome of a send.
    if (TransactionJson::text(row, "type") != QLatin1String("tillbox"))
        return;
    const qint64 created = TransactionJson::millisecondsTime(row, "created").toSecsSinceEpoch();
    rowListed(Kind::Transfer, TransactionJson::text(row, "cc"), TransactionJson::text(row, "id"), QString(),
              TransactionJson::text(row, "amount"), created);
}

void SendLedger::invoiceRow(const QJsonObject& row)
{
    const QString token = TransactionJson::text(row, "token");
    if (token.isEmpty())
        return;
    const int status = int(row.value(QLatin1String("status")).toDouble());
    m_invoiceStatus.insert(token, status);
    // An invoice is paid once: its new status ends every payment of it, answered or not.
    bool wasUnknown = false;
    std::optional<Record> done;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        const Record& record = m_records.at(i);
        if (record.kind != Kind::InvoicePayment || record.to != token
            || record.before.value(0) == QString::number(status))
            continue;
        wasUnknown |= record.state == State::Unknown;
        done = record;
        m_records.removeAt(i);
    }
    if (!done)
        return;
    save();
    Logger::info(QString(), QStringLiteral("The list shows the outcome of invoice %1").arg(token));
    updateWatch();
    emit released(done->coin, Kind::InvoicePayment, wasUnknown, done->amount, done->to);
    emit changed();
}

void SendLedger::updateWatch()
{
    QSet<QString> coins;
    bool transfers = false;
    bool invoices = false;
    for (const Record& record : qAsConst(m_records)) {
        if (record.state != State::Unknown)
            continue;
        if (record.kind == Kind::Withdrawal)
            coins.insert(record.coin);
        else if (record.kind == Kind::Transfer)
            transfers = true;
        else
            invoices = true;
    }
    ServerApi::instance()->watchOutcomes(coins, transfers, invoices);
}

} // namespace Orvanta
