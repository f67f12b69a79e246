// The file writer: numbers the objects and writes them with one cross-reference table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "pdf/pdf.h"
#include "utf8.h"
#include "write.h"

namespace pdf {

namespace {
namespace doc_detail {

float page_size(double v, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return static_cast<float>(std::clamp(v, 3.0, 14'400.0));
}

std::string num(std::size_t v) { return std::to_string(v); }

// The objects' bytes, each started at a recorded offset.
struct Writer {
  std::string out;
  std::vector<std::size_t> offsets;  // index = object number − 1

  void begin(std::size_t number) {
    offsets[number - 1] = out.size();
    out += num(number);
    out += " 0 obj\n";
  }
  void end() { out += "\nendobj\n"; }
  void object(std::size_t number, std::string_view body) {
    begin(number);
    out += body;
    end();
  }
};

// A text string: the literal one when WinAnsiEncoding holds every printable character,
// otherwise UTF-16 with its byte order mark, so titles in any script survive.
void append_text(std::string& out, std::string_view text) {
  bool ansi = true;
  for (std::size_t i = 0; i < text.size() && ansi;) {
    const char32_t c = detail::next_char(text, i);
    ansi = c < 32 || win_ansi_has(c);
  }
  if (ansi) {
    detail::append_string(out, text);
    return;
  }
  out += "<FEFF";
  for (std::size_t i = 0; i < text.size();) detail::append_utf16_hex(out, detail::next_char(text, i));
  out += '>';
}

}  // namespace doc_detail
}  // namespace

using namespace doc_detail;

Page& PdfDoc::add_page(double width, double height) {
  // Pages of one run look alike: room for what the last one took spares the copies of
  // a string doubling its way up.
  const std::size_t guess = pages_.empty() ? 0 : pages_.back().content.size();
  Page& p = pages_.emplace_back(Page(tally_.get()));
  p.content.reserve(std::min(guess + guess / 8, std::size_t{1} << 20));
  p.width = page_size(width, 612);
  p.height = page_size(height, 792);
  return p;
}

std::string PdfDoc::finish() && {
  if (pages_.empty()) add_page(612, 792);
  std::array<bool, Font::kCount> used{};
  for (const Page& p : pages_)
    for (std::size_t f = 0; f < Font::kCount; ++f) used[f] = used[f] || p.fonts_used[f];
  std::vector<ImageData>& images = tally_->images;
  std::size_t image_bytes = 0;
  for (const ImageData& img : images) image_bytes += (img.rgb.size() + (img.alpha ? img.alpha->size() : 0)) / 2;

  // Object numbers: catalog, page tree, info, fonts, then per page the pictures it shows first,
  // its content and the page; a picture shown again keeps its first number.
  std::size_t next = 4;
  std::array<std::size_t, Font::kCount> font_obj{};
  std::string font_res;
  for (std::size_t f = 0; f < Font::kCount; ++f)
    if (used[f]) {
      font_obj[f] = next++;
      font_res += "/F" + num(f + 1) + ' ' + num(font_obj[f]) + " 0 R ";
    }
  const auto& embedded = tally_->embedded;
  std::vector<std::size_t> embedded_obj(embedded.size());
  for (std::size_t e = 0; e < embedded.size(); ++e) {
    embedded_obj[e] = next;
    next += 5;
    font_res += "/C" + num(e + 1) + ' ' + num(embedded_obj[e]) + " 0 R ";
  }
  struct Numbers {
    std::vector<std::size_t> first_images;  // pictures written before this page's content
    std::size_t content = 0, page = 0;
  };
  std::vector<Numbers> numbers(pages_.size());
  std::vector<std::size_t> image_obj(images.size(), 0);  // a soft mask follows its image
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    for (std::size_t k : pages_[i].images) {
      if (k >= images.size() || image_obj[k]) continue;
      image_obj[k] = next++;
      if (images[k].alpha) ++next;
      numbers[i].first_images.push_back(k);
    }
    numbers[i].content = next++;
    numbers[i].page = next++;
  }
  // Shadings follow, each one object.
  const auto& shadings = tally_->shadings;
  const std::size_t shading_obj = next;
  next += shadings.size();
  const std::size_t count = next;

