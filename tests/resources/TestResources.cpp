// The compiled-in look: the style sheet loads, parses and reaches widgets through their
// dynamic properties; the twelve faces register as "Roboto"; every image loads at its size.

#include "GuiTest.h"
#include "LogCapture.h"
#include "Resources.h"
#include "Snapshot.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void styleSheetLoadsAndParses();
    void styleRulesReachPropertiesAndNames_data();
    void styleRulesReachPropertiesAndNames();
    void pageButtonFont();
    void fontsRegisterAsRoboto();
    void imagesLoadAtTheirSizes();
    void imagesTheWindowsAskFor();
    void imageSheet();
};

void TestResources::initTestCase()
{
    Orvanta::initResources();
}

void TestResources::styleSheetLoadsAndParses()
{
    // Both spellings the program uses reach the same resource.
    for (const QString& path : {QStringLiteral(":stylesheet/basestyle"), QStringLiteral(":/stylesheet/basestyle")}) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(file.size() > 1000);
    }
    QVERIFY(!qApp->styleSheet().isEmpty());

    OrvantaTest::LogCapture log;
    qApp->setStyleSheet(qApp->styleSheet()); // re-applied: a parse failure is reported on polish
    QPushButton button(QStringLiteral("x"));
    button.ensurePolished();
    QCOMPARE(log.count(QStringLiteral("Could not parse")), 0);
}

void TestResources::styleRulesReachPropertiesAndNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QColor>("background");

    // Integer 1, the character "1" and boolean true are the three ways forms set the hooks.
    QTest::newRow("blueButton as integer") << QString() << QVariantMap{{"blueButton", 1}} << QColor("#4197d1");
    QTest::newRow("blueButton as text") << QString() << QVariantMap{{"blueButton", QStringLiteral("1")}}
                                        << QColor("#4197d1");
    QTest::newRow("login buttons as bool")
        << QString() << QVariantMap{{"loginBtn", true}, {"loginBaseBtn", true}} << QColor("#7ac149");
    QTest::newRow("mode switcher by name")
        << QStringLiteral("m_modeSwitcherButton") << QVariantMap() << QColor("#2896d4");
    QTest::newRow("add miner by name") << QStringLiteral("m_miner_add_pb") << QVariantMap() << QColor("#4197d1");
}

void TestResources::styleRulesReachPropertiesAndNames()
{
    QFETCH(QString, objectName);
    QFETCH(QVariantMap, properties);
    QFETCH(QColor, background);

    QPushButton button;
    button.setObjectName(objectName);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        button.setProperty(it.key().toLatin1().constData(), it.value());
    button.resize(120, 40);
    const QImage image = button.grab().toImage();
    // Away from the border and the (empty) text.
    QCOMPARE(image.pixelColor(8, 20).name(), background.name());
}

// The page buttons draw their label themselves with the font the style sheet gives them.
void TestResources::pageButtonFont()
{
    for (const QVariant& value : {QVariant(true), QVariant(QStringLiteral("1"))}) {
        QPushButton button(QStringLiteral("Wallet"));
        button.setProperty("item_button", value);
        button.ensurePolished();
        QCOMPARE(button.font().pixelSize(), 10);
        QCOMPARE(button.font().weight(), int(QFont::Bold));
        QCOMPARE(button.font().capitalization(), QFont::AllUppercase);
    }
}

void TestResources::fontsRegisterAsRoboto()
{
    static const char* const faces[] = {"black",        "blackitalic", "bold",        "bolditalic",
                                        "italic",       "light",       "lightitalic", "medium",
                                        "mediumitalic", "regular",     "thin",        "thinitalic"};
    for (const char* face : faces) {
        const QString path = QStringLiteral(":/fonts/") + QLatin1String(face);
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY2(id != -1, qPrintable(path));
        QCOMPARE(QFontDatabase::applicationFontFamilies(id).value(0), QStringLiteral("Roboto"));
    }
    const QStringList styles = QFontDatabase().styles(QStringLiteral("Roboto"));
    for (const char* style : {"Thin", "Light", "Regular", "Medium", "Bold", "Black", "Light Italic"})
        QVERIFY2(styles.contains(QLatin1String(style)), style);

    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Roboto"));
    QCOMPARE(QApplication::font().weight(), int(QFont::Light));
}

void TestResources::imagesLoadAtTheirSizes()
{
    QFile manifest(QStringLiteral(ORVANTA_IMAGE_MANIFEST));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&manifest);
    int count = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '));
        const QString alias = QStringLiteral(":/images/") + fields.at(0);
        const QPixmap pixmap(alias);
        QVERIFY2(!pixmap.isNull(), qPrintable(alias));
        QCOMPARE(pixmap.size(), QSize(fields.at(2).toInt(), fields.at(3).toInt()));
        // Drawn, not blank.
        const QImage image = pixmap.toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(inked, qPrintable(alias));
        ++count;
    }
    QVERIFY(count > 40);
}

void TestResources::imagesTheWindowsAskFor()
{
    // Names the windows, delegates and style sheet load by.
    const QStringList names = {"about_background",
                               "benchmark",
                               "benchmark_off",
                               "close",
                               "delete",
                               "delete_hover",
                               "down-arrow",
                               "down-arrow-dark",
                               "exclamation_mark",
                               "gear",
                               "gear_hover",
                               "hint",
                               "icon",
                               "login-back",
                               "logo-with-updates",
                               "maxi",
                               "mini",
                               "miner",
                               "miner_off",
                               "newLogo",
                               "newLogo_mini",
                               "other_pools",
                               "other_pools_off",
                               "pause",
                               "play",
                               "play_black",
                               "play_grey",
                               "push_exit",
                               "slider-handle",
                               "slider-handle-off",
                               "smart",
                               "smart_off",
                               "support",
                               "swapmoor",
                               "tillbox_logo",
                               "visible",
                               "visible_hover",
                               "wallet",
                               "wallet_off",
                               "withdraw"};
    for (const QString& name : names) {
        QVERIFY2(!QPixmap(QStringLiteral(":/images/") + name).isNull(), qPrintable(name));
        QVERIFY2(!QPixmap(QStringLiteral(":images/") + name).isNull(), qPrintable(name));
    }
    // A coin without a picture has none: the coin table then draws no icon.
    QVERIFY(QPixmap(QStringLiteral(":/images/nosuchcoin")).isNull());
}

// Every image on a light and on a dark ground, for a look after the run.
void TestResources::imageSheet()
{
    QFile manifest(QStringLiteral(ORVANTA_IMAGE_MANIFEST));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("QLabel#light { background: #ffffff; } QLabel#dark { background: #2b404b; }"));
    auto* grid = new QGridLayout(&sheet);
    int row = 0;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString alias = line.section(QLatin1Char(' '), 0, 0);
        const QPixmap pixmap(QStringLiteral(":/images/") + alias);
        auto* name = new QLabel(alias);
        grid->addWidget(name, row % 40, (row / 40) * 3);
        for (const char* ground : {"light", "dark"}) {
            auto* label = new QLabel;
            label->setObjectName(QLatin1String(ground));
            label->setPixmap(pixmap.width() > 200 ? pixmap.scaledToWidth(200, Qt::SmoothTransformation) : pixmap);
            grid->addWidget(label, row % 40, (row / 40) * 3 + (ground[0] == 'l' ? 1 : 2));
        }
        ++row;
    }
    sheet.adjustSize();
    QVERIFY(!OrvantaTest::saveSnapshot(&sheet, QStringLiteral("images")).isEmpty());
}

ORVANTA_GUI_TEST_MAIN(TestResources)
#include "TestResources.moc"
