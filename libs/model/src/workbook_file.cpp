/*
 * Turns a workbook into JSON text and back. Two templates, read and write, choose the form of a
 * value from its type at compile time, and records in both directions follow the field list in
 * Fields, which sets the key names and their order. Cells go straight into the sheet's store band
 * by band, and their formulas are parsed only once their position is known. Faults travel as
 * exceptions up to the two public functions at the end, which turn them into error texts. Reading
 * also keeps some state per thread: the width name for messages, the held-payload flag and the
 * last style parts.
 */
#include "model/workbook_file.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "file_records.h"
#include "model/limits.h"

namespace model::jsonfile {

// A workbook past a limit every reader keeps: its text, without a position.
struct TooLarge {
  // Only a view: the text must outlive the throw. The throwers here pass message constants of the
  // workbook namespace.
  std::string_view message;
};

// ---------------------------------------------------------------- file-only records

// The cell store is read straight into the sheet's store through these stand-ins.
struct StoreIn {
  // Borrowed from the sheet being read. It must be set before the record is read, since the bands
  // are stored through it as they come.
  store::CellStore* store = nullptr;
};
struct BandIn {
  store::CellStore* store = nullptr;
  std::uint32_t band = 0;
};
// Brings the store and the band number down to read_band_rows, because the generic field reader
// hands on nothing but the field itself.
struct RowsIn {
  store::CellStore* store = nullptr;
  std::uint32_t band = 0;
};
// The len of the file is read for its type and then dropped; the store is filled from the cells
// alone.
struct StoreRec {
  StoreIn bands;
  std::uint64_t len = 0;
};
struct BandRec {
  RowsIn rows;
};
// Serves reading only. The writer puts out the same keys by hand in write_cell, so a change of a
// key has to be made in both places.
struct FormulaRec {
  std::string text;
  std::optional<RangeRef> array;
  bool legacy = false;  // written only when set
};
// The sizes as the file states them. They are checked against the number of values when
// read_payload makes the array.
struct ArrayRec {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::vector<Value> data;
};

template <>
struct Fields<StoreRec> {
  using T = StoreRec;
  static constexpr auto get() { return std::tuple{field("bands", &T::bands), field("len", &T::len)}; }
};
template <>
struct Fields<BandRec> {
  using T = BandRec;
  static constexpr auto get() { return std::tuple{field("rows", &T::rows)}; }
};
template <>
struct Fields<FormulaRec> {
  using T = FormulaRec;
  static constexpr auto get() {
    return std::tuple{field("text", &T::text), field("array", &T::array), field("legacy", &T::legacy)};
  }
};
template <>
struct Fields<ArrayRec> {
  using T = ArrayRec;
  static constexpr auto get() {
    return std::tuple{field("rows", &T::rows), field("cols", &T::cols), field("data", &T::data)};
  }
};
// The file wraps the styles in an object with one key, while the table in memory is built from the
// bare list.
struct StyleList {
  std::vector<style::Style> styles;
};
template <>
struct Fields<StyleList> {
  using T = StyleList;
  static constexpr auto get() { return std::tuple{field("styles", &T::styles)}; }
};
// These texts appear in messages as the thing expected, for instance when a number stands where
// the record should be.
MODEL_FILE_NAME(StyleList, "struct StyleTable")
MODEL_FILE_NAME(StoreRec, "struct CellStore")
MODEL_FILE_NAME(BandRec, "struct Band")
MODEL_FILE_NAME(FormulaRec, "struct Formula")
MODEL_FILE_NAME(ArrayRec, "struct Array")
MODEL_FILE_META(StoreRec, MODEL_LIST(), MODEL_LIST(), MODEL_LIST("len"))
MODEL_FILE_META(FormulaRec, MODEL_LIST("legacy"), MODEL_LIST(), MODEL_LIST())
MODEL_FILE_META(ArrayRec, MODEL_LIST(), MODEL_LIST(), MODEL_LIST("rows", "cols"))

template <class T>
struct is_cow_list : std::false_type {};
template <class T>
struct is_cow_list<CowList<T>> : std::true_type {};

// ---------------------------------------------------------------- reading

template <class T>
void read(Reader& r, T& v);

// Takes the int that peek gives, which is negative at the end of the text, so the end counts as no
// number. A plus sign or a point doesn't start one either.
inline bool is_num_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }


// The reader's current width name for 64-bit keys ("usize" for some keys).
thread_local std::string_view g_u64_name = "u64";

[[noreturn]] void number_fault(Reader& r, const char* kind, const Number& n, std::string_view width) {
  r.fail(std::string(kind) + found_text(n) + ", expected " + std::string(width));
}

