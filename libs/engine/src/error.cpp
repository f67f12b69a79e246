/*
 * Builds the text of an engine error: the kind picks the wording, subject and message fill its
 * gaps, and a kind value outside the listed cases falls back to the bare message.
 */
#include "engine/error.h"

#include <fmt/format.h>

namespace engine {

std::string EngineError::text() const {
  switch (kind) {
    case Kind::UnknownCommand: return fmt::format("unknown command `{}`", subject);
    case Kind::Unavailable: return fmt::format("command `{}` is not available right now: {}", subject, message);
    case Kind::InvalidParams: return fmt::format("invalid parameters for `{}`: {}", subject, message);
    case Kind::NoWorkbook: return "no workbook open";
    case Kind::Message: return message;
    case Kind::Internal:
      return fmt::format("internal error in `{}` (the workbook was kept as it was): {}", subject, message);
  }
  return message;
}

}  // namespace engine
