#include "ScrollingForm.h"

#include <QBoxLayout>
#include <QDialog>
#include <QScrollArea>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

#include <cmath>

namespace Orvanta {

namespace {

const char* const AreaName = "screenFitArea";
const char* const ContentName = "screenFitContent";
// The size the dialog's form gave it: what it asks for where the screen has room.
const char* const FormSizeProperty = "screenFitFormSize";
// The least and largest size the form gave its content, kept while its columns are stacked.
const char* const FormMinimumProperty = "screenFitFormMinimum";
const char* const FormMaximumProperty = "screenFitFormMaximum";
// Marks a form's columns that may stand one above the other.
const char* const StacksProperty = "screenFitStacks";

// The content's marked columns side by side, or one above the other where the room is narrower than
// the form: then the content's width is its own, no longer the form's. True where they are stacked.
bool stack(QScrollArea* area, bool narrow)
{
    QWidget* content = area->widget();
    bool marked = false;
    bool changed = false;
    const QList<QBoxLayout*> layouts = content->findChildren<QBoxLayout*>();
    for (QBoxLayout* columns : layouts) {
        if (!columns->property(StacksProperty).toBool())
            continue;
        marked = true;
        const QBoxLayout::Direction direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (columns->direction() != direction) {
            columns->setDirection(direction);
            // Each layout between the columns and the content keeps its last measure until its
            // own layout request: measured anew, the dialog is sized by the new direction at once,
            // not first by the old one (the About dialog opened 499 px wide, then sprang to 237).
            for (QObject* at = columns->parent(); at && at != content; at = at->parent()) {
                if (auto* layout = qobject_cast<QLayout*>(at))
                    layout->invalidate();
            }
            changed = true;
        }
    }
    if (!marked)
        return false;
    if (changed) {
        content->setMinimumSize(narrow ? QSize(0, 0) : area->property(FormMinimumProperty).toSize());
        content->setMaximumSize(narrow ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)
                                       : area->property(FormMaximumProperty).toSize());
        // Measured in the new direction before the dialog is sized by it.
        if (QLayout* layout = content->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
    return narrow;
}

} // namespace

void ScrollingForm::scrollContent(QDialog* dialog)
{
    QLayout* form = dialog->layout();
    if (!form)
        return;
    auto* area = new QScrollArea(dialog);
    area->setObjectName(QLatin1String(AreaName));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setProperty(FormSizeProperty, dialog->size());
    auto* content = new QWidget;
    content->setObjectName(QLatin1String(ContentName));
    // Takes the form's layout off the dialog, with the widgets in it.
    content->setLayout(form);
    // The form's fixed sizes are the content's: the dialog itself may be smaller and scroll.
    content->setMinimumSize(dialog->minimumSize());
    content->setMaximumSize(dialog->maximumSize());
    area->setProperty(FormMinimumProperty, dialog->minimumSize());
    area->setProperty(FormMaximumProperty, dialog->maximumSize());
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    area->setWidget(content);
    // The dialog's own ground shows through, as the style sheet paints it.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(dialog);
    outer->setObjectName(QStringLiteral("screenFitLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
}

void ScrollingForm::stackWhenNarrow(QBoxLayout* columns)
{
    columns->setProperty(StacksProperty, true);
}

std::optional<QSize> ScrollingForm::sizeWithin(QWidget* window, const QSize& room)
{
    auto* area = window->findChild<QScrollArea*>(QLatin1String(AreaName), Qt::FindDirectChildrenOnly);
    if (!area || !area->widget())
        return std::nullopt;
    const QWidget* content = area->widget();
    // A bar in one direction takes its breadth from the other.
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const QSize form = area->property(FormSizeProperty).toSize();
    const bool stacked = stack(area, form.width() + (form.height() > room.height() ? bar : 0) > room.width());
    QSize wanted = content->sizeHint()
                       .expandedTo(stacked ? QSize(0, form.height()) : form)
                       .expandedTo(content->minimumSize())
                       .boundedTo(content->maximumSize());
    // At a fractional scale the window's size on the screen is rounded and may come out a pixel
    // short of the one asked for (an About dialog 214 px wide came out 213): a pixel to spare keeps
    // a content that just fits from scrolling.
    const qreal ratio = window->devicePixelRatioF();
    const int spare = qFuzzyCompare(ratio, std::round(ratio)) ? 0 : 1;
    wanted += QSize(spare, spare);
    if (wanted.height() > room.height())
        wanted.rwidth() += bar;
    if (wanted.width() > room.width())
        wanted.rheight() += bar;
    return wanted.boundedTo(room).expandedTo(window->minimumSize());
}

bool ScrollingForm::isContent(const QObject* object)
{
    return object->objectName() == QLatin1String(ContentName);
}

} // namespace Orvanta
