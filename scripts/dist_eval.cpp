// Evaluates distribution functions for scripts/dist_tail_refs.py sweep: reads lines
// "NAME a1 a2 ..." (numbers, TRUE, FALSE) and prints each result (or ERR) on a line.
// Built against a build tree's libraries, in one line:
//   g++ -std=c++23 -O2 -Ilibs/functions/include -Ilibs/core/include scripts/dist_eval.cpp
//   build/libs/functions/libfunctions.a build/libs/core/libcore.a
//   $(pkg-config --libs icu-uc icu-i18n) -lpcre2-8 -o /tmp/dist_eval
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "functions/distributions.h"
#include "functions/registry.h"
using core::value::Value;
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string name, tok;
    in >> name;
    std::vector<functions::Arg> args;
    while (in >> tok) {
      if (tok == "TRUE") args.push_back(functions::Arg::val(Value(true)));
      else if (tok == "FALSE") args.push_back(functions::Arg::val(Value(false)));
      else args.push_back(functions::Arg::val(Value(std::strtod(tok.c_str(), nullptr))));
    }
    const functions::FnSpec* row = functions::dist::distribution_row(name);
    if (!row) row = functions::lookup_function(name);
    if (!row) {
      std::printf("ERR\n");
      continue;
    }
    functions::FixedCtx ctx;
    Value v = functions::call(*row, args, ctx);
    if (v.is_number()) std::printf("%.17g\n", v.as_number());
    else std::printf("ERR\n");
  }
}