// A parsed number as an integer of the width, or the range or type fault.
template <class I>
I integer_of(Reader& r, const Number& n, std::string_view width) {
  auto fault = [&](const char* kind) { number_fault(r, kind, n, width); };
  switch (n.kind) {
    // A number parsed as floating point isn't rounded to an integer; it is refused as the wrong
    // type.
    case Number::Kind::F64: number_fault(r, "invalid type: ", n, width);
    case Number::Kind::U64:
      // For an 8-bit unsigned field 300 is above 255 and is refused here, so the cast below can't
      // lose bits.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) fault("invalid value: ");
      return static_cast<I>(n.u);
    // Unsigned widths refuse a number of this kind outright. For a signed 16-bit field, -40000 is
    // below -32768 and is refused too.
    case Number::Kind::I64:
      if (!std::is_signed_v<I> || n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
        fault("invalid value: ");
      return static_cast<I>(n.i);
  }
  return 0;
}

// Tests the first character before parsing, so that a string or an object gives a type fault that
// names the expected width rather than a fault about digits.
template <class I>
void read_int(Reader& r, I& v) {
  std::string_view width = int_width<I>();
  if constexpr (std::is_same_v<I, std::uint64_t>) width = g_u64_name;
  if (!is_num_start(r.peek_ws())) r.invalid_type(width);
  v = integer_of<I>(r, r.parse_number(), width);
}

template <class F>
void read_float(Reader& r, F& v) {
  constexpr std::string_view width = std::is_same_v<F, float> ? "f32" : "f64";
  if (!is_num_start(r.peek_ws())) r.invalid_type(width);
  Number n = r.parse_number();
  switch (n.kind) {
    case Number::Kind::U64: v = static_cast<F>(n.u); return;
    case Number::Kind::I64: v = static_cast<F>(n.i); return;
    case Number::Kind::F64:
      // A float is converted again from the digits in the file. Going through the double would
      // round twice and could end on a neighbouring float.
      if constexpr (std::is_same_v<F, float>) {
        if (!Reader::decimal_to(r.text(n.start, n.end), v)) r.fail("number out of range");
      } else {
        v = n.f;
      }
      return;
  }
}

inline void read_bool(Reader& r, bool& v) {
  int c = r.peek_ws();
  if (c == 't') {
    r.bump();
    r.parse_ident("rue");
    v = true;
  } else if (c == 'f') {
    r.bump();
    r.parse_ident("alse");
    v = false;
  } else {
    r.invalid_type("a boolean");
  }
}

// Callers copy, decode or compare the view before they read on, so none of them depends on it
// outliving the next read.
inline std::string_view read_str(Reader& r) {
  if (r.peek_ws() != '"') r.invalid_type("a string");
  r.bump();
  return r.parse_string();
}

// Names are short: a byte loop beats a call to memcmp.
inline bool same_name(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Gives N when no name matches; callers test for that before they use the index.
template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view s) {
  for (std::size_t i = 0; i < N; ++i)
    if (same_name(names[i], s)) return i;
  return N;
}

// Files list keys in declaration order, so the key after the last one is tried first.
template <std::size_t N>
std::size_t find_name_from(const std::array<std::string_view, N>& names, std::string_view s, std::size_t hint) {
  // A hint of N or more is allowed and simply leads to the full search.
  if (hint < N && same_name(names[hint], s)) return hint;
  return find_name(names, s);
}

template <std::size_t N>
[[noreturn]] void unknown_variant(Reader& r, std::string_view s, const std::array<std::string_view, N>& names) {
  r.fail("unknown variant `" + std::string(s) + "`, expected " + expected_names(names));
}

// An enumeration value: a name as a string, or a one-key object. `body` is called
// with the variant index and whether a payload follows (object form, after the colon);
// it returns after reading the payload. Returns the index.
// After a name's opening quote: its index, matched in place when it is spelt plainly.
template <std::size_t N>
std::size_t read_variant_name(Reader& r, const std::array<std::string_view, N>& names) {
  // The names are tried one after another at the same place, so this needs skip_key to leave the
  // position alone on a miss. A name written with escapes falls through to the decoded compare.
  for (std::size_t i = 0; i < N; ++i)
    if (r.skip_key(names[i])) return i;
  std::string_view s = r.parse_string();
  std::size_t i = find_name(names, s);
  if (i == N) unknown_variant(r, s, names);
  return i;
}

// The string form has no payload, so body gets false. In the object form body must read exactly
// one value, because the closing brace is looked for right after it.
template <std::size_t N, class Body>
std::size_t read_variant(Reader& r, const std::array<std::string_view, N>& names, Body&& body) {
  int c = r.peek_ws();
  if (c == '"') {
    r.bump();
    std::size_t i = read_variant_name(r, names);
    body(i, false);
    return i;
  }
  if (c == '{') {
    r.enter();
    r.bump();
    bool first = true;
    // An empty object names no variant and is refused.
    if (!r.next_key(first)) r.fail_peek("expected value");
    r.bump();
    std::size_t i = read_variant_name(r, names);
    r.colon();
    body(i, true);
    c = r.peek_ws();
    // Only one key is allowed: a comma and a second key end up in the last branch.
    if (c == '}') r.bump();
    else if (c < 0) r.fail("EOF while parsing an object");
    else r.fail("expected value");
    r.leave();
    return i;
  }
  if (c < 0) r.fail_peek("EOF while parsing a value");
  r.fail_peek("expected value");
}

// A variant without data may still come in object form, as {"Auto": null}; null is then the one
// payload accepted.
inline void read_unit_payload(Reader& r, std::string_view expected = "unit") {
  if (r.peek_ws() == 'n') {
    r.bump();
    r.parse_ident("ull");
    return;
  }
  r.invalid_type(expected);
}

// The position of the name is cast to the enumeration, so the names must be listed in the order of
// the values, counting from 0.
template <class E>
void read_enum(Reader& r, E& v) {
  std::size_t i = read_variant(r, Enum<E>::names, [&](std::size_t, bool payload) {
    if (payload) read_unit_payload(r);
  });
  v = static_cast<E>(i);
}

// Records: object form or sequence form.
template <class T, class Fs, std::size_t I = 0>
void read_field_at(Reader& r, T& v, const Fs& fs, std::size_t idx) {
  if constexpr (I < std::tuple_size_v<Fs>) {
    if (idx != I) return read_field_at<T, Fs, I + 1>(r, v, fs, idx);
    const auto& f = std::get<I>(fs);
    using M = std::remove_cvref_t<decltype(v.*(f.ptr))>;
    // The name for messages is put back after the read, since the value may hold records of its
    // own that set it. For the len of the cell store, a text value is thus reported against usize.
    if constexpr (std::is_same_v<M, std::uint64_t> || std::is_same_v<M, std::optional<std::uint64_t>>) {
      std::string_view saved = g_u64_name;
      g_u64_name = listed(Meta<T>::usize, f.name) ? "usize" : "u64";
      read(r, v.*(f.ptr));
      g_u64_name = saved;
    } else {
      read(r, v.*(f.ptr));
    }
  }
}

template <class Fs>
constexpr auto field_names(const Fs& fs) {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, fs);
}

template <class T>
constexpr bool is_optional_v = jsonio::is_optional<T>::value;

// Walks the fields by the same recursion, here to learn from the type alone whether a missing key
// may stay unset.
template <class T, class Fs, std::size_t I = 0>
bool field_optional(const Fs& fs, std::size_t idx) {
  if constexpr (I < std::tuple_size_v<Fs>) {
    if (idx != I) return field_optional<T, Fs, I + 1>(fs, idx);
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(fs).ptr))>;
    return is_optional_v<M>;
  } else {
    return false;
  }
}

