// Logical, choice and information functions.
#include "functions/info.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace info_test {

using namespace fntest;

// One table row. Its arguments are plain Values, so a row cannot express an argument read through
// a reference; such checks stand after the tables and build their Arg lists by hand.
struct Case {
  const char* name;
  std::vector<Value> args;
  Value want;
};

// A failed row is reported through EXPECT_TRUE, so the rows after it still run.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<Arg> args;
    for (const auto& v : c.args) args.push_back(Arg::val(v));
    const Value got = call(c.name, args);
    // The case number is the distance of c from the start of the vector, counted from 0. This
    // works because c is a reference into cases; with a copy the distance would be meaningless.
    EXPECT_TRUE(same(got, c.want)) << c.name << " case " << (&c - cases.data()) << ": got " << show(got) << " want "
                                   << show(c.want);
  }
}

const Value kRef = Value(CellError::Ref);

// IF picks element by element: {TRUE, FALSE} over {1, 2} and {3, 4} takes 1, then 4. Where the
// condition has no element for a third value, the result there is #N/A. IFS reads its conditions
// from the left, so "maybe" gives #VALUE! although a TRUE follows.
TEST(Logical, ChoiceFunctions) {
  run({
      {"IF", {row({true, false}), row({1, 2}), row({3, 4})}, row({1, 4})},
      {"IF", {true, row({1, 2})}, row({1, 2})},
      {"IF", {false, 1}, false},
      {"IF", {true, Value()}, 0},
      {"IF", {row({true}), 5}, row({5})},  // a 1 x 1 condition still gives an array
      {"IF", {row({true, true}), row({1, 2, 3})}, row({1, 2, kNA})},
      {"IF", {"x", 1, 2}, kVal},
      {"IF", {"false", 1, 2}, 2},
      {"IF", {kRef, 1, 2}, kRef},
      {"IFS", {false, 1, true}, kNA},
      {"IFS", {false, 1, 1, 2}, 2},
      {"IFS", {false, 1, false, 2}, kNA},
      {"IFS", {"maybe", 1, true, 2}, kVal},
      {"IFS", {row({false, true}), 1, true, 2}, row({2, 1})},
      {"IFERROR", {kRef, "fallback"}, "fallback"},
      {"IFERROR", {7, "fallback"}, 7},
      {"IFERROR", {row({1, kRef}), 0}, row({1, 0})},
      {"IFNA", {Value(kNA), "fallback"}, "fallback"},
      {"IFNA", {kRef, "fallback"}, kRef},
      {"SWITCH", {2, 1, "a", 2, "b"}, "b"},
      {"SWITCH", {3, 1, "a", "z"}, "z"},
      {"SWITCH", {3, 1, "a", 2, "b"}, kNA},
      {"SWITCH", {2, kRef, "a", 2, "b"}, kRef},  // an error case value wins at once
      {"SWITCH", {Value(), 0, "zero"}, "zero"},
      {"SWITCH", {"ABC", "abc", 1}, 1},
      {"SWITCH", {0, Value(), "blank"}, "blank"},
      {"SWITCH", {true, 1, "one", true, "t"}, "t"},
      {"SWITCH", {kRef, 1, 2}, kRef},
      {"CHOOSE", {2.9, "a", "b", "c"}, "b"},
      {"CHOOSE", {0, "a"}, kVal},
      {"CHOOSE", {2, "a"}, kVal},
      {"CHOOSE", {"1", "a"}, "a"},
      {"CHOOSE", {row({1, 2}), "a", "b"}, row({"a", "b"})},
  });
}

// Text passed directly must convert to a logical value, so "TRUE" counts and "x" gives #VALUE!.
// Text and empties inside an array are skipped instead, while an error there is returned. XOR is
// TRUE for an odd number of TRUE inputs.
TEST(Logical, AndOrXorNot) {
  run({
      {"AND", {true, "TRUE"}, true},
      {"AND", {1, "x"}, kVal},
      {"AND", {true, 0}, false},
      {"AND", {row({true, 2, "text", Value()})}, true},
      {"AND", {row({"text", Value()})}, kVal},
      {"OR", {row({false, kRef})}, kRef},
      {"OR", {false, 0}, false},
      {"OR", {false, Value()}, false},  // a left-out argument counts as FALSE
      {"XOR", {true, true, true}, true},
      {"XOR", {true, true}, false},
      {"NOT", {0}, true},
      {"NOT", {"x"}, kVal},
      {"NOT", {row({true, false})}, row({false, true})},
      {"TRUE", {}, true},
      {"FALSE", {}, false},
  });
  // Text and empty cells read through a reference are skipped.
  EXPECT_VALUE(call("AND", {Arg::ref(Value("x")), Arg::val(true)}), Value(true));
  // Skipping the only cell leaves nothing to combine, which is #VALUE! rather than TRUE.
  EXPECT_VALUE(call("AND", {Arg::ref(Value("x"))}), Value(kVal));
}

