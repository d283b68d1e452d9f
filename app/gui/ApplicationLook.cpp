#include "ApplicationLook.h"

#include "FocusRing.h"
#include "Resources.h"
#include "ScreenFit.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace Orvanta {

namespace {

// Puts the look's palette back when something hands the application another one: a desktop theme
// that follows a changed colour scheme sets its own while the client runs. Widgets under the style
// sheet take the application's palette, not their parent's.
class PaletteKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Sent to the application and to each widget: the first one asks for the look's again.
        if (event->type() == QEvent::ApplicationPaletteChange && !m_queued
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
        const QPalette standard = style ? style->standardPalette() : QPalette();
        // Every colour set on purpose: the application's palette is otherwise completed from the
        // desktop theme's, role by role.
        QPalette own;
        for (int group = 0; group < QPalette::NColorGroups; ++group) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto g = QPalette::ColorGroup(group);
                const auto r = QPalette::ColorRole(role);
                own.setBrush(g, r, standard.brush(g, r));
            }
        }
        return own;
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

void ApplicationLook::showLine(QLabel* label, const QString& text, LineKind kind)
{
    QString name;
    switch (kind) {
    case LineKind::Information: name = QStringLiteral("information"); break;
    case LineKind::UnderWay: name = QStringLiteral("underWay"); break;
    case LineKind::Refusal: name = QStringLiteral("refusal"); break;
    case LineKind::Error: name = QStringLiteral("error"); break;
    }
    if (label->property(LineKindProperty).toString() != name) {
        label->setProperty(LineKindProperty, name);
        // The style sheet reads the property when the label is polished.
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
    label->setText(text);
}

void ApplicationLook::applyPalette(QApplication& app)
{
    // The style sheet paints light panels and leaves much of their text to the palette: the
    // desktop's colour scheme (a dark one gives light text) must not choose it.
    QApplication::setPalette(palette());
    const QString keeperName = QStringLiteral("orvanta-palette-keeper");
    if (!app.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly)) {
        auto* keeper = new PaletteKeeper(&app);
        keeper->setObjectName(keeperName);
        app.installEventFilter(keeper);
    }
}

void ApplicationLook::apply(QApplication& app)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    applyPalette(app);
    applyStyleSheet(app);
    registerFonts();
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(QFont::Light);
    QApplication::setFont(font);
    FocusRing::install();
    ScreenFit::install();
}

} // namespace Orvanta