// Reads a record from an object with named keys or from an array of values in field order. The
// target must be freshly made: fields absent from the file aren't reset and keep what v held
// before.
template <class T>
void read_record(Reader& r, T& v, std::string_view name) {
  static constexpr auto fs = Fields<T>::get();
  static constexpr auto names = field_names(fs);
  constexpr std::size_t N = names.size();
  int c = r.peek_ws();
  if (c == '{') {
    r.enter();
    r.bump();
    std::bitset<N> seen;
    bool first = true;
    std::size_t next = 0;
    while (r.next_key(first)) {
      r.bump();
      // Files list keys in declaration order: the expected key is checked in place first.
      std::string_view k;
      std::size_t i;
      if (next < N && r.skip_key(names[next])) {
        k = names[next];
        i = next;
      } else {
        k = r.parse_string();
        i = find_name_from(names, k, next);
      }
      // After an unknown key i is N, so next lies past the end and the following key is searched
      // in full. With fields a, b, c an unknown key gives 4; then b is found at 1 and c is
      // expected next.
      next = i + 1;
      // Unknown keys are passed over with their whole value, so a file with extra keys still
      // loads.
      if (i == N) {
        r.colon();
        r.skip_value();
        continue;
      }
      // Refused before the second value is read, so the first one isn't overwritten.
      if (seen[i]) r.fail("duplicate field `" + std::string(k) + "`");
      seen.set(i);
      r.colon();
      read_field_at(r, v, fs, i);
    }
    for (std::size_t i = 0; i < N; ++i) {
      // A missing key is fine if the field takes a default or is optional; otherwise the first one
      // in field order is reported.
      if (seen[i] || takes_default<T>(names[i])) continue;
      if (field_optional<T>(fs, i)) continue;  // v is freshly made: the optional is none
      r.end_map();
      r.fail("missing field `" + std::string(names[i]) + "`");
    }
    r.bump();
    r.leave();
    return;
  }
  if (c == '[') {
    r.enter();
    r.bump();
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      // A short array is accepted when the remaining fields take defaults. With three fields, one
      // value given and a default for the second only, k stops at 2 and the message says invalid
      // length 2. Unlike in the object form, being optional doesn't excuse a field here.
      if (!r.next_elem(first)) {
        for (std::size_t k = i; k < N; ++k) {
          if (takes_default<T>(names[k])) continue;
          r.end_seq();
          r.fail("invalid length " + std::to_string(k) + ", expected " + std::string(name) + " with " +
                 std::to_string(N) + (N == 1 ? " element" : " elements"));
        }
        break;
      }
      read_field_at(r, v, fs, i);
    }
    r.end_seq();
    r.leave();
    return;
  }
  r.invalid_type(name);
}

// The parts of styles repeat from one style to the next (the same borders, alignment or
// protection over thousands of styles). A record's text fully decides its value, so
// text equal to the last one read of that kind takes the last value without parsing.
template <class T>
constexpr bool IsRepeatedPart = std::is_same_v<T, style::Font> || std::is_same_v<T, style::Fill> ||
                                std::is_same_v<T, style::Borders> || std::is_same_v<T, style::Alignment> ||
                                std::is_same_v<T, style::Protection>;

// Keeps the last text, value and depth for each part type and thread. They may stay from one file
// to the next, because the text alone decides the value.
template <class T>
void read_repeated(Reader& r, T& v) {
  struct Last {
    std::string text;
    T value{};
    int depth = 0;
  };
  thread_local Last last;
  // Moves past white space first, so that both the comparison and the stored text begin at the
  // value itself.
  r.peek_ws();
  // The depth has to match as well as the text. On a match the reader has already moved past the
  // record, and the copy is all that is left to do.
  if (r.depth() == last.depth && r.skip_if_next(last.text)) {
    v = last.value;
    return;
  }
  // A faulty record throws out of read_record before the stored text is touched, so the text of a
  // refused record isn't remembered.
  std::size_t start = r.index();
  read_record(r, v, Name<T>::value);
  last.text.assign(r.text(start, r.index()));
  last.value = v;
  last.depth = r.depth();
}

// Lists, pairs, fixed-length lists.
template <class Each>
void read_list(Reader& r, std::string_view expected, Each&& each) {
  // Calls each once for every element; it must read exactly one value, as next_elem then expects a
  // separator or the end.
  if (r.peek_ws() != '[') r.invalid_type(expected);
  r.enter();
  r.bump();
  bool first = true;
  while (r.next_elem(first)) each();
  r.bump();
  r.leave();
}

// A fixed number of elements read by `each(i)`.
template <class Each>
void read_fixed(Reader& r, std::size_t n, std::string_view expected, Each&& each) {
  if (r.peek_ws() != '[') r.invalid_type(expected);
  r.enter();
  r.bump();
  bool first = true;
  for (std::size_t i = 0; i < n; ++i) {
    // A list that ends early is reported by the number it did hold: one element where two are due
    // gives invalid length 1.
    if (!r.next_elem(first)) {
      r.end_seq();
      r.fail("invalid length " + std::to_string(i) + ", expected " + std::string(expected));
    }
    each(i);
  }
  r.end_seq();
  r.leave();
}

// Objects: `key` reads each key after its opening quote, `each` its value.
template <class Key, class Each>
void read_map(Reader& r, Key&& key, Each&& each) {
  if (r.peek_ws() != '{') r.invalid_type("a map");
  r.enter();
  r.bump();
  bool first = true;
  while (r.next_key(first)) {
    r.bump();
    // The opening quote is already taken. The key function must take the closing one too, since
    // the colon comes next.
    auto k = key();
    r.colon();
    each(k);
  }
  r.bump();
  r.leave();
}

// Keys that are unsigned 32-bit numbers in decimal text.
template <class Each>
void read_u32_map(Reader& r, Each&& each) {
  read_map(
      r,
      [&] {
        // Uses peek without skipping white space, so a space after the opening quote is refused.
        if (!is_num_start(r.peek())) r.fail("invalid value: expected key to be a number in quotes");
        auto k = integer_of<std::uint32_t>(r, r.parse_number(), "u32");
        // The digits must run up to the closing quote: a key such as 12a stops here.
        if (r.peek() != '"') r.fail_peek("expected `\"`");
        r.bump();
        return k;
      },
      each);
}

