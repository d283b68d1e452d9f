#include "TestEnvironment.h"

#include "FakeWebSocketServer.h"
#include "api/PushModel.h"
#include "api/PushNotification.h"
#include "api/ServiceLimits.h"
#include "api/ShownMessageStore.h"
#include "core/FileWriter.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QJsonObject message(const QString& uuid, const QJsonValue& url = QString())
{
    return {{"uuid", uuid}, {"title", "Title " + uuid}, {"desc", "Text " + uuid}, {"url", url}};
}

// One push text: [<anything>, [messages...]].
QString frame(const QJsonArray& messages)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{1, messages}).toJson(QJsonDocument::Compact));
}

QString storePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath("showed");
}

// The file once the writer has written what was saved.
QByteArray storeBytes()
{
    FileWriter::instance().waitFor();
    QFile file(storePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QString shownUuid(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<PushMessage>().uuid;
}

} // namespace

class TestPushModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storeFileFormat();
    void storeLoadSaveAndDamage();
    void parseMessages_data();
    void parseMessages();
    void showsFromTheEndOneAtATime();
    void sameUuidTwiceIsShownOnce();
    void frameReplacesPendingAndPrunesShown();
    void longListKeepsItsLastMessages();
    void rejectedTextsChangeNothing_data();
    void rejectedTextsChangeNothing();
    void modelAnswersItsRows();
    void notificationEndToEnd();
};

void TestPushModel::initTestCase()
{
    qRegisterMetaType<PushMessage>("Orvanta::PushMessage");
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
}

void TestPushModel::init()
{
    // A store's last save is handed to the writer as it goes: the last test's lands first.
    FileWriter::instance().waitFor();
    QFile::remove(storePath());
}

void TestPushModel::storeFileFormat()
{
    {
        ShownMessageStore store("showed");
        QCOMPARE(store.path(), storePath());
        QVERIFY(store.uuids.isEmpty());
        QVERIFY(!QFile::exists(storePath()));
        store.save();
        QCOMPARE(storeBytes(), QByteArray()); // an empty list is an empty file
        store.add("abc");
        QVERIFY(store.contains("abc"));
        QVERIFY(!store.contains("ABC"));
    }
    QCOMPARE(storeBytes(), QByteArray::fromHex("00000006006100620063"));
}

void TestPushModel::storeLoadSaveAndDamage()
{
    const QString uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    {
        ShownMessageStore store("showed");
        store.add(uuid);
        store.add(uuid);
    }
    const QByteArray written = storeBytes();
    QCOMPARE(written.size(), 2 * (4 + 72));
    {
        ShownMessageStore store("showed");
        QCOMPARE(store.uuids, (QStringList{uuid, uuid}));
    }
    QCOMPARE(storeBytes(), written); // load then save rewrites the same bytes

    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(written.left(4 + 72 + 10)); // the second record ends early
    file.close();
    ShownMessageStore damaged("showed");
    QCOMPARE(damaged.uuids.size(), 2);
    QCOMPARE(damaged.uuids.value(0), uuid);
    QVERIFY(damaged.uuids.value(1).isEmpty());
}

void TestPushModel::parseMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("uuids");

    QTest::newRow("two messages") << frame({message("a"), message("b")}) << "" << QStringList{"a", "b"};
    QTest::newRow("empty list") << frame({}) << "" << QStringList();
    QTest::newRow("second is text") << R"([1,"x"])"
                                    << "" << QStringList();
    QTest::newRow("three elements") << R"([1,[],[]])"
                                    << "" << QStringList();
    QTest::newRow("not json") << "not json {"
                              << "Parse json error" << QStringList();
    QTest::newRow("object at top") << R"({"a":[]})"
                                   << "Parse json error" << QStringList();
    QTest::newRow("empty object") << frame({message("a"), QJsonObject()}) << "Wrong push message format (empty "
                                  << QStringList();
    QTest::newRow("element not object") << frame({5}) << "Wrong push message format (empty " << QStringList();
    QJsonObject noUrl = message("b");
    noUrl.remove("url");
    QTest::newRow("no url") << frame({message("a"), noUrl}) << "Wrong push message format" << QStringList();
    QTest::newRow("null and number values")
        << frame({QJsonObject{{"uuid", 7}, {"title", QJsonValue()}, {"desc", true}, {"url", QJsonValue()}}}) << ""
        << QStringList{""};
}

void TestPushModel::parseMessages()
{
    QFETCH(QString, text);
    QFETCH(QString, failure);
    QFETCH(QStringList, uuids);
    const PushModel::ParseResult result = PushModel::parseMessages(text);
    QCOMPARE(result.failure, failure);
    QStringList parsed;
    for (const PushMessage& m : result.messages)
        parsed << m.uuid;
    QCOMPARE(parsed, uuids);
}

void TestPushModel::showsFromTheEndOneAtATime()
{
    PushModel model(std::make_unique<ShownMessageStore>("showed"));
    QSignalSpy shown(&model, &PushModel::showMessage);
    model.acceptMessages(frame({message("a", "https://example.invalid/a b"), message("b", ""), message("c")}));
    QCOMPARE(shown.count(), 1);
    const PushMessage c = shown.at(0).at(0).value<PushMessage>();
    QCOMPARE(c.uuid, QString("c"));
    QCOMPARE(c.title, QString("Title c"));
    QCOMPARE(c.desc, QString("Text c"));
    QVERIFY(c.url.isEmpty());

    model.messageShowed(c);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shownUuid(shown, 1), QString("b"));
    model.messageShowed(shown.at(1).at(0).value<PushMessage>());
    QCOMPARE(shownUuid(shown, 2), QString("a"));
    QCOMPARE(shown.at(2).at(0).value<PushMessage>().url, QUrl("https://example.invalid/a%20b"));
    model.messageShowed(shown.at(2).at(0).value<PushMessage>());
    QCOMPARE(shown.count(), 3);
    QCOMPARE(model.rowCount(), 0);

    // The same list again shows nothing: all three are in the shown list.
    model.acceptMessages(frame({message("a"), message("b"), message("c")}));
    QCOMPARE(shown.count(), 3);
}

