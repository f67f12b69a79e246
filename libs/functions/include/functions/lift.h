#pragma once
// Element-wise application of a function over array arguments at the positions its
// lift mask flags.
#include "functions/functions.h"

namespace functions::lift {

// Calls the row's implementation once, or once per element of the broadcast shape of
// the arrays at lifted positions (#NUM! above 10,000,000 cells, #N/A where an array
// does not cover a cell). A 1 x 1 shape gives the single value.
Value call_lifted(const FnSpec& row, Args args, Ctx& ctx);

}  // namespace functions::lift
