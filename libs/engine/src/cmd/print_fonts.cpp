// The faces printed text uses: the face the window draws a cell font with (the same
// tables pick it), then the window's fallback faces, then the face the window's search of
// the machine finds, embedded as subsets; the standard faces keep the text their metrics
// serve.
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

std::shared_ptr<const pdf::FontFile> first_that_opens(const std::vector<fonts::Candidate>& candidates) {
  for (const auto& c : candidates)
    if (auto f = open_face(c.path, c.index)) return f;
  return nullptr;
}

// The window's fallback faces in its order; a file an earlier group took ends a group.
const std::vector<std::shared_ptr<const pdf::FontFile>>& fallbacks() {
  static const auto list = [] {
    std::vector<std::shared_ptr<const pdf::FontFile>> out;
    std::vector<std::string> taken;
    for (const auto& group : fonts::fallback_faces(true))
      for (const auto& c : group.candidates) {
        if (std::find(taken.begin(), taken.end(), c.path) != taken.end()) break;
        if (auto f = open_face(c.path, c.index)) {
          out.push_back(std::move(f));
          taken.push_back(c.path);
          break;
        }
      }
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

// The face the window draws a cell font in: the installed family of that name, else its
// metric stand-in, else the window's family for the name's kind.
std::shared_ptr<const pdf::FontFile> window_face(std::string_view name, bool bold, bool italic) {
  const std::size_t style = (bold ? 1 : 0) + (italic ? 2 : 0);
  std::vector<fonts::Face> faces = fonts::family_faces(fonts::installed_faces(), name);
  if (faces.empty())
    if (const std::string_view alias = fonts::metric_alias(name); !alias.empty())
      faces = fonts::family_faces(fonts::installed_faces(), alias);
  if (const fonts::Face* f = fonts::styled(faces)[style])
    if (auto face = open_face(f->path, f->index)) return face;
  return first_that_opens(fonts::family_candidates(fonts::keyword_family(name, bold, italic)));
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
    if (auto face = window_face(name, bold, italic)) {
      if (const int twin = standard_twin(*face); twin >= 0) {
        chain->standard_first = true;
        plain = pdf::Font::of(static_cast<std::uint8_t>(twin), bold, italic);
      }
      chain->faces.push_back(std::move(face));
    } else {
      chain->standard_first = true;
    }
    auto add = [&](std::shared_ptr<const pdf::FontFile> f) {
      if (f && std::find(chain->faces.begin(), chain->faces.end(), f) == chain->faces.end())
        chain->faces.push_back(std::move(f));
    };
    add(first_that_opens(fonts::han_candidates(han)));
    for (const auto& f : fallbacks()) add(f);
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
