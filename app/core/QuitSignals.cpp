#include "core/QuitSignals.h"

#include "core/Logger.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Orvanta {

namespace {

constexpr int QuitSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_writeEnd = -1;

void onQuitSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_writeEnd >= 0) {
        const ssize_t written = ::write(g_writeEnd, &byte, 1);
        static_cast<void>(written);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Logger::error(QString(), QStringLiteral("No pipe for the quit signals; they end the program at once"));
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    g_writeEnd = m_pipe[1];

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : QuitSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (int number : QuitSignalNumbers)
        ::signal(number, SIG_DFL);
    g_writeEnd = -1;
    delete m_notifier;
    for (int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void QuitSignals::readSignal()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    int number = 0;
    while ((count = ::read(m_pipe[0], bytes, sizeof bytes)) > 0)
        number = bytes[count - 1];
    if (number == 0 || m_requested)
        return;
    m_requested = true;
    Logger::info(QString(), QStringLiteral("Signal %1: quitting").arg(number));
    emit quitRequestedSignal(number);
}

} // namespace Orvanta
