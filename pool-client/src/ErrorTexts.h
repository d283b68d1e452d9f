#pragma once

// System error texts in English whatever the locale the process runs in: the application sets
// the user's locale, and the C library would then put its own language into English sentences.

#include <boost/system/error_code.hpp>

#include <exception>
#include <string>

// The text of an errno value, as the C locale words it.
std::string englishErrorText(int errorNumber);
// The text of an error code; a system error's in English, any other as its category words it.
std::string englishErrorText(const boost::system::error_code& error);
// An exception's text, with the part a system error added in English.
std::string englishWhat(const std::exception& error);
