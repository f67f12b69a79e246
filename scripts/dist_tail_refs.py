#!/usr/bin/env python3
"""Reference values of the distribution functions' far tails, with mpmath at 50 digits.

  dist_tail_refs.py table              C++ rows of the reference table in
                                       libs/functions/tests/distribution_tails_test.cpp
  dist_tail_refs.py sweep EVAL [EVAL]  random points around the wide counts and extreme
                                       scales, few successes at small p, F and beta at
                                       large parameters and ERF in one tail, each EVAL
                                       (built from scripts/dist_eval.cpp) compared with the
                                       references: points, worst error
  dist_tail_refs.py monotone EVAL      each function along rising x: the steps where it fell

Densities come from their closed forms. A cumulative count distribution at a standard
deviation sd in the tens of thousands or more is summed by the midpoint form of
Euler-Maclaurin on its density extended to real counts through ln Gamma: the integral
over the half-counts (mpmath's quadrature in pieces no wider than the density's scale)
less (f'(b + 1/2) - f'(a - 1/2)) / 24 plus 7 (f'''(b + 1/2) - f'''(a - 1/2)) / 5760, whose
remainder is below (z / sd)^6 of the sum at z standard deviations from the mean; `check` compares that with a term-by-term sum at a
standard deviation near 300. No term is dropped for speed: the quadrature runs past
45 sd, where the density is below 1e-440 of its peak.
"""
import random
import subprocess
import sys

from mpmath import mp, mpf, loggamma, exp, log, log1p, sqrt, quad, diff, inf, betainc, binomial, erf, erfc

from mpmath.libmp import NoConvergence

mp.dps = 50


# ---- densities of counts extended to real t, as logarithms --------------------------------

def lcomb(n, k):
    return loggamma(n + 1) - loggamma(k + 1) - loggamma(n - k + 1)


def binom_log(n, p):
    n, p = mpf(n), mpf(p)
    lp, lq = log(p), log(1 - p)
    return lambda t: lcomb(n, t) + t * lp + (n - t) * lq, n * p, sqrt(n * p * (1 - p))


def negbinom_log(s, p):
    s, p = mpf(s), mpf(p)
    lp, lq = log(p), log(1 - p)
    return (lambda t: lcomb(t + s - 1, t) + s * lp + t * lq), s * (1 - p) / p, sqrt(s * (1 - p)) / p


def hypgeom_log(n, k, big_n):
    n, k, big_n = mpf(n), mpf(k), mpf(big_n)
    whole = lcomb(big_n, n)
    share = k / big_n
    sd = sqrt(n * share * (1 - share) * (big_n - n) / (big_n - 1))
    return (lambda t: lcomb(k, t) + lcomb(big_n - k, n - t) - whole), n * share, sd


def em_sum(logf, mean, sd, lo, hi):
    """Sum of exp(logf(i)) over whole i in [lo, hi] (either may be -inf or inf)."""
    f = lambda t: exp(logf(t))
    if lo != -inf and hi != inf and lo < mean < hi and hi - lo > 40 * sd:
        below = em_sum(logf, mean, sd, -inf, lo - 1)
        above = em_sum(logf, mean, sd, hi + 1, inf)
        return 1 - below - above
    if lo == -inf and hi > mean:
        return 1 - em_sum(logf, mean, sd, hi + 1, inf)
    if hi == inf and lo < mean:
        return 1 - em_sum(logf, mean, sd, -inf, lo - 1)
    a = max(lo, mean - 45 * sd) - mpf(1) / 2
    b = min(hi, mean + 45 * sd) + mpf(1) / 2
    if a >= b:
        return mpf(0)
    # pieces no wider than the density's scale at the end nearer the mean
    near = b if b <= mean else a if a >= mean else mean
    z = abs(near - mean) / sd
    step = sd / max(1, z)
    # from the end nearer the mean outward: past 400 pieces the density is below e^-400 of it
    if b <= mean:
        pts = [b]
        while pts[-1] - step > a and len(pts) < 400:
            pts.append(pts[-1] - step)
        pts = [a] + pts[::-1]
    else:
        pts = [a]
        while pts[-1] + step < b and len(pts) < 400:
            pts.append(pts[-1] + step)
        pts.append(b)
    # (quad's tolerance is absolute: the density is taken relative to its value at the near end)
    top = f(near)
    total = quad(lambda t: f(t) / top, pts) * top
    if lo != -inf and a == lo - mpf(1) / 2:
        total += diff(f, a, 1) / 24 - 7 * diff(f, a, 3) / 5760
    if hi != inf and b == hi + mpf(1) / 2:
        total -= diff(f, b, 1) / 24 - 7 * diff(f, b, 3) / 5760
    return total


