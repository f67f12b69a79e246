/*
 * Reads and writes pictures that live inside cells as rich values. Reading follows a chain of
 * indexes: a value-metadata record names a future-metadata block, the block a rich value, the rich
 * value an entry in the relationship list, and that entry an image part. The result has one slot
 * per record, null where the chain breaks, so positions stay meaningful. Writing builds the same
 * chain in reverse from the pictures collected in Out. Both directions pass images through
 * image_type and the same size limits, and in reading most defects cost just a warning.
 */
#include "xlsx/richdata.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>

#include "core/text.h"
#include "xlsx/read.h"
#include "xlsx/write.h"
#include "xlsx/xml.h"

namespace xlsx::richdata {

namespace {

// Tail for warnings about defects after which read returns no pictures at all.
constexpr std::string_view kNotLoaded = "; cell pictures were not loaded";
// Marks the extension entry that holds the rich-value index. read looks for it and write emits it,
// so the two must stay in step.
constexpr std::string_view kRvbUri = "{3E2802C4-A4D2-4D8B-9148-E3BE6C30E623}";

using PictureRef = std::shared_ptr<const model::cell::CellPicture>;

// The one target of a relationship kind: none when absent; reported when external or ambiguous.
std::optional<std::string> part_of(read::Ctx& ctx, std::span<const package::Rel> rels, std::string_view kind) {
  std::optional<std::string> found;
  bool conflict = false;
  for (const auto& r : rels) {
    if (r.kind != kind) continue;
    if (r.external) {
      ctx.report.warn("external " + std::string(kind) + " relationship is unsupported; cell pictures may be missing");
      return std::nullopt;
    }
    // The searched list may join the relationships of several parts, so the same target can turn
    // up twice. Only differing targets make the choice ambiguous.
    if (found && package::normalize(*found) != package::normalize(r.target)) conflict = true;
    if (!found) found = r.target;
  }
  if (conflict) {
    ctx.report.warn("conflicting " + std::string(kind) + " relationships; cell pictures may be missing");
    return std::nullopt;
  }
  return found;
}

// A rich-data XML part within the part cap and with the expected root; none (reported)
// when missing, damaged or foreign.
std::expected<std::optional<xml::El>, IoError> read_xml(read::Ctx& ctx, const std::string& name, std::string_view root) {
  auto bytes = ctx.package->read_limited(name, kMaxPartBytes);
  if (!bytes) {
    // Exceeding the cap goes up as an error; other read failures count as a missing part.
    if (bytes.error().kind == IoError::Kind::TooLarge) return std::unexpected(std::move(bytes.error()));
    ctx.report.warn("missing or damaged cell-picture part " + name + ": " + bytes.error().display());
    return std::optional<xml::El>();
  }
  if (!*bytes) {
    ctx.report.warn("missing or damaged cell-picture part " + name + ": ");
    return std::optional<xml::El>();
  }
  auto el = xml::parse(std::span<const std::uint8_t>(**bytes));
  if (!el || el->name != root) {
    ctx.report.warn("invalid cell-picture part " + name);
    return std::optional<xml::El>();
  }
  return std::optional<xml::El>(std::move(*el));
}

// The records of one list element; a count that disagrees is reported, not trusted.
std::expected<std::vector<const xml::El*>, IoError> entries(read::Ctx& ctx, const xml::El& list, std::string_view child) {
  // The pointers lead into list.children, so the tree must stay alive and unchanged while they are
  // used.
  std::vector<const xml::El*> out;
  for (const auto& c : list.children)
    if (c.name == child) {
      // Tested before adding: exactly kMaxRecords entries are accepted and one more is an error.
      if (out.size() >= kMaxRecords) return std::unexpected(IoError::too_large("too many cell-picture metadata records"));
      out.push_back(&c);
    }
  if (auto count = list.attr("count")) {
    auto n = xml::parse_index(*count);
    if (!n || *n != out.size()) ctx.report.warn("cell-picture " + list.name + " count does not match its records");
  }
  return out;
}

// Accepts digits with blanks around them: " 12 " gives 12, while "+3", "-1" and an empty text give
// none.
std::optional<std::uint32_t> trimmed_index(std::string_view text) {
  text = core::text::trim(text);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return xml::parse_index(text);
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. There is no bounds check, so the caller
// must know that i + 3 lies inside the data.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t i) {
  return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
}
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t i) { return std::uint32_t(b[i]) << 8 | b[i + 1]; }

// The markers C0 to CF start a frame except C4, C8 and CC, which the JPEG standard uses for other
// purposes.
bool is_frame_header(std::uint8_t m) {
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}

// Width and height from the first frame header of a JPEG; none when the walk leaves the data
// or reaches the scan (or the end) first.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  // Starts behind the two-byte start marker that image_type has already tested.
  std::size_t i = 2;
  while (true) {
    // A segment must begin with FF, and further FF bytes before the marker code are fill.
    if (i >= n || b[i] != 0xFF) return std::nullopt;
    while (i < n && b[i] == 0xFF) ++i;
    if (i >= n) return std::nullopt;
    const std::uint8_t m = b[i++];
    // Restart markers and 01 stand alone without a length field, so the next marker follows
    // directly.
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    if (i + 2 > n) return std::nullopt;
    const std::size_t len = be16(b, i);
    // The length counts its own two bytes, so less than 2 is impossible, and the whole segment has
    // to lie inside the data.
    if (len < 2 || i + len > n) return std::nullopt;
    // Behind the length come one byte of precision, then height, then width, so the pair is read
    // in swapped order. The bytes 00 11 08 01 E0 02 80 give length 17 and a size of 640 by 480.
    if (is_frame_header(m) && len > 7) return std::pair{be16(b, i + 5), be16(b, i + 3)};
    i += len;
  }
}

}  // namespace

