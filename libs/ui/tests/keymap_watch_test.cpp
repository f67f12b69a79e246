#include "platform/keymap_watch.h"

#include <gtest/gtest.h>

// The publishing symbols (dashes, marks) are left out unless asked for.
#define XK_PUBLISHING
#include <X11/keysym.h>

#include <optional>

namespace ui::platform {
namespace {

// Keys bound for a moment carry keysyms of every script, the legacy ones of each script's
// block as well as the Unicode ones: each types its character; keys that act type none.
TEST(KeymapWatch, EveryKeysymTypesItsCharacter) {
  struct Case {
    const char* name;
    unsigned long keysym;
    std::optional<char32_t> typed;
  };
  const Case cases[] = {
      {"ASCII", XK_a, U'a'},
      {"Latin-1", XK_eacute, U'\u00e9'},
      {"Latin-1 sharp s", XK_ssharp, U'\u00df'},
      {"Latin-2 ł", XK_lstroke, U'\u0142'},
      {"Latin-2 Ł", XK_Lstroke, U'\u0141'},
      {"Latin-9 œ", XK_oe, U'\u0153'},
      {"Cyrillic м", XK_Cyrillic_em, U'\u043c'},
      {"Cyrillic М", XK_Cyrillic_EM, U'\u041c'},
      {"Cyrillic ё", XK_Cyrillic_io, U'\u0451'},
      {"Greek ά", XK_Greek_alphaaccent, U'\u03ac'},
      {"Greek final sigma", XK_Greek_finalsmallsigma, U'\u03c2'},
      {"Hebrew shin", XK_hebrew_shin, U'\u05e9'},
      {"Hebrew final mem", XK_hebrew_finalmem, U'\u05dd'},
      {"Arabic alef", XK_Arabic_alef, U'\u0627'},
      {"Thai ko kai", XK_Thai_kokai, U'\u0e01'},
      {"euro", XK_EuroSign, U'\u20ac'},
      {"em dash", XK_emdash, U'\u2014'},
      {"check mark", XK_checkmark, U'\u2713'},
      {"Unicode keysym", 0x10020acUL, U'\u20ac'},
      {"Unicode Devanagari", 0x1000915UL, U'\u0915'},
      {"Unicode beyond the first plane", 0x101f600UL, U'\U0001f600'},
      {"no keysym", 0, std::nullopt},
      {"Return", XK_Return, std::nullopt},
      {"Tab", XK_Tab, std::nullopt},
      {"BackSpace", XK_BackSpace, std::nullopt},
      {"Escape", XK_Escape, std::nullopt},
      {"Delete", XK_Delete, std::nullopt},
      {"an arrow", XK_Left, std::nullopt},
      {"Shift", XK_Shift_L, std::nullopt},
      {"a dead key", XK_dead_acute, std::nullopt},
      {"a Unicode control character", 0x1000007UL, std::nullopt},
      {"a Unicode C1 control", 0x1000085UL, std::nullopt},
      {"a surrogate", 0x100d800UL, std::nullopt},
      {"past Unicode", 0x1110000UL, std::nullopt},
      {"past 32 bits", 0x1010000e9UL, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keysym_char(c.keysym), c.typed) << c.name;
}

}  // namespace
}  // namespace ui::platform
