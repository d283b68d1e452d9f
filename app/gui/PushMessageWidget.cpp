#include "PushMessageWidget.h"

#include "ExternalLinks.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace Orvanta {

namespace {

const QString LabelFont = QStringLiteral("font-size: 12px; line-height: 16px; color: #31444D; font-style: normal; "
                                         "font-family: Open Sans");

} // namespace

QString PushMessageWidget::wrapText(const QString& text)
{
    QString wrapped;
    int line = 0;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        line += word.size() + 1;
        if (line > 30) {
            wrapped += QLatin1Char('\n');
            line = word.size() + 1;
        }
        wrapped += word + QLatin1Char(' ');
    }
    return wrapped;
}

PushMessageWidget::PushMessageWidget(QWidget* parent)
    : QWidget(parent)
    , m_parent(parent)
{
    setObjectName(QStringLiteral("PushMessageWidget"));
    resize(302, 106);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setWindowTitle(QCoreApplication::translate("PushMessageWidget", "Form"));

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("pushButton"));
    m_close->setFlat(true);
    m_close->setGeometry(279, 11, 11, 11);
    m_mark = new QLabel(this);
    m_mark->setObjectName(QStringLiteral("mark"));
    m_mark->setGeometry(20, 20, 40, 40);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("layoutWidget"));
    m_container->setGeometry(73, 17, 69, 80);
    m_layout = new QVBoxLayout(m_container);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_layout->setContentsMargins(0, 0, 0, 16);
    auto label = [this](const char* name) {
        auto* l = new QLabel(QStringLiteral("TextLabel"), m_container);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        m_layout->addWidget(l);
        return l;
    };
    m_title = label("title");
    m_desc = label("desc");
    m_url = label("url");
    m_container->raise();
    m_close->raise();
    m_mark->raise();

    place();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    m_mark->setPixmap(QPixmap(QStringLiteral(":/images/exclamation_mark")));
    m_mark->setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_close->setIcon(QIcon(QPixmap(QStringLiteral(":/images/push_exit"))));

    // Service texts are shown as plain text: the label would otherwise read them as markup.
    for (QLabel* l : {m_title, m_desc}) {
        l->setTextFormat(Qt::PlainText);
        l->setFixedWidth(196);
        l->setMinimumHeight(5);
        l->setMaximumHeight(150);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_desc->setStyleSheet(QStringLiteral("font-weight: normal; ") + LabelFont);
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; ") + LabelFont);
    m_url->setFixedWidth(196);
    m_url->setAlignment(Qt::AlignLeft);
    m_url->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; color: #3DACF1; font-style: normal; "
                                        "text-decoration: none; font-family: Open Sans"));
    for (int i = 0; i < m_layout->count(); ++i)
        m_layout->itemAt(i)->setAlignment(Qt::AlignTop);
    m_layout->setSpacing(6);
    setMaximumHeight(150);

    place();
    if (m_parent)
        m_parent->installEventFilter(this);
    QWidget::setVisible(true);
    setVisible(false);
    connect(
        this, &PushMessageWidget::messageShowed, this, [this] { setVisible(false); }, Qt::DirectConnection);
    connect(m_url, &QLabel::linkActivated, this, &PushMessageWidget::linkActivated, Qt::DirectConnection);
    // One connection for every message the pop-up shows in turn.
    connect(
        m_close, &QPushButton::clicked, this,
        [this] {
            if (!m_showing)
                return;
            m_showing = false;
            emit messageShowed(m_message);
        },
        Qt::DirectConnection);
}

PushMessageWidget::~PushMessageWidget() = default;

void PushMessageWidget::onMessageShow(const Orvanta::PushMessage& message)
{
    Logger::debug(QString(), QStringLiteral("Push Widget show message"));
    m_title->setText(wrapText(message.title));
    m_desc->setText(wrapText(message.desc));
    m_title->setFixedHeight(m_title->heightForWidth(m_title->width()));
    m_desc->setFixedHeight(m_desc->heightForWidth(m_desc->width()) + 10);
    m_desc->adjustSize();
    m_title->adjustSize();
    m_url->adjustSize();
    Logger::debug(QString(), QString::number(m_title->sizeHint().width()));

    if (message.url.isEmpty()) {
        m_url->hide();
    } else {
        // The link goes into markup: encoded and escaped, so it cannot close the attribute.
        const QString href = QString::fromUtf8(message.url.toEncoded()).toHtmlEscaped();
        const QString text =
            QStringLiteral("<html><head/><body><p><a href=\"%1\"><span style=\" text-decoration: none; "
                           "color: #3DACF1;\">Read more</span></a></p></body></html>")
                .arg(href);
        m_url->setText(text);
        Logger::debug(QString(), QStringLiteral("Url text: %1").arg(text));
        m_url->setTextFormat(Qt::RichText);
        m_url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                       | Qt::LinksAccessibleByKeyboard);
        m_url->setOpenExternalLinks(false);
        m_url->show();
    }

    m_message = message;
    m_showing = true;

    place();
    setFixedHeight(qMax(m_layout->sizeHint().height(), 10) + 20);
    m_layout->setGeometry(QRect(0, 0, m_title->width(), m_layout->sizeHint().height()));
    setVisible(true);
}

void PushMessageWidget::place()
{
    if (!m_parent) {
        Logger::debug(QString(), QStringLiteral("Push Widget doesn't have parent"));
        return;
    }
    const QRect parent = m_parent->frameGeometry();
    const QRect own = frameGeometry();
    move(parent.x() + parent.width() - own.width() - Distance, parent.y() + parent.height() - own.height() - Distance);
}

bool PushMessageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parent) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::DragMove: place(); break;
        case QEvent::Close: setVisible(false); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PushMessageWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Show) {
        place();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        m_close->click();
        return true;
    }
    return QWidget::event(event);
}

void PushMessageWidget::setVisible(bool visible)
{
    if (visible && isHidden()) {
        setWindowOpacity(0);
        QWidget::setVisible(true);
        auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
        animation->setDuration(50);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    if (!visible && !isHidden()) {
        setWindowOpacity(0);
        QWidget::setVisible(false);
        return;
    }
    QWidget::setVisible(visible);
}

void PushMessageWidget::linkActivated(const QString& link)
{
    Logger::debug(QString(), QStringLiteral("click %1").arg(link));
    // The link comes from the service: only https (or http to this machine) is opened.
    openServiceLink(QUrl(link), QStringLiteral("Push message"));
    m_close->click();
}

} // namespace Orvanta
