#include "ApplicationLook.h"

#include "FocusRing.h"
#include "Resources.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QWidget>

namespace Orvanta {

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
    applyStyleSheet(app);
    registerFonts();
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(QFont::Light);
    QApplication::setFont(font);
    FocusRing::install();
}

} // namespace Orvanta
