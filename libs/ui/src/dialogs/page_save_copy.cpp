// Until this page is built the window shows its title and close box only.
#include "pages.h"

namespace ui::dialogs::pages {

void save_copy_page(Frame&) {}

}  // namespace ui::dialogs::pages
