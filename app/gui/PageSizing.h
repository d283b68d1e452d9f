#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <optional>
#include <tuple>

class QMainWindow;
class QScreen;
class Ui_MainWindow;

namespace Orvanta {

// The main window's size: the page's width and the height of the coin table's rows and the
// visible panels, within the room of the window's screen; where the width is short, the page is
// narrowed step by step, where the height is, the table scrolls.
class PageSizing : public QObject
{
    Q_OBJECT

public:
    PageSizing(QMainWindow* window, Ui_MainWindow& ui);
    ~PageSizing() override;

    // Narrowing steps of the page, from the wide one on.
    enum Arrangement { Wide, CompactPanel, CompactHeader, Stacked };
    int arrangement() const { return m_arrangement; }

    int actualWidth() const;
    int actualHeight() const;
    // Sizes the window to its page where the screen has room for it; else to the screen's room.
    void apply();
    // A window that grew past the screen's edge moves back inside it.
    void keepOnScreen(bool resized = false);
    // Follows the room of the screen the window is on.
    void watchScreen();

signals:
    // The page took another narrowing step (the page buttons follow it).
    void arrangementChangedSignal();
    // The coin table's heading was hidden or shown (the "Show all" link stands on it).
    void headerHiddenChangedSignal();

private:
    // The client area the screen the window is on has room for, its frame taken off.
    QSize roomOnScreen() const;
    void keepTableColumns();
    // The coin list's height folded to one row.
    int foldedListHeight() const;
    void arrange(int width);
    void setArrangement(int level);

    QMainWindow* m_window;
    Ui_MainWindow& m_ui;
    // The screen whose room the window's size follows.
    QPointer<QScreen> m_watchedScreen;
    QMetaObject::Connection m_screenRoom;
    // How far the page is narrowed to the window's width (arrange).
    int m_arrangement = Wide;
    bool m_arranging = false;
    std::optional<std::tuple<int, int, bool>> m_arrangedFor; // the room, the page, the form shown
};

} // namespace Orvanta
