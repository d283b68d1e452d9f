// The animated label, the radial and long progress, the shadow effect and the language chooser.

#include "GuiTest.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/AnimatedLabel.h"
#include "gui/models/LangChooser.h"
#include "gui/models/LongProgress.h"
#include "gui/models/RadialProgress.h"
#include "gui/models/ShadowEffect.h"

#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

using namespace Orvanta;

class TestDecorativeWidgets : public QObject
{
    Q_OBJECT

private slots:
    void animatedLabelRunsOnce();
    void radialQuarter();
    void longProgressTravels();
    void shadowWithoutRadiusLeavesThePicture();
    void shadowWithDistanceSurroundsTheWidget();
    void languageChooser();
    void languageChooserWithoutFiles();

private:
    QString writeTranslation(const QString& dir, const QString& code, const QString& text);
};

void TestDecorativeWidgets::animatedLabelRunsOnce()
{
    AnimatedLabel label;
    for (int i = 0; i < 3; ++i) {
        QPixmap frame(10, 10);
        frame.fill(QColor(i * 100, 0, 0));
        label.addFrame(frame);
    }
    QSignalSpy frames(&label, &AnimatedLabel::frameChanged);
    QSignalSpy finished(&label, &AnimatedLabel::finished);
    label.start();
    QVERIFY(finished.wait(OrvantaTest::waitLimit(10000)));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).at(0).toInt(), 1);
    QCOMPARE(frames.at(1).at(0).toInt(), 2);
    QCOMPARE(label.state(), int(AnimatedLabel::Stopped));
    QTest::qWait(450);
    QCOMPARE(frames.size(), 2);
}

void TestDecorativeWidgets::radialQuarter()
{
    RadialProgress progress;
    progress.resize(100, 100);
    progress.setBackgroundBrush(QBrush(Qt::transparent));
    progress.setValueBrush(QBrush(Qt::red));
    progress.setValue(25);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    progress.render(&image);
    auto red = [&](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::red); };
    QVERIFY(red(70, 30)); // between twelve and three o'clock
    QVERIFY(!red(30, 30)); // before twelve
    QVERIFY(!red(70, 70)); // past three
    QVERIFY(!red(30, 70));
}

void TestDecorativeWidgets::longProgressTravels()
{
    LongProgress progress;
    progress.resize(5 * 40 + 10, 40);
    auto render = [&progress] {
        QImage image(progress.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        progress.render(&image);
        return image;
    };
    // The part of the picture that belongs to icon i of five.
    auto fifth = [](const QImage& image, int i) { return image.copy(5 + i * 40, 0, 40, 40); };
    auto hasBlue = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 200 && c.red() < 120)
                    return true;
            }
        return false;
    };

    // Five grey page icons, one in each fifth; the lit highlight recolours the first only.
    const QImage plain = render();
    progress.setPixmapOpacity(1.0);
    const QImage lit = render();
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(fifth(plain, i) != QImage(40, 40, QImage::Format_ARGB32).convertToFormat(plain.format()),
                 qPrintable(QString::number(i)));
        QVERIFY(!hasBlue(fifth(plain, i)));
        QCOMPARE(hasBlue(fifth(lit, i)), i == 0);
    }
    progress.setPixmapOpacity(0.0);
    QCOMPARE(render(), plain);

    // Shown, the highlight fades in and out and moves on to the next icon.
    progress.show();
    QTRY_VERIFY(progress.opacity() > 0);
    QTRY_COMPARE(progress.highlighted(), 1);
}

void TestDecorativeWidgets::shadowWithoutRadiusLeavesThePicture()
{
    QWidget plain;
    plain.resize(40, 30);
    plain.setStyleSheet("background: #3dacf1;");
    const QImage expected = plain.grab().toImage();

    QWidget shaded;
    shaded.resize(40, 30);
    shaded.setStyleSheet("background: #3dacf1;");
    auto* effect = new ShadowEffect;
    effect->setDistance(0);
    effect->setBlurRadius(0);
    shaded.setGraphicsEffect(effect);
    QCOMPARE(effect->boundingRectFor(QRectF(0, 0, 40, 30)), QRectF(0, 0, 40, 30));
    QCOMPARE(shaded.grab().toImage().convertToFormat(expected.format()), expected);

    effect->setDistance(4);
    QCOMPARE(effect->boundingRectFor(QRectF(0, 0, 40, 30)), QRectF(-4, -4, 48, 38));
}

