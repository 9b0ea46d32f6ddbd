/*
 * Prints a line with its newline already joined on, then flushes.
 */
#include "util/Diagnostics.h"

#include <iostream>

namespace korva {

void writeDiagnosticLine(const std::string& line) { std::cout << line + '\n' << std::flush; }

} // namespace korva
