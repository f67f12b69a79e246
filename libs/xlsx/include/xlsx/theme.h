#pragma once
// The theme part: its name, colour scheme and Latin fonts.
#include "model/style.h"
#include "xlsx/xml.h"

namespace xlsx::theme {

// Never fails: what is missing keeps the default theme's value.
model::style::Theme read_theme(const xml::El& root);

}  // namespace xlsx::theme