// Decides the type from the bytes alone, never from a file name or a declared type. None means an
// unknown format, a broken header or a size outside the limits, and callers do not learn which.
std::optional<ImageType> image_type(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
  std::optional<ImageType> out;
  // 33 bytes are the signature plus the complete first chunk. The compared prefix ends with that
  // chunk's name, so the width starts at byte 16 and the height at byte 20.
  if (b.size() > 32 && std::equal(std::begin(kPng), std::end(kPng), b.begin())) {
    out = ImageType{"image/png", "png", be32(b, 16), be32(b, 20)};
  } else if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8) {
    if (auto wh = jpeg_size(b)) out = ImageType{"image/jpeg", "jpeg", wh->first, wh->second};
  }
  if (!out) return std::nullopt;
  const std::uint32_t w = out->width, h = out->height;
  // The area limit is needed beside the side limit: 8192 by 8192 passes the first but has 67
  // million pixels.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || std::uint64_t(w) * h > kMaxPixels) return std::nullopt;
  return out;
}

// Applies the same test as read and write, so a picture with a type here will not be refused by
// write for its format or dimensions.
std::optional<std::string_view> picture_mime(std::span<const std::uint8_t> bytes) {
  auto t = image_type(bytes);
  if (!t) return std::nullopt;
  return t->mime;
}

