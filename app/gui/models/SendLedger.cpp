#include "gui/models/SendLedger.h"

#include "api/ServerApi.h"
#include "core/Amount.h"
#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/TransactionJson.h"
#include "gui/models/TransactionTypes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include <cmath>
#include <cstdlib>

namespace Orvanta {

namespace {

constexpr int FileVersion = 1;
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

// An amount of a row, written as text or as a number.
QString amountOf(const QJsonObject& row)
{
    const QJsonValue value = row.value(QLatin1String("amount"));
    if (!value.isDouble())
        return value.toString();
    // The number's own digits, as the service wrote it, not 12 decimals of its double.
    const std::optional<Amount> amount = Amount::fromVariant(value.toVariant());
    return amount ? amount->shortText() : QString();
}

qint64 localNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// On the writer of small urgent files, off the window's thread and never behind the settings'
// writes. A newer record of the account replaces one not yet written; `done` runs on the writer's
// thread unless that happened.
void write(const QString& path, const QByteArray& content, FileWriter::Done done = {},
           std::shared_ptr<FileWriter::Gate> gate = {})
{
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    auto folderError = std::make_shared<QString>();
    FileWriter& writer = FileWriter::urgent();
    writer.enqueue(folder, [folder, folderError] {
        if (!makePrivateFolder(folder, true, folderError.get()) && folderError->isEmpty())
            *folderError = QStringLiteral("the folder could not be made");
    });
    writer.write(
        path, content,
        [path, folderError, done = std::move(done)](bool written, const QString& error) {
            const QString why = folderError->isEmpty() ? error : *folderError;
            written = written && folderError->isEmpty();
            if (!written)
                Logger::error(QString(),
                              QStringLiteral("The record of sends could not be saved to %1: %2").arg(path, why));
            if (done)
                done(written, why);
        },
        std::move(gate));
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
            {QStringLiteral("state"),
             int(record.state == SendLedger::State::Recording ? SendLedger::State::Out : record.state)},
            {QStringLiteral("before"), QJsonArray::fromStringList(record.before)},
            {QStringLiteral("listed"), record.listed},
            {QStringLiteral("noAnswer"), record.noAnswerInTime}};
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
    record.listed = object.value(QStringLiteral("listed")).toBool();
    record.noAnswerInTime = object.value(QStringLiteral("noAnswer")).toBool();
    return record;
}

// A file of records as read, or why it could not be.
struct LedgerFile
{
    QList<SendLedger::Record> records;
    QHash<QString, qint64> taken;
};

QByteArray fileContent(const QList<SendLedger::Record>& records, const QHash<QString, qint64>& taken)
{
    QJsonArray list;
    for (const SendLedger::Record& record : records)
        list.append(toJson(record));
    QJsonObject takenRows;
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        takenRows.insert(it.key(), double(it.value()));
    const QJsonObject root{{QStringLiteral("version"), FileVersion},
                           {QStringLiteral("records"), list},
                           {QStringLiteral("taken"), takenRows}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Reads an account's file as it will be once the writes on their way are done, without waiting
// for them. An unreadable one is kept aside for a person to read: the records start empty rather
// than guess.
LedgerFile readFile(const QString& path)
{
    LedgerFile file;
    QByteArray content;
    QString error;
    const ReadResult read = FileWriter::urgent().pendingContent(path, &content)
        ? ReadResult::Read
        : readPrivateFile(path, MaxFileSize, &content, &error, true);
    if (read == ReadResult::Read) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
        const QJsonObject root = document.object();
        if (document.isNull() || root.value(QStringLiteral("version")).toInt() != FileVersion) {
            const QString aside = keepAside(path, QStringLiteral("unreadable"));
            Logger::error(QString(),
                          QStringLiteral("The record of sends %1 could not be read (%2); kept as %3")
                              .arg(path, parseError.errorString(), aside));
            return file;
        }
        for (const QJsonValue& value : root.value(QStringLiteral("records")).toArray()) {
            if (std::optional<SendLedger::Record> record = fromJson(value.toObject()))
                file.records << *record;
        }
        const QJsonObject taken = root.value(QStringLiteral("taken")).toObject();
        for (auto it = taken.begin(); it != taken.end(); ++it)
            file.taken.insert(it.key(), qint64(it.value().toDouble()));
    } else if (read != ReadResult::Missing) {
        Logger::error(QString(), QStringLiteral("The record of sends %1 could not be read: %2").arg(path, error));
    }
    return file;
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
    qRegisterMetaType<Orvanta::SendLedger::Recorded>();
    ServerApi* api = ServerApi::instance();
    qRegisterMetaType<Orvanta::MoneyAnswer>();
    connect(api, &ServerApi::sendAnswered, this, &SendLedger::answered);
    connect(api, &ServerApi::newPayoutSignal, this, &SendLedger::payoutRow);
    connect(api, &ServerApi::newTransferSignal, this, &SendLedger::transferRow);
    connect(api, &ServerApi::newInvoiceSignal, this, &SendLedger::invoiceRow);
    connect(api, &ServerApi::serverTimeSignal, this, &SendLedger::noteServiceTime);
    connect(api, &ServerApi::loggedInSignal, this, &SendLedger::load);
    // A loop ended without the window's quit (which ends the run first) records the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SendLedger::endOfRun, Qt::DirectConnection);
    connect(api, &ServerApi::loggedOutSignal, this, [this] {
        dropRecording(QStringLiteral("Signed out while a send was being recorded: it is not sent"));
        m_account.clear();
        m_records.clear();
        m_taken.clear();
        m_seen.clear();
        m_invoiceStatus.clear();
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
    FileWriter::urgent().waitFor();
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
    // Records are dated on the service's clock: only now can their age be told, and only by a
    // clock that agrees with the computer's. One far off (a stale cache, a wrong server) forgets
    // nothing: the records are kept and asked about.
    if (std::abs(m_clockOffset) > TrustedClockSecs) {
        Logger::warning(QString(),
                        QStringLiteral("The service's clock is %1 s off the computer's: no send is forgotten by age")
                            .arg(m_clockOffset));
        return;
    }
    m_clockTrusted = true;
    if (pruneOld()) {
        save();
        updateWatch();
        emit changed();
    }
}

void SendLedger::load()
{
    const QString account = Settings::instance().value(SettingsKey::Email).toString().trimmed().toLower();
    if (account.isEmpty() || (!ServerApi::instance()->isSignedIn() && !ServerApi::hasStoredSession()))
        return;
    // Another account's presses never leave on this one.
    if (account != m_account)
        dropRecording(QStringLiteral("Another account signed in while a send was being recorded: it is not sent"));
    // Presses of this account whose write is on its way stay as they are (a sign-in again, a
    // session check): their requests leave from that write.
    QList<Record> recording;
    QSet<qint64> recordingIds;
    for (const Record& record : qAsConst(m_records)) {
        if (record.state == State::Recording) {
            recording << record;
            recordingIds.insert(record.id);
        }
    }
    m_account = account;
    LedgerFile file = readFile(filePath(account));
    m_records.clear();
    for (Record& record : file.records) {
        if (recordingIds.contains(record.id))
            continue;
        // Its answer never came in the run (or the sign-in) that sent it.
        if (record.state == State::Out || record.state == State::Recording)
            record.state = State::Unknown;
        m_nextId = std::max(m_nextId, record.id + 1);
        m_records << record;
    }
    m_records << recording;
    m_taken = file.taken;
    if (m_clockTrusted)
        pruneOld();
    updateWatch();
    emit changed();
}

void SendLedger::reload()
{
    m_seen.clear();
    m_invoiceStatus.clear();
    // A new process counts its sends from the start again, and finds a send that was being
    // recorded as one whose answer never came.
    m_nextId = 1;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        if (m_records.at(i).state == State::Recording)
            m_records.removeAt(i);
    }
    m_recordingIn.clear();
    m_requests.clear();
    load();
}

void SendLedger::clearRunForTests()
{
    m_seen.clear();
    m_invoiceStatus.clear();
    m_clockKnown = false;
    m_clockTrusted = false;
    m_clockOffset = 0;
    m_recordingIn.clear();
    m_requests.clear();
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
    const QString account = m_account;
    const quint64 generation = ++m_generation;
    // A write that carries presses may be taken back until it replaces the file: a press dropped
    // before then is never in the file, whenever the process ends.
    std::shared_ptr<FileWriter::Gate> gate;
    if (std::any_of(m_records.cbegin(), m_records.cend(),
                    [](const Record& record) { return record.state == State::Recording; })) {
        gate = std::make_shared<FileWriter::Gate>();
        m_gates.insert(generation, gate);
    }
    write(
        filePath(account), fileContent(m_records, m_taken),
        [this, account, generation](bool written, const QString& error) {
            QMetaObject::invokeMethod(
                this, [=] { saved(account, generation, written, error); }, Qt::QueuedConnection);
        },
        std::move(gate));
}

quint64 SendLedger::takeBackWrites()
{
    quint64 passed = 0;
    for (auto it = m_gates.begin(); it != m_gates.end();) {
        if (it.value()->takeBack()) {
            it = m_gates.erase(it);
        } else {
            passed = std::max(passed, it.key());
            ++it;
        }
    }
    return passed;
}

void SendLedger::saved(const QString& account, quint64 generation, bool written, const QString& error)
{
    while (!m_gates.isEmpty() && m_gates.firstKey() <= generation)
        m_gates.erase(m_gates.begin());
    if (account != m_account)
        return;
    QList<qint64> ended;
    for (auto it = m_recordingIn.begin(); it != m_recordingIn.end();) {
        if (it.value() <= generation) {
            ended << it.key();
            it = m_recordingIn.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.isEmpty())
        return;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        Record& record = m_records[i];
        if (!ended.contains(record.id) || record.state != State::Recording)
            continue;
        if (written)
            record.state = State::Out;
        else
            m_records.removeAt(i);
    }
    emit changed();
    for (const qint64 id : qAsConst(ended)) {
        // The one place a send's request leaves: from its record's write, for the press it was.
        const Request request = m_requests.take(id);
        if (written && request)
            request(id);
        emit recordedSignal(id, written ? Recorded::Written : Recorded::Failed, error);
    }
}

QList<qint64> SendLedger::dropRecording(const QString& why, qint64 only)
{
    if (std::none_of(m_records.cbegin(), m_records.cend(), [only](const Record& record) {
            return record.state == State::Recording && (only == 0 || record.id == only);
        }))
        return {};
    // The writes not yet replacing the file never will: the save below carries what else they held.
    takeBackWrites();
    QList<qint64> dropped;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        const Record& record = m_records.at(i);
        if (record.state == State::Recording && (only == 0 || record.id == only)) {
            dropped.prepend(record.id);
            m_recordingIn.remove(record.id);
            m_requests.remove(record.id);
            m_records.removeAt(i);
        }
    }
    if (dropped.isEmpty())
        return dropped;
    Logger::info(QString(), why);
    // Its write may still come: the account's file must not keep a send that never left.
    save();
    emit changed();
    for (const qint64 id : qAsConst(dropped))
        emit recordedSignal(id, Recorded::Dropped, QString());
    return dropped;
}

bool SendLedger::cancel(qint64 id)
{
    return id > 0
        && !dropRecording(QStringLiteral("A send was cancelled while being recorded: it is not sent"), id).isEmpty();
}

void SendLedger::endOfRun()
{
    if (std::none_of(m_records.cbegin(), m_records.cend(),
                     [](const Record& record) { return record.state == State::Recording; }))
        return;
    // A write that has started to replace the file makes its presses sends that left: no later
    // write is sure to land before the process ends, so their requests leave now, as the file
    // says. Every other write of presses is taken back, and those presses never leave.
    const quint64 onDisk = takeBackWrites();
    QList<qint64> handedOver;
    for (Record& record : m_records) {
        const auto recording = m_recordingIn.constFind(record.id);
        if (record.state != State::Recording || recording == m_recordingIn.cend() || recording.value() > onDisk)
            continue;
        record.state = State::Out;
        m_recordingIn.remove(record.id);
        handedOver << record.id;
    }
    if (!handedOver.isEmpty())
        Logger::info(QString(), QStringLiteral("The client quit as a send's record was written: it is sent"));
    for (const qint64 id : qAsConst(handedOver)) {
        const Request request = m_requests.take(id);
        if (request)
            request(id);
        emit recordedSignal(id, Recorded::Written, QString());
    }
    // The writes taken back may have carried other changes (an answer): a new one carries them.
    if (dropRecording(QStringLiteral("The client quit while a send was being recorded: it is not sent")).isEmpty()) {
        save();
        emit changed();
    }
}

void SendLedger::recordTimedOut(qint64 id, quint64 generation)
{
    // Ids count from the start again after a reload or with another account: the bound of an
    // earlier send of the same id is not this one's.
    const auto recording = m_recordingIn.find(id);
    if (recording == m_recordingIn.end() || recording.value() != generation)
        return;
    m_recordingIn.erase(recording);
    m_requests.remove(id);
    takeBackWrites();
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).id != id || m_records.at(i).state != State::Recording)
            continue;
        Logger::error(
            QString(),
            QStringLiteral("The record of a send was not written within %1 ms: it is not sent").arg(m_recordBoundMs));
        m_records.removeAt(i);
        // A write that ends later must not leave the send in the file as if it had gone.
        save();
        emit changed();
        emit recordedSignal(id, Recorded::NoAnswer, QString());
        return;
    }
}

