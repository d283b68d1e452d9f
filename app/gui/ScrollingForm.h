#pragma once

#include <QSize>

#include <optional>

class QBoxLayout;
class QDialog;
class QObject;
class QWidget;

namespace Orvanta {

// A dialog's form built into a scroll area: the size the form gave the dialog stays the size it
// asks for, and a smaller room scrolls it. Columns marked to stack stand one above the other where
// the room is narrower than the form, so the dialog then scrolls downwards only.
class ScrollingForm
{
public:
    // Puts the dialog's content, built by its form, in a scroll area. Forms call it last in setupUi.
    static void scrollContent(QDialog* dialog);
    // Columns of a form laid side by side that stand one above the other where the room is
    // narrower than the form: the second column is reached as the first is read. Forms call it
    // before scrollContent.
    static void stackWhenNarrow(QBoxLayout* columns);

    // The size a window whose content scrolls asks for within that room, its columns stacked or
    // laid side by side for it; none for a window whose content was not put in a scroll area.
    static std::optional<QSize> sizeWithin(QWidget* window, const QSize& room);
    // The content of a window's scroll area: a layout request of it asks the window for another size.
    static bool isContent(const QObject* object);
};

} // namespace Orvanta
