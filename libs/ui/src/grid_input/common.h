#pragma once
// Small helpers the grid's input modules share.
#include "engine/session.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/platform/events.h"
#include "ui/sheet_app.h"

namespace ui::grid_input {

// Modifier bits; M is the Mac Command key.
inline constexpr int S = platform::kModShift, C = platform::kModCtrl, A = platform::kModAlt, M = platform::kModSuper;

// The platform's command modifier: Command on the Mac, Ctrl elsewhere.
inline bool command_held(int mods, bool mac) { return (mods & (mac ? M : C)) != 0; }

inline engine::DocState* doc_mut(SheetApp& app) {
  return app.session.has_doc() ? &app.session.docs[app.session.active] : nullptr;
}

inline const model::sheet::Sheet* active_sheet(const SheetApp& app) {
  const auto* doc = app.session.doc();
  return doc ? doc->workbook->sheet(static_cast<std::size_t>(doc->workbook->active_sheet)) : nullptr;
}


}  // namespace ui::grid_input
