/*
 * Turns a sheet's pictures, shapes, charts, comments and tables into the separate parts a workbook
 * package stores them in. The three entry points work alike: content goes to `out` as parts, a
 * relationship to the main part goes into `rels`, and the element that needs its id is appended to
 * `x`, the worksheet XML. Part numbers and VML blocks are counted in `out`, so one `out` has to
 * serve all sheets of a save or names would clash. The worksheet schema fixes the element order,
 * so drawing() must run before comments(), and that before tables().
 */
#include <cstdio>
#include <unordered_map>

#include "sheet_write_parts.h"
#include "xlsx/chart.h"
#include "xlsx/chartex.h"
#include "xlsx/drawing.h"
#include "xlsx/xml.h"

namespace xlsx::sheet_write::parts {

namespace {

using core::addr::CellRef;

// Builds a GUID-shaped id from the sheet index and a running number, with nothing random in it.
// Sheet 2 and number 5 give {00000002-0000-4000-8001-000000000005}. The masks hold the two values
// to 8 and 12 hex digits, which fixes the text at 38 characters, well inside `buf`.
std::string thread_id(std::size_t sheet, std::uint64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08llX-0000-4000-8001-%012llX}", static_cast<unsigned long long>(sheet & 0xFFFFFFFF),
                static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFull));
  return buf;
}

// Judges a date by its shape: 19 characters matching the pattern, then up to 21 more from the
// characters of a fraction or zone. "2024-01-31T09:05:00.25Z" passes; "2024-01-31" is too short.
// The digits are not checked against the calendar. For a refused date comments() leaves out the dT
// attribute and still writes the comment.
bool valid_date(std::string_view d) {
  if (d.size() < 19 || d.size() > 40) return false;
  constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = d[i];
    if (kPattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != kPattern[i]) return false;
  }
  for (std::size_t i = 19; i < d.size(); ++i) {
    const char c = d[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':' || c == 'Z')) return false;
  }
  return true;
}

// Compares enumerator order, so the kinds written as chartEx parts must stay together between
// Histogram and BoxWhisker; a new kind placed between them is written that way too.
bool chartex_kind(model::features::ChartKind k) {
  using model::features::ChartKind;
  return k >= ChartKind::Histogram && k <= ChartKind::BoxWhisker;
}

// Returns the name's place in `out.persons`, adding it when new. Names are only appended here, so
// an index given out for an earlier sheet keeps its meaning and the same name on two sheets is one
// person.
std::size_t person(write::Out& out, const std::string& name) {
  for (std::size_t i = 0; i < out.persons.size(); ++i)
    if (out.persons[i] == name) return i;
  out.persons.push_back(name);
  return out.persons.size() - 1;
}

}  // namespace

