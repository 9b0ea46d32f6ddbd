/*
 * Trims, splits and joins byte strings, keeping no state between calls. Joining the pieces of a
 * split from position 0 with the same delimiter gives the original text back.
 */
#include "util/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace korva {

namespace {

// isspace is undefined for negative values, which a plain char holds for bytes above 127.
bool isSpace(char byte) { return std::isspace(static_cast<unsigned char>(byte)) != 0; }

} // namespace

std::string StringUtils::trim(const std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // Empty or all-space text ends here, so the backward search below is sure to meet a byte to
    // keep.
    if (first == text.end()) {
        return std::string();
    }
    // base() points one past the last kept byte: for " ab " first is at 1 and last at 3, which
    // gives "ab".
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return std::string(first, last);
}

std::vector<std::string> StringUtils::split(const std::string& text, const std::string& delimiter) {
    if (delimiter.empty()) {
        return {text};
    }
    std::vector<std::string> pieces;
    std::string::size_type pieceStart = 0;
    for (auto found = text.find(delimiter); found != std::string::npos;
         found = text.find(delimiter, pieceStart)) {
        pieces.push_back(text.substr(pieceStart, found - pieceStart));
        // Skips the whole delimiter, so matches do not overlap: "a,,b" split at "," gives "a", ""
        // and "b".
        pieceStart = found + delimiter.size();
    }
    // The rest after the last delimiter, empty when the text ends with one.
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::string StringUtils::join(std::vector<std::string> elements, const std::string& delimiter,
                              int startPosition) {
    // A start equal to the size passes and yields an empty string.
    if (startPosition < 0 || static_cast<size_t>(startPosition) > elements.size()) {
        throw std::runtime_error(
            "Can't join vector of string elements! Start position has invalid value");
    }
    std::string joined;
    for (size_t i = startPosition; i < elements.size(); ++i) {
        if (i > static_cast<size_t>(startPosition)) {
            joined += delimiter;
        }
        joined += elements[i];
    }
    return joined;
}

} // namespace korva