// Returns one entry per value-metadata record, null where a record leads to no usable picture. An
// empty list means that there is no picture data or that the chain is broken as a whole; errors
// come from size limits and from relationship lists that cannot be read.
std::expected<Pictures, IoError> read(read::Ctx& ctx, std::span<const package::Rel> workbook_rels) {
  auto meta_part = part_of(ctx, workbook_rels, "sheetMetadata");
  if (!meta_part) return Pictures{};
  auto meta = read_xml(ctx, *meta_part, "metadata");
  if (!meta) return std::unexpected(std::move(meta.error()));
  if (!*meta) return Pictures{};

  // The one-based position of the XLRICHVALUE type.
  const xml::El* types = (*meta)->child("metadataTypes");
  if (!types) return Pictures{};
  auto type_list = entries(ctx, *types, "metadataType");
  if (!type_list) return std::unexpected(std::move(type_list.error()));
  std::optional<std::uint32_t> type;
  for (std::size_t k = 0; k < type_list->size(); ++k) {
    if ((*type_list)[k]->attr("name") != "XLRICHVALUE") continue;
    if (type) {
      ctx.report.warn("duplicate XLRICHVALUE metadata types" + std::string(kNotLoaded));
      return Pictures{};
    }
    // Records refer to types counting from 1. With XLDAPR first and XLRICHVALUE second, type is 2.
    type = static_cast<std::uint32_t>(k + 1);
  }
  if (!type) return Pictures{};

  // The rich-data parts may hang off the workbook, the metadata part or the rich values.
  std::vector<package::Rel> search(workbook_rels.begin(), workbook_rels.end());
  auto meta_rels = ctx.package->rels(*meta_part);
  if (!meta_rels) return std::unexpected(std::move(meta_rels.error()));
  search.insert(search.end(), meta_rels->begin(), meta_rels->end());
  auto data_part = part_of(ctx, search, "rdRichValue");
  if (!data_part) {
    ctx.report.warn("missing rich-value data relationship" + std::string(kNotLoaded));
    return Pictures{};
  }
  auto data_rels = ctx.package->rels(*data_part);
  if (!data_rels) return std::unexpected(std::move(data_rels.error()));
  // The relationships of the data part join the search only now, because that part had to be found
  // first.
  search.insert(search.end(), data_rels->begin(), data_rels->end());
  auto struct_part = part_of(ctx, search, "rdRichValueStructure");
  auto rel_part = part_of(ctx, search, "richValueRel");
  if (!struct_part || !rel_part) {
    ctx.report.warn("missing rich-value structure or image relationships" + std::string(kNotLoaded));
    return Pictures{};
  }

  auto data = read_xml(ctx, *data_part, "rvData");
  if (!data) return std::unexpected(std::move(data.error()));
  auto structs = read_xml(ctx, *struct_part, "rvStructures");
  if (!structs) return std::unexpected(std::move(structs.error()));
  auto rel_list = read_xml(ctx, *rel_part, "richValueRels");
  if (!rel_list) return std::unexpected(std::move(rel_list.error()));
  if (!*data || !*structs || !*rel_list) return Pictures{};
  // The ids in the relationship list are local to that part, so they are looked up in its own
  // relationships.
  auto image_rels = ctx.package->rels(*rel_part);
  if (!image_rels) return std::unexpected(std::move(image_rels.error()));

  auto structures = entries(ctx, **structs, "s");
  if (!structures) return std::unexpected(std::move(structures.error()));
  auto rels = entries(ctx, **rel_list, "rel");
  if (!rels) return std::unexpected(std::move(rels.error()));
  auto values = entries(ctx, **data, "rv");
  if (!values) return std::unexpected(std::move(values.error()));

  // Each rich value in order; equal picture parts with equal texts share one picture.
  std::map<std::pair<std::string, std::string>, PictureRef> made;
  // Counts the bytes of distinct pictures; one that is reused through made is not counted again.
  std::uint64_t total = 0;
  auto read_value = [&](const xml::El& rv) -> std::expected<PictureRef, IoError> {
    auto s = rv.attr("s") ? trimmed_index(*rv.attr("s")) : std::nullopt;
    // Null means that the value is not a picture this code can use; the caller warns and keeps the
    // slot.
    if (!s || *s >= structures->size()) return nullptr;
    const xml::El& st = *(*structures)[*s];
    if (st.attr("t") != "_localImage") return nullptr;
    std::vector<const xml::El*> keys, vs;
    for (const auto& k : st.kids("k")) keys.push_back(&k);
    for (const auto& v : rv.kids("v")) vs.push_back(&v);
    // Values carry no names. They pair with the keys of the structure by position, so unequal
    // counts make the pairing meaningless.
    if (keys.size() != vs.size()) return nullptr;
    // A key named twice counts as missing; its type must be exactly the one expected.
    auto value_of = [&](std::string_view name, std::string_view type) -> std::optional<std::string_view> {
      std::optional<std::size_t> at;
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (keys[k]->attr("n") == name) {
          if (at) return std::nullopt;
          at = k;
        }
      if (!at || keys[*at]->attr("t") != type) return std::nullopt;
      return std::string_view(vs[*at]->text);
    };
    // The value is a zero-based place in the relationship list, not an id. With keys
    // LocalImageIdentifier, CalcOrigin, Text and values 0, 5, "cat", it picks the first entry of
    // the list, and the alternative text is "cat".
    auto id_text = value_of("_rvRel:LocalImageIdentifier", "i");
    auto pos = id_text ? trimmed_index(*id_text) : std::nullopt;
    if (!pos || *pos >= rels->size()) return nullptr;
    auto rid = (*rels)[*pos]->attr("id");
    if (!rid) return nullptr;
    const package::Rel* image = nullptr;
    int matches = 0;
    for (const auto& r : *image_rels)
      if (r.id == *rid) {
        image = &r;
        ++matches;
      }
    // The id must match exactly once. This test also has to come first, because image is null when
    // nothing matched.
    if (matches != 1 || image->external || image->kind != "image") {
      ctx.report.warn("a cell picture has an external or invalid image relationship; kept its scalar fallback");
      return nullptr;
    }
    // The text is optional: if it is missing, named twice or of another type, the picture is kept
    // with an empty one.
    std::string alt(value_of("Text", "s").value_or(""));
    // The text is part of the key, so one image used with two different texts gives two pictures.
    std::pair<std::string, std::string> key{package::normalize(image->target), alt};
    if (auto it = made.find(key); it != made.end()) return it->second;
    auto bytes = ctx.package->read_limited(image->target, kMaxPartBytes);
    if (!bytes || !*bytes) {
      std::string why = bytes ? std::string() : bytes.error().display();
      ctx.report.warn("missing, damaged or oversized cell picture " + image->target + ": " + why +
                      "; kept its scalar fallback");
      return nullptr;
    }
    auto kind = image_type(**bytes);
    if (!kind) {
      ctx.report.warn(
          "a cell picture is not a supported PNG/JPEG or exceeds 8192 pixels per side / 16 million pixels; kept its "
          "scalar fallback");
      return nullptr;
    }
    if (total + (*bytes)->size() > kMaxPictureBytes) {
      // The total stays: a later, smaller picture may still fit.
      ctx.report.warn("cell pictures exceed the 128 MiB workbook limit; remaining pictures kept their scalar fallbacks");
      return nullptr;
    }
    total += (*bytes)->size();
    auto pic = std::make_shared<const model::cell::CellPicture>(model::cell::CellPicture{
        std::vector<std::uint8_t>((*bytes)->begin(), (*bytes)->end()), std::string(kind->mime), alt});
    made.emplace(std::move(key), pic);
    return pic;
  };
  std::vector<PictureRef> loaded;
  loaded.reserve(values->size());
  for (const xml::El* rv : *values) {
    auto got = read_value(*rv);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got)
      ctx.report.warn(
          "some rich values are unsupported or malformed; their scalar fallbacks were retained (cell pictures may be "
          "missing)");
    // Null results are stored too, since the blocks below name rich values by their position in
    // this list.
    loaded.push_back(std::move(*got));
  }

  // The future-metadata blocks name rich values by position.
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
  auto blocks = entries(ctx, *future, "bk");
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  std::vector<std::optional<std::uint32_t>> block_value;
  block_value.reserve(blocks->size());
  for (const xml::El* bk : *blocks) {
    std::optional<std::uint32_t> i;
    if (const xml::El* ext_list = bk->child("extLst"))
      for (const auto& ext : ext_list->kids("ext"))
        if (auto uri = ext.attr("uri"); uri && core::text::iequals_ascii(*uri, kRvbUri)) {
          if (const xml::El* rvb = ext.child("rvb"))
            if (auto a = rvb->attr("i")) i = trimmed_index(*a);
          // The first entry with the matching uri decides, even if it has no usable index.
          break;
        }
    // Pushed even without an index, so that block k stays at place k.
    block_value.push_back(i);
  }

  // The value-metadata records in order.
  const xml::El* records = (*meta)->child("valueMetadata");
  if (!records) return Pictures{};
  auto record_list = entries(ctx, *records, "bk");
  if (!record_list) return std::unexpected(std::move(record_list.error()));
  Pictures out;
  out.reserve(record_list->size());
  for (const xml::El* bk : *record_list) {
    PictureRef pic;
    const xml::El* rc = nullptr;
    for (const auto& c : bk->kids("rc")) {
      auto t = c.attr("t") ? trimmed_index(*c.attr("t")) : std::nullopt;
      // type is known to be set here, so a record with a missing or malformed type never matches.
      if (t == type) {
        rc = &c;
        break;
      }
    }
    auto v = rc && rc->attr("v") ? trimmed_index(*rc->attr("v")) : std::nullopt;
    // Each hop is checked before it is taken. With v = 3, block 3 holding 1 and at least two rich
    // values, the record gets loaded[1].
    if (v && *v < block_value.size() && block_value[*v] && *block_value[*v] < loaded.size())
      pic = loaded[*block_value[*v]];
    // A record without a picture adds null, so entry k always belongs to record k.
    out.push_back(std::move(pic));
  }
  return out;
}

