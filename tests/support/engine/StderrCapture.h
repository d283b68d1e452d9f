#pragma once

// Standard error captured for one scope. A failed assertion returns from the test before the
// text is read; the capture then ends with the scope, as the next one in the same program must
// not find it still running (the test framework aborts the whole program on that).

#include <gtest/gtest.h>

#include <string>

class StderrCapture
{
public:
    StderrCapture() { testing::internal::CaptureStderr(); }
    ~StderrCapture()
    {
        if (m_capturing) {
            testing::internal::GetCapturedStderr();
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written since the capture began; ends the capture.
    std::string text()
    {
        if (!m_capturing) {
            return std::string();
        }
        m_capturing = false;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_capturing = true;
};
