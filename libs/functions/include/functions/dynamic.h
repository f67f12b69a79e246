#pragma once
// The dynamic-array category: functions whose natural result is a whole array that the
// calculation engine spills (FILTER, SORT, SORTBY, UNIQUE, SEQUENCE, RANDARRAY, the
// reshaping family, GROUPBY and PIVOTBY). No argument position is lifted: arrays reach
// the implementations whole.
#include <span>

#include "functions/functions.h"

namespace functions::dynamic {

// The 19 rows of the category, in table order.
std::span<const FnSpec> specs();

}  // namespace functions::dynamic
