#include "GPUListSwitcherDelegate.h"

#include "Editor.h"
#include "GPUListModel.h"
#include "Slider.h"

#include <QLabel>

namespace Orvanta {

GPUListSwitcherDelegate::GPUListSwitcherDelegate(QObject* parent)
    : GPUListItemDelegate(parent)
{
}

GPUListSwitcherDelegate::~GPUListSwitcherDelegate() = default;

QWidget* GPUListSwitcherDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    auto* editor = new Editor(parent);
    editor->setGeometry(option.rect);
    connect(editor, &Editor::editorFinished, this, &GPUListSwitcherDelegate::commitEditor);
    return editor;
}

void GPUListSwitcherDelegate::setEditorData(QWidget* widget, const QModelIndex& index) const
{
    GPUListItemDelegate::setEditorData(widget, index);
    auto* editor = qobject_cast<Editor*>(widget);
    if (!editor)
        return;
    Slider* slider = editor->slider();
    // Setting the value announces a change; the view ignores it while it commits this editor.
    if (index.data(GPUListModel::GpuRunningRole).toBool()) {
        slider->setValue(1);
    } else {
        slider->setValue(0);
        if (index.data(GPUListModel::GpuBusyRole).toBool()) {
            slider->hide();
            editor->busyLabel()->show();
            return;
        }
    }
    // The handle's look depends on the value: have the style sheet looked at again.
    editor->setStyleSheet(QString());
}

void GPUListSwitcherDelegate::setModelData(QWidget* widget, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* editor = qobject_cast<Editor*>(widget);
    if (editor && index.column() == GPUListModel::SwitchColumn) {
        model->setData(index, editor->slider()->value() == 1, GPUListModel::GpuRunningRole);
        return;
    }
    GPUListItemDelegate::setModelData(widget, model, index);
}

void GPUListSwitcherDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const
{
    editor->setGeometry(option.rect.adjusted(0, 0, 0, -2));
}

void GPUListSwitcherDelegate::commitEditor()
{
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        emit commitData(editor);
}

} // namespace Orvanta
