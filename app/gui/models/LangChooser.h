#pragma once

#include <QLocale>
#include <QMap>
#include <QSharedPointer>
#include <QToolButton>
#include <QTranslator>

class QAction;
class QMenu;

namespace Orvanta {

// A tool button whose menu lists the installed translations; choosing one installs it.
class LangChooser : public QToolButton
{
    Q_OBJECT

public:
    explicit LangChooser(QWidget* parent = nullptr);
    ~LangChooser() override;

    // Reads the files "<application>.<code>.qm" of `folder` (by default the program's
    // "../share/orvanta/translations") and selects the stored language.
    void loadTranslations(const QString& folder = QString());
    void setLanguage(QLocale::Language language);
    static QString languageName(QLocale::Language language);

    QLocale::Language currentLanguage() const { return m_current; }
    QMenu* languageMenu() const { return m_menu; }

public slots:
    void langChanged(QAction* action);

private:
    QMenu* m_menu;
    QMap<QLocale::Language, QSharedPointer<QTranslator>> m_translators;
    QLocale::Language m_current = QLocale::AnyLanguage;
};

} // namespace Orvanta