void TestDecorativeWidgets::shadowWithDistanceSurroundsTheWidget()
{
    QWidget ground;
    ground.setObjectName("ground");
    ground.setStyleSheet("#ground { background: white; } #shaded { background: #3dacf1; }");
    ground.resize(120, 100);
    auto* shaded = new QWidget(&ground);
    shaded->setObjectName("shaded");
    shaded->setGeometry(40, 35, 40, 30);
    auto* effect = new ShadowEffect;
    effect->setDistance(4);
    effect->setBlurRadius(2);
    effect->setColor(Qt::black);
    shaded->setGraphicsEffect(effect);
    const QImage image = ground.grab().toImage();

    // The widget is drawn unchanged over its halo.
    for (const QPoint& inside : {QPoint(41, 36), QPoint(60, 50), QPoint(78, 63)})
        QCOMPARE(image.pixelColor(inside), QColor("#3dacf1"));
    // A halo on every side about the distance wide, gone past distance and blur.
    const QRect widget = shaded->geometry();
    const struct
    {
        QPoint edge, outward;
    } sides[] = {{QPoint(widget.left(), widget.center().y()), QPoint(-1, 0)},
                 {QPoint(widget.right(), widget.center().y()), QPoint(1, 0)},
                 {QPoint(widget.center().x(), widget.top()), QPoint(0, -1)},
                 {QPoint(widget.center().x(), widget.bottom()), QPoint(0, 1)}};
    for (const auto& side : sides) {
        const QColor near = image.pixelColor(side.edge + side.outward * 2);
        const QColor far = image.pixelColor(side.edge + side.outward * 9);
        QVERIFY2(qGray(near.rgb()) < 160, qPrintable(near.name()));
        QCOMPARE(far, QColor(Qt::white));
    }
}

QString TestDecorativeWidgets::writeTranslation(const QString& dir, const QString& code, const QString& text)
{
    const QString ts = QStringLiteral("%1/%2.%3.ts").arg(dir, QCoreApplication::applicationName(), code);
    QFile file(ts);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" "
                              "language=\"%1\"><context><name>Probe</name><message><source>Hello</source>"
                              "<translation>%2</translation></message></context></TS>\n")
                   .arg(code, text)
                   .toUtf8());
    file.close();
    QString qm = ts;
    qm.replace(QLatin1String(".ts"), QLatin1String(".qm"));
    if (QProcess::execute(QStringLiteral("lrelease"), {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm}) != 0)
        return {};
    QFile::remove(ts);
    return qm;
}

void TestDecorativeWidgets::languageChooser()
{
    QTemporaryDir dir;
    QVERIFY(!writeTranslation(dir.path(), "de", "Hallo").isEmpty());
    QVERIFY(!writeTranslation(dir.path(), "en", "Hello!").isEmpty());

    Settings::instance().setLanguage("de");
    LangChooser chooser;
    chooser.loadTranslations(dir.path());
    QCOMPARE(chooser.currentLanguage(), QLocale::German);
    QCOMPARE(chooser.text(), QString("Deutsch"));
    QCOMPARE(QCoreApplication::translate("Probe", "Hello"), QString("Hallo"));
    QCOMPARE(chooser.languageMenu()->actions().size(), 2);

    // Choosing English swaps the translator and stores the code.
    for (QAction* action : chooser.languageMenu()->actions()) {
        if (action->data().toInt() == QLocale::English)
            chooser.langChanged(action);
    }
    QCOMPARE(QCoreApplication::translate("Probe", "Hello"), QString("Hello!"));
    QCOMPARE(Settings::instance().language(), QString("en"));
    chooser.setLanguage(QLocale::German);
    chooser.setLanguage(QLocale::English);

    // A stored language without a file falls back to English.
    Settings::instance().setLanguage("fr");
    LangChooser other;
    other.loadTranslations(dir.path());
    QCOMPARE(other.currentLanguage(), QLocale::English);
    QCOMPARE(Settings::instance().language(), QString("en"));
}

void TestDecorativeWidgets::languageChooserWithoutFiles()
{
    QTemporaryDir dir;
    Settings::instance().remove(SettingsKey::Language);
    LangChooser chooser;
    chooser.show();
    chooser.loadTranslations(dir.path());
    QVERIFY(chooser.isHidden());
    QVERIFY(!Settings::instance().language().isNull()); // the system's code is stored
}

ORVANTA_GUI_TEST_MAIN(TestDecorativeWidgets)
#include "TestDecorativeWidgets.moc"