void drawing(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
             write::Out& out) {
  const auto& sheet = *wb.sheets[index];
  if (sheet.images.empty() && sheet.shapes.empty() && sheet.charts.empty()) return;
  const std::string d = std::to_string(++out.next_drawing);
  // The drawing part has relationships of its own: ids from `drels` are valid inside the drawing
  // XML, while ids from `rels` are valid inside the worksheet. Mixing them would point at the
  // wrong target.
  write::Rels drels;
  // The entries hold addresses of the sheet's own images, charts and shapes, so they are good only
  // while the sheet stays unchanged. Their order is images, charts, then shapes.
  std::vector<drawing::Obj> objects;
  objects.reserve(sheet.images.size() + sheet.charts.size() + sheet.shapes.size());
  for (const auto& img : sheet.images) {
    // Skipped before a number is taken, so an image without bytes leaves no gap in the media
    // names.
    if (img.data.empty()) continue;
    const std::string m = std::to_string(++out.next_image);
    const std::string ext(drawing::image_ext(img.mime, img.data));
    out.default_type(ext, drawing::image_content_type(ext));
    const std::string media = "image" + m + "." + ext;
    out.part("xl/media/" + media, "", std::string(img.data.begin(), img.data.end()));
    objects.push_back(drawing::PictureObj{&img, drels.add("image", "../media/" + media)});
  }
  for (const auto& c : sheet.charts) {
    // Both chart forms draw on one counter: an ordinary chart followed by a histogram gives
    // chart1.xml and chartEx2.xml.
    const std::string n = std::to_string(++out.next_chart);
    if (!chartex_kind(c.kind)) {
      // An empty result means the chart has to be written afresh from the model. Features of its
      // file XML that this loses are then listed in one note per chart.
      std::optional<std::string> part = chart::kept_chart(wb, index, c);
      if (!part) {
        part = chart::write_chart(wb, index, c);
        if (c.file)
          if (auto lost = chart::unkept_features(c.file->xml); !lost.empty()) {
            std::string note = "chart " + std::to_string(c.id) + " on sheet \"" + sheet.name + "\" was saved without its ";
            for (std::size_t i = 0; i < lost.size(); ++i) note += (i ? ", " : "") + lost[i];
            out.notes.push_back(std::move(note));
          }
      }
      out.part("xl/charts/chart" + n + ".xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
               std::move(*part));
      objects.emplace_back(std::in_place_type<drawing::ChartObj>, &c, drels.add("chart", "../charts/chart" + n + ".xml"));
      continue;
    }
    out.part("xl/charts/chartEx" + n + ".xml", "application/vnd.ms-office.chartex+xml",
             chartex::write_chartex(wb, index, c, out.chart_names));
    out.part("xl/charts/style" + n + ".xml", "application/vnd.ms-office.chartstyle+xml", chartex::style_xml());
    out.part("xl/charts/colors" + n + ".xml", "application/vnd.ms-office.chartcolorstyle+xml", chartex::colors_xml());
    // These relationships belong to the chartEx part itself. Its style and colour parts lie in the
    // same folder, so the targets are bare file names.
    write::Rels crels;
    crels.add_uri("http://schemas.microsoft.com/office/2011/relationships/chartStyle", "style" + n + ".xml");
    crels.add_uri("http://schemas.microsoft.com/office/2011/relationships/chartColorStyle", "colors" + n + ".xml");
    out.part("xl/charts/_rels/chartEx" + n + ".xml.rels", "", crels.xml());
    objects.emplace_back(std::in_place_type<drawing::ChartObj>, &c,
                         drels.add_uri("http://schemas.microsoft.com/office/2014/relationships/chartEx",
                                       "../charts/chartEx" + n + ".xml"));
  }
  for (const auto& shape : sheet.shapes) objects.emplace_back(std::in_place_type<drawing::ShapeObj>, &shape);
  out.part("xl/drawings/drawing" + d + ".xml", "application/vnd.openxmlformats-officedocument.drawing+xml",
           drawing::write_drawing(sheet, wb.theme, objects));
  // Shapes add no relationship, so a drawing made of shapes alone gets no rels part.
  if (!drels.empty()) out.part("xl/drawings/_rels/drawing" + d + ".xml.rels", "", drels.xml());
  x += "<drawing r:id=\"" + rels.add("drawing", "../drawings/drawing" + d + ".xml") + "\"/>";
}

