// Header and footer codes and the PDF writer's text rules from arbitrary bytes: nothing may
// crash, literal strings stay balanced and run-length encoding decodes back to its input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/header_footer.h"
#include "pdf/pdf.h"

namespace {

std::string run_length_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto len = static_cast<unsigned char>(in[i++]);
    if (len == 128) {
      if (i != in.size()) std::abort();  // nothing after the end-of-data byte
      return out;
    }
    if (len < 128) {
      if (i + len + 1 > in.size()) std::abort();
      out.append(in.substr(i, len + 1));
      i += len + 1;
    } else {
      if (i >= in.size()) std::abort();
      out.append(257 - len, in[i++]);
    }
  }
  std::abort();  // no end-of-data byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  engine::paper::HfContext ctx{"Sheet", "file.xlsx", "/p/file.xlsx", "1/2/2024", "3:04 PM", 2, 7};
  for (const auto& section : engine::paper::expand_header_footer(s, ctx))
    if (section.size && (*section.size < 1 || *section.size > 409)) std::abort();
  auto parts = engine::paper::split_header_footer(s);
  (void)engine::paper::join_header_footer(parts);
  (void)engine::paper::fields_to_codes(engine::paper::codes_to_fields(s));

  const std::string lit = pdf::pdf_string(s);
  if (lit.size() < 2 || lit.front() != '(' || lit.back() != ')') std::abort();
  // Every parenthesis and backslash inside is escaped, so the string closes only at its end.
  for (std::size_t i = 1; i + 1 < lit.size(); ++i) {
    if (lit[i] == '\\') {
      ++i;
      continue;
    }
    if (lit[i] == '(' || lit[i] == ')' || lit[i] == '\n') std::abort();
  }
  if (run_length_decode(pdf::run_length(s)) != s) std::abort();
  const double w = pdf::text_width(pdf::Font{static_cast<std::uint8_t>(size % 12)}, s, 10);
  if (!std::isfinite(w) || w < 0) std::abort();
  return 0;
}
