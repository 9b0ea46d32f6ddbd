#pragma once

#include <functional>
#include <string>

namespace korva {

// Writes one diagnostic line to the sink, standard output unless one was set, and flushes it.
// The line goes out in one piece, so lines from the event thread and the JavaScript thread do
// not interleave.
void writeDiagnosticLine(const std::string& line);

// Where every later line of the process goes, from any thread; an empty sink is standard output
// again. The lines are the process's as standard output is, so the sink is too.
using DiagnosticSink = std::function<void(const std::string& line)>;
void setDiagnosticSink(DiagnosticSink sink);

} // namespace korva