def beta_cdf(a, b, z):
    """I_z(a, b). The hypergeometric series where it converges; past that, where both
    parameters are large, quadrature of the density in pieces of its own scale from z
    outward on the smaller side (the density taken relative to its value at z)."""
    a, b, z = mpf(a), mpf(b), mpf(z)
    if min(a, b) < 1000:
        try:
            return betainc(a, b, 0, z, regularized=True)
        except (NoConvergence, ValueError):
            pass
    lb = loggamma(a) + loggamma(b) - loggamma(a + b)
    logf = lambda t: (a - 1) * log(t) + (b - 1) * log1p(-t) - lb
    mean = a / (a + b)
    sd = sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
    lower = z <= mean
    step = sd / max(1, abs(z - mean) / sd)
    pts = [z]
    while len(pts) < 400:
        nxt = pts[-1] - step if lower else pts[-1] + step
        if (lower and nxt <= 0) or (not lower and nxt >= 1):
            pts.append(mpf(0) if lower else mpf(1))
            break
        pts.append(nxt)
    top = logf(z)
    tail = abs(quad(lambda t: exp(logf(t) - top), pts)) * exp(top)
    return tail if lower else 1 - tail


def negbinom_few(f, s, p):
    """P(F <= f) for few successes s: P(at least s successes in f + s trials), the terms
    below s summed exactly and taken from 1."""
    n = f + s
    q = 1 - p
    below = mp.fsum(binomial(n, i) * p ** i * q ** (n - i) for i in range(int(s)))
    return 1 - below


# ---- the functions ------------------------------------------------------------------------

def truthy(v):
    return v is True or v == "TRUE"


def ref(name, args):
    a = [mpf(x) if not isinstance(x, bool) else x for x in args]
    if name == "GAMMA.DIST":
        x, al, be, cum = a
        assert not cum
        return exp((al - 1) * log(x) - x / be - al * log(be) - loggamma(al))
    if name == "CHISQ.DIST":
        x, k, cum = a
        assert not cum
        al, be = k / 2, mpf(2)
        return exp((al - 1) * log(x) - x / be - al * log(be) - loggamma(al))
    if name == "EXPON.DIST":
        x, lam, cum = a
        return lam * exp(-lam * x)
    if name == "NORM.DIST":
        x, m, s, cum = a
        return exp(-((x - m) / s) ** 2 / 2) / (sqrt(2 * mp.pi) * s)
    if name == "LOGNORM.DIST":
        x, m, s, cum = a
        return exp(-((log(x) - m) / s) ** 2 / 2) / (sqrt(2 * mp.pi) * s * x)
    if name == "ERF":
        lo, hi = a
        # (in a tail through the complements, which 50 digits of erf would round away)
        if lo > 0 and hi > 0:
            return erfc(lo) - erfc(hi)
        if lo < 0 and hi < 0:
            return erfc(-hi) - erfc(-lo)
        return erf(hi) - erf(lo)
    if name == "BETA.DIST":
        x, al, be, cum, lo, hi = a if len(a) == 6 else a + [mpf(0), mpf(1)]
        w = hi - lo
        z = (x - lo) / w
        if cum:
            return beta_cdf(al, be, z)
        return exp((al - 1) * log(z) + (be - 1) * log(1 - z) - (loggamma(al) + loggamma(be) - loggamma(al + be))) / w
    if name == "F.DIST":
        x, d1, d2, cum = a
        d1, d2 = mp.floor(d1), mp.floor(d2)
        if cum:
            return beta_cdf(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2))
        lb = loggamma(d1 / 2) + loggamma(d2 / 2) - loggamma((d1 + d2) / 2)
        return exp((d1 / 2) * log(d1 / d2) + (d1 / 2 - 1) * log(x) - ((d1 + d2) / 2) * log(1 + x * d1 / d2) - lb)
    if name == "WEIBULL.DIST":
        x, al, be, cum = a
        return al / be * (x / be) ** (al - 1) * exp(-((x / be) ** al))
    cumulative = {  # name: the density and the count, from the arguments
        "BINOM.DIST": lambda k, n, p, cum: (binom_log(mp.floor(n), p), k),
        "NEGBINOM.DIST": lambda f, s, p, cum: (negbinom_log(mp.floor(s), p), f),
        "HYPGEOM.DIST": lambda x, n, k, big_n, cum: (hypgeom_log(n, k, big_n), x),
    }
    if name == "NEGBINOM.DIST" and mp.floor(a[1]) * (1 - a[2]) < 1600:
        # the mode within 40 sd of the support's edge: no smooth density to integrate
        return negbinom_few(mp.floor(a[0]), mp.floor(a[1]), a[2])
    if name in cumulative:
        assert a[-1]
        (logf, mean, sd), k = cumulative[name](*a)
        return em_sum(logf, mean, sd, -inf, mp.floor(k))
    if name == "BINOM.DIST.RANGE":
        n, p, s, s2 = a
        logf, mean, sd = binom_log(mp.floor(n), p)
        if sd < 1000:  # small counts: term by term
            return min(mpf(1), mp.fsum(exp(logf(mpf(i))) for i in range(int(s), int(s2) + 1)))
        return em_sum(logf, mean, sd, mp.floor(s), mp.floor(s2))
    raise ValueError(name)


