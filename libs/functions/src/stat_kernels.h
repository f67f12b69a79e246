#pragma once
// Row kernels of the statistical table, defined across the stat_*.cpp files and
// listed once in stat.cpp.
#include "functions/functions.h"

namespace functions::stat::kernels {

// Averages, dispersion and moments (stat.cpp).
Value average(Args, Ctx&);
Value averagea(Args, Ctx&);
Value median(Args, Ctx&);
Value stdev_s(Args, Ctx&);
Value stdev_p(Args, Ctx&);
Value stdeva(Args, Ctx&);
Value stdevpa(Args, Ctx&);
Value var_s(Args, Ctx&);
Value var_p(Args, Ctx&);
Value vara(Args, Ctx&);
Value varpa(Args, Ctx&);
Value min(Args, Ctx&);
Value mina(Args, Ctx&);
Value max(Args, Ctx&);
Value maxa(Args, Ctx&);
Value count(Args, Ctx&);
Value counta(Args, Ctx&);
Value countblank(Args, Ctx&);
Value devsq(Args, Ctx&);
Value avedev(Args, Ctx&);
Value geomean(Args, Ctx&);
Value harmean(Args, Ctx&);
Value trimmean(Args, Ctx&);
Value kurt(Args, Ctx&);
Value skew(Args, Ctx&);
Value skew_p(Args, Ctx&);
Value standardize(Args, Ctx&);

// Order statistics, ranks and frequency (stat_order.cpp).
Value mode_sngl(Args, Ctx&);
Value mode_mult(Args, Ctx&);
Value large(Args, Ctx&);
Value small(Args, Ctx&);
Value rank_eq(Args, Ctx&);
Value rank_avg(Args, Ctx&);
Value percentile_inc(Args, Ctx&);
Value percentile_exc(Args, Ctx&);
Value quartile_inc(Args, Ctx&);
Value quartile_exc(Args, Ctx&);
Value percentrank_inc(Args, Ctx&);
Value percentrank_exc(Args, Ctx&);
Value frequency(Args, Ctx&);

// Correlation, covariance and simple regression (stat_pairs.cpp).
Value correl(Args, Ctx&);
Value rsq(Args, Ctx&);
Value slope(Args, Ctx&);
Value intercept(Args, Ctx&);
Value steyx(Args, Ctx&);
Value forecast(Args, Ctx&);
Value covariance_p(Args, Ctx&);
Value covariance_s(Args, Ctx&);

// Least-squares trend fitting (regress.cpp).
Value trend(Args, Ctx&);
Value growth(Args, Ctx&);
Value linest(Args, Ctx&);
Value logest(Args, Ctx&);

}  // namespace functions::stat::kernels