  // Content streams are compressed on a few threads: they are most of a large document.
  std::vector<std::string> packed(pages_.size());
  {
    for (std::size_t i = 0; i < pages_.size(); ++i)
      for (std::uint32_t d = 0; d < pages_[i].depth; ++d) pages_[i].content += "Q\n";
    const std::size_t workers =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4), 1, pages_.size());
    auto work = [&](std::size_t from) {
      for (std::size_t i = from; i < pages_.size(); i += workers) {
        packed[i] = flate(pages_[i].content, 5);
        std::string{}.swap(pages_[i].content);
      }
    };
    std::vector<std::thread> threads;
    try {
      for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work, t);
    } catch (...) {
      // No thread to be had: the pages it would have taken are compressed below.
    }
    work(0);
    for (auto& t : threads) t.join();
    for (std::size_t t = threads.size() + 1; t < workers; ++t) work(t);
  }
  std::size_t content_bytes = image_bytes;
  for (const auto& p : packed) content_bytes += p.size();

  Writer w;
  w.offsets.resize(count - 1);
  w.out.reserve(content_bytes + pages_.size() * 400 + count * 20 + 1024);
  w.out += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (i) kids += ' ';
    kids += num(numbers[i].page) + " 0 R";
  }
  w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + num(pages_.size()) + " >>");
  std::string info = "<< /Producer ";
  detail::append_string(info, "Tallymor PDF");
  info += " /Creator ";
  detail::append_string(info, this->info.creator.empty() ? std::string_view("Tallymor") : this->info.creator);
  if (!this->info.title.empty()) {
    info += " /Title ";
    append_text(info, this->info.title);
  }
  if (!this->info.author.empty()) {
    info += " /Author ";
    append_text(info, this->info.author);
  }
  info += " >>";
  w.object(3, info);
  for (std::size_t f = 0; f < Font::kCount; ++f)
    if (used[f])
      w.object(font_obj[f], "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(Font{std::uint8_t(f)}.base_name()) +
                                " /Encoding /WinAnsiEncoding >>");
  for (std::size_t e = 0; e < embedded.size(); ++e) {
    const auto objects = detail::embedded_objects(embedded[e], embedded_obj[e]);
    for (std::size_t k = 0; k < objects.size(); ++k) w.object(embedded_obj[e] + k, objects[k]);
  }
  for (std::size_t k = 0; k < shadings.size(); ++k) w.object(shading_obj + k, shadings[k]);

  for (std::size_t i = 0; i < pages_.size(); ++i) {
    Page& p = pages_[i];
    std::string xobjects;
    for (std::size_t k : p.images)
      if (k < images.size()) xobjects += "/Im" + num(k + 1) + ' ' + num(image_obj[k]) + " 0 R ";
    for (std::size_t k : numbers[i].first_images) {
      ImageData& img = images[k];
      const std::size_t number = image_obj[k];
      const std::string size = " /Width " + num(img.width) + " /Height " + num(img.height);
      // Large pictures are compressed fast; the predictor does most of the work on photographs.
      const int level = img.rgb.size() > (std::size_t{4} << 20) ? 1 : 6;
      auto params = [&](int colors) {
        return " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " + num(colors) +
               " /BitsPerComponent 8 /Columns " + num(img.width) + " >>";
      };
      const std::string rgb = flate(png_predict(img.rgb, img.width, img.height, 3), level);
      std::string{}.swap(img.rgb);
      w.begin(number);
      w.out += "<< /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
      if (img.alpha) w.out += " /SMask " + num(number + 1) + " 0 R";
      w.out += params(3) + " /Length " + num(rgb.size()) + " >>\nstream\n";
      w.out += rgb;
      w.out += "\nendstream";
      w.end();
      if (img.alpha) {
        const std::string alpha = flate(png_predict(*img.alpha, img.width, img.height, 1), level);
        img.alpha.reset();
        w.begin(number + 1);
        w.out += "<< /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 8" +
                 params(1) + " /Length " + num(alpha.size()) + " >>\nstream\n";
        w.out += alpha;
        w.out += "\nendstream";
        w.end();
      }
    }
    // Saves left open were closed inside the stream before it was compressed.
    w.begin(numbers[i].content);
    w.out += "<< /Length " + num(packed[i].size()) + " /Filter /FlateDecode >>\nstream\n";
    w.out += packed[i];
    w.out += "\nendstream";
    w.end();
    std::string{}.swap(packed[i]);

    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    detail::append_n(page, p.width);
    page += ' ';
    detail::append_n(page, p.height);
    page += "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC] /Font << " + font_res + ">>";
    if (!xobjects.empty()) page += " /XObject << " + xobjects + ">>";
    if (!p.shadings.empty()) {
      page += " /Shading << ";
      for (std::size_t k : p.shadings)
        if (k < shadings.size()) page += "/Sh" + num(k + 1) + ' ' + num(shading_obj + k) + " 0 R ";
      page += ">>";
    }
    page += " >> /Contents " + num(numbers[i].content) + " 0 R >>";
    w.object(numbers[i].page, page);
  }

  const std::size_t xref = w.out.size();
  w.out += "xref\n0 " + num(count) + "\n0000000000 65535 f \n";
  for (std::size_t off : w.offsets) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    w.out.append(entry, 20);
  }
  w.out += "trailer\n<< /Size " + num(count) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + num(xref) + "\n%%EOF\n";
  pages_.clear();
  images.clear();
  return std::move(w.out);
}

}  // namespace pdf
