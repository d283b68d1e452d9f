#include "Resources.h"

#include <QtGlobal>

static void registerOrvantaResources()
{
    Q_INIT_RESOURCE(orvanta);
}

namespace Orvanta {

void initResources()
{
    static const bool done = (registerOrvantaResources(), true);
    Q_UNUSED(done)
}

} // namespace Orvanta
