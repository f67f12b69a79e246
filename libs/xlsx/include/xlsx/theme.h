#pragma once
// The theme part: its name, colour scheme and Latin fonts.
#include <string>

#include "model/style.h"
#include "xlsx/xml.h"

namespace xlsx::theme {

// Never fails: what is missing keeps the default theme's value.
model::style::Theme read_theme(const xml::El& root);
// A complete theme part: the model's colours and fonts with a fixed, minimal format scheme.
std::string write_theme(const model::style::Theme& theme);

}  // namespace xlsx::theme