namespace {

constexpr std::string_view kRichNs = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
// Begins and ends with a blank because it is joined directly between the name attribute and the
// next one.
constexpr std::string_view kTypeFlags =
    " minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
    "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" ";

}  // namespace

// Writes the images, the three rich-data parts and the metadata, and adds their relationships to
// workbook_rels. Picture k keeps the number k through every list, so value-metadata record k leads
// to it. On an error some images may already have been added to out, so the caller has to abandon
// the output.
std::expected<void, IoError> write(write::Out& out, write::Rels& workbook_rels) {
  // The list is taken out of out and the member is reset, so a second call would find no pictures.
  auto pictures = std::move(out.pictures.list);
  out.pictures = {};
  const std::size_t n = pictures.size();
  if (n > kMaxRecords) return std::unexpected(IoError::too_large("too many cell pictures"));
  std::uint64_t total = 0;
  write::Rels image_rels;
  std::string values, rels;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& pic = *pictures[k];
    // These are the limits read applies, so a written picture is not refused for its byte size
    // when loaded again.
    if (pic.data.size() > kMaxPartBytes || total + pic.data.size() > kMaxPictureBytes)
      return std::unexpected(IoError::too_large("cell pictures exceed the 16 MiB image or 128 MiB workbook limit"));
    total += pic.data.size();
    // The extension and content type come from the bytes; the type stored with the picture is not
    // consulted.
    auto kind = image_type(pic.data);
    if (!kind)
      return std::unexpected(
          IoError::format("cell pictures must be PNG/JPEG with at most 8192 pixels per side and 16 million pixels"));
    const std::string_view ext = kind->ext;
    const std::string_view mime = kind->mime;
    // File names count from 1 while the indexes in the XML count from 0: picture 0 is stored as
    // cellImage1.
    const std::string media = "cellImage" + std::to_string(k + 1) + "." + std::string(ext);
    out.default_type(ext, mime);
    out.part("xl/media/" + media, "", std::string(pic.data.begin(), pic.data.end()));
    rels += "<rel r:id=\"" + image_rels.add("image", "../media/" + media) + "\"/>";
    // The three values must follow the order of the keys in the structure part below, since they
    // pair by position. The first is the place of the image in the relationship list, which grows
    // by one entry in each round and so equals k.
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
  // Resolves the ids used in richValueRel.xml. Its name has to match that part, and its targets
  // are relative to the richData folder.
  out.part("xl/richData/_rels/richValueRel.xml.rels", "", image_rels.xml());

  const bool dyn = out.dynamic_arrays;
  // Types are numbered from 1 in the order written next. With dynamic arrays XLDAPR comes first
  // and pushes XLRICHVALUE to 2, so this number and that order must change together.
  const std::string t = dyn ? "2" : "1";
  std::string m = decl + "<metadata xmlns=\"" + std::string(write::kMainNs) + "\" xmlns:rv=\"" + ns +
                  "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
                  "<metadataTypes count=\"" + t + "\">";
  if (dyn) m += "<metadataType name=\"XLDAPR\"" + std::string(kTypeFlags) + "coerce=\"1\" cellMeta=\"1\"/>";
  m += "<metadataType name=\"XLRICHVALUE\"" + std::string(kTypeFlags) + "cellMeta=\"0\"/></metadataTypes>";
  if (dyn)
    m += "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}\">"
         "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>";
  // Block k holds the index of rich value k, the same uri and attribute that read looks for.
  m += "<futureMetadata name=\"XLRICHVALUE\" count=\"" + std::to_string(n) + "\">";
  for (std::size_t k = 0; k < n; ++k)
    m += "<bk><extLst><ext uri=\"" + std::string(kRvbUri) + "\"><rv:rvb i=\"" + std::to_string(k) +
         "\"/></ext></extLst></bk>";
  m += "</futureMetadata>";
  // The single cell record points to type 1, block 0, the dynamic-array entry written above; it
  // therefore exists only together with that type.
  if (dyn) m += "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>";
  m += "<valueMetadata count=\"" + std::to_string(n) + "\">";
  // Here v is the zero-based block number, whereas t is the one-based type. For picture 0 with
  // dynamic arrays the record is t="2" v="0".
  for (std::size_t k = 0; k < n; ++k) m += "<bk><rc t=\"" + t + "\" v=\"" + std::to_string(k) + "\"/></bk>";
  m += "</valueMetadata></metadata>";
  out.part("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml",
           std::move(m));
  // read starts from this relationship; without it none of the parts written here would be looked
  // at.
  workbook_rels.add("sheetMetadata", "metadata.xml");
  return {};
}

}  // namespace xlsx::richdata
