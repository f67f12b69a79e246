#include "xlsx/richdata.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>

#include "core/image.h"
#include "core/text.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"

namespace xlsx::richdata {

namespace {

constexpr std::string_view kNotLoaded = "; cell pictures were not loaded";

// The one relationship of a kind: none when absent; reported when external or repeated.
const package::Rel* single_rel(read::Ctx& ctx, std::span<const package::Rel> rels, std::string_view kind, bool& bad) {
  const package::Rel* found = nullptr;
  for (const auto& r : rels) {
    if (r.kind != kind) continue;
    if (r.external) {
      ctx.report.warn("external " + std::string(kind) + " relationship is unsupported; cell pictures may be missing");
      bad = true;
      return nullptr;
    }
    if (found && found->target != r.target) {
      ctx.report.warn("conflicting " + std::string(kind) + " relationships; cell pictures may be missing");
      bad = true;
      return nullptr;
    }
    found = &r;
  }
  return found;
}

// A rich-data XML part within the part cap; none (reported) when missing or damaged.
std::expected<std::optional<xml::El>, IoError> rich_part(read::Ctx& ctx, const std::string& name) {
  auto bytes = ctx.package->read_limited(name, kMaxPartBytes);
  if (!bytes) {
    if (bytes.error().kind == IoError::Kind::TooLarge) return std::unexpected(std::move(bytes.error()));
    ctx.report.warn("missing or damaged cell-picture part " + name + ": " + bytes.error().display());
    return std::optional<xml::El>();
  }
  if (!*bytes) {
    ctx.report.warn("missing or damaged cell-picture part " + name + ": missing part");
    return std::optional<xml::El>();
  }
  auto el = xml::parse(std::span<const std::uint8_t>(**bytes));
  if (!el) {
    ctx.report.warn("missing or damaged cell-picture part " + name + ": " + el.error().display());
    return std::optional<xml::El>();
  }
  return std::optional<xml::El>(std::move(*el));
}

std::expected<void, IoError> capped(const xml::El& list, std::string_view child) {
  std::size_t n = 0;
  for (const auto& c : list.children)
    if (c.name == child && ++n > kMaxRecords) return std::unexpected(IoError::too_large("too many cell-picture metadata records"));
  return {};
}

}  // namespace

std::optional<std::string_view> picture_mime(std::span<const std::uint8_t> bytes) {
  std::string_view b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto size = core::image::size(b);
  if (!size) return std::nullopt;
  auto [w, h] = *size;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || std::uint64_t(w) * h > kMaxPixels) return std::nullopt;
  return b.starts_with("\x89PNG") ? std::string_view("image/png") : std::string_view("image/jpeg");
}

