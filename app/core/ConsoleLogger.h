#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

// A named logger that prints on the standard error stream in colour, synchronously on the
// calling thread ("core" is the one in use). No Qt, so engine code can use it as well.
std::shared_ptr<spdlog::logger> getOrCreateConsoleLogger(const std::string& name);