// Keys that are A1 cell texts. The object is taken whole first (a repeated key keeping
// its later value); the keys are then settled in byte order, so that of two spellings of
// one cell ("$B$2", "B2") the one sorting last wins and the first bad key is refused.
template <class M, class ReadValue>
void read_cell_map(Reader& r, M& out, ReadValue&& read_value) {
  // The dollar sign sorts before the letters, so the value under "B2" replaces the one under
  // "$B$2" whichever came first in the file.
  std::map<std::string, typename M::mapped_type, std::less<>> by_text;
  read_map(
      r, [&] { return std::string(r.parse_string()); },
      [&](std::string k) {
        typename M::mapped_type e{};
        read_value(e);
        by_text.insert_or_assign(std::move(k), std::move(e));
      });
  for (auto& [k, e] : by_text) {
    auto at = CellRef::parse(k);
    if (!at) r.fail("invalid cell reference `" + k + "`");
    out.insert_or_assign(*at, std::move(e));
  }
}

inline void read_bytes(Reader& r, Bytes& v) {
  std::string_view s = read_str(r);
  auto d = b64::decode(s);
  if (!d) r.fail("invalid base64");
  v = std::move(*d);
}

// Cell values: the tagged object {"t", "v"} or the pair [tag, payload].
constexpr std::array<std::string_view, 6> kValueTags{"Empty", "Number", "Text", "Bool", "Error", "Array"};
thread_local bool g_held = false;  // inside a payload read before its tag

// Takes a variant by name, or by number while g_held is set. In {"v": 3, "t": "Error"} the payload
// is read after its tag with the flag on, so 3 picks the error at index 3; with the tag first, the
// same 3 is refused.
std::size_t read_indexed(Reader& r, const auto& names, std::string_view range_text) {
  int c = r.peek_ws();
  if (g_held && is_num_start(c)) {
    Number n = r.parse_number();
    if (n.kind != Number::Kind::U64 || n.u >= names.size())
      r.fail("invalid value: " + found_text(n) + ", expected " + std::string(range_text));
    return static_cast<std::size_t>(n.u);
  }
  return read_variant(r, names, [&](std::size_t, bool payload) {
    if (payload) read_unit_payload(r);
  });
}

void read_value(Reader& r, Value& v);

// The cases follow the order of kValueTags, so a new tag needs its place in both. The tag must
// already be checked: whatever isn't 0 to 4 is read as an array.
void read_payload(Reader& r, std::size_t tag, Value& v) {
  switch (tag) {
    case 0: read_unit_payload(r, "unit variant Value::Empty"); v = Value(); return;
    case 1: {
      double d = 0;
      read_float(r, d);
      v = Value(d);
      return;
    }
    case 2: v = Value(read_str(r)); return;
    case 3: {
      bool b = false;
      read_bool(r, b);
      v = Value(b);
      return;
    }
    case 4: {
      auto e = read_indexed(r, Enum<core::value::CellError>::names, "variant index 0 <= i < 11");
      v = Value(static_cast<core::value::CellError>(e));
      return;
    }
    default: {
      ArrayRec a;
      read_record(r, a, Name<ArrayRec>::value);
      std::uint64_t rows = a.rows, cols = a.cols;
      // Counted before the values are moved away, because the message below still needs the
      // number.
      std::size_t n = a.data.size();
      auto made = core::value::Array::create(rows, cols, std::move(a.data));
      if (!made)
        r.fail("invalid value: an array of " + std::to_string(rows) + " rows and " + std::to_string(cols) +
               " columns holding " + std::to_string(n) + " values, expected rows times columns values, at least one");
      v = Value(std::move(*made));
    }
  }
}

// Accepts a pair of tag and payload, or an object with the keys t and v in either order. In an
// object with v first, the payload is passed over and read once the tag tells its type.
void read_value(Reader& r, Value& v) {
  int c = r.peek_ws();
  if (c == '[') {
    r.enter();
    r.bump();
    bool first = true;
    if (!r.next_elem(first)) {
      r.end_seq();
      r.fail("invalid length 0, expected adjacently tagged enum Value");
    }
    std::size_t tag = read_indexed(r, kValueTags, "variant index 0 <= i < 6");
    if (!r.next_elem(first)) {
      r.end_seq();
      r.fail("invalid length 1, expected adjacently tagged enum Value");
    }
    read_payload(r, tag, v);
    r.end_seq();
    r.leave();
    return;
  }
  if (c != '{') r.invalid_type("adjacently tagged enum Value");
  r.enter();
  r.bump();
  bool first = true;
  // Unset until t has been read; this also detects a second t.
  std::optional<std::size_t> tag;
  bool have_v = false;
  std::size_t held_at = 0;  // where a payload read before its tag starts
  bool held = false;
  while (r.next_key(first)) {
    r.bump();
    std::string_view k = r.parse_string();
    if (k == "t") {
      if (tag) r.fail("duplicate field `t`");
      r.colon();
      tag = read_indexed(r, kValueTags, "variant index 0 <= i < 6");
      if (held) {
        // Goes back to the payload, reads it by the tag and then returns to just after the tag,
        // where the rest of the object goes on.
        std::size_t resume = r.index();
        r.seek(held_at);
        // Array payloads hold values that come back through this function. The earlier flag is
        // restored instead of cleared, so an inner value doesn't switch it off for the array
        // around it.
        bool outer = g_held;
        g_held = true;
        read_payload(r, *tag, v);
        g_held = outer;
        r.seek(resume);
        held = false;
      }
    } else if (k == "v") {
      if (have_v) r.fail("duplicate field `v`");
      // Set even when the payload is only held, so that a second v is refused in both orders.
      have_v = true;
      r.colon();
      if (tag) {
        read_payload(r, *tag, v);
      } else {
        r.peek_ws();
        held_at = r.index();
        held = true;
        r.skip_value();
      }
    } else {
      r.colon();
      r.skip_value();
    }
  }
  if (!tag) {
    r.end_map();
    r.fail("missing field `t`");
  }
  if (!have_v) {
    // Only Empty may come without a payload, which is how write_value puts it out.
    if (*tag != 0) {
      r.end_map();
      r.fail("missing field `v`");
    }
    v = Value();
  }
  r.bump();
  r.leave();
}

// The cell store, straight into the store.
void read_cells(Reader& r, store::CellStore& s) {
  StoreRec rec;
  rec.bands.store = &s;
  read_record(r, rec, Name<StoreRec>::value);
}

// The key is only noted here as the band number; read_band_rows checks the rows against it.
void read_store_bands(Reader& r, StoreIn& in) {
  read_u32_map(r, [&](std::uint32_t b) {
    BandRec band;
    band.rows = RowsIn{in.store, b};
    read_record(r, band, Name<BandRec>::value);
  });
}

