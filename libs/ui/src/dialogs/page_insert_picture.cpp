// Insert Picture: a picked or typed picture and its description; OK runs the command.
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "../data_label.h"
#include "page_logic.h"
#include "pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::dialogs::pages {

// Each frame first moves a waiting answer from the inbox into the dialog's values, so the widgets
// below already show it. With request_picture the picture arrives later as bytes; otherwise the
// user types a path or picks one through pick_picture.
void insert_picture_page(Frame& f) {
  using nlohmann::json;
  json& v = *f.d.values;
  if (auto refused = take_picked_picture(f.d)) f.app.message = MessageBox{f.d.title, *refused, false, std::nullopt};

  const auto& services = f.app.services;
  if (services.request_picture) {
    // take_picked_picture stores the picked file's name in "alt", so this label changes once an
    // answer has been taken.
    const json* alt = v.contains("alt") ? &v["alt"] : nullptr;
    data_label::text(alt && alt->is_string() ? alt->get_ref<const std::string&>() : std::string("No picture selected"));
  } else {
    ImGui::TextUnformatted("Picture file path (PNG or JPEG):");
    std::string path = text_of(v, "path");
    if (text_box("##path", path, f.width - 40)) {
      // The values name one source at a time: a typed path drops the bytes of an earlier pick, as
      // choose_picture_path does.
      v.erase("base64");
      v["path"] = path;
    }
  }
  bool browse = false;
  if (services.request_picture || services.pick_picture) {
    browse = ImGui::Button("Browse\u2026");
    widgets::report_item(f.window.memory(), "insertPicture/browse", widgets::Role::Button, "Browse\u2026");
  }
  if (browse) {
    if (services.request_picture) {
      // A fresh inbox: a late answer to an earlier Browse lands in the old one, unread.
      f.d.picture_inbox = std::make_shared<PictureInbox::element_type>();
      services.request_picture(f.d.picture_inbox);
    } else {
      // The picker is captured by value because it may run after this frame has ended.
      // picture_picked returns false, so the dialog stays open for the description.
      pick_for_dialog(f.app, f.d, [pick = services.pick_picture]() -> Picked { return pick(); }, picture_picked);
    }
  }
  ImGui::TextUnformatted("Description (optional):");
  std::string alt = text_of(v, "alt");
  if (text_box("##alt", alt, f.width - 40)) v["alt"] = alt;
  if (text_of(v, "placement") == "cell") {
    ImGui::SetWindowFontScale(0.85f);
    ImGui::TextDisabled("Fits inside the selected cell and moves with its content.");
    ImGui::SetWindowFontScale(1.0f);
  }
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

}  // namespace ui::dialogs::pages
