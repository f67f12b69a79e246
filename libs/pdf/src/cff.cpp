// Cutting a CFF program down to the glyphs shown. CID-keyed programs (the CJK faces) keep
// only those glyphs, renumbered, with a charset naming each by its original glyph number as
// CID, so a document shows glyph g with CID g; name-keyed programs keep their numbering and
// empty the other glyphs. Subroutines no kept glyph calls are emptied too: in a CJK face they
// are most of the program.
#include <algorithm>
#include <map>
#include <optional>

#include "pdf/font_file.h"
#include "sfnt.h"

namespace pdf {

using namespace sfnt;

namespace {
namespace cff_detail {

// An INDEX: its elements and where it ends.
struct Index {
  // Views into the bytes read, not copies, so the font data must outlive the Index.
  std::vector<Bytes> items;
  // Counted from the start of the whole buffer, so it can be passed as the position of the INDEX
  // that follows.
  std::size_t end = 0;
  // Stays false on a bad offset size or element offset; items may then be partly filled and must
  // not be used.
  bool ok = false;
};

Index read_index(Bytes b, std::size_t at) {
  Index ix;
  // An empty INDEX is just its two count bytes, with no offset size or offsets after them.
  const std::uint16_t count = u16(b, at);
  if (count == 0) {
    ix.end = at + 2;
    ix.ok = at + 2 <= b.size();
    return ix;
  }
  const std::uint8_t off_size = u8(b, at + 2);
  if (off_size < 1 || off_size > 4) return ix;
  auto offset = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < off_size; ++k) v = (v << 8) | u8(b, at + 3 + i * off_size + k);
    return v;
  };
  // Element offsets count from 1, so this base lies one byte before the data. With at = 100, two
  // elements and one-byte offsets, the offsets fill 103 to 105, data is 105 and the first element
  // starts at 106.
  const std::size_t data = at + 3 + (std::size_t{count} + 1) * off_size - 1;
  ix.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = offset(i), e = offset(i + 1);
    if (a < 1 || e < a || data + e > b.size()) return ix;
    ix.items.push_back(b.subspan(data + a, e - a));
  }
  ix.end = data + offset(count);
  ix.ok = true;
  return ix;
}