bool SendLedger::pruneOld()
{
    const qint64 oldest = serviceNow() - KeepSecs;
    bool pruned = false;
    for (int i = m_records.size() - 1; i >= 0; --i) {
        if (m_records.at(i).sentAt < oldest) {
            Logger::info(
                QString(),
                QStringLiteral("A %1 of %2 sent %3 never showed in its list: forgotten")
                    .arg(kindName(m_records.at(i).kind), m_records.at(i).coin)
                    .arg(QDateTime::fromSecsSinceEpoch(m_records.at(i).sentAt, Qt::UTC).toString(Qt::ISODate)));
            m_records.removeAt(i);
            pruned = true;
        }
    }
    for (auto it = m_taken.begin(); it != m_taken.end();) {
        if (it.value() < oldest) {
            it = m_taken.erase(it);
            pruned = true;
        } else {
            ++it;
        }
    }
    return pruned;
}

qint64 SendLedger::sending(Kind kind, const QString& coin, const QString& to, const QString& amount, Request request)
{
    if (m_account.isEmpty())
        load();
    if (m_account.isEmpty())
        return 0;
    Record record;
    record.id = m_nextId++;
    record.kind = kind;
    record.coin = coin;
    record.to = to;
    record.amount = amount;
    record.sentAt = serviceNow();
    record.state = State::Recording;
    if (kind == Kind::InvoicePayment) {
        record.before << QString::number(m_invoiceStatus.value(to, int(InvoiceStatus::Created)));
        record.listed = m_invoiceStatus.contains(to);
    } else {
        record.before = m_seen.value(seenKey(kind, coin)).values();
        record.listed = m_seen.contains(seenKey(kind, coin));
    }
    m_records << record;
    // On disk before the request leaves: a send the file does not know could go twice after a
    // restart. The request leaves from the write's end, never by waiting for it here.
    save();
    m_recordingIn.insert(record.id, m_generation);
    if (request)
        m_requests.insert(record.id, std::move(request));
    const qint64 id = record.id;
    const quint64 generation = m_generation;
    QTimer::singleShot(m_recordBoundMs, this, [this, id, generation] { recordTimedOut(id, generation); });
    emit changed();
    return id;
}

