/*
 * Turns the interface state and the engine preferences into two JSON texts and back. Saving builds
 * each text in memory and passes it to write_file_atomically; loading reads a file whole, parses
 * it to one JSON object and copies known members into a default-constructed struct, so an absent
 * key keeps its default. The first member of a wrong type ends the copying and rejects that file,
 * and load then keeps what it had set before. The language and the interface scale are exempt: a
 * bad value there falls back instead.
 */
#include "prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fd_write.h"
#include "json_reader.h"
#include "ui/log.h"
#include "ui/sheet_app.h"

namespace tallymor {
namespace {

using nlohmann::json;
constexpr const char* kTarget = "tallymor";

// Appends `s` as a quoted JSON string. Bytes from 0x80 up pass unchanged, so UTF-8 text stays
// readable in the file, and they are not checked for validity.
void escape_into(std::string& out, std::string_view s) {
  out += '"';
  // The unsigned type matters: as negative chars, the bytes of UTF-8 letters would pass the `c <
  // 0x20` test and be escaped one by one.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The pretty form: one member a line, two blanks in, lists one element a line.
class Pretty {
 public:
  Pretty() { out_ = "{"; }
  // `raw` goes in as it stands, so it must already be valid JSON. The comma is written before a
  // member rather than after it, which leaves none behind the last.
  void member(std::string_view key, const std::string& raw) {
    out_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    escape_into(out_, key);
    out_ += ": ";
    out_ += raw;
  }
  void text(std::string_view key, std::string_view v) {
    std::string s;
    escape_into(s, v);
    member(key, s);
  }
  void flag(std::string_view key, bool v) { member(key, v ? "true" : "false"); }
  void list(std::string_view key, const std::vector<std::string>& items) {
    if (items.empty()) return member(key, "[]");
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      s += i ? ",\n    " : "\n    ";
      escape_into(s, items[i]);
    }
    s += "\n  ]";
    member(key, s);
  }
  std::string done() { return out_ + "\n}"; }

 private:
  std::string out_;
  bool first_ = true;
};

// The shortest text that reads back as the same float, with ".0" on whole numbers.
std::string float_text(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // 11 becomes "11.0", while 10.5 and 1e+20 stay as they are. Infinity or NaN would not give JSON,
  // so write_prefs replaces them before calling.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Checks a member's JSON type; a mismatch makes the whole file malformed.
template <class F>
std::expected<void, std::string> field(const json& obj, const char* key, json::value_t want, F&& take) {
  // An absent key counts as success and `take` is not called, which leaves the caller's default in
  // place.
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  // A float member also accepts whole numbers, so a hand-written 12 is as good as 12.0.
  bool fits = it->type() == want || (want == json::value_t::number_float && it->is_number()) ||
              (want == json::value_t::number_unsigned && it->is_number_unsigned());
  if (!fits) return std::unexpected(std::string("invalid type for `") + key + "`");
  take(*it);
  return {};
}

// Both readers start here, so a file holding an array or a bare value is refused before any member
// is looked at.
std::expected<json, std::string> record_object(std::string_view text) {
  auto v = json_reader::parse(text, {.unique_top_level_keys = true});
  if (!v) return std::unexpected(v.error().text());
  if (!v->is_object()) return std::unexpected(std::string("expected an object"));
  return std::move(*v);
}

// A list of texts; any other element makes the file malformed.
std::expected<void, std::string> list_field(const json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return {};
  if (!it->is_array()) return std::unexpected(std::string("invalid type for `") + key + "`");
  // Collected apart from `out`, which is left untouched when a later element turns out not to be a
  // string.
  std::vector<std::string> items;
  for (const auto& x : *it) {
    if (!x.is_string()) return std::unexpected(std::string("invalid type inside `") + key + "`");
    items.push_back(x.get<std::string>());
  }
  out = std::move(items);
  return {};
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  // An empty file yields an empty text, not nullopt: copying nothing sets the fail bit of `ss`,
  // and that is not what is tested.
  if (f.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "tallymor";
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  // An empty HOME gives a path relative to the current directory.
  if (!*home) return std::filesystem::path(".config") / "tallymor";
  return std::filesystem::path(home) / ".config" / "tallymor";
}

bool prefs_disabled() { return std::getenv("TALLYMOR_NO_PREFS") != nullptr; }

namespace prefs {

// The keys must match those in read_ui_state letter for letter, since the reader passes over a key
// it does not know.
std::string write_ui_state(const ui::UiState& s) {
  Pretty p;
  p.flag("dark", s.dark);
  p.flag("systemTheme", s.system_theme);
  p.text("ribbonTab", s.ribbon_tab);
  p.flag("ribbonCollapsed", s.ribbon_collapsed);
  p.flag("formulaBarExpanded", s.formula_bar_expanded);
  p.flag("statusBar", s.status_bar);
  p.flag("animations", s.animations);
  p.list("recent", s.recent);
  p.text("language", ui::i18n::tag(s.language));
  p.member("interfaceScale", std::to_string(s.interface_scale));
  return p.done();
}

std::string write_prefs(const engine::Prefs& v) {
  Pretty p;
  p.text("enterDirection", v.enter_direction);
  p.flag("autocomplete", v.autocomplete);
  p.text("userName", v.user_name);
  p.text("defaultFont", v.default_font);
  // The reader refuses anything but a number here, so an unusable size is written as the default.
  float size = std::isfinite(v.default_font_size) ? v.default_font_size : engine::Prefs{}.default_font_size;
  p.member("defaultFontSize", float_text(size));
  p.member("sheetsInNewWorkbook", std::to_string(v.sheets_in_new_workbook));
  p.flag("r1c1", v.r1c1);
  p.list("userDictionary", v.user_dictionary);
  p.flag("formulaBar", v.formula_bar);
  return p.done();
}

std::expected<ui::UiState, std::string> read_ui_state(std::string_view text) {
  auto obj = record_object(text);
  if (!obj) return std::unexpected(obj.error());
  ui::UiState s;
  using T = json::value_t;
  // Starts as success and guards each step below, so the first error is the one returned and later
  // members are not examined.
  std::expected<void, std::string> r;
  auto flag = [&](const char* key, bool& out) {
    if (r) r = field(*obj, key, T::boolean, [&](const json& v) { out = v.get<bool>(); });
  };
  flag("dark", s.dark);
  flag("systemTheme", s.system_theme);
  if (r) r = field(*obj, "ribbonTab", T::string, [&](const json& v) { s.ribbon_tab = v.get<std::string>(); });
  flag("ribbonCollapsed", s.ribbon_collapsed);
  flag("formulaBarExpanded", s.formula_bar_expanded);
  flag("statusBar", s.status_bar);
  flag("animations", s.animations);
  if (r) r = list_field(*obj, "recent", s.recent);
  if (!r) return std::unexpected(r.error());
  // An unknown tag and a value that is not text both become English here. load cannot tell that
  // from a chosen English, so it asks language_member as well.
  if (auto it = obj->find("language"); it != obj->end())
    s.language = it->is_string() ? ui::i18n::from_tag(it->get<std::string>()).value_or(ui::i18n::Language::En)
                                 : ui::i18n::Language::En;
  if (auto it = obj->find("interfaceScale"); it != obj->end())
    s.interface_scale = it->is_number() ? ui::lenient_interface_scale_number(it->get<double>()) : 100;
  return s;
}

std::expected<engine::Prefs, std::string> read_prefs(std::string_view text) {
  auto obj = record_object(text);
  if (!obj) return std::unexpected(obj.error());
  engine::Prefs p;
  using T = json::value_t;
  std::expected<void, std::string> r;
  auto str = [&](const char* key, std::string& out) {
    if (r) r = field(*obj, key, T::string, [&](const json& v) { out = v.get<std::string>(); });
  };
  auto flag = [&](const char* key, bool& out) {
    if (r) r = field(*obj, key, T::boolean, [&](const json& v) { out = v.get<bool>(); });
  };
  str("enterDirection", p.enter_direction);
  flag("autocomplete", p.autocomplete);
  str("userName", p.user_name);
  str("defaultFont", p.default_font);
  if (r)
    r = field(*obj, "defaultFontSize", T::number_float,
              [&](const json& v) { p.default_font_size = static_cast<float>(v.get<double>()); });
  // A negative or fractional count, such as -1 or 2.5, does not have the unsigned type and rejects
  // the file.
  if (r)
    r = field(*obj, "sheetsInNewWorkbook", T::number_unsigned, [&](const json& v) {
      auto n = v.get<std::uint64_t>();
      // Clamped, because the cast alone would wrap: 4294967296 would become 0 instead of
      // 4294967295.
      p.sheets_in_new_workbook = n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
    });
  flag("r1c1", p.r1c1);
  if (r) r = list_field(*obj, "userDictionary", p.user_dictionary);
  flag("formulaBar", p.formula_bar);
  if (!r) return std::unexpected(r.error());
  return p;
}

std::optional<ui::i18n::Language> language_member(std::string_view text) {
  auto v = json_reader::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto it = v->find("language");
  if (it == v->end() || !it->is_string()) return std::nullopt;
  return ui::i18n::from_tag(it->get<std::string>());
}

void load(ui::SheetApp& app, const std::optional<std::filesystem::path>& dir,
          std::optional<ui::i18n::Language> locale_language) {
  ui::i18n::Language lang = locale_language.value_or(ui::i18n::Language::En);
  // Set before any file is read, so these values stand when there is no folder or ui.json is
  // absent or malformed.
  app.state.language = lang;
  app.state.system_theme = true;
  if (!dir) return;
  if (auto text = read_file(*dir / "ui.json")) {
    if (auto s = read_ui_state(*text)) {
      // Replaces the whole state, including the system_theme set above; a file without that key
      // gets the default of UiState.
      app.state = std::move(*s);
      // The locale's language wins over the English fallback of read_ui_state when the file names
      // no known language.
      app.state.language = language_member(*text).value_or(lang);
    }
  }
  // Independent of ui.json: a malformed file there does not keep the preferences from loading.
  if (auto text = read_file(*dir / "prefs.json"))
    if (auto p = read_prefs(*text)) app.session.prefs = std::move(*p);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  // The process id keeps two running instances from writing to the same temporary file. It lies in
  // the target's folder because rename cannot cross file systems.
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(tmp.string() + ": " + std::strerror(errno));
  bool ok = write_all(fd, text);
  // Saved at once, since the close and unlink calls below may overwrite errno.
  int err = ok ? 0 : errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  // Closes on failure too, but its error counts only when nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The replacement is a single step, so a reader finds either the old file or the new one.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    // EIO stands in when a step failed without setting errno, so the message does not read as
    // success.
    return std::unexpected(path.string() + ": " + std::strerror(err ? err : EIO));
  }
  return {};
}

void save(const ui::SheetApp& app, const std::optional<std::filesystem::path>& dir) {
  if (!dir) return;
  std::error_code ec;
  // The error is ignored here because opening the temporary file then fails, and that is logged
  // below.
  std::filesystem::create_directories(*dir, ec);
  for (auto [name, text] : {std::pair{"ui.json", write_ui_state(app.state)},
                            std::pair{"prefs.json", write_prefs(app.session.prefs)}}) {
    if (auto r = write_file_atomically(*dir / name, text); !r)
      ui::log::warn(kTarget, "could not save " + std::string(name) + ": " + r.error());
  }
}

}  // namespace prefs
}  // namespace tallymor
