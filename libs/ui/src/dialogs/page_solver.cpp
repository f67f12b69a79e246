// Solver Parameters: the model's objective, goal, variables, constraints and method.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

// Draws the Solver dialog over the model kept in the dialog's values. Each control reads its key,
// shows it and writes it back on a change, so a choice made in one frame is fully shown in the
// next. New constraints are composed in newLhs, newOp and newRhs before Add puts them in the list.
// The page ends with solver_buttons, which reports Solve and Close through the two flags it is
// given.
void solver_buttons(const nlohmann::json& values, bool& solve, bool& keep_open) {
  ImGui::Dummy(ImVec2(0, 8));
  const auto& style = ImGui::GetStyle();
  const char* solve_label = "  Solve  ";
  const char* close_label = " Close ";
  float solve_w = ImGui::CalcTextSize(solve_label).x + style.FramePadding.x * 2;
  float close_w = ImGui::CalcTextSize(close_label).x + style.FramePadding.x * 2;
  // Right-aligns the pair: with a right edge of 400, widths of 70 and 60 and a spacing of 8, Close
  // starts at 262 and Solve at 330, ending at 400.
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - solve_w - style.ItemSpacing.x - close_w);
  if (ImGui::Button(close_label)) keep_open = false;
  ImGui::SameLine();
  // The button is drawn in either case; a press does nothing while solver_can_solve refuses the
  // values.
  if (accent_button(solve_label) && solver_can_solve(values)) solve = true;
}

void solver_page(Frame& f) {
  using nlohmann::json;
  json& v = *f.d.values;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Set Objective:");
  ImGui::SameLine();
  bound_text_box("##objective", v, "objective", 200, RefKind::Cells);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("To:");
  std::string goal = text_of(v, "goal");
  for (auto [word, label] : {std::pair{"max", "Max"}, std::pair{"min", "Min"}, std::pair{"value", "Value Of:"}}) {
    ImGui::SameLine();
    if (ImGui::RadioButton(label, goal == word)) v["goal"] = word;
  }
  ImGui::SameLine();
  bound_text_box("##value", v, "value", 80);

  ImGui::TextUnformatted("By Changing Variable Cells:");
  bound_text_box("##variables", v, "variables", std::min(420.f, f.width - 40), RefKind::Cells);

  ImGui::TextUnformatted("Subject to the Constraints:");
  // A copy for drawing; Add and Delete below change the values themselves, so the list shows the
  // result in the next frame.
  json constraints = v.contains("constraints") && v["constraints"].is_array() ? v["constraints"] : json::array();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  // Between 90 and 110 pixels: at 26 a row, three rows need 90, and four would need 116 and are
  // held to 110, so the list scrolls.
  float list_h = std::max(90.f, std::min(110.f, float(constraints.size()) * ImGui::GetFrameHeightWithSpacing() + 12));
  ImGui::BeginChild("constraints", ImVec2(0, list_h), true);
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    std::string text = solver_value_text(&constraints[i]);
    if (ImGui::Selectable(text.c_str(), f.d.selected_row == i)) f.d.selected_row = i;
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();

  std::string op = solver_value_text(v.contains("newOp") ? &v["newOp"] : nullptr);
  bound_text_box("##lhs", v, "newLhs", 110, RefKind::Cells);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70);
  if (ImGui::BeginCombo("##solverOp", op.c_str())) {
    for (const char* o : {"<=", "=", ">=", "int", "bin"})
      if (ImGui::Selectable(o, op == o)) v["newOp"] = o;
    ImGui::EndCombo();
  }
  // An "int" or "bin" constraint has no right-hand side, so its box is hidden; what was typed
  // there stays in newRhs.
  if (op != "int" && op != "bin") {
    ImGui::SameLine();
    bound_text_box("##rhs", v, "newRhs", 110, RefKind::Cells);
  }
  ImGui::SameLine();
  if (ImGui::Button("Add")) solver_add_constraint(v);
  ImGui::SameLine();
  // Delete is greyed while selected_row points past the list, as it does when the list is empty.
  if (button_if("Delete", f.d.selected_row < constraints.size())) solver_delete_constraint(v, f.d.selected_row);

  // A missing or non-boolean value counts as ticked, and the key is written only when the box is
  // clicked.
  bool non_negative = !(v.contains("nonNegative") && v["nonNegative"].is_boolean()) || v["nonNegative"].get<bool>();
  if (ImGui::Checkbox("Make Unconstrained Variables Non-Negative", &non_negative)) v["nonNegative"] = non_negative;

  // Any method other than "simplex", a missing one included, is shown as GRG Nonlinear.
  const bool simplex = text_of(v, "method") == "simplex";
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Select a Solving Method:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo("##solverMethod", simplex ? "Simplex LP" : "GRG Nonlinear")) {
    if (ImGui::Selectable("GRG Nonlinear", !simplex)) v["method"] = "grg";
    if (ImGui::Selectable("Simplex LP", simplex)) v["method"] = "simplex";
    ImGui::EndCombo();
  }
  ImGui::TextWrapped("%s", simplex ? "Simplex LP: for linear models; integer and binary constraints by branch and bound."
                                   : "GRG Nonlinear: a local optimum of a smooth model, from the current values.");
  solver_buttons(v, f.accept, f.keep_open);
}

}  // namespace ui::dialogs::pages
