#pragma once
// A face of a TrueType or OpenType font file (or of a collection of them) read from bytes
// the caller holds: its character map, glyph advances and the numbers a PDF font
// descriptor needs, and the font program cut down to the glyphs a document shows.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class FontFile : public std::enable_shared_from_this<FontFile> {
 public:
  // Face `index` of the bytes (a collection's faces count from 0); null when they hold no
  // face with glyph outlines (glyf or CFF) and a Unicode character map. `owner` keeps
  // the bytes alive for as long as the face is used.
  static std::shared_ptr<const FontFile> open(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                                              std::uint32_t index);

  // The glyph of a character; 0 (the missing glyph) when the face has none.
  std::uint16_t glyph(char32_t c) const noexcept;
  // A glyph's advance in thousandths of the font size, rounded to whole units so that
  // measured text and the widths written into the file agree exactly.
  std::uint32_t advance(std::uint16_t gid) const noexcept {
    return gid < advances_.size() ? advances_[gid] : (advances_.empty() ? 0 : advances_.back());
  }
  std::uint16_t glyph_count() const noexcept { return glyph_count_; }
  // Whether the outlines are CFF (written as CIDFontType0) rather than TrueType.
  bool cff() const noexcept { return cff_.size() > 0; }
  // The PostScript name, reduced to characters a PDF name may hold.
  const std::string& postscript_name() const noexcept { return name_; }
  // Descriptor numbers in thousandths of the size.
  int ascent() const noexcept { return ascent_; }
  int descent() const noexcept { return descent_; }
  int cap_height() const noexcept { return cap_height_; }
  const std::array<int, 4>& bbox() const noexcept { return bbox_; }
  double italic_angle() const noexcept { return italic_angle_; }
  bool fixed_pitch() const noexcept { return fixed_pitch_; }
  // The bytes the face was opened from (a whole collection for a collection's face) and
  // its index in them, for the shaper.
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::uint32_t index() const noexcept { return index_; }
  std::uint16_t units_per_em() const noexcept { return units_per_em_; }

  // The font program keeping only `used` glyphs (indexed by glyph, glyph 0 always kept);
  // glyph numbers stay as they are. TrueType faces give a TrueType file, CFF faces a bare
  // CFF program whose glyphs are numbered by CID = glyph.
  std::string subset(const std::vector<bool>& used) const;

 private:
  FontFile() = default;
  bool read(std::uint32_t index);
  std::string subset_truetype(const std::vector<bool>& used) const;
  std::string subset_cff(const std::vector<bool>& used) const;

  struct Table {
    std::uint32_t tag = 0, offset = 0, length = 0;
  };
  std::span<const std::uint8_t> table(std::uint32_t tag) const noexcept;

  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  std::vector<Table> tables_;
  std::span<const std::uint8_t> cff_;
  std::vector<std::uint16_t> bmp_;  // glyph of every character below 0x10000
  struct Group {
    char32_t first = 0, last = 0;
    std::uint32_t glyph = 0;
  };
  std::vector<Group> astral_;  // characters past 0xFFFF, sorted
  std::vector<std::uint32_t> advances_;
  std::uint16_t glyph_count_ = 0;
  std::uint32_t index_ = 0;
  std::uint16_t units_per_em_ = 1000;
  bool long_loca_ = false;
  std::string name_;
  int ascent_ = 800, descent_ = -200, cap_height_ = 700;
  std::array<int, 4> bbox_{};
  double italic_angle_ = 0;
  bool fixed_pitch_ = false;
};

}  // namespace pdf