void TestPushModel::sameUuidTwiceIsShownOnce()
{
    PushModel model(std::make_unique<ShownMessageStore>("showed"));
    QSignalSpy shown(&model, &PushModel::showMessage);
    QJsonObject earlier = message("dup");
    earlier["title"] = "Earlier";
    model.acceptMessages(frame({earlier, message("dup")}));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).value<PushMessage>().title, QString("Title dup"));
    model.messageShowed(shown.at(0).at(0).value<PushMessage>());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

void TestPushModel::frameReplacesPendingAndPrunesShown()
{
    auto owned = std::make_unique<ShownMessageStore>("showed");
    ShownMessageStore* store = owned.get();
    PushModel model(std::move(owned));
    QSignalSpy shown(&model, &PushModel::showMessage);

    model.acceptMessages(frame({message("a"), message("b")}));
    QCOMPARE(shownUuid(shown, 0), QString("b"));
    model.messageShowed(shown.at(0).at(0).value<PushMessage>()); // shows a next
    QCOMPARE(store->uuids, QStringList{"b"});
    QCOMPARE(storeBytes(), QByteArray()); // "b" reaches the file with the next accepted text

    // A new text while "a" is on screen: pending is replaced and its last unshown shows at once.
    model.acceptMessages(frame({message("b"), message("a")}));
    QCOMPARE(shown.count(), 3);
    QCOMPARE(shownUuid(shown, 2), QString("a"));
    QCOMPARE(store->uuids, QStringList{"b"});
    QCOMPARE(storeBytes(), QByteArray::fromHex("000000020062"));

    // A list without "b" drops it from the shown list; an empty list empties everything.
    model.acceptMessages(frame({message("a")}));
    QVERIFY(store->uuids.isEmpty());
    model.acceptMessages(R"([0,"text"])");
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(storeBytes(), QByteArray());
}

void TestPushModel::rejectedTextsChangeNothing_data()
{
    QTest::addColumn<QString>("text");
    QJsonObject noUrl = message("z");
    noUrl.remove("url");
    QTest::newRow("invalid json") << "[1,[";
    QTest::newRow("empty object") << frame({QJsonObject()});
    QTest::newRow("no url") << frame({noUrl});
}

void TestPushModel::rejectedTextsChangeNothing()
{
    QFETCH(QString, text);
    auto owned = std::make_unique<ShownMessageStore>("showed");
    ShownMessageStore* store = owned.get();
    PushModel model(std::move(owned));
    QSignalSpy shown(&model, &PushModel::showMessage);
    model.acceptMessages(frame({message("kept"), message("a"), message("b")}));
    model.messageShowed(shown.at(0).at(0).value<PushMessage>()); // b shown, a on screen
    model.acceptMessages(frame({message("kept"), message("a"), message("b")}));
    const QByteArray file = storeBytes();
    const int emitted = shown.count();
    QCOMPARE(model.rowCount(), 1);

    model.acceptMessages(text);
    QCOMPARE(shown.count(), emitted);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(store->uuids, QStringList{"b"});
    QCOMPARE(storeBytes(), file);
}

// However many messages a frame carries, only a bounded number waits behind the one on show.
void TestPushModel::longListKeepsItsLastMessages()
{
    PushModel model(std::make_unique<ShownMessageStore>("showed"));
    QSignalSpy shown(&model, &PushModel::showMessage);
    QJsonArray list;
    for (int i = 0; i < 10 * ServiceLimits::MaxPendingPushMessages; ++i)
        list.append(message(QStringLiteral("m%1").arg(i)));
    model.acceptMessages(frame(list));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shownUuid(shown, 0), QStringLiteral("m%1").arg(list.size() - 1));
    QCOMPARE(model.rowCount(), ServiceLimits::MaxPendingPushMessages - 1);
    QCOMPARE(model.pendingMessages().first().uuid,
             QStringLiteral("m%1").arg(list.size() - ServiceLimits::MaxPendingPushMessages));
}

void TestPushModel::modelAnswersItsRows()
{
    PushModel model(std::make_unique<ShownMessageStore>("showed"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.acceptMessages(frame({message("a"), message("b"), message("c")}));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0)).value<PushMessage>().uuid, QString("a"));
    QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(model.index(5, 0)).isValid());
}

void TestPushModel::notificationEndToEnd()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    {
        ShownMessageStore seed("showed");
        seed.add("old");
    }
    {
        PushNotification push(server.url(), nullptr, 100);
        QSignalSpy shown(&push, &PushNotification::showMessage);
        QVERIFY(server.waitForReceived(1));
        QCOMPARE(server.received().value(0), QString(R"([10,"sub"])"));

        server.sendText(frame({message("old"), message("new1"), message("new2")}));
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(shownUuid(shown, 0), QString("new2"));
        push.messageShowed(shown.at(0).at(0).value<PushMessage>());
        QCOMPARE(shownUuid(shown, 1), QString("new1"));
    }
    // Destruction writes what was reported as shown.
    ShownMessageStore reloaded("showed");
    QCOMPARE(reloaded.uuids, (QStringList{"old", "new2"}));
}

QTEST_GUILESS_MAIN(TestPushModel)
#include "TestPushModel.moc"
