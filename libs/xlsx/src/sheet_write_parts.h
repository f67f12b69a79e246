#pragma once
// The parts hanging off one worksheet, with the elements that point to them.
#include <cstddef>
#include <string>

#include "model/workbook.h"
#include "xlsx/passthrough.h"
#include "xlsx/sheet_write.h"
#include "xlsx/write.h"

namespace xlsx::sheet_write::parts {

// Media parts, chart parts and the drawing part of the sheet's pictures, charts and
// shapes, and `drawing`.
void drawing(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
             write::Out& out);
// Comments, threaded comments and the notes drawing (or the kept drawing alone), and `legacyDrawing`.
void comments(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
              write::Out& out, const passthrough::SheetKept& kept);
// Table parts and `tableParts`.
void tables(std::string& x, const model::workbook::Workbook& wb, std::size_t index, write::Rels& rels,
            write::Out& out, const Plan& plan);

}  // namespace xlsx::sheet_write::parts
