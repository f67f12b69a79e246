#pragma once
// Implementations and argument readers shared by the financial sources; the table
// in financial.cpp lists the kernels in order.
#include "functions/financial.h"
#include "functions/util.h"

namespace functions::financial {

// ---- argument readers shared across the financial sources ----

// A date argument: read, truncated, and within 0..2,958,465 (else #NUM!).
Res<double> date_arg(Args args, std::size_t i);
// Optional basis (default 0), truncated, 0..4.
Res<int> basis_arg(Args args, std::size_t i);
// Required frequency, truncated, 1, 2 or 4.
Res<int> freq_arg(Args args, std::size_t i);
// An optional logical where text must read TRUE or FALSE (any case); a number is
// true when non-zero.
Res<bool> flag_arg(Args args, std::size_t i, bool def);

struct CoupArgs {
  double settlement = 0;
  double maturity = 0;
  int frequency = 0;
  int basis = 0;
  CouponTerms terms;
};
Res<CoupArgs> coup_args(Args args);

// The paired cash flows and dates of XNPV and XIRR.
struct DatedFlows {
  std::vector<double> values;
  std::vector<double> dates;
};
Res<DatedFlows> dated_flows(const Value& values, const Value& dates);

namespace kernels {
#define FIN_KERNEL(name) Value name(Args args, Ctx& ctx);
// Time value of money and cash flows.
FIN_KERNEL(pmt) FIN_KERNEL(ipmt) FIN_KERNEL(ppmt) FIN_KERNEL(pv) FIN_KERNEL(fv) FIN_KERNEL(nper)
FIN_KERNEL(rate) FIN_KERNEL(cumipmt) FIN_KERNEL(cumprinc) FIN_KERNEL(npv) FIN_KERNEL(xnpv) FIN_KERNEL(irr)
FIN_KERNEL(xirr) FIN_KERNEL(mirr) FIN_KERNEL(fvschedule) FIN_KERNEL(effect) FIN_KERNEL(nominal)
FIN_KERNEL(ispmt) FIN_KERNEL(pduration) FIN_KERNEL(rri)
// Currency and fractional prices.
FIN_KERNEL(dollarde) FIN_KERNEL(dollarfr) FIN_KERNEL(euroconvert)
// Depreciation.
FIN_KERNEL(sln) FIN_KERNEL(syd) FIN_KERNEL(db) FIN_KERNEL(ddb) FIN_KERNEL(vdb) FIN_KERNEL(amorlinc)
FIN_KERNEL(amordegrc)
// Coupon schedules.
FIN_KERNEL(coupdaybs) FIN_KERNEL(coupdays) FIN_KERNEL(coupdaysnc) FIN_KERNEL(coupncd)
FIN_KERNEL(couppcd) FIN_KERNEL(coupnum)
// Securities without a coupon schedule.
FIN_KERNEL(accrint) FIN_KERNEL(accrintm) FIN_KERNEL(disc) FIN_KERNEL(pricedisc) FIN_KERNEL(yielddisc)
FIN_KERNEL(intrate) FIN_KERNEL(received) FIN_KERNEL(tbillprice) FIN_KERNEL(tbillyield)
FIN_KERNEL(tbilleq) FIN_KERNEL(pricemat) FIN_KERNEL(yieldmat)
// Coupon bonds.
FIN_KERNEL(price) FIN_KERNEL(yield) FIN_KERNEL(duration) FIN_KERNEL(mduration) FIN_KERNEL(oddfprice)
FIN_KERNEL(oddfyield) FIN_KERNEL(oddlprice) FIN_KERNEL(oddlyield)
#undef FIN_KERNEL
}  // namespace kernels

}  // namespace functions::financial
