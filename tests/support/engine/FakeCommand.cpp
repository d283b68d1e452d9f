#include "FakeCommand.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every byte as an octal escape of printf, so any output survives the shell.
std::string printfArgument(const std::string& bytes)
{
    std::string text = "'";
    char escape[8];
    for (unsigned char c : bytes) {
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        text += escape;
    }
    return text + "'";
}

} // namespace

FakeCommand::FakeCommand(std::string name)
    : m_name(std::move(name))
{
    char folder[] = "/tmp/orvanta-fake-command-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("cannot create a folder for the fake command");
    m_folder = folder;
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    setenv("PATH", (m_folder + ":" + m_savedPath).c_str(), 1);
    setOutputs({});
}

FakeCommand::~FakeCommand()
{
    setenv("PATH", m_savedPath.c_str(), 1);
    unlink((m_folder + "/" + m_name).c_str());
    rmdir(m_folder.c_str());
}

void FakeCommand::setOutputs(const std::map<std::string, std::string>& outputs, const std::string& afterwards,
                             const std::string& beforehand)
{
    const std::string file = m_folder + "/" + m_name;
    {
        std::ofstream script(file, std::ios::trunc);
        script << "#!/bin/sh\n" << beforehand << "\ncase \"$1\" in\n";
        for (const auto& [argument, bytes] : outputs)
            script << "'" << argument << "') printf " << printfArgument(bytes) << " ;;\n";
        script << "esac\n" << afterwards << "\n";
    }
    chmod(file.c_str(), 0755);
}

void FakeCommand::makeUnavailable()
{
    unlink((m_folder + "/" + m_name).c_str());
    setenv("PATH", m_folder.c_str(), 1);
}