// Collects the cells of one band, brings them into order, drops blank ones, parses the formulas
// and hands the lot to the store in one go.
void read_band_rows(Reader& r, RowsIn& in) {
  // Gathered per band and stored at once; a file written out of order is sorted first.
  std::vector<std::pair<CellRef, cell::Cell>> items;
  bool sorted = true;
  read_u32_map(r, [&](std::uint32_t row) {
    // The band number follows from the row, so a row filed under another band is refused instead
    // of being stored in the wrong place.
    if (row / store::kBandRows != in.band) r.fail("row " + std::to_string(row) + " is not in band " + std::to_string(in.band));
    if (row > core::addr::kLastRow) r.fail("row " + std::to_string(row) + " lies beyond the last row of a sheet");
    read_u32_map(r, [&](std::uint32_t col) {
      if (col > core::addr::kLastCol)
        r.fail("column " + std::to_string(col) + " lies beyond the last column of a sheet");
      CellRef at{row, col};
      // The count lives in the reader and so runs over all sheets of the file. It is tested before
      // the cell is added, and blank or repeated cells count as well.
      if (++r.cells > workbook::kMaxCells) throw TooLarge{workbook::kTooManyCells};
      // Equal positions count as unsorted too, which sends a repeated cell through the pass that
      // keeps only the later one.
      if (!items.empty() && !(items.back().first < at)) sorted = false;
      // The reference into items holds during the read, as the list doesn't grow again until the
      // cell is complete.
      read_record(r, items.emplace_back(at, cell::Cell()).second, Name<cell::Cell>::value);
    });
  });
  if (!sorted) {
    // The later of two cells at one position wins.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t out = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k + 1 < items.size() && items[k + 1].first == items[k].first) continue;
      items[out++] = std::move(items[k]);
    }
    items.resize(out);
  }
  // Must come after repeats are settled: a blank cell that follows a filled one at the same
  // position wins first and is dropped here, leaving the position empty.
  std::erase_if(items, [](const auto& it) { return it.second.is_blank(); });
  // Formulas filled from one another share one tree; the one above in the column is
  // tried first, which spares parsing most of them.
  std::vector<const cell::FormulaRef*> above;
  for (auto& [at, c] : items) {
    if (!c.formula) continue;
    // Grows with the highest column that holds a formula. Cells without one are skipped, so an
    // entry stays at the nearest formula above, even across a gap, but within this band only.
    if (above.size() <= at.col) above.resize(at.col + 1, nullptr);
    // Until now the formula held only its text, since read_formula doesn't know the cell; here it
    // is read at its position.
    c.formula = cell::Formula::read_at(c.formula->text(), at, c.formula->array(), above[at.col], c.formula->legacy());
    // Points into items, which must not be resized or sorted between here and the end of the loop.
    above[at.col] = &c.formula;
  }
  in.store->set_sorted(std::move(items));
}

// Null means no formula. Otherwise the text is kept unparsed, and read_band_rows reads it again
// with the position of the cell.
void read_formula(Reader& r, cell::FormulaRef& f) {
  if (r.peek_ws() == 'n') {
    r.bump();
    r.parse_ident("ull");
    f = {};
    return;
  }
  FormulaRec rec;
  read_record(r, rec, Name<FormulaRec>::value);
  f = cell::Formula::unparsed(rec.text, rec.array, rec.legacy);
}

// Takes "Auto", {"Rgb": number} or {"Theme": [index, tint]}. Only Auto may stand as a bare name,
// since the other two need their data.
void read_color(Reader& r, style::Color& v) {
  static constexpr std::array<std::string_view, 3> names{"Auto", "Rgb", "Theme"};
  read_variant(r, names, [&](std::size_t i, bool payload) {
    if (i == 0) {
      if (payload) read_unit_payload(r);
      v = style::Color::automatic();
      return;
    }
    if (!payload) r.fail(i == 1 ? "invalid type: unit variant, expected newtype variant"
                                : "invalid type: unit variant, expected tuple variant");
    if (i == 1) {
      std::uint32_t rgb = 0;
      read_int(r, rgb);
      v = style::Color::rgb(rgb);
      return;
    }
    // The widths set the ranges: the index goes from 0 to 255 and the tint from -32768 to 32767;
    // read_int refuses anything outside.
    std::uint8_t index = 0;
    std::int16_t tint = 0;
    read_fixed(r, 2, "tuple variant Color::Theme with 2 elements", [&](std::size_t k) {
      if (k == 0) read_int(r, index);
      else read_int(r, tint);
    });
    v = style::Color::theme(index, tint);
  });
}

// Both kinds need a payload, so a bare name is refused: Legacy holds one 16-bit number, Iterated a
// whole record.
void read_password(Reader& r, password::PasswordHash& v) {
  static constexpr std::array<std::string_view, 2> names{"Legacy", "Iterated"};
  read_variant(r, names, [&](std::size_t i, bool payload) {
    if (!payload)
      r.fail(i == 0 ? "invalid type: unit variant, expected newtype variant"
                    : "invalid type: unit variant, expected struct variant");
    if (i == 0) {
      std::uint16_t n = 0;
      read_int(r, n);
      v = password::PasswordHash(password::LegacyHash{n});
    } else {
      password::IteratedHash h;
      read_record(r, h, "struct variant PasswordHash::Iterated");
      v = password::PasswordHash(std::move(h));
    }
  });
}

template <class W, std::size_t I = 0>
void read_alt(Reader& r, W& w, std::size_t want, bool payload) {
  using V = decltype(w.v);
  if constexpr (I < std::variant_size_v<V>) {
    if (want != I) return read_alt<W, I + 1>(r, w, want, payload);
    using A = std::variant_alternative_t<I, V>;
    // An alternative without data comes as a bare name or with null as its payload.
    if constexpr (std::is_empty_v<A>) {
      if (payload) read_unit_payload(r);
      w.v.template emplace<I>();
    } else {
      constexpr bool newtype = jsonio::IsNewtype<A>;
      if (!payload)
        r.fail(std::string("invalid type: unit variant, expected ") + (newtype ? "newtype variant" : "struct variant"));
      // The alternative is made first and then filled in place. A newtype has its single value
      // straight after the key, without an object around it.
      A& a = w.v.template emplace<I>();
      if constexpr (newtype) {
        read(r, a.value);
      } else {
        std::string name = "struct variant " + std::string(Name<W>::value) + "::" +
                           std::string(jsonio::VariantNames<W>::names[I]);
        read_record(r, a, name);
      }
    }
  }
}

