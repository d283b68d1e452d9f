#include "FakeSystemFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

FakeSystemFiles::FakeSystemFiles(const Files& files)
{
    char folder[] = "/tmp/orvanta-fake-system-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("cannot create a folder for the fake system files");
    m_root = folder;
    for (const auto& [path, text] : files)
        write(path, text);
}

FakeSystemFiles::~FakeSystemFiles()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void FakeSystemFiles::write(const std::string& path, const std::string& text)
{
    const std::filesystem::path file = std::filesystem::path(m_root) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text;
}
