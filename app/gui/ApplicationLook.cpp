#include "ApplicationLook.h"

#include "FocusRing.h"
#include "Resources.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace Orvanta {

namespace {

// Puts the look's palette back when the desktop's theme hands the application its own (a theme
// that follows a changed colour scheme sets it while the client runs).
class PaletteKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_queued
            && QApplication::palette() != ApplicationLook::palette()) {
            m_queued = true;
            // Not from inside the change being sent.
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                if (QApplication::palette() != ApplicationLook::palette())
                    QApplication::setPalette(ApplicationLook::palette());
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_queued = false;
};

} // namespace

QPalette ApplicationLook::palette()
{
    static const QPalette light = [] {
        // Fusion's own colours: dark text on light ground, as the style sheet's panels expect.
        QStyle* style = QApplication::style();
        return style ? style->standardPalette() : QPalette();
    }();
    return light;
}

bool ApplicationLook::applyStyleSheet(QApplication& app)
{
    initResources();
    QFile file(QStringLiteral(":stylesheet/basestyle"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("Unable to open file with stylesheet");
        return false;
    }
    const QByteArray text = file.readAll();
    app.setStyleSheet(QString::fromUtf8(text.constData()));
    return true;
}

void ApplicationLook::registerFonts()
{
    initResources();
    static const char* const faces[] = {"black",        "blackitalic", "bold",        "bolditalic",
                                        "italic",       "light",       "lightitalic", "medium",
                                        "mediumitalic", "regular",     "thin",        "thinitalic"};
    for (const char* face : faces)
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(face));
}

void ApplicationLook::markField(QWidget* field, bool error, FieldBorder border)
{
    field->setProperty(FocusRing::ErrorProperty, error);
    if (border == FieldBorder::Platform)
        field->setStyleSheet(error ? QStringLiteral("border: 1px solid #de5758;") : QString());
    else
        field->setStyleSheet(error ? QStringLiteral("border-color: #de5758;")
                                   : QStringLiteral("border-color: #dedfe1;"));
}

void ApplicationLook::apply(QApplication& app)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The style sheet paints light panels and leaves much of their text to the palette: the
    // desktop's colour scheme (a dark one gives light text) must not choose it.
    QApplication::setPalette(palette());
    const QString keeperName = QStringLiteral("orvanta-palette-keeper");
    if (!app.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly)) {
        auto* keeper = new PaletteKeeper(&app);
        keeper->setObjectName(keeperName);
        app.installEventFilter(keeper);
    }
    applyStyleSheet(app);
    registerFonts();
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(QFont::Light);
    QApplication::setFont(font);
    FocusRing::install();
}

} // namespace Orvanta