std::expected<Pictures, IoError> read(read::Ctx& ctx, std::span<const package::Rel> workbook_rels) {
  bool bad = false;
  const package::Rel* meta_rel = single_rel(ctx, workbook_rels, "sheetMetadata", bad);
  if (!meta_rel) return Pictures{};
  auto meta = rich_part(ctx, meta_rel->target);
  if (!meta) return std::unexpected(std::move(meta.error()));
  if (!*meta) return Pictures{};

  // The one-based position of the XLRICHVALUE type.
  std::optional<std::uint32_t> type;
  if (const xml::El* types = (*meta)->child("metadataTypes")) {
    std::uint32_t pos = 0;
    for (const auto& t : types->kids("metadataType")) {
      ++pos;
      if (t.attr("name") != "XLRICHVALUE") continue;
      if (type) {
        ctx.report.warn("duplicate XLRICHVALUE metadata types" + std::string(kNotLoaded));
        return Pictures{};
      }
      type = pos;
    }
  }
  if (!type) return Pictures{};

  const package::Rel* data_rel = single_rel(ctx, workbook_rels, "rdRichValue", bad);
  const package::Rel* struct_rel = single_rel(ctx, workbook_rels, "rdRichValueStructure", bad);
  const package::Rel* rel_rel = single_rel(ctx, workbook_rels, "richValueRel", bad);
  if (bad) return Pictures{};
  if (!data_rel) {
    ctx.report.warn("missing rich-value data relationship" + std::string(kNotLoaded));
    return Pictures{};
  }
  if (!struct_rel || !rel_rel) {
    ctx.report.warn("missing rich-value structure or image relationships" + std::string(kNotLoaded));
    return Pictures{};
  }
  const xml::El* future = nullptr;
  for (const auto& f : (*meta)->kids("futureMetadata"))
    if (f.attr("name") == "XLRICHVALUE") {
      future = &f;
      break;
    }
  if (!future) {
    ctx.report.warn("missing XLRICHVALUE future metadata" + std::string(kNotLoaded));
    return Pictures{};
  }
  if (auto c = capped(*future, "bk"); !c) return std::unexpected(std::move(c.error()));

  auto data = rich_part(ctx, data_rel->target);
  if (!data) return std::unexpected(std::move(data.error()));
  auto structs = rich_part(ctx, struct_rel->target);
  if (!structs) return std::unexpected(std::move(structs.error()));
  auto rel_list = rich_part(ctx, rel_rel->target);
  if (!rel_list) return std::unexpected(std::move(rel_list.error()));
  if (!*data || !*structs || !*rel_list) return Pictures{};
  auto image_rels = ctx.package->rels(rel_rel->target);
  if (!image_rels) {
    if (image_rels.error().kind == IoError::Kind::TooLarge) return std::unexpected(std::move(image_rels.error()));
    ctx.report.warn("invalid cell-picture part " + rel_rel->target);
    return Pictures{};
  }
  if (auto c = capped(**data, "rv"); !c) return std::unexpected(std::move(c.error()));
  if (auto c = capped(**rel_list, "rel"); !c) return std::unexpected(std::move(c.error()));

  std::vector<const xml::El*> structures, values, rels;
  for (const auto& s : (*structs)->kids("s")) structures.push_back(&s);
  for (const auto& v : (*data)->kids("rv")) values.push_back(&v);
  for (const auto& r : (*rel_list)->kids("rel")) rels.push_back(&r);

  // Rich values load once each; equal picture parts with equal texts share one picture.
  std::vector<std::optional<std::shared_ptr<const model::cell::CellPicture>>> loaded(values.size());
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const model::cell::CellPicture>> shared;
  std::uint64_t total = 0;
  bool unsupported = false, over_total = false;
  auto load = [&](std::size_t i) -> std::expected<std::shared_ptr<const model::cell::CellPicture>, IoError> {
    if (loaded[i]) return *loaded[i];
    loaded[i] = nullptr;
    const xml::El& rv = *values[i];
    auto s = rv.attr("s") ? xml::parse_index(*rv.attr("s")) : std::nullopt;
    if (!s || *s >= structures.size() || structures[*s]->attr("t") != "_localImage") {
      unsupported = true;
      return nullptr;
    }
    // Keys name the value children in order.
    std::optional<std::string_view> id_text, alt;
    int id_keys = 0;
    std::vector<const xml::El*> vs;
    for (const auto& v : rv.kids("v")) vs.push_back(&v);
    std::size_t k = 0;
    for (const auto& key : structures[*s]->kids("k")) {
      auto n = key.attr("n");
      if (n == "_rvRel:LocalImageIdentifier") {
        ++id_keys;
        if (key.attr("t") == "i" && k < vs.size()) id_text = vs[k]->text;
      } else if (n == "Text" && key.attr("t") == "s" && k < vs.size()) {
        alt = vs[k]->text;
      }
      ++k;
    }
    auto pos = id_keys == 1 && id_text ? xml::parse_index(*id_text) : std::nullopt;
    if (!pos || *pos >= rels.size()) {
      unsupported = true;
      return nullptr;
    }
    auto rid = rels[*pos]->attr("id");
    const package::Rel* image = nullptr;
    if (rid)
      for (const auto& r : *image_rels)
        if (r.id == *rid) image = &r;
    if (!image || image->external || image->kind != "image") {
      ctx.report.warn("a cell picture has an external or invalid image relationship; kept its scalar fallback");
      return nullptr;
    }
    std::string text(alt.value_or(""));
    if (auto it = shared.find({image->target, text}); it != shared.end()) return *loaded[i] = it->second;
    if (over_total) return nullptr;
    auto bytes = ctx.package->read_limited(image->target, kMaxPartBytes);
    if (!bytes || !*bytes) {
      std::string why = bytes ? std::string("missing part") : bytes.error().display();
      ctx.report.warn("missing, damaged or oversized cell picture " + image->target + ": " + why +
                      "; kept its scalar fallback");
      return nullptr;
    }
    if (total + (*bytes)->size() > kMaxPictureBytes) {
      over_total = true;
      ctx.report.warn("cell pictures exceed the 128 MiB workbook limit; remaining pictures kept their scalar fallbacks");
      return nullptr;
    }
    auto mime = picture_mime(**bytes);
    if (!mime) {
      ctx.report.warn(
          "a cell picture is not a supported PNG/JPEG or exceeds 8192 pixels per side / 16 million pixels; kept its "
          "scalar fallback");
      return nullptr;
    }
    total += (*bytes)->size();
    auto pic = std::make_shared<const model::cell::CellPicture>(
        model::cell::CellPicture{std::vector<std::uint8_t>((*bytes)->begin(), (*bytes)->end()), std::string(*mime), text});
    shared.emplace(std::pair{image->target, std::move(text)}, pic);
    return *loaded[i] = pic;
  };

  // The value-metadata records in order, each through its future-metadata block.
  std::vector<const xml::El*> blocks;
  for (const auto& bk : future->kids("bk")) blocks.push_back(&bk);
  Pictures out;
  const xml::El* records = (*meta)->child("valueMetadata");
  if (!records) return out;
  if (auto c = capped(*records, "bk"); !c) return std::unexpected(std::move(c.error()));
  for (const auto& bk : records->kids("bk")) {
    std::shared_ptr<const model::cell::CellPicture> pic;
    const xml::El* rc = bk.child("rc");
    std::uint32_t t = 0, v = 0;
    bool readable = false;
    if (rc) {
      auto ta = rc->attr("t"), va = rc->attr("v");
      auto tn = ta ? xml::parse_index(*ta) : std::nullopt;
      auto vn = va ? xml::parse_index(*va) : std::nullopt;
      readable = tn && vn;
      t = tn.value_or(0);
      v = vn.value_or(0);
    }
    if (readable && t == *type && v < blocks.size()) {
      const xml::El* rvb = nullptr;
      if (const xml::El* ext_list = blocks[v]->child("extLst"))
        for (const auto& ext : ext_list->kids("ext"))
          if ((rvb = ext.child("rvb"))) break;
      auto i = rvb && rvb->attr("i") ? xml::parse_index(*rvb->attr("i")) : std::nullopt;
      if (i && *i < values.size()) {
        auto got = load(*i);
        if (!got) return std::unexpected(std::move(got.error()));
        pic = std::move(*got);
      }
    }
    out.push_back(std::move(pic));
  }
  if (unsupported)
    ctx.report.warn(
        "some rich values are unsupported or malformed; their scalar fallbacks were retained (cell pictures may be "
        "missing)");
  return out;
}

