#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QProcess;

namespace Orvanta {

// Installed first thing at start-up: prints every Qt message on the standard error stream
// as it stands; a fatal message aborts the process.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// The processor's brand text, trimmed; empty without brand leaves.
QString cpuBrandString();
// The same from a given identification instruction (leaf in, EAX, EBX, ECX, EDX out).
using CpuidFunction = std::function<void(quint32 leaf, quint32 registers[4])>;
QString cpuBrandString(const CpuidFunction& cpuid);

struct LscpuInfo
{
    quint8 threads = 0;
    int l3Cache = 0;
    int frequency = 0;
    QString name;
};

void totalRam(unsigned long& value);
void setEnglishEnvironment(QProcess& process);
void readLscpu(LscpuInfo& info);
// The part of readLscpu that reads the command's output.
void parseLscpu(const QByteArray& output, LscpuInfo& info);
void readUname(QString& text);

} // namespace Orvanta