template <class W>
void read_tagged(Reader& r, W& w) {
  read_variant(r, jsonio::VariantNames<W>::names, [&](std::size_t i, bool payload) { read_alt(r, w, i, payload); });
}

// Picks the reader for a type. The order of the tests matters: bool is also an integral type, the
// sheet list is also a vector, and cell references need their range check ahead of the plain
// record case.
template <class T>
void read(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    read_bool(r, v);
  } else if constexpr (IsFileEnum<T>) {
    read_enum(r, v);
  } else if constexpr (std::is_integral_v<T>) {
    read_int(r, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    read_float(r, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = read_str(r);
  } else if constexpr (std::is_same_v<T, Value>) {
    read_value(r, v);
  } else if constexpr (std::is_same_v<T, store::CellStore>) {
    read_cells(r, v);
  } else if constexpr (std::is_same_v<T, StoreIn>) {
    read_store_bands(r, v);
  } else if constexpr (std::is_same_v<T, RowsIn>) {
    read_band_rows(r, v);
  } else if constexpr (std::is_same_v<T, cell::FormulaRef>) {
    read_formula(r, v);
  } else if constexpr (std::is_same_v<T, style::Color>) {
    read_color(r, v);
  } else if constexpr (std::is_same_v<T, style::NumFmt>) {
    v = style::NumFmt::create(read_str(r));
  } else if constexpr (std::is_same_v<T, style::StyleTable>) {
    StyleList tmp;
    read_record(r, tmp, Name<StyleList>::value);
    v = style::StyleTable::from_list(std::move(tmp.styles));
  } else if constexpr (std::is_same_v<T, password::PasswordHash>) {
    read_password(r, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    read_bytes(r, v);
  } else if constexpr (IsTagged<T>) {
    read_tagged(r, v);
  } else if constexpr (jsonio::is_optional<T>::value) {
    if (r.peek_ws() == 'n') {
      r.bump();
      r.parse_ident("ull");
      v.reset();
    } else {
      read(r, v.emplace());
    }
  } else if constexpr (jsonio::is_shared<T>::value) {
    // Filled through a non-const object and only then stored in the pointer, whose element type
    // may be const.
    auto p = std::make_shared<std::remove_const_t<typename T::element_type>>();
    read(r, *p);
    v = std::move(p);
  } else if constexpr (std::is_same_v<T, Pictures>) {
    read_list(r, "a sequence", [&] {
      std::pair<CellRef, cell::CellPicture> e;
      read(r, e);
      // Pictures come as pairs of cell and picture; when a cell is repeated, the later picture
      // replaces the earlier one.
      v.insert_or_assign(e.first, std::make_shared<const cell::CellPicture>(std::move(e.second)));
    });
  } else if constexpr (std::is_same_v<T, std::vector<std::shared_ptr<const sheet::Sheet>>>) {
    read_list(r, "a sequence", [&] {
      // Tested before the next sheet is read, so a file over the limit stops without parsing that
      // sheet.
      if (v.size() >= workbook::kMaxSheets) throw TooLarge{workbook::kTooManySheets};
      read(r, v.emplace_back());
    });
  } else if constexpr (jsonio::is_vector<T>::value) {
    read_list(r, "a sequence", [&] { read(r, v.emplace_back()); });
  } else if constexpr (is_cow_list<T>::value) {
    // Read into a plain vector and handed over once, so the shared list isn't edited element by
    // element.
    std::vector<typename T::value_type> list;
    read(r, list);
    v = std::move(list);
  } else if constexpr (jsonio::is_std_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    read_fixed(r, n, "an array of length " + std::to_string(n), [&](std::size_t i) { read(r, v[i]); });
  } else if constexpr (jsonio::is_pair<T>::value) {
    read_fixed(r, 2, "a tuple of size 2", [&](std::size_t i) {
      if (i == 0) read(r, v.first);
      else read(r, v.second);
    });
  } else if constexpr (std::is_same_v<T, features::LineMap>) {
    // Cleared first, because the lines are then set one by one on top of what is there.
    v = {};
    read_u32_map(r, [&](std::uint32_t k) {
      features::LineInfo e{};
      read(r, e);
      v.set(k, e);
    });
  } else if constexpr (jsonio::is_map<T>::value) {
    using K = typename T::key_type;
    if constexpr (std::is_same_v<K, CellRef>) {
      read_cell_map(r, v, [&](typename T::mapped_type& e) { read(r, e); });
    } else {
      static_assert(std::is_same_v<K, std::uint32_t>);
      read_u32_map(r, [&](std::uint32_t k) {
        typename T::mapped_type e{};
        read(r, e);
        v.insert_or_assign(k, std::move(e));
      });
    }
  } else if constexpr (std::is_same_v<T, CellRef>) {
    // The integer width alone would let through rows and columns beyond the sheet, so both are
    // checked once the record is complete.
    read_record(r, v, Name<CellRef>::value);
    if (v.row > core::addr::kLastRow)
      r.fail("invalid value: integer `" + std::to_string(v.row) + "`, expected a row number below 1048576");
    if (v.col > core::addr::kLastCol)
      r.fail("invalid value: integer `" + std::to_string(v.col) + "`, expected a column number below 16384");
  } else if constexpr (IsRepeatedPart<T>) {
    read_repeated(r, v);
  } else if constexpr (IsFileRecord<T>) {
    read_record(r, v, Name<T>::value);
  } else {
    // Depends on T, so it fires only when a type that matches no branch is really used.
    static_assert(sizeof(T) == 0, "no file form for this type");
  }
}

}  // namespace model::jsonfile

namespace model::jsonfile {

// ---------------------------------------------------------------- writing

template <class T>
void write(Writer& w, const T& v);

// A number that has no form in the file, located on the way out.
struct NotFinite {
  // Begins with the innermost place, a field or a cell; the sheet is appended on the way out.
  std::string where;
};

// Tells whether a field listed as omitted has nothing to write: an unset optional, a null pointer
// or an empty container. Plain numbers and booleans are written even when listed.
template <class T>
bool omitted_now(const T& v) {
  if constexpr (jsonio::is_optional<T>::value) return !v.has_value();
  else if constexpr (jsonio::is_shared<T>::value) return !v;
  else if constexpr (requires { v.empty(); }) return v.empty();
  else return false;
}

// Writes the fields in the order of Fields, the order in which read_record finds each key at the
// first try.
template <class T>
void write_record(Writer& w, const T& v, std::string_view name) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& m = v.*(fd.ptr);
          if (listed(Meta<T>::omitted, fd.name) && omitted_now(m)) return;
          w.key(fd.name);
          try {
            write(w, m);
          } catch (const WriteError&) {
            throw NotFinite{"`" + std::string(fd.name) + "` of " + std::string(name)};
          }
        };
        (one(f), ...);
      },
      Fields<T>::get());
  w.end_object();
}

