#include "util/Diagnostics.h"

#include <iostream>
#include <memory>
#include <mutex>

namespace korva {

namespace {

// A sink being replaced is still called by the writers that copied it before.
std::mutex sinkMutex;
std::shared_ptr<const DiagnosticSink> currentSink;

} // namespace

void writeDiagnosticLine(const std::string& line) {
    std::shared_ptr<const DiagnosticSink> sink;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        sink = currentSink;
    }
    if (sink) {
        (*sink)(line);
        return;
    }
    std::cout << line + '\n' << std::flush;
}

void setDiagnosticSink(DiagnosticSink sink) {
    std::shared_ptr<const DiagnosticSink> replacement;
    if (sink) {
        replacement = std::make_shared<const DiagnosticSink>(std::move(sink));
    }
    std::lock_guard<std::mutex> guard(sinkMutex);
    currentSink = std::move(replacement);
}

} // namespace korva
