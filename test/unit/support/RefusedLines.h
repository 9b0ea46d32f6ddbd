#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korva::test {

// The engine's lines about grabs that stay another client's, printed while action runs.
inline std::vector<std::string> refusedLinesOf(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    std::vector<std::string> lines;
    std::string line;
    for (char c : testing::internal::GetCapturedStdout()) {
        if (c != '\n') {
            line += c;
        } else if (line.rfind("[KeyboardApi] Key ", 0) == 0) {
            lines.push_back(line);
            line.clear();
        } else {
            line.clear();
        }
    }
    return lines;
}

} // namespace korva::test
