#pragma once

#include <exception>

// A job that calls for a different variant than the miner runs (the pool moved on to an
// algorithm this miner cannot mine). The one exception a pool client lets end its connection.
class UnexpectedVariantException : public std::exception
{
public:
    UnexpectedVariantException() = default;
    UnexpectedVariantException(int minerVariant, int jobVariant)
        : minerVariant(minerVariant)
        , jobVariant(jobVariant)
    {
    }

    const char* what() const noexcept override { return "Unexpected job variant"; }

    int minerVariant = -1;
    int jobVariant = -1;
};
