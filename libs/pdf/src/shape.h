#pragma once
// Laying a line out: each piece of text (a character with its marks, an emoji sequence) in
// the first face that draws all of it, the line cut into runs of one face, one script and
// one direction in the order they are laid out, runs of scripts whose letters join or
// reorder (Arabic, the Indic scripts, Myanmar, Khmer) and runs holding marks or sequences
// shaped by their face's own rules.
#include <string_view>

#include "pdf/pdf.h"

namespace pdf::detail {

bool needs_shaping(char32_t c) noexcept;
// Whether a UTF-8 text is laid out in runs (`lay_out`) rather than character by character:
// it holds a character that needs shaping, that can make part of it run right to left, that
// joins its neighbour into one piece, or that is drawn as nothing.
bool in_runs(std::string_view text) noexcept;

}  // namespace pdf::detail
