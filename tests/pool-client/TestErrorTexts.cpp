#include "ErrorTexts.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Makes the German locale in a folder of its own, so that the test needs no locale of the machine.
class GermanLocale
{
public:
    GermanLocale()
    {
        char folder[] = "/tmp/orvanta-locale-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string command = "localedef -i de_DE -f UTF-8 " + m_folder + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", m_folder.c_str(), 1);
        m_set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!m_folder.empty())
            std::system(("rm -rf " + m_folder).c_str());
    }
    // Set, and the C library speaks German in it.
    bool speaksGerman() const { return m_set && std::string(std::strerror(EACCES)) != "Permission denied"; }

private:
    std::string m_folder;
    bool m_set = false;
};

TEST(ErrorTexts, SystemTextsStayEnglishUnderAGermanLocale)
{
    GermanLocale german;
    if (!german.speaksGerman())
        GTEST_SKIP() << "no German texts of the C library here (packages locales and libc-l10n)";

    const struct
    {
        int number;
        const char* english;
    } rows[] = {
        {EACCES, "Permission denied"},
        {EAGAIN, "Resource temporarily unavailable"},
        {ENOMEM, "Cannot allocate memory"},
        {ECONNREFUSED, "Connection refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        EXPECT_NE(std::string(std::strerror(row.number)), row.english) << "the locale has no text of its own";
        EXPECT_EQ(englishErrorText(row.number), row.english);
        EXPECT_EQ(englishErrorText(boost::system::error_code(row.number, boost::system::system_category())),
                  row.english);
    }
    // A thread the system refuses, with what the thrower said before it.
    EXPECT_EQ(englishWhat(std::system_error(EAGAIN, std::generic_category(), "worker thread")),
              "worker thread: Resource temporarily unavailable");
    EXPECT_EQ(englishWhat(std::system_error(EACCES, std::system_category())), "Permission denied");
    EXPECT_EQ(englishWhat(boost::system::system_error(ECONNREFUSED, boost::system::system_category(), "connect")),
              "connect: Connection refused");
}

TEST(ErrorTexts, OtherTextsPassUnchanged)
{
    EXPECT_EQ(englishErrorText(boost::system::error_code(boost::asio::error::eof)), "End of file");
    EXPECT_EQ(englishWhat(std::runtime_error("Error while initializing OpenCL (API Error)")),
              "Error while initializing OpenCL (API Error)");
    EXPECT_EQ(englishErrorText(EACCES), "Permission denied");
}

} // namespace
