#include "gui/models/LangChooser.h"

#include "core/Settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMenu>

namespace Orvanta {

namespace {

QString languageCode(QLocale::Language language)
{
    return QLocale(language).name().section(QLatin1Char('_'), 0, 0);
}

} // namespace

LangChooser::LangChooser(QWidget* parent)
    : QToolButton(parent)
    , m_menu(new QMenu)
{
}

LangChooser::~LangChooser()
{
    m_translators.clear();
    delete m_menu;
}

QString LangChooser::languageName(QLocale::Language language)
{
    QString name;
    if (language == QLocale::English)
        name = QLocale::languageToString(language);
    else if (language == QLocale::Spanish)
        name = QStringLiteral("español");
    else
        name = QLocale(language, QLocale::AnyCountry).nativeLanguageName();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

void LangChooser::loadTranslations(const QString& folder)
{
    Settings& settings = Settings::instance();
    QString code = settings.language();
    if (code.isNull()) {
        code = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
        settings.setLanguage(code);
    }
    const QLocale::Language wanted = QLocale(code).language();

    const QString dir = folder.isEmpty()
        ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/orvanta/translations"))
        : folder;
    const QString filter = QCoreApplication::applicationName() + QStringLiteral(".*.qm");
    QDirIterator it(dir, QStringList{filter}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        auto translator = QSharedPointer<QTranslator>::create();
        translator->load(path);
        const QString fileCode = QFileInfo(path).fileName().section(QLatin1Char('.'), 1, 1);
        const QLocale::Language language = QLocale(fileCode).language();
        m_translators.insert(language, translator);
        auto* action = new QAction(languageName(language), this);
        action->setData(int(language));
        m_menu->addAction(action);
        if (language == wanted)
            setLanguage(language);
    }

    if (m_translators.isEmpty()) {
        hide();
        return;
    }
    setMenu(m_menu);
    connect(m_menu, &QMenu::triggered, this, &LangChooser::langChanged);
    if (!m_translators.contains(wanted))
        setLanguage(QLocale::English);
}

void LangChooser::setLanguage(QLocale::Language language)
{
    if (m_current != QLocale::AnyLanguage) {
        if (const auto old = m_translators.value(m_current))
            QCoreApplication::removeTranslator(old.data());
    }
    m_current = language;
    setText(languageName(language));
    if (const auto translator = m_translators.value(language))
        QCoreApplication::installTranslator(translator.data());
    Settings::instance().setLanguage(languageCode(language));
}

void LangChooser::langChanged(QAction* action)
{
    setLanguage(QLocale::Language(action->data().toInt()));
}

} // namespace Orvanta
