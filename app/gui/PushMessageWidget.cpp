#include "PushMessageWidget.h"
#include "PushMessageWidgetForm.h"

#include "ExternalLinks.h"
#include "PushMessageDialog.h"

#include "core/Logger.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>
#include <QVector>

#include <algorithm>
#include <functional>

namespace Orvanta {

namespace {

// The application's own face: a family that is not installed falls back to another one.
const QString LabelFont = QStringLiteral("font-size: 12px; line-height: 16px; color: #31444D; font-style: normal; "
                                         "font-family: Roboto");

// The label as tall as its text: measured without the height the message before it left, which a
// label's measure counts in (a burst of messages grew the pop-up by each one).
void fitHeight(QLabel* label, int extra)
{
    label->setMinimumHeight(0);
    label->setMaximumHeight(QWIDGETSIZE_MAX);
    label->setFixedHeight(qMin(label->heightForWidth(label->width()) + extra, 150));
}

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

QString PushMessageWidget::boundText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QString shown = text.left(limit);
    // Never half a surrogate pair; and a word near the end is left whole or out.
    if (shown.at(shown.size() - 1).isHighSurrogate())
        shown.chop(1);
    const int space = shown.lastIndexOf(QLatin1Char(' '));
    if (space > limit - 30)
        shown.truncate(space);
    return shown + QChar(0x2026);
}

PushMessageWidget::PushMessageWidget(QWidget* parent)
    : QWidget(parent)
    , m_parent(parent)
    , ui(std::make_unique<Ui_PushMessageWidget>())
{
    ui->setupUi(this);

    // A child drawn over the window's corner, not a window of its own: window managers iconify,
    // restore and list a window of its own apart from the main window (openbox iconified the main
    // window with its transient; icewm and fluxbox gave it a task-bar entry and never restored
    // it). A child leaves and comes back with its window, and a message that arrives before the
    // window shows waits in it.
    setAutoFillBackground(true);
    // A child takes its ground from the style sheet only when asked to paint it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    ui->mark->setPixmap(QPixmap(QStringLiteral(":/images/exclamation_mark")));
    ui->mark->setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    ui->mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->pushButton->setIcon(QIcon(QPixmap(QStringLiteral(":/images/push_exit"))));

    // Service texts are shown as plain text: the label would otherwise read them as markup.
    for (QLabel* l : {ui->title, ui->desc}) {
        l->setTextFormat(Qt::PlainText);
        l->setFixedWidth(196);
        l->setMinimumHeight(5);
        l->setMaximumHeight(150);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ui->desc->setStyleSheet(QStringLiteral("font-weight: normal; ") + LabelFont);
    ui->title->setStyleSheet(QStringLiteral("font-weight: bold; ") + LabelFont);
    const QString link = QStringLiteral("font-weight: bold; font-size: 12px; color: #3DACF1; font-style: normal; "
                                        "text-decoration: none; font-family: Roboto");
    ui->more->setFixedWidth(196);
    ui->more->setAlignment(Qt::AlignLeft);
    ui->more->setStyleSheet(link);
    ui->more->setTextFormat(Qt::RichText);
    ui->more->setText(
        QStringLiteral("<a href=\"#whole\"><span style=\" text-decoration: none; color: #3DACF1;\">%1</span></a>")
            .arg(ui->more->text().toHtmlEscaped()));
    ui->more->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    ui->more->setOpenExternalLinks(false);
    ui->more->hide();
    ui->line->setStyleSheet(QStringLiteral("font-weight: normal; ") + LabelFont);
    ui->line->setTextFormat(Qt::RichText);
    ui->line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    ui->line->setOpenExternalLinks(false);
    ui->url->setFixedWidth(196);
    ui->url->setAlignment(Qt::AlignLeft);
    ui->url->setStyleSheet(link);
    for (int i = 0; i < ui->verticalLayout->count(); ++i)
        ui->verticalLayout->itemAt(i)->setAlignment(Qt::AlignTop);
    ui->verticalLayout->setSpacing(6);
    setMaximumHeight(150);

    place();
    if (m_parent)
        m_parent->installEventFilter(this);
    // Hidden until a message comes, even where the window shows later.
    hide();
    connect(
        this, &PushMessageWidget::messageShowed, this,
        [this] {
            // A message read in its dialog after a newer one took the pop-up leaves that one.
            if (m_showing)
                return;
            hide();
            setStrip(0);
        },
        Qt::DirectConnection);
    connect(ui->url, &QLabel::linkActivated, this, &PushMessageWidget::linkActivated, Qt::DirectConnection);
    connect(ui->more, &QLabel::linkActivated, this, &PushMessageWidget::showWhole, Qt::DirectConnection);
    connect(ui->line, &QLabel::linkActivated, this, &PushMessageWidget::showWhole, Qt::DirectConnection);
    // One connection for every message the pop-up shows in turn.
    connect(
        ui->pushButton, &QPushButton::clicked, this,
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
    // Measured in the style sheet's font, also before the pop-up was ever shown.
    ensurePolished();
    ui->title->setText(wrapText(boundText(message.title, MaxShownTitle)));
    ui->desc->setText(wrapText(boundText(message.desc, MaxShownDescription)));
    fitHeight(ui->title, 0);
    fitHeight(ui->desc, 10);
    ui->desc->adjustSize();
    ui->title->adjustSize();
    ui->url->adjustSize();
    Logger::debug(QString(), QString::number(ui->title->sizeHint().width()));

    if (message.url.isEmpty()) {
        ui->url->hide();
    } else {
        const QString text = PushMessageDialog::linkText(message.url);
        ui->url->setText(text);
        Logger::debug(QString(), QStringLiteral("Url text: %1").arg(text));
        ui->url->setTextFormat(Qt::RichText);
        ui->url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
        ui->url->setOpenExternalLinks(false);
        ui->url->show();
    }

    m_message = message;
    m_showing = true;
    ui->more->setVisible(cut());

    // Measured whole, also where the message before it was shrunk to its title.
    ui->desc->setVisible(true);
    m_messageHeight = qMax(fitLabelsBox(), 10) + 20;
    place();
    // On screen whenever its window is: a minimised or hidden window takes it along. One with no
    // room waits and shows once there is.
    if (!m_waiting)
        show();
}

void PushMessageWidget::setPlace(QWidget* area, const QList<QWidget*>& controls)
{
    m_area = area;
    // Scroll bars that come or go change the area, not the window.
    if (area)
        area->installEventFilter(this);
    m_controls.clear();
    // Each control and what holds it: a page that scrolls, shows or hides moves the control.
    for (QWidget* control : controls) {
        if (!control)
            continue;
        m_controls << control;
        for (QWidget* up = control; up && up != m_parent; up = up->parentWidget())
            up->installEventFilter(this);
    }
    place();
}

void PushMessageWidget::watchRows()
{
    for (const QPointer<QWidget>& control : qAsConst(m_controls)) {
        const auto* list = qobject_cast<const QAbstractItemView*>(control.data());
        if (!list)
            continue;
        QAbstractItemModel* model = list->model();
        if (m_rowModels.contains(list) && m_rowModels.value(list) == model)
            continue;
        for (const QMetaObject::Connection& old : m_rowWatch.take(list))
            disconnect(old);
        m_rowModels.insert(list, model);
        if (!model)
            continue;
        const auto again = [this] {
            if (isVisible() || m_waiting)
                place();
        };
        m_rowWatch.insert(list,
                          {connect(model, &QAbstractItemModel::rowsInserted, this, again, Qt::QueuedConnection),
                           connect(model, &QAbstractItemModel::rowsRemoved, this, again, Qt::QueuedConnection),
                           connect(model, &QAbstractItemModel::modelReset, this, again, Qt::QueuedConnection),
                           connect(model, &QAbstractItemModel::layoutChanged, this, again, Qt::QueuedConnection)});
    }
}

QRect PushMessageWidget::shownPart(const QWidget* control) const
{
    if (!control->isVisible())
        return {};
    QRect shown(control->mapTo(m_parent, QPoint(0, 0)), control->size());
    for (const QWidget* up = control->parentWidget(); up && up != m_parent; up = up->parentWidget())
        shown &= QRect(up->mapTo(m_parent, QPoint(0, 0)), up->size());
    return shown;
}

QVector<QRect> PushMessageWidget::keptFree() const
{
    QVector<QRect> keep;
    for (const QPointer<QWidget>& control : m_controls) {
        if (!control || !control->isVisible())
            continue;
        // A list: the rows it shows, the last ones included; no more of it, so the message may
        // stand in the empty part below them.
        if (const auto* list = qobject_cast<const QAbstractItemView*>(control.data())) {
            // Its column titles are texts to read too.
            if (const auto* tree = qobject_cast<const QTreeView*>(list); tree && !tree->isHeaderHidden()) {
                const QRect titles = shownPart(tree->header());
                if (!titles.isEmpty())
                    keep << titles;
            }
            QRect rows = shownPart(list->viewport());
            const QAbstractItemModel* model = list->model();
            if (!model || model->rowCount() == 0)
                continue;
            const QRect last = list->visualRect(model->index(model->rowCount() - 1, 0));
            const int bottom = list->viewport()->mapTo(m_parent, QPoint(0, last.bottom())).y();
            rows.setBottom(qMin(rows.bottom(), bottom));
            if (!rows.isEmpty())
                keep << rows;
            continue;
        }
        // A form: each of its fields, buttons and texts (words or pictures) in sight.
        const bool form = !qobject_cast<const QAbstractButton*>(control.data())
            && !qobject_cast<const QLineEdit*>(control.data()) && !qobject_cast<const QComboBox*>(control.data())
            && !qobject_cast<const QAbstractSpinBox*>(control.data()) && !control->findChildren<QWidget*>().isEmpty()
            && control->property("keepFieldsFree").toBool();
        QList<QWidget*> parts;
        if (form) {
            for (QWidget* child : control->findChildren<QWidget*>()) {
                const auto* label = qobject_cast<QLabel*>(child);
                const bool text = label && (!label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull());
                if (text || qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)
                    || qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractSpinBox*>(child))
                    parts << child;
            }
        } else {
            parts << control.data();
        }
        for (const QWidget* part : qAsConst(parts)) {
            const QRect shown = shownPart(part);
            if (!shown.isEmpty())
                keep << shown;
        }
    }
    return keep;
}

QRect PushMessageWidget::placingArea() const
{
    return QRect(m_area->mapTo(m_parent, QPoint(0, 0)), m_area->size());
}

void PushMessageWidget::setStrip(int height)
{
    if (!m_parent || height == m_strip)
        return;
    // The window's inside ends above the strip: its page scrolls in what is left, none of it
    // under the message.
    QMargins margins = m_parent->contentsMargins();
    margins.setBottom(margins.bottom() - m_strip + height);
    m_strip = height;
    m_parent->setContentsMargins(margins);
    emit stripChangedSignal(height);
}

int PushMessageWidget::leastHeight() const
{
    // The title's first line and "Show all" under it.
    return ui->layoutWidget->y() + QFontMetrics(ui->title->font()).height() + ui->verticalLayout->spacing()
        + ui->more->sizeHint().height() + Distance;
}

int PushMessageWidget::fitLabelsBox()
{
    // Measured afresh: the layout keeps the sizes of the labels as they stood until told they
    // changed. The box as tall as its labels: a taller one, left by a longer message or by the
    // whole message before it was shrunk, would share out its height as gaps between them.
    ui->verticalLayout->invalidate();
    ui->verticalLayout->activate();
    const int laid = ui->verticalLayout->sizeHint().height();
    ui->layoutWidget->resize(ui->title->width(), laid);
    ui->verticalLayout->setGeometry(QRect(0, 0, ui->title->width(), laid));
    return laid;
}

void PushMessageWidget::arrange(Arrangement arrangement, int width)
{
    // Shrunk to its title, it shows the title's first line and the way to the whole message
    // rather than text cut in the middle of a line; in the window's strip, both on one line.
    const bool whole = arrangement == Arrangement::Whole;
    const bool strip = arrangement == Arrangement::Strip;
    const QString title = wrapText(boundText(m_message.title, MaxShownTitle));
    QString shown = title;
    if (!whole) {
        const QStringList lines = title.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        shown = lines.value(0);
        if (lines.size() > 1)
            shown = shown.trimmed() + QChar(0x2026);
    }
    if (!strip && ui->title->text() != shown) {
        ui->title->setText(shown);
        fitHeight(ui->title, 0);
    }
    ui->layoutWidget->setVisible(!strip);
    ui->desc->setVisible(whole);
    ui->mark->setVisible(whole);
    ui->url->setVisible(whole && !m_message.url.isEmpty());
    ui->more->setVisible(!whole || cut());
    ui->line->setVisible(strip);
    if (!strip)
        fitLabelsBox();
    if (strip) {
        const QString link = ui->more->text();
        const int room = width - 2 * Distance - ui->pushButton->width() - Distance;
        const QFontMetrics bold(ui->title->font());
        const int linkWidth = QFontMetrics(ui->more->font())
                                  .horizontalAdvance(QCoreApplication::translate("PushMessageWidget", "Show all"))
            + 2 * Distance;
        const QString cutTitle = bold.elidedText(QString(m_message.title).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                 Qt::ElideRight, qMax(0, room - linkWidth));
        ui->line->setText(QStringLiteral("<b>%1</b>&nbsp;&nbsp;%2").arg(cutTitle.toHtmlEscaped(), link));
        ui->line->setGeometry(Distance, 0, room, StripHeight);
        ui->pushButton->move(width - Distance - ui->pushButton->width(), (StripHeight - ui->pushButton->height()) / 2);
    } else {
        ui->pushButton->move(PanelWidth - 23, 11);
    }
}

void PushMessageWidget::place()
{
    if (!m_parent) {
        Logger::debug(QString(), QStringLiteral("Push Widget doesn't have parent"));
        return;
    }
    // No message on show: no place, and no strip kept for it.
    if (!m_showing) {
        setStrip(0);
        return;
    }
    // A strip taken or given back lays the window out at once, which places the message again
    // from inside this placing: that one is done once the window stands.
    if (m_placing) {
        placeSoon();
        return;
    }
    m_placing = true;
    const auto done = qScopeGuard([this] { m_placing = false; });
    // Inside the area's bottom-right corner, else its bottom-left one, where no control the page
    // needs lies; where both would cover one, below the lowest such control, shrunk to its title;
    // where even that would cover one, in a strip of its own that the window gives it below the
    // area. A window lower than the message keeps its top. Measured as the page stands: the window
    // grows by the strip where the screen has room, so the page keeps its height, and a message
    // leaves the strip only for room the page has beside it, never for the strip's own height.
    const QRect area = m_area ? placingArea() : m_parent->rect();
    const QRect room = area.adjusted(Distance, Distance, -Distance, -Distance);
    watchRows();
    const QVector<QRect> keep = keptFree();
    const int h = qMax(1, qMin(m_messageHeight > 0 ? m_messageHeight : height(), room.height()));
    const int least = qMin(h, leastHeight());
    auto freeOf = [&keep](const QRect& at) {
        for (const QRect& control : keep) {
            if (control.intersects(at))
                return false;
        }
        return true;
    };
    const int right = qMax(0, room.right() + 1 - PanelWidth);
    const int left = qMax(0, room.left());
    const int top = qMax(0, room.bottom() + 1 - h);
    QRect at(right, top, PanelWidth, h);
    bool placed = freeOf(at);
    if (!placed) {
        if (freeOf(QRect(left, top, PanelWidth, h))) {
            at.moveLeft(left);
            placed = true;
        } else {
            int below = top;
            for (const QRect& control : keep) {
                if (control.intersects(at))
                    below = qMax(below, control.bottom() + 1 + Distance);
            }
            if (room.bottom() + 1 - below >= least) {
                // Shrunk to its title, which the message's close button and its corner hold.
                at.setTop(room.bottom() + 1 - least);
                placed = freeOf(at);
                if (!placed && freeOf(QRect(left, at.top(), PanelWidth, at.height()))) {
                    at.moveLeft(left);
                    placed = true;
                }
            }
        }
    }
    if (!placed) {
        // Up along either side, just above or below a control, the lowest free place first: whole,
        // else shrunk to its title.
        QVector<int> tops;
        for (const QRect& control : keep) {
            tops << control.top() - Distance - h << control.bottom() + 1 + Distance;
            tops << control.top() - Distance - least;
        }
        std::sort(tops.begin(), tops.end(), std::greater<int>());
        for (const int height : {h, least}) {
            for (int i = 0; i < tops.size() && !placed; ++i) {
                const int y = tops.at(i);
                if (y < room.top() || y + height > room.bottom() + 1)
                    continue;
                for (const int x : {right, left}) {
                    if (freeOf(QRect(x, y, PanelWidth, height))) {
                        at = QRect(x, y, PanelWidth, height);
                        placed = true;
                        break;
                    }
                }
            }
        }
    }
    bool inStrip = false;
    if (!placed && m_area && m_parent->height() >= 4 * StripHeight) {
        // Nowhere on the page: a strip of the window's own below it, one line high, with the
        // title and the way to the whole message.
        setStrip(StripHeight);
        at = QRect(0, m_parent->height() - StripHeight, m_parent->width(), StripHeight);
        placed = true;
        inStrip = true;
    } else if (placed) {
        setStrip(0);
    }
    if (!placed) {
        // Nowhere to stand: it waits, and shows once a scroll, a resize or a closed form makes room.
        if (!m_waiting) {
            m_waiting = true;
            // Out of sight at once where the page moved under it; while it is being shown, once
            // that is done.
            if (isVisible() && !m_showingNow)
                hide();
            else
                QTimer::singleShot(0, this, [this] {
                    if (m_waiting)
                        hide();
                });
        }
        return;
    }
    arrange(inStrip ? Arrangement::Strip : at.height() >= h ? Arrangement::Whole : Arrangement::Title, at.width());
    if (height() != at.height())
        setFixedHeight(at.height());
    if (width() != at.width())
        resize(at.width(), height());
    move(at.topLeft());
    raise();
    if (m_waiting) {
        m_waiting = false;
        if (m_showing && !isVisible())
            QTimer::singleShot(0, this, [this] {
                // Placed again as the page stands now: the room found may have gone meanwhile.
                if (m_showing && !m_waiting)
                    place();
                if (m_showing && !m_waiting)
                    show();
            });
    }
}

void PushMessageWidget::placeSoon()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        if (isVisible() || m_waiting)
            place();
    });
}

