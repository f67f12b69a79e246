// Labels drawn from data through the toolkit's widgets keep every character.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "data_label.h"
#include "ui/platform/fonts.h"

namespace ui::data_label {
namespace {

TEST(DataLabel, TextsWithTheIdSeparatorGetAHiddenId) {
  EXPECT_FALSE(hides_text("#,#0"));
  EXPECT_TRUE(hides_text("#,##0"));
  EXPECT_TRUE(hides_text("##"));
  EXPECT_EQ(id_for("Apple"), "Apple");
  for (std::string_view t : {"#,##0", "#,##0;[Red]-#,##0", ""}) {
    EXPECT_TRUE(id_for(t).starts_with("##")) << t;
  }
  EXPECT_NE(id_for("#,##0"), id_for("#,##0;[Red]-#,##0"));
}

TEST(DataLabel, ButtonsFitTheWholeTextAndKeepApartByText) {
  platform::HeadlessContext ctx;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  unsigned char* px = nullptr;
  int wd = 0, ht = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &wd, &ht);
  ImGui::NewFrame();
  ImGui::Begin("samples");
  const std::string_view codes[] = {"#,##0", "#,##0;[Red]-#,##0", "0.00"};
  std::vector<ImGuiID> ids;
  for (auto code : codes) {
    button(code);
    const float full = ImGui::CalcTextSize(code.data(), code.data() + code.size(), false).x;
    EXPECT_GE(ImGui::GetItemRectSize().x, full) << code;
    ids.push_back(ImGui::GetItemID());
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    EXPECT_GT(dl->VtxBuffer.Size, 0);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  bool on = false;
  checkbox("##", &on);
  selectable("a##b", false);
  EXPECT_GE(ImGui::GetItemRectSize().x, ImGui::CalcTextSize("a##b", nullptr, false).x);
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace
}  // namespace ui::data_label
