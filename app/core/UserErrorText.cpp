#include "core/UserErrorText.h"

namespace Orvanta {

namespace {

struct Advice
{
    const char* systemText; // found anywhere in the text, in any case
    const char* words;
};

const char* const NoMemory = "Not enough free memory for mining: close other programs or choose fewer threads.";

const Advice Advices[] = {
    {"Resource temporarily unavailable",
     "The system could not start another thread: close other programs or choose fewer threads."},
    {"Cannot allocate memory", NoMemory},
    {"not enough memory", NoMemory},
    {"Error while initializing OpenCL",
     "The graphics driver could not start OpenCL: check that the driver of this device is installed."},
    {"Permission denied", "The system refused access: check that this user may use the device."},
};

} // namespace

QString userErrorText(const QString& systemText)
{
    for (const Advice& advice : Advices) {
        if (systemText.contains(QLatin1String(advice.systemText), Qt::CaseInsensitive))
            return QStringLiteral("%1 (%2)").arg(QLatin1String(advice.words), systemText);
    }
    return systemText;
}

} // namespace Orvanta
