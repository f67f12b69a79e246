/*
 * Defines an out-of-line Formula destructor and an equality true only for one object.
 */
#include "model/cell.h"
namespace model::cell {
Formula::~Formula() {}
bool operator==(const Formula& a, const Formula& b) { return &a == &b; }
}
