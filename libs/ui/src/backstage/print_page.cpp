#include "ui/backstage/print_page.h"

#include "ui/backstage/state.h"

namespace ui::backstage {

void print_page(SheetApp&, platform::Window&, Backstage&, bool&) {}

}  // namespace ui::backstage
