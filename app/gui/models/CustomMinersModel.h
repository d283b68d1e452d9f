#pragma once

#include "gui/models/PageMinersModel.h"

namespace Orvanta {

// Miners of other pools that the user entered: the other-pools page.
class CustomMinersModel : public PageMinersModel
{
    Q_OBJECT

public:
    static CustomMinersModel* instance();

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    CustomMinersModel();
};

} // namespace Orvanta