def fmt(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    return repr(float(v))


# The reported cases and their neighbours: densities whose factors leave the doubles, the
# cumulative counts past a standard deviation of 2e5 at chosen distances z from the mean (in
# standard deviations), and a probability summed past 1.
def at_z(mean, sd, z):
    return float(int(mean + z * sd))


def binom_case(n, p, z):
    return ("BINOM.DIST", [at_z(n * p, (n * p * (1 - p)) ** 0.5, z), n, p, True])


def range_case(n, p, z1, z2):
    mean, sd = n * p, (n * p * (1 - p)) ** 0.5
    return ("BINOM.DIST.RANGE", [n, p, at_z(mean, sd, z1), at_z(mean, sd, z2)])


def negbinom_case(s, p, z):
    return ("NEGBINOM.DIST", [at_z(s * (1 - p) / p, (s * (1 - p)) ** 0.5 / p, z), s, p, True])


def hypgeom_case(n, k, big_n, z):
    share = k / big_n
    sd = (n * share * (1 - share) * (big_n - n) / (big_n - 1)) ** 0.5
    return ("HYPGEOM.DIST", [at_z(n * share, sd, z), n, k, big_n, True])


P1 = 0.07209252997998351
TABLE = [
    ("GAMMA.DIST", [1.424504116503948e-237, 1.0368794622869748, 1.7084519549591462e-240, False]),
    ("GAMMA.DIST", [1e-300, 3.5, 1e-303, False]),
    ("GAMMA.DIST", [7.5e-298, 2.0, 1e-300, False]),
    ("GAMMA.DIST", [7e-310, 1.0, 1e-310, False]),
    ("GAMMA.DIST", [2.5e-300, 400.0, 1e-302, False]),
    ("EXPON.DIST", [7.5e-303, 1e305, False]),
    ("EXPON.DIST", [1e-300, 7.4e302, False]),
    ("NORM.DIST", [3.87e-299, 0.0, 1e-300, False]),
    ("LOGNORM.DIST", [1e-300, 115409.0, 3000.0, False]),
    ("BETA.DIST", [1.000000000001e-300, 30.0, 40.0, False, 1e-300, 2e-300]),
    ("WEIBULL.DIST", [1e-300, 0.5, 1e300, False]),
    ("BINOM.DIST.RANGE", [724972225687.0, P1, 52264742297.0, 52264765890.0]),
    range_case(4e14, 0.5, -0.01, 0.02),
    range_case(4e14, 0.5, 3, 3.5),
    range_case(724972225687.0, P1, -50, 45),
    range_case(724972225687.0, P1, -9, -7),
    binom_case(724972225687.0, P1, -30),
    binom_case(724972225687.0, P1, -3),
    binom_case(724972225687.0, P1, -0.3),
    binom_case(724972225687.0, P1, 0.7),
    binom_case(724972225687.0, P1, 5),
    binom_case(724972225687.0, P1, 20),
    binom_case(4e14, 0.5, -1),
    binom_case(2e11, 0.999, 2),
    negbinom_case(1e11, 0.1, -8),
    negbinom_case(1e11, 0.1, -0.5),
    negbinom_case(1e11, 0.1, 1.5),
    negbinom_case(1e11, 0.1, 12),
    negbinom_case(3e13, 0.75, 0.3),
    ("HYPGEOM.DIST", [242087479725.0, 509444844366.0, 473088505836.0, 995558498222.0, True]),
    hypgeom_case(5e11, 1e12, 2e12, -25),
    hypgeom_case(5e11, 1e12, 2e12, -1),
    hypgeom_case(5e11, 1e12, 2e12, 0.2),
    hypgeom_case(5e11, 1e12, 2e12, 4),
    hypgeom_case(2e14, 3e14, 1e15, -2),
    hypgeom_case(2e14, 3e14, 1e15, 6),
    hypgeom_case(1e11, 1e11, 1e12, -2),
    hypgeom_case(1e11, 1e11, 1e12, 3),
    ("BINOM.DIST.RANGE", [76.999, 0.3865064236489336, 0.0, 68.0]),
    # few successes at small p, where the mode is near no failures
    ("NEGBINOM.DIST", [0.0, 1.0, 1e-06, True]),
    ("NEGBINOM.DIST", [1000.0, 1.0, 1e-06, True]),
    ("NEGBINOM.DIST", [99999.0, 1.0, 1e-06, True]),
    ("NEGBINOM.DIST", [999999.0, 1.0, 1e-06, True]),
    ("NEGBINOM.DIST", [1999998.0, 2.0, 1e-06, True]),
    ("NEGBINOM.DIST", [100000.0, 1.0, 4.99e-06, True]),
    ("NEGBINOM.DIST", [100000.0, 1.0, 5e-06, True]),
    ("NEGBINOM.DIST", [3.0, 2.0, 1e-09, True]),
    ("NEGBINOM.DIST", [1.5e12, 1500.0, 1e-09, True]),
    ("NEGBINOM.DIST", [5e10, 7.0, 1e-10, True]),
    # F and beta with both parameters large
    ("F.DIST", [0.9971986140899539, 7482527963.0, 186076.0, True]),
    ("F.DIST", [1.0003478126246172, 39989.0, 606359959.0, True]),
    ("F.DIST", [1.02, 5000.0, 8000.0, True]),
    ("F.DIST", [0.99988, 2e9, 3e9, True]),
    ("BETA.DIST", [5.6554761248853745e-56, 0.10654046596672713, 235246.0703222926, True]),
    ("BETA.DIST", [0.004265, 3e6, 7e8, True]),
    ("BETA.DIST", [0.31, 300.0, 700.0, True]),
    ("BETA.DIST", [0.50001, 4e8, 4e8, True]),
    # ERF between two limits in one tail
    ("ERF", [4.3526329414987375, 4.461675002157835]),
    ("ERF", [-6.2, -6.1999]),
    ("ERF", [1.5, 1.5000001]),
    ("ERF", [20.0, 21.0]),
    ("ERF", [0.1, 0.1000001]),
    ("ERF", [-0.3, 0.2]),
    ("ERF", [2.0, 2.5]),
]


def table():
    for name, args in TABLE:
        print('    {"%s", {%s}, %s},' % (name, ", ".join(fmt(x) for x in args), mp.nstr(ref(name, args), 17)))


def check():
    """The Euler-Maclaurin reference against a term-by-term sum at sd near 300."""
    n, p, k = 400000, 0.3, 119700
    logf, mean, sd = binom_log(n, p)
    direct = mp.fsum(exp(logf(mpf(i))) for i in range(0, k + 1) if i > mean - 45 * sd)
    em = em_sum(logf, mean, sd, -inf, k)
    print("term by term", mp.nstr(direct, 20), "Euler-Maclaurin", mp.nstr(em, 20),
          "relative", mp.nstr(abs(em - direct) / direct, 3))


def points(rng):
    """Random points of the sweep: (name, args)."""
    out = []
    u = rng.uniform
    for _ in range(150):  # gamma densities at tiny and huge scales, x / beta around the mode
        beta = 10 ** u(-300, 300)
        alpha = 10 ** u(-1, 2.5)
        y = alpha * 10 ** u(-1.5, 0.5) if rng.random() < 0.5 else 10 ** u(-2, 2.9)
        x = y * beta
        if 1e-307 < x < 1e307:
            out.append(("GAMMA.DIST", [x, alpha, beta, False]))
    for _ in range(250):  # binomial at n p q from 1e9 to 1e14
        npq = 10 ** u(9, 14)
        p = 10 ** u(-3, -0.302) if rng.random() < 0.7 else 1 - 10 ** u(-3, -0.302)
        n = float(int(npq / (p * (1 - p))))
        if n > 1e15:
            continue
        mean, sd = n * p, (n * p * (1 - p)) ** 0.5
        k = float(int(mean + sd * u(-9, 9)))
        if rng.random() < 0.5:
            out.append(("BINOM.DIST", [k, n, p, True]))
        else:
            w = sd * 10 ** u(-1, 1.5)
            out.append(("BINOM.DIST.RANGE", [n, p, k, float(int(k + max(w, 10001)))]))
    for _ in range(100):  # negative binomial with s q / p^2 from 1e9 to 1e14
        var = 10 ** u(9, 14)
        p = 10 ** u(-2, -0.05)
        s = float(int(var * p * p / (1 - p)))
        if s < 1:
            continue
        mean, sd = s * (1 - p) / p, var ** 0.5
        out.append(("NEGBINOM.DIST", [float(int(mean + sd * u(-9, 9))), s, p, True]))
    for _ in range(120):  # hypergeometric with its variance from 1e9 to 1e14
        big_n = 10 ** u(10.5, 15)
        share, frac = u(0.02, 0.98), u(0.02, 0.98)
        k, n = float(int(big_n * share)), float(int(big_n * frac))
        big_n = float(int(big_n))
        var = n * share * (1 - share) * (big_n - n) / (big_n - 1)
        if not 1e9 <= var <= 1e14:
            continue
        mean, sd = n * k / big_n, var ** 0.5
        out.append(("HYPGEOM.DIST", [float(int(mean + sd * u(-9, 9))), n, k, big_n, True]))
    out += few_and_large_points(rng)
    return out


def few_and_large_points(rng):
    """Negative binomial with few successes at small p, F and beta at large parameters, and
    ERF between two limits in one tail."""
    out = []
    u = rng.uniform
    for _ in range(150):  # s q below 1600: the mode near no failures
        s = float(int(10 ** u(0, 3.2)))
        p = 10 ** u(-9, -1)
        mean, sd = s * (1 - p) / p, (s * (1 - p)) ** 0.5 / p
        f = float(int(max(0.0, mean + sd * u(-6, 8)))) if rng.random() < 0.8 else float(int(10 ** u(0, 3)))
        out.append(("NEGBINOM.DIST", [f, s, p, True]))
    for _ in range(100):  # F with both degrees of freedom from 1e3 to 1e10, x within 9 sd of 1
        d1, d2 = float(int(10 ** u(3, 10))), float(int(10 ** u(3, 10)))
        sd = (2 / d1 + 2 / d2) ** 0.5
        x = 1 + sd * u(-9, 9)
        if x > 0:
            out.append(("F.DIST", [x, d1, d2, True]))
    for _ in range(100):  # beta with both shapes from 50 to 1e9, x within 9 sd of the mean
        a, b = 10 ** u(1.7, 9), 10 ** u(1.7, 9)
        mean = a / (a + b)
        sd = (a * b / ((a + b) ** 2 * (a + b + 1))) ** 0.5
        x = mean + sd * u(-9, 9)
        if 0 < x < 1:
            out.append(("BETA.DIST", [x, a, b, True]))
    for _ in range(80):  # ERF(a, b) with both limits in one tail
        lo = 10 ** u(-0.3, 1.42)
        hi = lo + 10 ** u(-8, 0.5)
        sign = 1 if rng.random() < 0.5 else -1
        out.append(("ERF", [sign * lo, sign * hi] if sign > 0 else [sign * hi, sign * lo]))
    return out


def monotone(exes):
    """Each function at 400 rising x across its mass (and the reported pairs), for each EVAL:
    the steps where it fell."""
    runs = [
        ("F.DIST", lambda x: [x, 39989.0, 606359959.0, True], 1.0003478126246172, 0.0072),
        ("F.DIST", lambda x: [x, 7482527963.0, 186076.0, True], 0.9971986140899539, 0.0033),
        ("BETA.DIST", lambda x: [x, 3e6, 7e8, True], 3e6 / 7.03e8, 1.5e-7),
        ("NEGBINOM.DIST", lambda f: [float(int(f)), 1.0, 1e-6, True], 1e6, 1e6),
        ("NEGBINOM.DIST", lambda f: [float(int(f)), 2.0, 1e-6, True], 2e6, 1.4e6),
        ("ERF", lambda x: [x, x + 0.1], 4.4, 1.0),
    ]
    for exe in exes:
        falls = 0
        for name, args, mid, scale in runs:
            xs = [mid + scale * (i - 200) / 60 for i in range(401)]
            pts = [(name, args(x)) for x in xs if x > 0]
            vals = run_eval(exe, pts)
            # ERF between x and x + 0.1 falls with x in the upper tail: compare its negation
            sign = -1 if name == "ERF" else 1
            for (_, a0), (_, a1), v0, v1 in zip(pts, pts[1:], vals, vals[1:]):
                if v0 is not None and v1 is not None and sign * v1 < sign * v0:
                    falls += 1
                    print("  falls:", name, a0, v0, "->", a1, v1)
        print(exe, "falls", falls)


def run_eval(exe, pts):
    lines = "\n".join(" ".join([name] + ["TRUE" if a is True else "FALSE" if a is False else repr(a) for a in args])
                      for name, args in pts)
    out = subprocess.run([exe], input=lines + "\n", capture_output=True, text=True, check=True).stdout.split()
    return [None if v == "ERR" else float(v) for v in out]


def sweep(exes):
    rng = random.Random(20261217)
    pts = points(rng)
    refs = [ref(name, args) for name, args in pts]
    for exe in exes:
        got = run_eval(exe, pts)
        worst, worst_at, bad, out_of_range, by_name = 0.0, None, {}, 0, {}
        for (name, args), want, g in zip(pts, refs, got):
            want_d = float(want)
            if want_d == 0 or abs(want_d) < 2.2250738585072014e-308:
                continue
            err = float("inf") if g is None else float(abs(mpf(g) - want) / abs(want))
            if g is not None and name != "GAMMA.DIST" and not 0 <= g <= 1:
                out_of_range += 1
            if err > 1e-12:
                bad[name] = bad.get(name, 0) + 1
            by_name[name] = max(by_name.get(name, 0.0), err)
            if err > worst:
                worst, worst_at = err, (name, args, g, want_d)
        print(exe, "points", len(pts), "worse than 1e-12", bad or 0, "outside [0, 1]", out_of_range)
        print("  worst", worst, worst_at)
        print("  worst by function", {k: float("%.3g" % v) for k, v in by_name.items()})


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else "table"
    if cmd == "table":
        table()
    elif cmd == "check":
        check()
    elif cmd == "sweep":
        sweep(sys.argv[2:])
    elif cmd == "monotone":
        monotone(sys.argv[2:])