void comments(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
              write::Out& out, const passthrough::SheetKept& kept) {
  const auto& sheet = *wb.sheets[index];
  // A sheet without comments can still need a legacyDrawing element, for a VML drawing held in
  // `kept`. No comments number is used up then.
  if (sheet.comments.empty()) {
    if (auto id = kept.lone_vml(rels, out)) x += "<legacyDrawing r:id=\"" + *id + "\"/>";
    return;
  }
  const std::uint32_t c = ++out.next_comments;
  const std::string n = std::to_string(c);

  // Thread ids: one per threaded comment and per reply.
  std::uint64_t counter = 0;
  // Keyed by the address of each comment, which holds because the sheet is const throughout. Slot
  // 0 is the comment's own id and slot k that of reply k, so two replies make three ids. Both
  // parts below must use these same ids.
  std::unordered_map<const model::features::Comment*, std::vector<std::string>> ids;
  bool threaded = false;
  for (const auto& [at, cm] : sheet.comments) {
    if (!cm.threaded) continue;
    threaded = true;
    auto& list = ids[&cm];
    for (std::size_t k = 0; k <= cm.replies.size(); ++k) list.push_back(thread_id(index, ++counter));
  }

  std::vector<std::string> authors;
  auto author_index = [&authors](const std::string& key) {
    for (std::size_t i = 0; i < authors.size(); ++i)
      if (authors[i] == key) return i;
    authors.push_back(key);
    return authors.size() - 1;
  };
  std::string list;
  for (const auto& [at, cm] : sheet.comments) {
    const bool th = cm.threaded;
    // The note standing in for a thread names its author as "tc=" plus the thread's id, which is
    // how Excel ties the two together. As ids differ, each thread gets its own author entry.
    const std::size_t a = author_index(th ? "tc=" + ids[&cm][0] : cm.author);
    list += "<comment ref=\"" + at.a1() + "\" authorId=\"" + std::to_string(a) + '"';
    if (th) list += " shapeId=\"0\" xr:uid=\"" + ids[&cm][0] + '"';
    std::string text = cm.text;
    // Replies are folded into the note's text, so a program that reads only plain comments still
    // shows the whole conversation.
    for (const auto& [who, what] : cm.replies) text += "\n" + who + ": " + what;
    list += "><text><r>" + xml::t_el(text) + "</r></text></comment>";
  }
  std::string part(write::kDecl);
  part += "<comments xmlns=\"";
  part += write::kMainNs;
  part += '"';
  // The xr prefix is used only by the uid of threaded notes. Listing it in mc:Ignorable lets
  // readers that do not know it pass over the attribute.
  if (threaded)
    part +=
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"xr\" "
        "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\"";
  part += "><authors>";
  for (const auto& a : authors) part += "<author>" + xml::esc(a) + "</author>";
  part += "</authors><commentList>" + list + "</commentList></comments>";
  out.part("xl/comments" + n + ".xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
           std::move(part));

  if (threaded) {
    std::string t(write::kDecl);
    t +=
        "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\" "
        "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const auto& [at, cm] : sheet.comments) {
      if (!cm.threaded) continue;
      const auto& tid = ids[&cm];
      // Step 0 is the comment and step j is reply j - 1 of `cm.replies`; `tid` and `cm.dates` are
      // indexed by j directly.
      for (std::size_t j = 0; j <= cm.replies.size(); ++j) {
        const std::string& who = j == 0 ? cm.author : cm.replies[j - 1].first;
        const std::string& what = j == 0 ? cm.text : cm.replies[j - 1].second;
        t += "<threadedComment ref=\"" + at.a1() + '"';
        // `cm.dates` may be shorter than the thread, so the length is tested before the entry is
        // read.
        if (j < cm.dates.size() && valid_date(cm.dates[j])) t += " dT=\"" + xml::esc_attr(cm.dates[j]) + '"';
        // This call may add to `out.persons`, so the list of people is complete only once all
        // sheets have been written.
        t += " personId=\"" + write::person_id(person(out, who)) + "\" id=\"" + tid[j] + '"';
        if (j == 0 && cm.resolved) t += " done=\"1\"";
        // Replies all name the first comment as parent, not the reply before them: a thread is one
        // level deep.
        if (j > 0) t += " parentId=\"" + tid[0] + '"';
        t += "><text>" + xml::esc(what) + "</text></threadedComment>";
      }
    }
    t += "</ThreadedComments>";
    out.part("xl/threadedComments/threadedComment" + n + ".xml", "application/vnd.ms-excel.threadedcomments+xml",
             std::move(t));
    rels.add_uri("http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                 "../threadedComments/threadedComment" + n + ".xml");
  }

  // The notes drawing. Shape numbers run on from the first block past every block an
  // earlier sheet took, so more than 1,023 notes never collide with another sheet.
  out.default_type("vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
  // Block b covers shape numbers b * 1024 to b * 1024 + 1023. With 1,500 notes on the first sheet,
  // numbers run from 1025 to 2524, the last block is 2524 / 1024 = 2, and the idmap reads "1,2".
  // The next sheet with comments has c = 2 but starts at block 3.
  const std::uint64_t first_block = std::max<std::uint64_t>(c, out.next_vml_block);
  const std::uint64_t count = sheet.comments.size();
  const std::uint64_t last_block = (first_block * 1024 + count) / 1024;
  out.next_vml_block = static_cast<std::uint32_t>(std::min<std::uint64_t>(last_block + 1, 0xFFFFFFFFu));
  std::string idmap;
  for (std::uint64_t b = first_block; b <= last_block; ++b) {
    if (!idmap.empty()) idmap += ',';
    idmap += std::to_string(b);
  }
  std::string v =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
      "data=\"" +
      idmap +
      "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
      "o:connecttype=\"rect\"/></v:shapetype>";
  std::uint64_t s = 0;
  for (const auto& [at, cm] : sheet.comments) {
    ++s;
    // Rows and columns count from 0 here, as x:Row, x:Column and the anchor expect. A note on B3
    // has r = 2 and k = 1 and the anchor "2, 15, 2, 2, 4, 15, 6, 16": its box starts one column
    // right of the cell.
    const std::string r = std::to_string(at.row), k = std::to_string(at.col);
    v += "<v:shape id=\"_x0000_s" + std::to_string(first_block * 1024 + s) +
         "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
         "height:59.25pt;z-index:" +
         std::to_string(s) + ";visibility:" + (cm.visible ? "visible" : "hidden") +
         "\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" "
         "color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/><v:textbox "
         "style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox><x:ClientData "
         "ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
         std::to_string(at.col + 1) + ", 15, " + r + ", 2, " + std::to_string(std::uint64_t(at.col) + 3) + ", 15, " +
         std::to_string(std::uint64_t(at.row) + 4) + ", 16</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + r +
         "</x:Row><x:Column>" + k + "</x:Column>" + (cm.visible ? "<x:Visible/>" : "") +
         "</x:ClientData></v:shape>";
  }
  v += "</xml>";
  const std::string vml_name = "xl/drawings/vmlDrawing" + n + ".vml";
  // The name is settled before this call because notes_vml() receives it along with the new VML;
  // what it returns is what gets stored.
  out.part(vml_name, "", kept.notes_vml(std::move(v), vml_name, out));

  // The worksheet has no element for the comments part, which is found by relationship type alone.
  // Only the VML drawing's id is needed in `x`.
  rels.add("comments", "../comments" + n + ".xml");
  const std::string vml_id = rels.add("vmlDrawing", "../drawings/vmlDrawing" + n + ".vml");
  x += "<legacyDrawing r:id=\"" + vml_id + "\"/>";
}

namespace {

// tables() handles None itself and does not ask for its name. The return after the switch covers a
// value outside the enumeration.
std::string_view totals_fn(model::features::TotalsFn f) {
  using model::features::TotalsFn;
  switch (f) {
    case TotalsFn::Average: return "average";
    case TotalsFn::Count: return "count";
    case TotalsFn::CountNums: return "countNums";
    case TotalsFn::Max: return "max";
    case TotalsFn::Min: return "min";
    case TotalsFn::Sum: return "sum";
    case TotalsFn::StdDev: return "stdDev";
    case TotalsFn::Var: return "var";
    case TotalsFn::Custom: return "custom";
    case TotalsFn::None: return "";
  }
  return "";
}

}  // namespace

void tables(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
            write::Out& out, const Plan& plan) {
  const auto& sheet = *wb.sheets[index];
  std::string elements;
  std::size_t written = 0;
  for (std::size_t ti = 0; ti < sheet.tables.size(); ++ti) {
    const auto& t = sheet.tables[ti];
    // `plan.table_names` runs parallel to `sheet.tables`, and an empty name marks a table to leave
    // out. That is tested before either counter moves.
    const std::string& name = plan.table_names[index][ti];
    if (name.empty()) continue;
    const std::uint32_t part_no = ++out.next_table_part;
    const std::uint32_t id = ++out.next_table_id;
    std::string p(write::kDecl);
    p += "<table xmlns=\"";
    p += write::kMainNs;
    p += "\" id=\"" + std::to_string(id) + "\" name=\"" + xml::esc_attr(name) + "\" displayName=\"" +
         xml::esc_attr(name) + "\" ref=\"" + t.range.a1() + '"';
    if (!t.header_row) p += " headerRowCount=\"0\"";
    p += t.totals_row ? " totalsRowCount=\"1\"" : " totalsRowShown=\"0\"";
    p += '>';
    if (t.header_row && t.filter_button) {
      core::addr::RangeRef r = t.range;
      // The filter must not cover the totals row: A1:C10 with totals is filtered as A1:C9. The
      // comparison keeps a one-row table from ending above its start.
      if (t.totals_row && r.end.row > r.start.row) --r.end.row;
      p += autofilter_xml(r, t.filter, out);
    }
    const auto headers = table_columns(t);
    p += "<tableColumns count=\"" + std::to_string(headers.size()) + "\">";
    for (std::size_t k = 0; k < headers.size(); ++k) {
      p += "<tableColumn id=\"" + std::to_string(k + 1) + "\" name=\"" +
           xml::esc_attr(xml::encode_xstring(headers[k])) + '"';
      // The headers decide how many columns are written. Those beyond `t.columns` have no settings
      // and get just an id and a name.
      if (k >= t.columns.size()) {
        p += "/>";
        continue;
      }
      const auto& col = t.columns[k];
      using model::features::TotalsFn;
      if (t.totals_row) {
        // `totals_label` has two uses: with None it is the label shown in the totals row, with
        // Custom it is the formula written further down. Other functions ignore it.
        if (col.totals == TotalsFn::None) {
          if (col.totals_label) p += " totalsRowLabel=\"" + xml::esc_attr(*col.totals_label) + '"';
        } else {
          p += " totalsRowFunction=\"" + std::string(totals_fn(col.totals)) + '"';
        }
      }
      const bool calc = col.formula && !col.formula->empty();
      const bool custom = col.totals == TotalsFn::Custom && t.totals_row && col.totals_label;
      if (calc || custom) {
        p += '>';
        // The schema wants calculatedColumnFormula before totalsRowFormula, so these two steps
        // cannot be swapped.
        if (calc) p += "<calculatedColumnFormula>" + xml::esc(formula_to_file(plan, *col.formula)) +
                       "</calculatedColumnFormula>";
        if (custom) p += "<totalsRowFormula>" + xml::esc(formula_to_file(plan, *col.totals_label)) +
                         "</totalsRowFormula>";
        p += "</tableColumn>";
      } else {
        p += "/>";
      }
    }
    p += "</tableColumns><tableStyleInfo name=\"" + xml::esc_attr(t.style.empty() ? "TableStyleMedium2" : t.style) +
         "\" showFirstColumn=\"" + (t.first_col ? "1" : "0") + "\" showLastColumn=\"" + (t.last_col ? "1" : "0") +
         "\" showRowStripes=\"" + (t.banded_rows ? "1" : "0") + "\" showColumnStripes=\"" +
         (t.banded_cols ? "1" : "0") + "\"/></table>";
    const std::string nn = std::to_string(part_no);
    out.part("xl/tables/table" + nn + ".xml",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml", std::move(p));
    elements += "<tablePart r:id=\"" + rels.add("table", "../tables/table" + nn + ".xml") + "\"/>";
    ++written;
  }
  // The count comes from the tables actually written, not from `sheet.tables`, and with none
  // written the element is left out.
  if (written) x += "<tableParts count=\"" + std::to_string(written) + "\">" + elements + "</tableParts>";
}

}  // namespace xlsx::sheet_write::parts
