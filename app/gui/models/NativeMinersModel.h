#pragma once

#include "gui/models/PageMinersModel.h"

namespace Orvanta {

// The service's own coins without the delete column: the mining page.
class NativeMinersModel : public PageMinersModel
{
    Q_OBJECT

public:
    static NativeMinersModel* instance();

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    NativeMinersModel();
};

} // namespace Orvanta
