// The faces printed text uses: a cell font's chain of faces, the one the window draws it
// with, then the face the window's search of the machine finds, embedded as subsets; the
// standard faces keep the text their metrics serve.
#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "core/text.h"
#include "engine/cell_fit.h"
#include "engine/fonts.h"
#include "model/workbook.h"
#include "pdf/font_file.h"
#include "print_parts.h"

namespace engine::cmd::print {

namespace {
namespace print_fonts_detail {

thread_local PrintFonts* g_active = nullptr;

using fonts::open_face;

// The window's search of the machine's faces, for characters no face of a chain has. A
// print run waits for its answer; the window's fitting takes what is known so far.
const pdf::FontFile* machine(char32_t c, bool& unsettled) {
  const auto found = fonts::machine_face(c, g_active != nullptr);
  if (found.coverage == fonts::Coverage::Later) unsettled = true;
  return found.face;
}

// The fallback faces, for text in the standard faces.
const std::vector<std::shared_ptr<const pdf::FontFile>>& fallbacks() {
  static const auto list = [] {
    std::vector<std::shared_ptr<const pdf::FontFile>> out;
    for (const auto& c : fonts::fallback_chain(false, false))
      if (auto f = open_face(c.path, c.index)) out.push_back(std::move(f));
    return out;
  }();
  return list;
}

// The standard family whose widths a Liberation face shares, or −1.
int standard_twin(const pdf::FontFile& f) {
  const std::string& n = f.postscript_name();
  if (n.starts_with("LiberationSans-")) return pdf::Font::kSans;
  if (n.starts_with("LiberationSerif-")) return pdf::Font::kSerif;
  if (n.starts_with("LiberationMono-")) return pdf::Font::kMono;
  return -1;
}

// A cell font's face chain: its own face, the Han face of its forms (else of `han`), then
// the other fallback faces. Chains live for the process: pages and the grid keep pointers.
struct Chains {
  std::mutex mu;
  std::map<std::tuple<std::string, bool, bool, fonts::HanForms>, std::pair<std::uint8_t, std::unique_ptr<pdf::FaceChain>>>
      map;
};

pdf::Font chain_for(std::string_view name, bool bold, bool italic, fonts::HanForms han) {
  static Chains chains;
  const fonts::HanForms own = fonts::han_forms(name);
  if (own != fonts::HanForms::Unknown) han = own;
  std::lock_guard lock(chains.mu);
  auto key = std::make_tuple(core::text::ascii_lower(name), bold, italic, han);
  auto it = chains.map.find(key);
  if (it == chains.map.end()) {
    pdf::Font plain = pdf::Font::of(pdf::Font::family_for(name), bold, italic);
    auto chain = std::make_unique<pdf::FaceChain>();
    chain->machine = machine;
    // The faces the window draws the font in, in its order.
    const fonts::CellChain faces = fonts::cell_chain(name, bold, italic, han);
    for (const auto& c : faces.faces)
      if (auto f = open_face(c.path, c.index)) chain->faces.push_back(std::move(f));
    chain->standard_first = !faces.own;
    if (faces.own && !chain->faces.empty())
      if (const int twin = standard_twin(*chain->faces.front()); twin >= 0) {
        chain->standard_first = true;
        plain = pdf::Font::of(static_cast<std::uint8_t>(twin), bold, italic);
      }
    it = chains.map.emplace(std::move(key), std::make_pair(plain.face, std::move(chain))).first;
  }
  return pdf::Font{it->second.first, it->second.second.get()};
}

}  // namespace print_fonts_detail
}  // namespace

using namespace print_fonts_detail;

PrintFonts::PrintFonts(fonts::HanForms han) : previous_(g_active), han_(han) { g_active = this; }
PrintFonts::PrintFonts(const model::workbook::Workbook& wb)
    : PrintFonts(wb.styles.size() ? fonts::han_forms(wb.styles.get(0).font.name) : fonts::HanForms::Unknown) {}
PrintFonts::~PrintFonts() { g_active = previous_; }

pdf::Font PrintFonts::cell(std::string_view name, bool bold, bool italic) {
  PrintFonts* self = g_active;
  if (!self) return pdf::Font::of(pdf::Font::family_for(name), bold, italic);
  // Neighbouring cells mostly share their font: the last answer is kept.
  if (self->last_chain_ && self->last_bold_ == bold && self->last_italic_ == italic && self->last_name_ == name)
    return self->last_;
  self->last_ = chain_for(name, bold, italic, self->han_);
  self->last_name_.assign(name);
  self->last_bold_ = bold;
  self->last_italic_ = italic;
  self->last_chain_ = true;
  return self->last_;
}

pdf::Font PrintFonts::standard(pdf::Font face) {
  if (!g_active || face.chain) return face;
  // One chain for every standard face, kept for the process: laid-out lines are kept by
  // their chain's address, which a chain freed after a print could pass on to another.
  static const pdf::FaceChain chain{fallbacks(), true, machine};
  return pdf::Font{face.face, &chain};
}

}  // namespace engine::cmd::print

namespace engine::cell_fit {

pdf::Font face(std::string_view font, bool bold, bool italic, fonts::HanForms han) {
  return cmd::print::print_fonts_detail::chain_for(font, bold, italic, han);
}

}  // namespace engine::cell_fit
