// Complex numbers as text: parsing, formatting and the IM functions. Reference
// values of the elementary functions come from mpmath at 30 digits; results are
// compared part by part because the text keeps 15 significant digits.
#include <gtest/gtest.h>

#include <string>

#include "functions/engineering.h"
#include "test_support.h"

namespace complex_test {

using namespace fntest;
namespace eng = functions::engineering;

struct Text {
  const char* name;
  std::vector<Value> args;
  Value want;
};

// Each value is passed as a direct argument, not as a reference, which matters for empty values:
// inside a referenced range they are skipped. The shown arguments are joined into the failure
// message to identify the row.
void run(const std::vector<Text>& cases) {
  for (const Text& c : cases) {
    std::vector<Arg> args;
    std::string text;
    for (const Value& v : c.args) {
      args.push_back(Arg::val(v));
      text += show(v) + " ";
    }
    EXPECT_VALUE(call(c.name, args), c.want) << c.name << "(" << text << ")";
  }
}

TEST(ComplexText, BuildAndRead) {
  // A sign right after an exponent mark belongs to the exponent, so "2e+3i" is 2000i, while
  // "1e+2+3i" splits at the second plus into 100 and 3. On output, a coefficient of 1 or -1 is
  // dropped, and so is a zero part. A bad suffix given to COMPLEX is kVal, but malformed complex
  // text read by IMREAL is kNum.
  run({
      {"COMPLEX", {3, 4}, "3+4i"},
      {"COMPLEX", {3, 4, "j"}, "3+4j"},
      {"COMPLEX", {3, -4}, "3-4i"},
      {"COMPLEX", {0, 1}, "i"},
      {"COMPLEX", {0, -1}, "-i"},
      {"COMPLEX", {3, 1}, "3+i"},
      {"COMPLEX", {0, 2.5}, "2.5i"},
      {"COMPLEX", {3, 0}, "3"},
      {"COMPLEX", {0, 0}, "0"},
      {"COMPLEX", {3, 4, ""}, "3+4i"},
      {"COMPLEX", {3, 4, "I"}, kVal},
      {"COMPLEX", {3, 4, "k"}, kVal},
      {"COMPLEX", {1e-20, 1e20}, "1E-20+1E+20i"},
      {"COMPLEX", {"x", 4}, kVal},
      {"IMREAL", {"i"}, 0.0},
      {"IMAGINARY", {"i"}, 1.0},
      {"IMAGINARY", {"-j"}, -1.0},
      {"IMAGINARY", {"+i"}, 1.0},
      {"IMREAL", {"1e+2+3i"}, 100.0},
      {"IMAGINARY", {"1e+2+3i"}, 3.0},
      {"IMAGINARY", {"2e+3i"}, 2000.0},
      {"IMAGINARY", {"1.5-2.5E-1j"}, -0.25},
      {"IMAGINARY", {"4-i"}, -1.0},
      {"IMREAL", {"-3.5"}, -3.5},
      {"IMREAL", {"3 + 4i"}, kNum},
      {"IMREAL", {"3+4I"}, kNum},
      {"IMREAL", {"3+4ii"}, kNum},
      {"IMREAL", {"abc"}, kNum},
      {"IMREAL", {".e1"}, kNum},
      {"IMREAL", {5}, 5.0},
      {"IMREAL", {true}, kVal},
      {"IMREAL", {Value()}, 0.0},
      {"IMREAL", {""}, 0.0},
      {"IMREAL", {kDiv}, kDiv},
      {"IMCONJUGATE", {"3+4j"}, "3-4j"},
      {"IMCONJUGATE", {"5"}, "5"},
      {"IMABS", {"5+12i"}, 13.0},
  });
}

TEST(ComplexText, SuffixesMustAgree) {
  // A plain real number has no suffix of its own and takes the other operand's, so "1+j" plus 5 is
  // "6+j"; only two different suffixes clash. The IMDIV row multiplies by the conjugate 10-24i:
  // (3380+8112i) / 676 = 5+12i.
  run({
      {"IMSUM", {"1+i", "2+3j"}, kVal},
      {"IMSUM", {"1+i", 5}, "6+i"},
      {"IMSUM", {"1+j", 5}, "6+j"},
      {"IMSUB", {"1+j", "2"}, "-1+j"},
      {"IMSUB", {"1+j", "2i"}, kVal},
      {"IMDIV", {"-238+240i", "10+24i"}, "5+12i"},
      {"IMDIV", {"1", "0"}, kNum},
      {"IMPRODUCT", {"3+4i", "5-3i"}, "27+11i"},
      {"IMPRODUCT", {"3+4i", Value()}, "0"},  // a direct empty argument counts as 0
      {"IMSUM", {row({"1+i", Value(), "2"}), "3j"}, kVal},
      {"IMSUM", {row({"1+i", Value(), "2"}), "3i"}, "3+4i"},
      {"IMSUM", {row({"1+i", kNA})}, kNA},
  });
  // Empty cells inside a range are skipped by both folds.
  EXPECT_VALUE(call("IMPRODUCT", {Arg::ref(row({"2i", Value(), "3"}))}), Value("6i"));
}

TEST(ComplexText, PowersAndRoots) {
  // Whole powers are compared as exact text: "2i" and "-8j" leave no room for a tiny real part
  // like the one IMSQRT shows for "-4". Zero to the power 0 or -1 is kNum, while zero squared is
  // "0".
  run({
      {"IMPOWER", {"1+i", 2}, "2i"},
      {"IMPOWER", {"1+i", -1}, "0.5-0.5i"},
      {"IMPOWER", {"1+i", 0}, "1"},
      {"IMPOWER", {"0", 0}, kNum},
      {"IMPOWER", {"0", -1}, kNum},
      {"IMPOWER", {"0", 2}, "0"},
      {"IMPOWER", {"2j", 3}, "-8j"},
      {"IMSQRT", {"4"}, "2"},
      {"IMSQRT", {"0"}, "0"},
      // cos of a right angle in doubles leaves a residue in the real part.
      {"IMSQRT", {"-4"}, "1.22464679914735E-16+2i"},
      {"IMARGUMENT", {"0"}, kDiv},
      {"IMLN", {"0"}, kNum},
      {"IMLOG10", {"0"}, kNum},
      {"IMLOG2", {"0"}, kNum},
  });
}

TEST(ComplexText, ElementaryFunctions) {
  struct C {
    const char* name;
    double re, im;
  };
  // Each at 1.5 - 0.5i.
  const C kCases[] = {
      {"IMSIN", 1.12480124705792, -0.0368608237128045},  {"IMCOS", 0.0797651053065419, 0.519789954772921},
      {"IMTAN", 0.255149221813652, -2.124799127743},      {"IMCOT", 0.0557109884865416, 0.463942860183828},
      {"IMSEC", 0.288435422115541, -1.87959176434572},    {"IMCSC", 0.888092201609111, 0.029103639571751},
      {"IMSINH", 1.86861851918265, -1.1278052468057},     {"IMCOSH", 2.06443365676071, -1.0208309495977},
      {"IMSECH", 0.389223341643486, 0.192465004702044},   {"IMCSCH", 0.392263665905611, 0.236750848821243},
      {"IMEXP", 3.93305217594336, -2.1486361964034},      {"IMLN", 0.458145365937078, -0.321750554396642},
      {"IMLOG10", 0.198970004336019, -0.139734490323774}, {"IMLOG2", 0.660964047443681, -0.46418792923131},
      {"IMSQRT", 1.24119676725413, -0.201418507198556},
  };
  // The tolerance is relative to each reference part, so a reference of 0 would allow no error at
  // all. For 1.12480124705792 it is about 1.12e-14, just over one unit in the fifteenth digit.
  for (const C& c : kCases) {
    const Value got = callv(c.name, {"1.5-0.5i"});
    // Fatal checks come before z is dereferenced, and the shown value tells which error came back
    // instead of text.
    ASSERT_TRUE(got.is_text()) << c.name << " " << show(got);
    auto z = eng::cx_of(got);
    ASSERT_TRUE(z.has_value()) << c.name;
    EXPECT_NEAR(z->z.re, c.re, 1e-14 * std::fabs(c.re)) << c.name;
    EXPECT_NEAR(z->z.im, c.im, 1e-14 * std::fabs(c.im)) << c.name;
    EXPECT_EQ(z->suffix, 'i') << c.name;
  }
  // A fractional power goes through the polar form.
  auto p = eng::cx_of(callv("IMPOWER", {"2+3j", 2.5}));
  // The modulus is 13^1.25, about 24.685, and the angle 2.5 * atan2(3, 2), about 2.457, which puts
  // the result in the second quadrant: negative real part, positive imaginary part.
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(p->z.re, -19.1224758537358, 1e-12);
  EXPECT_NEAR(p->z.im, 15.6099033557773, 1e-12);
  EXPECT_EQ(p->suffix, 'j');
  // The argument comes back as a number, not text, and equals atan2(4, 3).
  EXPECT_NEAR(callv("IMARGUMENT", {"3+4i"}).as_number(), 0.9272952180016122, 1e-15);
  // Overflow in the hyperbolic parts is a #NUM! result.
  EXPECT_VALUE(callv("IMEXP", {"1000"}), Value(kNum));
}

TEST(ComplexText, ParseRealSyntax) {
  struct C {
    const char* text;
    bool ok;
    double value;
  };
  // A digit is needed on at least one side of the point, and an exponent mark needs digits after
  // it. Leading spaces, hex, "inf" and a decimal comma are refused, and "1e999" fails because it
  // overflows a double.
  const C kCases[] = {{"12", true, 12},      {"-1.5", true, -1.5}, {"+.5", true, 0.5}, {"1.", true, 1},
                      {"2E3", true, 2000},   {"2e-3", true, 0.002}, {"", false, 0},     {".", false, 0},
                      {"1e", false, 0},      {" 1", false, 0},      {"0x10", false, 0}, {"1e999", false, 0},
                      {"inf", false, 0},     {"1,5", false, 0}};
  for (const C& c : kCases) {
    auto r = eng::parse_real(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // The value is compared only when parsing succeeded and was meant to; a mismatch between the
    // two is already reported above, and reading *r after a failure would be undefined.
    if (r && c.ok) {
      EXPECT_EQ(*r, c.value) << c.text;
    }
  }
}

}  // namespace complex_test
