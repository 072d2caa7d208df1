/*
 * Composes the message of a file error once, at construction, and keeps its parts for callers.
 */
#include "platform/Exceptions.h"

#include <fmt/format.h>

#include <cstring>

EInOutError::EInOutError(int errorCode, const std::string& operation, const std::string& fileName)
    : Exception(fmt::format("Cannot {} file '{}': {} (error {})", operation, fileName,
                            std::strerror(errorCode), errorCode)),
      FErrorCode(errorCode),
      FOperation(operation),
      FFileName(fileName) {}

// The error code stays 0 and the operation empty here.
EInOutError::EInOutError(const std::string& message, const std::string& fileName)
    : Exception(fmt::format("{}: '{}'", message, fileName)), FFileName(fileName) {}
