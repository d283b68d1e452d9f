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
     "No more threads: the system's thread limit is reached or its memory short; close other programs or choose "
     "fewer threads."},
    {"Cannot allocate memory", NoMemory},
    {"not enough memory", NoMemory},
    // The RandomX set-up fails so above all on a device its GCN programs are not made for.
    {"Error while initializing OpenCL (API Error)",
     "The RandomX programs could not be set up on this graphics device: they run on AMD GCN devices only."},
    {"Error while initializing OpenCL",
     "The mining programs could not be set up on this graphics device through OpenCL: the device may not be one "
     "they support, or its OpenCL driver is missing."},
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