template <std::size_t N>
void write_variant_open(Writer& w, const std::array<std::string_view, N>& names, std::size_t i) {
  w.begin_object();
  w.key(names[i]);
}

// Puts the tag ahead of the payload, so that read_value can read the payload at once. The kind is
// used as an index, so kValueTags must follow the order of the kinds.
void write_value(Writer& w, const Value& v) {
  w.begin_object();
  w.key("t");
  w.string(kValueTags[static_cast<std::size_t>(v.kind())]);
  switch (v.kind()) {
    case core::value::Kind::Empty: break;
    case core::value::Kind::Number: w.key("v"); w.f64(v.as_number()); break;
    case core::value::Kind::Text: w.key("v"); w.string(v.as_text()); break;
    case core::value::Kind::Bool: w.key("v"); w.boolean(v.as_bool()); break;
    case core::value::Kind::Error:
      w.key("v");
      w.string(Enum<core::value::CellError>::names[static_cast<std::size_t>(v.as_error())]);
      break;
    case core::value::Kind::Array: {
      const auto& a = v.as_array();
      w.key("v");
      w.begin_object();
      w.key("rows");
      w.u64(a.rows());
      w.key("cols");
      w.u64(a.cols());
      w.key("data");
      w.begin_array();
      for (const auto& e : a.data()) {
        w.elem();
        write_value(w, e);
      }
      w.end_array();
      w.end_object();
      break;
    }
  }
  w.end_object();
}

// Written by hand without going through the field list; the keys must stay equal to those that
// reading a cell reference expects.
void write_cell_ref(Writer& w, CellRef c) {
  w.begin_object();
  w.key("row");
  w.u64(c.row);
  w.key("col");
  w.u64(c.col);
  w.end_object();
}

// Also written by hand, so a new field of a cell has to be added here as well as to its field
// list.
void write_cell(Writer& w, const cell::Cell& c) {
  w.begin_object();
  w.key("value");
  write_value(w, c.value);
  w.key("formula");
  if (!c.formula) {
    w.null();
  } else {
    w.begin_object();
    w.key("text");
    w.string(c.formula->text());
    w.key("array");
    write(w, c.formula->array());
    // Left out when false; the record read back starts with false, so nothing is lost.
    if (c.formula->legacy()) {
      w.key("legacy");
      w.boolean(true);
    }
    w.end_object();
  }
  w.key("style");
  w.u64(c.style);
  w.end_object();
}

// The largest key, 4294967295, has ten digits, so the buffer is big enough and to_chars can't
// fail. It writes no end mark, hence the length taken from its pointer.
void key_u32(Writer& w, std::uint32_t k) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, k);
  w.key(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Band by band from the shared bands, without copying them.
void write_cells(Writer& w, const store::CellStore& s) {
  w.begin_object();
  w.key("bands");
  w.begin_object();
  // The top value means that nothing is open yet. Real rows lie far below it, so no band or row
  // can be mistaken for it.
  std::uint32_t cur_band = UINT32_MAX, cur_row = UINT32_MAX;
  for (auto item : s.iter()) {
    std::uint32_t b = item.pos.row / store::kBandRows;
    // Needs the store to give its cells band by band and row by row. If a band came up twice, its
    // key would be written twice into the same object.
    if (b != cur_band) {
      if (cur_band != UINT32_MAX) {
        w.end_object();  // row
        w.end_object();  // rows
        w.end_object();  // band
      }
      cur_band = b;
      // Forgets the row of the previous band, whose object was closed above; otherwise the row
      // test below would close one object too many.
      cur_row = UINT32_MAX;
      key_u32(w, b);
      w.begin_object();
      w.key("rows");
      w.begin_object();
    }
    if (item.pos.row != cur_row) {
      if (cur_row != UINT32_MAX) w.end_object();
      cur_row = item.pos.row;
      key_u32(w, cur_row);
      w.begin_object();
    }
    key_u32(w, item.pos.col);
    // Names the cell instead of the field, since the position is what helps to find the number.
    try {
      write_cell(w, item.cell);
    } catch (const WriteError&) {
      throw NotFinite{"cell " + item.pos.a1()};
    }
  }
  // With no cells nothing was opened, and the bands stay an empty object.
  if (cur_band != UINT32_MAX) {
    w.end_object();
    w.end_object();
    w.end_object();
  }
  w.end_object();
  w.key("len");
  w.u64(s.len());
  w.end_object();
}

// Gives the three forms that read_color takes: a bare name, one number, or a pair of index and
// tint.
void write_color(Writer& w, const style::Color& c) {
  switch (c.kind()) {
    case style::Color::Kind::Auto: w.string("Auto"); return;
    case style::Color::Kind::Rgb:
      w.begin_object();
      w.key("Rgb");
      w.u64(c.rgb_value());
      w.end_object();
      return;
    case style::Color::Kind::Theme:
      w.begin_object();
      w.key("Theme");
      w.begin_array();
      w.elem();
      w.u64(c.theme_index());
      w.elem();
      w.i64(c.tint());
      w.end_array();
      w.end_object();
      return;
  }
}

template <class W>
void write_tagged(Writer& w, const W& x) {
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        // The index comes from the type of the alternative at compile time, and the name at that
        // index is what read_tagged looks for.
        constexpr std::size_t i = jsonio::variant_index<A, decltype(x.v)>();
        std::string_view name = jsonio::VariantNames<W>::names[i];
        if constexpr (std::is_empty_v<A>) {
          w.string(name);
        } else {
          w.begin_object();
          w.key(name);
          if constexpr (jsonio::IsNewtype<A>) write(w, alt.value);
          else write_record(w, alt, name);
          w.end_object();
        }
      },
      x.v);
}

