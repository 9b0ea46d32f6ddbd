#pragma once

#include <string>

namespace korva {

// Writes one diagnostic line to standard output and flushes it. The line goes out in one
// piece, so lines from the event thread and the JavaScript thread do not interleave.
void writeDiagnosticLine(const std::string& line);

} // namespace korva