TEST(Information, KindTestsAndCodes) {
  run({
      {"ISBLANK", {Value()}, true},
      {"ISBLANK", {""}, false},
      {"ISNONTEXT", {kRef}, true},
      {"ISERR", {Value(kNA)}, false},
      {"ISERR", {kRef}, true},
      {"ISERROR", {Value(kNA)}, true},
      {"ISNA", {Value(kNA)}, true},
      {"ISNUMBER", {Value(kDiv)}, false},
      {"ISNUMBER", {row({1, "a", Value()})}, row({true, false, false})},
      {"ISTEXT", {""}, true},
      {"ISLOGICAL", {false}, true},
      {"ISEVEN", {-3.7}, false},
      {"ISODD", {-3.7}, true},
      {"ISEVEN", {true}, kVal},
      {"ISEVEN", {Value()}, true},
      {"ISODD", {" 5 "}, true},
      {"ISEVEN", {"five"}, kVal},
      {"ISEVEN", {9007199254740994.0}, kNum},
      {"ISEVEN", {9007199254740992.0}, true},
      {"TYPE", {row({1, 2})}, 64},
      {"TYPE", {kRef}, 16},
      {"TYPE", {"a"}, 2},
      {"TYPE", {true}, 4},
      {"TYPE", {Value()}, 1},
      {"ERROR.TYPE", {Value(kCalc)}, 14},
      {"ERROR.TYPE", {Value(CellError::Circ)}, 15},
      {"ERROR.TYPE", {Value(CellError::Null)}, 1},
      {"ERROR.TYPE", {5}, kNA},
      {"NA", {}, kNA},
      {"N", {"5"}, 0},
      {"N", {true}, 1},
      {"N", {Value(kDiv)}, kDiv},
      {"N", {4.5}, 4.5},
  });
  // TYPE of a one-cell range is the code of its value; of a two-cell range 64.
  EXPECT_VALUE(call("TYPE", {Arg::ref(row({"a"}))}), Value(2));
  EXPECT_VALUE(call("TYPE", {Arg::ref(row({"a", "b"}))}), Value(64));
  // The content equals that of the one-cell reference above, so only the way it was passed
  // separates 64 from 2.
  EXPECT_VALUE(call("TYPE", {Arg::val(row({"a"}))}), Value(64));
}

// ENCODEURL escapes the UTF-8 bytes one at a time, so é becomes the two groups %C3%A9, while
// letters, digits and - . _ ~ stay as they are.
TEST(Information, EnvironmentLinksAndPlaceholders) {
  run({
      {"INFO", {"OSVersion"}, "Tallymor"},
      {"INFO", {"directory"}, "/"},
      {"INFO", {"NUMFILE"}, 1},
      {"INFO", {"origin"}, "$A:$A$1"},
      {"INFO", {"recalc"}, "Automatic"},
      {"INFO", {"release"}, "16.0"},
      {"INFO", {"system"}, "pcdos"},
      {"INFO", {"memavail"}, kVal},
      {"HYPERLINK", {"https://example.org"}, "https://example.org"},
      {"HYPERLINK", {"https://example.org", "site"}, "site"},
      {"HYPERLINK", {kRef}, kRef},
      {"ENCODEURL", {"a b&é-._~Z9"}, "a%20b%26%C3%A9-._~Z9"},
      {"ENCODEURL", {kRef}, kRef},
      {"WEBSERVICE", {"http://x"}, kVal},
      {"FILTERXML", {"<a/>", "//a"}, kVal},
      {"CUBEVALUE", {"conn", "a", "b", "c"}, kNA},
      {"CUBESETCOUNT", {"set"}, kNA},
  });
  // A friendly name that is an empty cell shows 0; a left-out one shows the link.
  EXPECT_VALUE(call("HYPERLINK", {Arg::val("link"), Arg::ref(Value())}), Value(0));
  // Both calls hold the same empty Value; being wrapped by Arg::ref or by Arg::val is what tells
  // an empty cell from a left-out argument.
  EXPECT_VALUE(call("HYPERLINK", {Arg::val("link"), Arg::val(Value())}), Value("link"));
}

TEST(Logical, DriverBroadcastCap) {
  // 4,000 x 3,000 would exceed the element cap.
  std::vector<Value> tall(4000, Value(true)), wide(3000, Value(1));
  // A column against a row forces the full cross product: 7,000 input elements would need
  // 12,000,000 results. Two rows of these lengths would only need 4,000 and stay below the cap.
  const Value cond(Array::column(std::move(tall)));
  const Value vals(Array::row(std::move(wide)));
  EXPECT_VALUE(callv("IF", {cond, vals}), Value(kNum));
}

}  // namespace info_test