// The counterpart of read: a type that gets its own branch there needs a matching form here.
// Enumerations and bool are again tested before the plain integers.
template <class T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (IsFileEnum<T>) {
    w.string(Enum<T>::names[static_cast<std::size_t>(v)]);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.u64(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.i64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    write_value(w, v);
  } else if constexpr (std::is_same_v<T, store::CellStore>) {
    write_cells(w, v);
  } else if constexpr (std::is_same_v<T, style::Color>) {
    write_color(w, v);
  } else if constexpr (std::is_same_v<T, style::NumFmt>) {
    w.string(v.code());
  } else if constexpr (std::is_same_v<T, style::StyleTable>) {
    w.begin_object();
    w.key("styles");
    write(w, v.styles());
    w.end_object();
  } else if constexpr (std::is_same_v<T, password::PasswordHash>) {
    w.begin_object();
    // Exactly one kind is expected to be present: without a legacy hash the iterated one is
    // dereferenced unchecked.
    if (const auto* l = v.legacy()) {
      w.key("Legacy");
      w.u64(l->verifier);
    } else {
      w.key("Iterated");
      write_record(w, *v.iterated(), "struct variant PasswordHash::Iterated");
    }
    w.end_object();
  } else if constexpr (std::is_same_v<T, Bytes>) {
    w.string(b64::encode(v));
  } else if constexpr (IsTagged<T>) {
    write_tagged(w, v);
  } else if constexpr (jsonio::is_optional<T>::value || jsonio::is_shared<T>::value) {
    if (v) write(w, *v);
    else w.null();
  } else if constexpr (std::is_same_v<T, Pictures>) {
    w.begin_array();
    for (const auto& [at, pic] : v) {
      w.elem();
      w.begin_array();
      w.elem();
      write_cell_ref(w, at);
      w.elem();
      write_record(w, *pic, Name<cell::CellPicture>::value);
      w.end_array();
    }
    w.end_array();
  } else if constexpr (jsonio::is_vector<T>::value || jsonio::is_std_array<T>::value || is_cow_list<T>::value) {
    w.begin_array();
    for (const auto& e : v) {
      w.elem();
      write(w, e);
    }
    w.end_array();
  } else if constexpr (jsonio::is_pair<T>::value) {
    w.begin_array();
    w.elem();
    write(w, v.first);
    w.elem();
    write(w, v.second);
    w.end_array();
  } else if constexpr (std::is_same_v<T, features::LineMap>) {
    w.begin_object();
    // Runs in memory become one entry per line: a run from 2 to 4 is written under the keys 2, 3
    // and 4. The counter has 64 bits because a 32-bit one would wrap and loop forever if a run
    // ended at the largest number.
    for (const auto& [first, run] : v)
      for (std::uint64_t l = first; l <= run.last; ++l) {
        key_u32(w, static_cast<std::uint32_t>(l));
        write(w, run.info);
      }
    w.end_object();
  } else if constexpr (jsonio::is_map<T>::value) {
    using K = typename T::key_type;
    w.begin_object();
    for (const auto& [k, e] : v) {
      // Cell keys are written as A1 text without dollar signs or as plain numbers, matching
      // read_cell_map and read_u32_map.
      if constexpr (std::is_same_v<K, CellRef>) w.key(k.a1());
      else key_u32(w, k);
      write(w, e);
    }
    w.end_object();
  } else if constexpr (std::is_same_v<T, CellRef>) {
    write_cell_ref(w, v);
  } else if constexpr (std::is_same_v<T, sheet::Sheet>) {
    try {
      write_record(w, v, Name<T>::value);
    } catch (NotFinite& e) {
      // Caught by reference, so the bare throw passes on the same object with the longer text, for
      // example: cell B2 on sheet `Data`.
      e.where += " on sheet `" + v.name + "`";
      throw;
    }
  } else if constexpr (IsFileRecord<T>) {
    write_record(w, v, Name<T>::value);
  } else {
    static_assert(sizeof(T) == 0, "no file form for this type");
  }
}

}  // namespace model::jsonfile

namespace model::workbook_file {

// Gives the workbook or one text that says why it can't be read. Nothing half read gets out, as
// the workbook is returned only after the whole text has been accepted.
std::expected<workbook::Workbook, std::string> read(std::string_view bytes) {
  using namespace jsonfile;
  try {
    Reader r(bytes);
    workbook::Workbook wb;
    read_record(r, wb, Name<workbook::Workbook>::value);
    // Only white space may follow the workbook; a negative character means the end was reached.
    if (r.peek_ws() >= 0) r.fail_peek("trailing characters");
    // A workbook needs at least one sheet. Without any, a new one is returned, and the other
    // things read from the file are dropped.
    if (wb.sheets.empty()) return workbook::Workbook::create();
    // A file that names a sheet it does not have opens on the first one.
    if (wb.active_sheet >= wb.sheets.size()) wb.active_sheet = 0;
    return wb;
  } catch (const ReadError& e) {
    return std::unexpected(e.text());
  } catch (const TooLarge& e) {
    return std::unexpected(std::string(e.message));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

// Builds the whole text in memory. On a failure the caller gets the reason and no partial text.
std::expected<std::string, std::string> write(const workbook::Workbook& wb) {
  using namespace jsonfile;
  std::string out;
  // Room for the usual size of a pretty-printed cell, so that a large file is not
  // copied again and again while it grows.
  std::uint64_t cells = 0;
  for (const auto& s : wb.sheets) cells += s->cells.len();
  try {
    Writer w(out);
    // An estimate only; the text may turn out longer. 1000 cells and 10 styles give 300000 + 20000
    // + 65536 = 385536 bytes.
    std::uint64_t guess = cells * 300 + wb.styles.size() * 2000 + 65536;
    // The cap of 2 to the power of 34, 16 GiB, is applied in 64 bits before the cast, so a huge
    // cell count doesn't ask for more at the start.
    w.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(guess, std::uint64_t(1) << 34)));
    write_record(w, wb, Name<workbook::Workbook>::value);
    w.finish();
  } catch (const NotFinite& e) {
    return std::unexpected("cannot save a number that is not finite (" + e.where + ")");
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  return out;
}

}  // namespace model::workbook_file
