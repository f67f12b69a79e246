// Until this page is built the window shows its title and close box only.
#include "pages.h"

namespace ui::dialogs::pages {

void select_data_page(Frame&) {}

}  // namespace ui::dialogs::pages