std::optional<SendLedger::Record> SendLedger::out() const
{
    for (const Record& record : m_records) {
        if (record.kind != Kind::InvoicePayment && (record.state == State::Out || record.state == State::Recording))
            return record;
    }
    return std::nullopt;
}

bool SendLedger::isOut(qint64 id) const
{
    for (const Record& record : m_records) {
        if (record.id == id)
            return record.state == State::Out || record.state == State::Recording;
    }
    return false;
}

bool SendLedger::apply(QList<Record>& records, qint64 id, MoneyAnswer answer)
{
    for (int i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        // Unknown too: one sent before a sign-out or a restart, whose answer comes now.
        if (record.id != id || (record.state != State::Out && record.state != State::Unknown))
            continue;
        // Nothing moved: nothing is held.
        if (answer == MoneyAnswer::Refused || answer == MoneyAnswer::NotTaken || answer == MoneyAnswer::NotSent) {
            records.removeAt(i);
        } else {
            record.state = answer == MoneyAnswer::Made ? State::Done : State::Unknown;
            record.noAnswerInTime = answer == MoneyAnswer::NoAnswerInTime;
        }
        return true;
    }
    return false;
}

void SendLedger::answered(const QString& account, qint64 id, MoneyAnswer answer)
{
    if (id <= 0 || account.isEmpty())
        return;
    if (account != m_account) {
        // Signed out, or another account signed in since: the answer goes to its own file.
        const QString path = filePath(account);
        LedgerFile file = readFile(path);
        if (apply(file.records, id, answer))
            write(path, fileContent(file.records, file.taken));
        return;
    }
    std::optional<Record> before;
    for (const Record& record : qAsConst(m_records)) {
        if (record.id == id)
            before = record;
    }
    // A row the list showed first has ended it: the answer changes nothing.
    if (!before || !apply(m_records, id, answer))
        return;
    save();
    if ((answer == MoneyAnswer::Unknown || answer == MoneyAnswer::NoAnswerInTime) && before->state == State::Out) {
        if (before->kind == Kind::InvoicePayment) {
            Logger::info(QString(), QStringLiteral("Invoice %1 held until its list shows the payment").arg(before->to));
        } else {
            Logger::info(QString(),
                         QStringLiteral("Held until its list shows the outcome: %1 of %2")
                             .arg(kindName(before->kind), before->coin));
            emit heldSignal(before->coin, before->kind);
        }
    }
    updateWatch();
    emit changed();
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
        if (record.kind == Kind::InvoicePayment && record.to == token
            && (record.state == State::Out || record.state == State::Recording))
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
        Record& record = m_records[i];
        if (record.kind != kind || record.coin != coin || record.state == State::Refused
            || record.before.contains(identity) || !TransactionJson::sameAmount(amount, record.amount)
            || (kind == Kind::Withdrawal && TransactionJson::addressKey(to) != TransactionJson::addressKey(record.to)))
            continue;
        // Not sent yet: whatever the list shows now was there before the request.
        if (record.state == State::Recording) {
            record.before << identity;
            continue;
        }
        // Only a row that cannot be an earlier send: one new since a list that came before the
        // send, or one made at the send on the service's clock. Else it stays "not known".
        const bool newSinceList = record.listed;
        const bool madeAtSend =
            created > 0 && created >= record.sentAt - ClockAllowanceSecs && created <= record.sentAt + LateRowSecs;
        if (!newSinceList && !madeAtSend)
            continue;
        const Record done = record;
        if (done.state == State::Out)
            m_endedByRow.insert(done.id);
        m_taken.insert(seen, done.sentAt);
        m_records.removeAt(i);
        save();
        Logger::info(QString(),
                     QStringLiteral("The list shows the %1 of %2 sent at %3")
                         .arg(kindName(kind), coin)
                         .arg(QDateTime::fromSecsSinceEpoch(done.sentAt, Qt::UTC).toString(Qt::ISODate)));
        updateWatch();
        emit released(coin, kind, done.state == State::Unknown, done.amount, done.to, done.id);
        emit changed();
        return;
    }
}

