#include "ErrorTexts.h"

#include <boost/system/system_error.hpp>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>
#include <system_error>

namespace {

locale_t cLocale()
{
    // Made once and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return !end.empty() && text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `text` with its localised system part `local` replaced by the English one.
std::string withEnglishEnd(const std::string& text, const std::string& local, int errorNumber)
{
    if (!endsWith(text, local))
        return text;
    return text.substr(0, text.size() - local.size()) + englishErrorText(errorNumber);
}

} // namespace

std::string englishErrorText(int errorNumber)
{
    const locale_t locale = cLocale();
    if (locale != locale_t(0)) {
        if (const char* text = strerror_l(errorNumber, locale))
            return text;
    }
    return "error " + std::to_string(errorNumber);
}

std::string englishErrorText(const boost::system::error_code& error)
{
    if (error.category() == boost::system::system_category() || error.category() == boost::system::generic_category())
        return englishErrorText(error.value());
    return error.message();
}

std::string englishWhat(const std::exception& error)
{
    const std::string text = error.what();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_code& code = system->code();
        if (code.category() == std::generic_category() || code.category() == std::system_category())
            return withEnglishEnd(text, code.message(), code.value());
    }
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&error)) {
        const boost::system::error_code& code = system->code();
        if (code.category() == boost::system::system_category() || code.category() == boost::system::generic_category())
            return withEnglishEnd(text, code.message(), code.value());
    }
    return text;
}
