// What the thread build's checks see of a queued signal's arguments: Qt copies them through the
// type's registered copy function, which the preloaded library follows with the hand-over's mark,
// so a race of ours in that copy is still reported: nothing suppresses it as Qt's hand-over.

#include "SanitizerBuild.h"
#include "TestEnvironment.h"

#include <QJsonObject>
#include <QObject>
#include <QVector>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// A value of ours handed over by a queued signal; its copy constructor reads what it copies.
struct Tally
{
    Tally() = default;
    Tally(const Tally& other)
        : count(other.count)
    {
    }
    Tally& operator=(const Tally&) = default;

    int count = 0;
};

Q_DECLARE_METATYPE(Tally)

namespace {

class Counter : public QObject
{
    Q_OBJECT

signals:
    void counted(const Tally& tally);
    void batch(const QVector<QJsonObject>& objects);
};

// Emits a queued signal whose argument another thread wrote with nothing ordering the two: the
// writer lets the emitting thread go on by a relaxed flag, which orders nothing for the
// sanitizer, and ends only after the emit. The copy Qt makes reads what the writer wrote.
template <typename Value, typename Signal, typename Write>
void emitWhileWritten(Counter& counter, Signal signal, Write write)
{
    // On the heap: the main thread's stack of a helper this test starts went unchecked.
    const auto value = std::make_unique<Value>();
    std::atomic<bool> written{false};
    std::atomic<bool> emitted{false};
    std::thread writer([&] {
        write(*value);
        written.store(true, std::memory_order_relaxed);
        while (!emitted.load(std::memory_order_relaxed))
            std::this_thread::yield();
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    emit(counter.*signal)(*value);
    emitted.store(true, std::memory_order_relaxed);
    writer.join();
}

int runHelperRole(int argc, char** argv, const QString& role)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Tally>();
    qRegisterMetaType<QVector<QJsonObject>>("QVector<QJsonObject>");
    Counter counter;
    int received = 0;
    QObject::connect(
        &counter, &Counter::counted, &app, [&received](const Tally& tally) { received = tally.count; },
        Qt::QueuedConnection);
    QObject::connect(
        &counter, &Counter::batch, &app,
        [&received](const QVector<QJsonObject>& objects) { received = objects.size(); }, Qt::QueuedConnection);
    if (role == QLatin1String("our type"))
        emitWhileWritten<Tally>(counter, &Counter::counted, [](Tally& tally) { tally.count = 7; });
    else if (role == QLatin1String("Qt's vector"))
        emitWhileWritten<QVector<QJsonObject>>(
            counter, &Counter::batch, [](QVector<QJsonObject>& objects) { objects = QVector<QJsonObject>(7); });
    else
        return 2;
    QCoreApplication::processEvents();
    return received == 7 ? 0 : 3;
}

} // namespace

class TestSignalHandOver : public QObject
{
    Q_OBJECT

private slots:
    void argumentCopyRaces_data();
    void argumentCopyRaces();
    void connectionToDeleteLater();
};

// A race in the copy of a queued signal's argument is reported, with the copy in its stack, for a
// type of ours and for one of Qt's alike.
void TestSignalHandOver::argumentCopyRaces_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("copy");

    QTest::newRow("our type") << QStringLiteral("our type")
                              << QByteArray("QMetaTypeFunctionHelper<Tally, true>::Construct");
    QTest::newRow("Qt's vector") << QStringLiteral("Qt's vector")
                                 << QByteArray("QMetaTypeFunctionHelper<QVector<QJsonObject>, true>::Construct");
}

void TestSignalHandOver::argumentCopyRaces()
{
#ifndef ORVANTA_TSAN_BUILD
    QSKIP("only the thread build checks for races");
#else
    QFETCH(QString, role);
    QFETCH(QByteArray, copy);

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(role, {}, OrvantaTest::waitLimit(30000));
    QVERIFY(result.finished);
    const QByteArray& report = result.standardError;
    QVERIFY2(report.contains("WARNING: ThreadSanitizer: data race"), report.constData());
    QVERIFY2(report.contains(copy), report.constData());
    // The sanitizer's status for a run with reports.
    QCOMPARE(result.exitCode, 66);
#endif
}

// The thread build's preloaded library stands in for QObject::deleteLater: a connection to it,
// which takes the member's address, still deletes the receiver (an odd address would read as a
// virtual function's and crash the call).
void TestSignalHandOver::connectionToDeleteLater()
{
    Counter counter;
    auto* receiver = new QObject;
    QSignalSpy destroyed(receiver, &QObject::destroyed);
    QObject::connect(&counter, &Counter::counted, receiver, &QObject::deleteLater);
    emit counter.counted(Tally());
    QVERIFY(destroyed.wait(OrvantaTest::waitLimit(5000)));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestSignalHandOver, runHelperRole)

#include "TestSignalHandOver.moc"
