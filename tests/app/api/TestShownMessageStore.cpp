#include "api/ShownMessageStore.h"
#include "core/FileWriter.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Orvanta;

namespace {

QString storePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("showed"));
}

// The file once the writer has written what was saved.
QByteArray readFile()
{
    FileWriter::instance().waitFor();
    QFile file(storePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QByteArray& bytes)
{
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray record(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf16 = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const quint32 length = quint32(utf16.size());
    bytes.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    for (int i = 0; i < utf16.size(); i += 2)
        bytes.append(utf16.at(i + 1)).append(utf16.at(i));
    return bytes;
}

} // namespace

class TestShownMessageStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noFileGivesEmptyList();
    void fileIsByteExact();
    void duplicatesRoundTrip();
    void loadThenSaveKeepsBytes();
    void damagedFileKeepsWholeRecords_data();
    void damagedFileKeepsWholeRecords();
    void clearWritesEmptyFile();
};

void TestShownMessageStore::init()
{
    // A store's last save goes to the writer as the store goes: the last test's lands first.
    FileWriter::instance().waitFor();
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    QFile::remove(storePath());
}

void TestShownMessageStore::noFileGivesEmptyList()
{
    {
        ShownMessageStore store(QStringLiteral("showed"));
        QCOMPARE(store.filePath, storePath());
        QVERIFY(store.uuids.isEmpty());
        QVERIFY(!store.contains(QString()));
        QVERIFY(!QFile::exists(storePath()));
        store.save();
        QVERIFY(FileWriter::instance().waitFor(storePath()));
        QVERIFY(QFile::exists(storePath()));
        QCOMPARE(QFileInfo(storePath()).size(), 0);
    }
    QCOMPARE(QFileInfo(storePath()).size(), 0);
}

void TestShownMessageStore::fileIsByteExact()
{
    {
        ShownMessageStore store(QStringLiteral("showed"));
        store.add(QStringLiteral("abc"));
    }
    QCOMPARE(readFile(), QByteArray::fromHex("00000006006100620063"));

    const QString uuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    {
        ShownMessageStore store(QStringLiteral("showed"));
        store.uuids.clear();
        store.add(uuid);
    }
    QCOMPARE(readFile().size(), 4 + 72);
    QCOMPARE(readFile(), record(uuid));
}

void TestShownMessageStore::duplicatesRoundTrip()
{
    {
        ShownMessageStore store(QStringLiteral("showed"));
        store.add(QStringLiteral("one"));
        store.add(QStringLiteral("two"));
        store.add(QStringLiteral("one"));
        QVERIFY(store.contains(QStringLiteral("two")));
        QVERIFY(!store.contains(QStringLiteral("TWO")));
    }
    QCOMPARE(readFile(), record(QStringLiteral("one")) + record(QStringLiteral("two")) + record(QStringLiteral("one")));
    ShownMessageStore again(QStringLiteral("showed"));
    QCOMPARE(again.uuids, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one")}));
}

void TestShownMessageStore::loadThenSaveKeepsBytes()
{
    const QByteArray bytes = record(QStringLiteral("first")) + record(QString::fromUtf8("\xc3\xa9t\xc3\xa9"))
        + QByteArray::fromHex("00000000") + record(QStringLiteral("last"));
    writeFile(bytes);
    {
        ShownMessageStore store(QStringLiteral("showed"));
        QCOMPARE(store.uuids.size(), 4);
        QMutexLocker lock(&store.mutex);
        store.save();
    }
    QCOMPARE(readFile(), bytes);
}

void TestShownMessageStore::damagedFileKeepsWholeRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QByteArray whole = record(QStringLiteral("kept"));
    QTest::newRow("cut in the text") << whole + record(QStringLiteral("lost")).left(7) << QStringList{"kept", ""};
    QTest::newRow("cut in the length") << whole + QByteArray::fromHex("0000") << QStringList{"kept", ""};
    QTest::newRow("odd length") << whole + QByteArray::fromHex("0000000300610062") + whole << QStringList{"kept"};
    QTest::newRow("huge length") << whole + QByteArray::fromHex("7ffffff0") + QByteArray(10, 'x')
                                 << QStringList{"kept", ""};
}

void TestShownMessageStore::damagedFileKeepsWholeRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    writeFile(bytes);
    ShownMessageStore store(QStringLiteral("showed"));
    QCOMPARE(store.uuids, expected);
}

void TestShownMessageStore::clearWritesEmptyFile()
{
    writeFile(record(QStringLiteral("gone")));
    ShownMessageStore store(QStringLiteral("showed"));
    QCOMPARE(store.uuids, QStringList{QStringLiteral("gone")});
    store.clear();
    QVERIFY(store.uuids.isEmpty());
    QVERIFY(FileWriter::instance().waitFor());
    QCOMPARE(QFileInfo(storePath()).size(), 0);
}

QTEST_GUILESS_MAIN(TestShownMessageStore)
#include "TestShownMessageStore.moc"
