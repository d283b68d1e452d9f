#pragma once

#include "api/PushMessage.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <memory>

class QAbstractItemModel;
class QAbstractItemView;

class Ui_PushMessageWidget;

namespace Orvanta {

class PushMessageDialog;

// A service message in a small pop-up at the bottom-right corner of the main window, drawn over
// the window as its child.
class PushMessageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PushMessageWidget(QWidget* parent);
    ~PushMessageWidget() override;

    // Breaks the text before a word that would carry a line past 30 characters.
    static QString wrapText(const QString& text);
    // What a pop-up has room for: a longer text is cut, at a word where one is near, and ends
    // in an ellipsis; "Show all" opens the whole message. Laying out a text of megabytes in the
    // pop-up would hold the window for seconds.
    static constexpr int MaxShownTitle = 90;
    static constexpr int MaxShownDescription = 240;
    static QString boundText(const QString& text, int limit);

    // Where the pop-up stands: the bottom corner of `area` (the window's page, its scroll bars
    // left free), never over one of `controls` that is in sight. Without an area, the window.
    void setPlace(QWidget* area, const QList<QWidget*>& controls);

    // The height of the strip the window gives the message below its page (0: none); the window
    // grows by it where the screen has room.
    int strip() const { return m_strip; }

signals:
    void messageShowed(const Orvanta::PushMessage& message);
    void stripChangedSignal(int height);

public slots:
    void onMessageShow(const Orvanta::PushMessage& message);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    // The area the message is placed in, as it stands: with the window's strip taken, the page
    // above it, whether the window grew by the strip or not.
    QRect placingArea() const;
    // The window's strip below the area, of this height (0: none).
    void setStrip(int height);
    // The height the message shrinks to: its title's first line and "Show all".
    int leastHeight() const;
    // The message whole, shrunk to its title, or on one line in the window's strip of this width.
    enum class Arrangement { Whole, Title, Strip };
    void arrange(Arrangement arrangement, int width);
    // Lays the labels out as they stand now, their box as tall as they are; that height.
    int fitLabelsBox();
    // Placed again at the next turn of the event loop, once the layouts asked for have run.
    void placeSoon();
    void linkActivated(const QString& link);
    // The whole message in a dialog of its own, its link with it; the pop-up stays until the
    // dialog is closed or its link followed.
    void showWhole();
    // Whether the pop-up shows the message's texts cut.
    bool cut() const;
    // Rows that come and go move no widget: each list's model, the one it shows now, places the
    // message again.
    void watchRows();

    // The part of a control in sight, in the window's coordinates.
    QRect shownPart(const QWidget* control) const;
    // What the message leaves free, in the window's coordinates: the controls in sight, the rows
    // of a list, the fields and buttons of a form marked "keepFieldsFree".
    QVector<QRect> keptFree() const;

    static constexpr int Distance = 10;
    static constexpr int PanelWidth = 302;
    // The window's strip for a message with no room on the page: one line.
    static constexpr int StripHeight = 20;
    QWidget* m_parent;
    QPointer<QWidget> m_area;
    // The message's dialog while it is open.
    QPointer<PushMessageDialog> m_whole;
    QList<QPointer<QWidget>> m_controls;
    // The list models watched for rows, one connection set per list.
    QHash<const QAbstractItemView*, QPointer<QAbstractItemModel>> m_rowModels;
    QHash<const QAbstractItemView*, QList<QMetaObject::Connection>> m_rowWatch;
    // The height of the message on show.
    int m_messageHeight = 0;
    std::unique_ptr<Ui_PushMessageWidget> ui;
    // The message on show; the close button acknowledges it once.
    Orvanta::PushMessage m_message;
    bool m_showing = false;
    bool m_placeQueued = false;
    bool m_placing = false;
    bool m_showingNow = false;
    // No room anywhere: out of sight until there is.
    bool m_waiting = false;
    // The height of the strip the window gives the message below its area (0: none).
    int m_strip = 0;
};

} // namespace Orvanta
