#pragma once

#include "GPUListItemDelegate.h"

namespace Orvanta {

// The on/off column of the GPU list: a two-position slider, or "Device is busy" for a device
// another coin uses.
class GPUListSwitcherDelegate : public GPUListItemDelegate
{
    Q_OBJECT

public:
    explicit GPUListSwitcherDelegate(QObject* parent = nullptr);
    ~GPUListSwitcherDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

public slots:
    void commitEditor();
};

} // namespace Orvanta