std::string write_index(const std::vector<Bytes>& items) {
  std::string out;
  put16(out, static_cast<std::uint32_t>(items.size()));
  if (items.empty()) return out;
  // Starts at 1 because the last offset is the data size plus one: 254 bytes of data still fit
  // one-byte offsets, 255 need two.
  std::size_t total = 1;
  for (Bytes it : items) total += it.size();
  const std::uint8_t off_size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  out += static_cast<char>(off_size);
  std::size_t off = 1;
  auto put_off = [&](std::size_t v) {
    for (int k = off_size - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  put_off(off);
  // Each offset written is the end of one element and the start of the next: sizes 3 and 5 give 1,
  // 4, 9.
  for (Bytes it : items) put_off(off += it.size());
  for (Bytes it : items) out.append(reinterpret_cast<const char*>(it.data()), it.size());
  return out;
}

// One DICT entry: operator (escaped ones as 1200 + second byte) and operands.
struct Entry {
  // The pair 12 30 becomes 1230, which cannot clash with the one-byte operators, since those stop
  // at 21.
  int op = 0;
  std::vector<double> values;
  // Lets write_dict copy operands unchanged, including reals, whose value is not kept in values.
  Bytes raw;  // the operand bytes as read
};

// Operands pile up until an operator byte closes the entry, so operands with no operator after
// them are dropped. The bytes that start neither a number nor an operator (22 to 27, 31 and 255)
// make the whole read fail.
std::optional<std::vector<Entry>> read_dict(Bytes d) {
  std::vector<Entry> out;
  std::size_t i = 0, start = 0;
  std::vector<double> values;
  while (i < d.size()) {
    const std::uint8_t b0 = d[i];
    if (b0 <= 21) {
      int op = b0;
      std::size_t next = i + 1;
      if (b0 == 12) {
        op = 1200 + u8(d, i + 1);
        next = i + 2;
      }
      out.push_back({op, std::move(values), d.subspan(start, i - start)});
      values.clear();
      i = start = std::min(next, d.size());
    } else if (b0 == 28) {
      values.push_back(static_cast<std::int16_t>(u16(d, i + 1)));
      i += 3;
    } else if (b0 == 29) {
      values.push_back(static_cast<std::int32_t>(u32(d, i + 1)));
      i += 5;
    } else if (b0 == 30) {
      ++i;  // a real: skipped nibble by nibble up to the end nibble
      while (i < d.size() && (d[i] & 0x0F) != 0x0F && (d[i] >> 4) != 0x0F) ++i;
      ++i;
      // The 0 only holds the operand's place so that the count and positions of the others stay
      // right.
      values.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      values.push_back(b0 - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 250) {
      // Two-byte numbers carry on where the one-byte range of -107 to 107 ends: 247 0 is 108 and
      // 250 255 is 1131. The next branch mirrors this for -108 to -1131.
      values.push_back((b0 - 247) * 256 + u8(d, i + 1) + 108);
      i += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      values.push_back(-(b0 - 251) * 256 - u8(d, i + 1) - 108);
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

const Entry* find(const std::vector<Entry>& d, int op) {
  for (const Entry& e : d)
    if (e.op == op) return &e;
  return nullptr;
}

void put_op(std::string& s, int op) {
  if (op >= 1200) {
    s += static_cast<char>(12);
    s += static_cast<char>(op - 1200);
  } else {
    s += static_cast<char>(op);
  }
}
void put_int5(std::string& s, std::int64_t v) {
  s += static_cast<char>(29);
  put32(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

// A DICT written again with the operands of `replaced` operators given anew (as 5-byte
// integers, so the size does not depend on them) and `dropped` operators left out.
std::string write_dict(const std::vector<Entry>& d, const std::map<int, std::vector<std::int64_t>>& replaced,
                       std::initializer_list<int> dropped = {}) {
  std::string s;
  for (const Entry& e : d) {
    if (std::find(dropped.begin(), dropped.end(), e.op) != dropped.end()) continue;
    // Only operators already in the dictionary are written; a replacement for an absent one adds
    // nothing.
    if (auto it = replaced.find(e.op); it != replaced.end()) {
      for (std::int64_t v : it->second) put_int5(s, v);
    } else {
      s.append(reinterpret_cast<const char*>(e.raw.data()), e.raw.size());
    }
    put_op(s, e.op);
  }
  return s;
}

// A call's operand is the subroutine number less this bias. In a list of 500 the bias is 107, so
// operand -107 calls subroutine 0.
int bias(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Marks the subroutines a charstring calls, following Type 2 charstring syntax far enough to
// know each call's number and the length of hint masks.
struct Scanner {
  const Index* global = nullptr;
  const Index* local = nullptr;
  std::vector<bool>* used_global = nullptr;
  std::vector<bool>* used_local = nullptr;
  // Hints may be declared inside a subroutine, so the count, like the stack, is carried through
  // nested calls; a fresh Scanner is needed for each glyph.
  std::size_t stems = 0;
  std::vector<double> stack;
  // Set by endchar, which ends the glyph even from within a subroutine, so that the callers' loops
  // stop as well.
  bool done = false;

  void run(Bytes cs, int depth) {
    // Bounds the recursion, so a subroutine that calls itself cannot run on for ever.
    if (depth > 10) return;
    std::size_t i = 0;
    while (i < cs.size() && !done) {
      const std::uint8_t b0 = cs[i];
      if (b0 >= 32 || b0 == 28) {
        double v = 0;
        if (b0 == 28) v = static_cast<std::int16_t>(u16(cs, i + 1)), i += 3;
        else if (b0 <= 246) v = b0 - 139, i += 1;
        else if (b0 <= 250) v = (b0 - 247) * 256 + u8(cs, i + 1) + 108, i += 2;
        else if (b0 <= 254) v = -(b0 - 251) * 256 - u8(cs, i + 1) - 108, i += 2;
        else v = static_cast<std::int32_t>(u32(cs, i + 1)) / 65536.0, i += 5;
        // Numbers beyond 64 are read past but not stored, which bounds the stack.
        if (stack.size() < 64) stack.push_back(v);
        continue;
      }
      ++i;
      switch (b0) {
        case 1: case 3: case 18: case 23:  // stems
          // Each stem takes two operands. An odd one out is the glyph width, which the division
          // drops: five values mean two stems.
          stems += stack.size() / 2;
          stack.clear();
          break;
        case 19: case 20:  // hintmask, cntrmask: implied vertical stems, then the mask bytes
          stems += stack.size() / 2;
          stack.clear();
          // One mask bit per stem, rounded up to bytes: 10 stems take 2 bytes. These must be
          // skipped, or mask data would be read as operators and calls.
          i += (stems + 7) / 8;
          break;
        case 10: case 29: {  // callsubr, callgsubr
          const Index* ix = b0 == 10 ? local : global;
          std::vector<bool>* used = b0 == 10 ? used_local : used_global;
          if (stack.empty() || !ix) return;
          const long n = static_cast<long>(stack.back()) + bias(ix->items.size());
          stack.pop_back();
          // An impossible number ends only this charstring or subroutine; a caller further up
          // carries on after its call.
          if (n < 0 || static_cast<std::size_t>(n) >= ix->items.size()) return;
          (*used)[static_cast<std::size_t>(n)] = true;
          run(ix->items[static_cast<std::size_t>(n)], depth + 1);
          break;
        }
        case 11:  // return
          return;
        case 14:  // endchar
          done = true;
          return;
        case 12:
          // Steps over the second byte of the escaped operator so that it is not taken for an
          // operator itself.
          ++i;
          stack.clear();
          break;
        default:
          stack.clear();
      }
    }
  }
};

// The subroutines of a list: the used ones, the others a bare "return". Past the last used
// one the list is cut, but never below the count where its number bias changes.
std::vector<Bytes> kept_subrs(const Index& ix, const std::vector<bool>& used) {
  static constexpr std::uint8_t kReturn[] = {11};
  std::size_t count = 0;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i]) count = i + 1;
  const std::size_t n = ix.items.size();
  // Calls are not rewritten, so the shortened list must keep the old bias. If 70 is the last one
  // used, a list of 800 shrinks to 71, one of 5000 to 1240 and one of 40000 to 33900.
  count = std::min(n, std::max(count, n >= 33900 ? std::size_t{33900} : n >= 1240 ? std::size_t{1240} : std::size_t{0}));
  std::vector<Bytes> out(count, Bytes(kReturn));
  for (std::size_t i = 0; i < count; ++i)
    if (used[i]) out[i] = ix.items[i];
  return out;
}

// The font dictionary number of every glyph (FDSelect formats 0 and 3).
std::vector<std::uint8_t> read_fd_select(Bytes b, std::size_t at, std::size_t glyphs) {
  std::vector<std::uint8_t> fd(glyphs, 0);
  const std::uint8_t format = u8(b, at);
  if (format == 0) {
    for (std::size_t g = 0; g < glyphs; ++g) fd[g] = u8(b, at + 1 + g);
  } else if (format == 3) {
    const std::uint16_t ranges = u16(b, at + 1);
    for (std::size_t r = 0; r < ranges; ++r) {
      const std::size_t rec = at + 3 + 3 * r;
      // A range ends where the next record begins. After the last record the same two bytes hold
      // the closing glyph number, so it needs no special case.
      const std::uint16_t first = u16(b, rec), next = u16(b, rec + 3);
      const std::uint8_t f = u8(b, rec + 2);
      for (std::size_t g = first; g < next && g < glyphs; ++g) fd[g] = f;
    }
  }
  return fd;
}

// The byte length of a charset of `glyphs` glyphs (formats 0, 1, 2).
std::size_t charset_length(Bytes b, std::size_t at, std::size_t glyphs) {
  const std::uint8_t format = u8(b, at);
  // Glyph 0 is implied and not stored, so each of the others takes two bytes.
  if (format == 0) return 1 + 2 * (glyphs - 1);
  std::size_t covered = 1, pos = at + 1;
  while (covered < glyphs && pos < b.size()) {
    // A range covers its first glyph and `left` more. In format 1, ten glyphs in ranges with left
    // 3 and 4 give 1 + 4 + 5 covered and a length of 7 bytes.
    const std::size_t left = format == 1 ? u8(b, pos + 2) : u16(b, pos + 2);
    pos += format == 1 ? 3 : 4;
    covered += left + 1;
  }
  return pos - at;
}

struct Private {
  std::vector<Entry> dict;
  Index subrs;
  bool has_subrs = false;
};

// A missing or short Private entry yields an empty Private, not a failure; nullopt is kept for
// data that is there but cannot be read.
std::optional<Private> read_private(Bytes cff, const Entry* at) {
  Private p;
  if (!at || at->values.size() < 2) return p;
  const auto size = static_cast<std::size_t>(at->values[0]), off = static_cast<std::size_t>(at->values[1]);
  auto dict = read_dict(sub(cff, off, size));
  if (!dict) return std::nullopt;
  p.dict = std::move(*dict);
  if (const Entry* s = find(p.dict, 19); s && !s->values.empty()) {
    // The Subrs offset counts from the start of the Private DICT, not of the program.
    p.subrs = read_index(cff, off + static_cast<std::size_t>(s->values[0]));
    if (!p.subrs.ok) return std::nullopt;
    p.has_subrs = true;
  }
  return p;
}

// A Private DICT and its subroutines placed at `at`; Subrs follow the DICT.
std::string write_private(const Private& p, const std::vector<bool>& used, std::size_t& dict_size) {
  // The probe gives the DICT's size, which is also the offset of the Subrs right behind it.
  // Writing the real offset does not change that size, as both forms take five bytes. Callers need
  // dict_size, without the Subrs, for the Private entry.
  const std::string probe = write_dict(p.dict, {{19, {0}}});
  dict_size = probe.size();
  std::string out = p.has_subrs ? write_dict(p.dict, {{19, {static_cast<std::int64_t>(dict_size)}}}) : probe;
  if (p.has_subrs) out += write_index(kept_subrs(p.subrs, used));
  return out;
}

}  // namespace cff_detail
}  // namespace

using namespace cff_detail;

// Returns the new program, or an empty string when a needed structure cannot be read. used_in is
// indexed by the original glyph numbers. The work goes in order: read the program, mark the
// subroutines the kept glyphs call, build the glyph tables, then work out the offsets before
// writing, since the Top DICT comes ahead of what it points to.
std::string FontFile::subset_cff(const std::vector<bool>& used_in) const {
  Bytes cff = cff_;
  const std::size_t hdr = u8(cff, 2);
  Index names = read_index(cff, hdr);
  // These INDEXes lie back to back, so each is found only from the end of the one before. A
  // failure passes down the chain and shows in gsubrs.ok.
  Index tops = names.ok ? read_index(cff, names.end) : Index{};
  Index strings = tops.ok ? read_index(cff, tops.end) : Index{};
  Index gsubrs = strings.ok ? read_index(cff, strings.end) : Index{};
  if (!gsubrs.ok || tops.items.empty()) return {};
  auto top = read_dict(tops.items[0]);
  if (!top) return {};
  const Entry* cs_at = find(*top, 17);
  if (!cs_at || cs_at->values.empty()) return {};
  Index charstrings = read_index(cff, static_cast<std::size_t>(cs_at->values[0]));
  if (!charstrings.ok || charstrings.items.empty()) return {};
  const std::size_t glyphs = charstrings.items.size();
  // Operator 1230 (ROS) is present only in CID-keyed programs and decides the layout from here on.
  const bool cid = find(*top, 1230) != nullptr;

  std::vector<bool> keep(glyphs, false);
  // Glyph 0, the missing-glyph shape, is kept whatever used_in says; glyphs past the end of
  // used_in are not.
  keep[0] = true;
  for (std::size_t g = 1; g < used_in.size() && g < glyphs; ++g) keep[g] = used_in[g];

  std::vector<Private> privates;
  // Stays all 0 for name-keyed programs, so their glyphs all use the single entry in privates.
  std::vector<std::uint8_t> fd_of(glyphs, 0);
  Index fd_array;
  std::vector<std::vector<Entry>> font_dicts;
  if (cid) {
    const Entry* fa = find(*top, 1236);
    const Entry* fs = find(*top, 1237);
    if (!fa || !fs || fa->values.empty() || fs->values.empty()) return {};
    fd_array = read_index(cff, static_cast<std::size_t>(fa->values[0]));
    if (!fd_array.ok || fd_array.items.empty()) return {};
    fd_of = read_fd_select(cff, static_cast<std::size_t>(fs->values[0]), glyphs);
    for (Bytes fdb : fd_array.items) {
      auto fd = read_dict(fdb);
      if (!fd) return {};
      auto p = read_private(cff, find(*fd, 18));
      if (!p) return {};
      font_dicts.push_back(std::move(*fd));
      privates.push_back(std::move(*p));
    }
  } else {
    auto p = read_private(cff, find(*top, 18));
    if (!p) return {};
    privates.push_back(std::move(*p));
  }

  // Subroutines the kept glyphs call.
  std::vector<bool> used_global(gsubrs.items.size(), false);
  std::vector<std::vector<bool>> used_local;
  // One list per Private, as long as its subroutines, because the scanner checks call numbers
  // against the subroutines only and then indexes these flags.
  for (const Private& p : privates) used_local.emplace_back(p.subrs.items.size(), false);
  for (std::size_t g = 0; g < glyphs; ++g) {
    if (!keep[g]) continue;
    const std::size_t f = fd_of[g] < privates.size() ? fd_of[g] : 0;
    Scanner s;
    s.global = &gsubrs;
    // With no local subroutines the pointer is null, and a callsubr then ends the scan of that
    // charstring.
    s.local = privates[f].has_subrs ? &privates[f].subrs : nullptr;
    s.used_global = &used_global;
    s.used_local = &used_local[f];
    s.run(charstrings.items[g], 0);
  }

  // The glyphs written: CID-keyed programs keep only the shown ones, in order.
  std::vector<Bytes> glyph_data;
  // Position is the new glyph number, value the original one; the charset and FDSelect are both
  // built from it.
  std::vector<std::uint32_t> kept_ids;
  for (std::size_t g = 0; g < glyphs; ++g) {
    if (cid) {
      if (!keep[g]) continue;
      kept_ids.push_back(static_cast<std::uint32_t>(g));
      glyph_data.push_back(charstrings.items[g]);
    } else {
      static constexpr std::uint8_t kEndchar[] = {14};
      // A bare endchar draws nothing but holds the place, so the later glyphs keep their numbers.
      glyph_data.push_back(keep[g] ? charstrings.items[g] : Bytes(kEndchar));
    }
  }

  std::string charset, fd_select;
  if (cid) {
    charset += '\0';  // format 0: the CID of each glyph after the first
    // If glyphs 0, 5 and 9 are kept, this writes 5 and 9, so new glyph 2 has CID 9.
    for (std::size_t i = 1; i < kept_ids.size(); ++i) put16(charset, kept_ids[i]);
    fd_select += '\3';
    std::string ranges;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < kept_ids.size(); ++i) {
      const std::uint8_t f = fd_of[kept_ids[i]];
      // A range opens only where the font dictionary changes: dictionaries 0, 1, 1 give ranges
      // starting at 0 and 1, and the closing number is 3. The dictionary numbers stay as they were
      // because the FDArray is written whole.
      if (i == 0 || f != fd_of[kept_ids[i - 1]]) {
        put16(ranges, static_cast<std::uint32_t>(i));
        ranges += static_cast<char>(f);
        ++count;
      }
    }
    put16(fd_select, count);
    fd_select += ranges;
    put16(fd_select, static_cast<std::uint32_t>(kept_ids.size()));
  } else if (const Entry* cs = find(*top, 15); cs && !cs->values.empty() && cs->values[0] > 2) {
    const auto at = static_cast<std::size_t>(cs->values[0]);
    // Can be copied as it is, since name-keyed glyphs keep their numbers and the string INDEX is
    // written whole.
    charset = as_string(sub(cff, at, charset_length(cff, at, glyphs)));
  }

  const std::string name_index = write_index(names.items), string_index = write_index(strings.items),
                    gsubr_index = write_index(kept_subrs(gsubrs, used_global)), cs_index = write_index(glyph_data);
  // The Top DICT's size does not depend on the offsets it holds.
  std::map<int, std::vector<std::int64_t>> fields = {{17, {0}}};
  if (!charset.empty()) fields[15] = {0};
  if (cid) fields[1236] = {0}, fields[1237] = {0};
  else fields[18] = {0, 0};
  const std::string top_probe = write_dict(*top, fields, {16});
  const std::size_t top_size =
      write_index({Bytes(reinterpret_cast<const std::uint8_t*>(top_probe.data()), top_probe.size())}).size();
  // Starts after the 4-byte header and the four INDEXes. From here each step must follow the order
  // in which the parts are appended at the end: charset, FDSelect, charstrings, tail.
  std::size_t at = 4 + name_index.size() + top_size + string_index.size() + gsubr_index.size();
  if (!charset.empty()) fields[15] = {static_cast<std::int64_t>(at)}, at += charset.size();
  if (cid) fields[1237] = {static_cast<std::int64_t>(at)}, at += fd_select.size();
  fields[17] = {static_cast<std::int64_t>(at)};
  at += cs_index.size();

  std::string tail;
  if (cid) {
    // Font DICTs point at their Private DICTs, which follow the FDArray.
    std::vector<std::string> fds(font_dicts.size());
    // The Private offsets depend on the size of the FDArray, which holds those very offsets.
    // Dictionaries written with zeros have the final size and break the circle.
    std::size_t fd_index_size = 0;
    {
      std::vector<std::string> probes;
      for (const auto& fd : font_dicts) probes.push_back(write_dict(fd, {{18, {0, 0}}}));
      std::vector<Bytes> views;
      for (const auto& p : probes) views.emplace_back(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
      fd_index_size = write_index(views).size();
    }
    fields[1236] = {static_cast<std::int64_t>(at)};
    std::size_t priv_at = at + fd_index_size;
    std::string privs;
    for (std::size_t f = 0; f < font_dicts.size(); ++f) {
      std::size_t dict_size = 0;
      const std::string p = write_private(privates[f], used_local[f], dict_size);
      // The operands are size, then offset. The size covers the DICT alone, while priv_at moves on
      // by p.size(), which includes the Subrs.
      fds[f] = write_dict(font_dicts[f], {{18, {static_cast<std::int64_t>(dict_size), static_cast<std::int64_t>(priv_at)}}});
      priv_at += p.size();
      privs += p;
    }
    std::vector<Bytes> views;
    for (const auto& s : fds) views.emplace_back(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    tail = write_index(views) + privs;
  } else {
    std::size_t dict_size = 0;
    tail = write_private(privates[0], used_local[0], dict_size);
    // Without an FDArray the tail is just the Private DICT and its Subrs, so it starts right at
    // `at`.
    fields[18] = {static_cast<std::int64_t>(dict_size), static_cast<std::int64_t>(at)};
  }
  const std::string top_dict = write_dict(*top, fields, {16});
  // Header: version 1.0, header size 4, offset size 4.
  std::string out = {1, 0, 4, 4};
  out += name_index;
  out += write_index({Bytes(reinterpret_cast<const std::uint8_t*>(top_dict.data()), top_dict.size())});
  out += string_index;
  out += gsubr_index;
  out += charset;
  out += fd_select;
  out += cs_index;
  out += tail;
  return out;
}

}  // namespace pdf
