// Whole windows run on a real X server (xvfb): a shown top-level window is exposed, gets the
// keyboard focus and draws with the application's look.

#include "GuiTest.h"
#include "Snapshot.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

class TestWindowBench : public QObject
{
    Q_OBJECT

private slots:
    void shownWindowIsExposedAndFocused();
};

void TestWindowBench::shownWindowIsExposedAndFocused()
{
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));

    QDialog dialog;
    dialog.setObjectName("ProxyDialog");
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit;
    auto* ok = new QPushButton("OK");
    ok->setObjectName("m_proxy_ok_pb");
    layout->addWidget(edit);
    layout->addWidget(ok);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    QTest::keyClicks(edit, "socks5://127.0.0.1:1080");
    QCOMPARE(edit->text(), QString("socks5://127.0.0.1:1080"));
    // The dialog's rule: a fixed 140 x 35 green button.
    QCOMPARE(ok->size(), QSize(140, 35));
    QVERIFY(!OrvantaTest::saveSnapshot(&dialog, "dialog").isEmpty());
}

ORVANTA_GUI_TEST_MAIN(TestWindowBench)
#include "TestWindowBench.moc"