namespace {

constexpr std::string_view kRichNs = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
constexpr std::string_view kRvbUri = "{3E2802C4-A4D2-4D8B-9148-E3BE6C30E623}";
constexpr std::string_view kTypeFlags =
    " minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
    "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" ";

}  // namespace

std::expected<void, IoError> write(write::Out& out, write::Rels& workbook_rels) {
  auto pictures = std::move(out.pictures.list);
  out.pictures = {};
  const std::size_t n = pictures.size();
  if (n > kMaxRecords) return std::unexpected(IoError::too_large("too many cell pictures"));
  std::uint64_t total = 0;
  write::Rels image_rels;
  std::string values, rels;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& pic = *pictures[k];
    if (pic.data.size() > kMaxPartBytes || total + pic.data.size() > kMaxPictureBytes)
      return std::unexpected(IoError::too_large("cell pictures exceed the 16 MiB image or 128 MiB workbook limit"));
    total += pic.data.size();
    auto mime = picture_mime(pic.data);
    if (!mime)
      return std::unexpected(
          IoError::format("cell pictures must be PNG/JPEG with at most 8192 pixels per side and 16 million pixels"));
    const std::string_view ext = *mime == "image/png" ? "png" : "jpeg";
    const std::string media = "cellImage" + std::to_string(k + 1) + "." + std::string(ext);
    out.default_type(ext, *mime);
    out.part("xl/media/" + media, "", std::string(pic.data.begin(), pic.data.end()));
    rels += "<rel r:id=\"" + image_rels.add("image", "../media/" + media) + "\"/>";
    values += "<rv s=\"0\"><v>" + std::to_string(k) + "</v><v>5</v><v>" + xml::esc(pic.alt) + "</v></rv>";
  }
  const std::string decl(write::kDecl);
  const std::string ns(kRichNs);
  struct RichPart {
    std::string_view file, content_type, rel_type;
    std::string text;
  } parts[] = {
      {"rdrichvalue.xml", "application/vnd.ms-excel.rdRichValue+xml",
       "http://schemas.microsoft.com/office/2017/06/relationships/rdRichValue",
       decl + "<rvData xmlns=\"" + ns + "\" count=\"" + std::to_string(n) + "\">" + values + "</rvData>"},
      {"rdrichvaluestructure.xml", "application/vnd.ms-excel.rdRichValueStructure+xml",
       "http://schemas.microsoft.com/office/2017/06/relationships/rdRichValueStructure",
       decl + "<rvStructures xmlns=\"" + ns +
           "\" count=\"1\"><s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/>"
           "<k n=\"CalcOrigin\" t=\"i\"/><k n=\"Text\" t=\"s\"/></s></rvStructures>"},
      {"richValueRel.xml", "application/vnd.ms-excel.richvaluerel+xml",
       "http://schemas.microsoft.com/office/2022/10/relationships/richValueRel",
       decl +
           "<richValueRels xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel\" xmlns:r=\"" +
           std::string(write::kRelNs) + "\">" + rels + "</richValueRels>"},
  };
  for (auto& p : parts) {
    out.part("xl/richData/" + std::string(p.file), p.content_type, std::move(p.text));
    workbook_rels.add_uri(p.rel_type, "richData/" + std::string(p.file));
  }
  out.part("xl/richData/_rels/richValueRel.xml.rels", "", image_rels.xml());

  const bool dyn = out.dynamic_arrays;
  const std::string t = dyn ? "2" : "1";
  std::string m = decl + "<metadata xmlns=\"" + std::string(write::kMainNs) + "\" xmlns:rv=\"" + ns +
                  "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
                  "<metadataTypes count=\"" + t + "\">";
  if (dyn) m += "<metadataType name=\"XLDAPR\"" + std::string(kTypeFlags) + "coerce=\"1\" cellMeta=\"1\"/>";
  m += "<metadataType name=\"XLRICHVALUE\"" + std::string(kTypeFlags) + "cellMeta=\"0\"/></metadataTypes>";
  if (dyn)
    m += "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}\">"
         "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>";
  m += "<futureMetadata name=\"XLRICHVALUE\" count=\"" + std::to_string(n) + "\">";
  for (std::size_t k = 0; k < n; ++k)
    m += "<bk><extLst><ext uri=\"" + std::string(kRvbUri) + "\"><rv:rvb i=\"" + std::to_string(k) +
         "\"/></ext></extLst></bk>";
  m += "</futureMetadata>";
  if (dyn) m += "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>";
  m += "<valueMetadata count=\"" + std::to_string(n) + "\">";
  for (std::size_t k = 0; k < n; ++k) m += "<bk><rc t=\"" + t + "\" v=\"" + std::to_string(k) + "\"/></bk>";
  m += "</valueMetadata></metadata>";
  out.part("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml",
           std::move(m));
  workbook_rels.add("sheetMetadata", "metadata.xml");
  return {};
}

}  // namespace xlsx::richdata
