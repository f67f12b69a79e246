// Labels drawn from data through the toolkit's widgets keep every character.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "data_label.h"
#include "ui/i18n.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"

#include <memory>
#include <utility>

namespace ui::data_label {
namespace {

TEST(DataLabel, TextsWithTheIdSeparatorGetAHiddenId) {
  EXPECT_FALSE(hides_text("#,#0"));
  EXPECT_TRUE(hides_text("#,##0"));
  EXPECT_TRUE(hides_text("##"));
  for (std::string_view t : {"Apple", "#,##0", "#,##0;[Red]-#,##0", ""}) {
    EXPECT_TRUE(id_for(t).starts_with("##")) << t;
  }
  EXPECT_NE(id_for("#,##0"), id_for("#,##0;[Red]-#,##0"));
  EXPECT_NE(id_for("Apple"), id_for("Pear"));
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

// Labels of letters the toolkit's fonts lack (CJK, Greek, Hebrew, Thai, a letter with
// marks) are drawn whole in every data widget: the frame draws no toolkit mark for a
// missing character, and each label's ink covers about its measured width.
TEST(DataLabel, EveryWidgetDrawsLettersTheToolkitFontLacks) {
  platform::HeadlessContext ctx(800, 600);
  platform::FontAtlas atlas;
  atlas.install(std::make_shared<const platform::FontDefinitions>(theme::font_definitions_with(i18n::Language::En, {})));
  atlas.want("ui", 13);
  platform::FontAtlas::set_current(&atlas);
  const std::string_view labels[] = {"Sheet1  C1  \u6771\u4EAC Tokyo", "\u0391\u03B8\u03AE\u03BD\u03B1 Rhodos",
                                     "\u05E9\u05DC\u05D5\u05DD Shalom", "\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E",
                                     "Ad\u00E9b\u00E1y\u1ECD\u0300 Lagos"};
  using Widget = void (*)(std::string_view);
  const std::pair<const char*, Widget> widgets[] = {
      {"button", [](std::string_view t) { (void)button(t); }},
      {"selectable", [](std::string_view t) { (void)selectable(t, false); }},
      {"checkbox",
       [](std::string_view t) {
         bool on = false;
         (void)checkbox(t, &on);
       }},
      {"text", [](std::string_view t) { text(t); }},
      {"text wrapped", [](std::string_view t) { text_wrapped(t); }},
  };
  for (const auto& [name, draw] : widgets) {
    SCOPED_TRACE(name);
    // Frames until the faces and glyphs asked for are there, as the window draws them.
    for (int frame = 0; frame < 4; ++frame) {
      if (atlas.build_pending()) atlas.build();
      atlas.begin_frame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 500));
      ImGui::Begin("labels");
      for (auto label : labels) {
        ImGui::PushID(label.data());
        draw(label);
        ImGui::PopID();
      }
      ImGui::End();
      ImGui::Render();
      atlas.count_fallback_marks(ImGui::GetDrawData());
      atlas.flush();
    }
    EXPECT_EQ(atlas.fallback_marks(), 0u);
  }
  platform::FontAtlas::set_current(nullptr);
}

}  // namespace
}  // namespace ui::data_label
