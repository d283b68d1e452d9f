#pragma once

#include <exception>
#include <functional>
#include <string>

// The text of the exception a call throws; empty when it returns.
inline std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