void SendLedger::payoutRow(const QJsonObject& row)
{
    // The reply's own row: the list's row of the withdrawal is the one that counts.
    if (ServerApi::instance()->handingOutReplyRow())
        return;
    const QString coin = TransactionJson::text(row, "cc");
    const QString address = TransactionJson::text(row, "address");
    const QString amount = amountOf(row);
    const qint64 created = TransactionJson::instantOf(row.value(QLatin1String("created")));
    // Not the hash: a pending row gets it later and must stay the same row. Values, not their
    // text: the list may write one withdrawal differently from one poll to the next.
    const QString identity = QStringLiteral("%1|%2|%3")
                                 .arg(created)
                                 .arg(TransactionJson::addressKey(address), TransactionJson::decimal(amount));
    rowListed(Kind::Withdrawal, coin, identity, address, amount, created);
}

void SendLedger::transferRow(const QJsonObject& row)
{
    // Only transfers to the partner wallet: one from another user is no outcome of a send.
    if (TransactionJson::text(row, "type") != QLatin1String("tillbox"))
        return;
    rowListed(Kind::Transfer, TransactionJson::text(row, "cc"), row.value(QLatin1String("id")).toVariant().toString(),
              QString(), amountOf(row), TransactionJson::instantOf(row.value(QLatin1String("created"))));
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
    emit released(done->coin, Kind::InvoicePayment, wasUnknown, done->amount, done->to, done->id);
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