bool PushMessageWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == m_parent || isVisible() || m_waiting) {
            place();
            // A panel shown lays its parts out after this: placed again once they stand.
            placeSoon();
        }
        break;
    // A part inside a control that shows or hides (a form's field, a panel's picture) asks its
    // parent's layout again; the filter sees the request before the layout moves the parts.
    case QEvent::LayoutRequest:
        if (watched == m_parent || isVisible() || m_waiting)
            placeSoon();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

bool PushMessageWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Show) {
        m_showingNow = true;
        place();
        m_showingNow = false;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        ui->pushButton->click();
        return true;
    }
    return QWidget::event(event);
}

bool PushMessageWidget::cut() const
{
    return m_message.title.size() > MaxShownTitle || m_message.desc.size() > MaxShownDescription;
}

void PushMessageWidget::showWhole()
{
    if (!m_showing)
        return;
    // One dialog for the message: "Show all" again brings it to the front.
    if (m_whole && m_whole->message().uuid == m_message.uuid) {
        m_whole->raise();
        m_whole->activateWindow();
        return;
    }
    auto* whole = new PushMessageDialog(m_message, m_parent ? m_parent->window() : nullptr);
    whole->setAttribute(Qt::WA_DeleteOnClose);
    m_whole = whole;
    // The message stays in its place until the user is done with it: the dialog closed, or its
    // link followed. A dialog that goes with the program leaves it for the next run.
    connect(whole, &QDialog::finished, this, [this, whole] {
        const PushMessage read = whole->message();
        if (m_showing && read.uuid == m_message.uuid)
            ui->pushButton->click();
        else
            emit messageShowed(read);
    });
    whole->show();
}

void PushMessageWidget::linkActivated(const QString& link)
{
    Logger::debug(QString(), QStringLiteral("click %1").arg(link));
    // The link comes from the service: only https (or http to this machine) is opened.
    openServiceLink(QUrl(link), QStringLiteral("Push message"));
    ui->pushButton->click();
}

} // namespace Orvanta
