#pragma once
// The analysis tools by identifier and title, in the order the tool picker lists them;
// `data.analysisToolPak` runs them and the Data Analysis dialog offers them.
#include <string_view>

namespace engine::analysis {

struct ToolName {
  std::string_view id;
  std::string_view label;
};

inline constexpr ToolName kToolNames[] = {
    {"anovaSingle", "Anova: Single Factor"},
    {"correlation", "Correlation"},
    {"covariance", "Covariance"},
    {"descriptive", "Descriptive Statistics"},
    {"exponentialSmoothing", "Exponential Smoothing"},
    {"fTest", "F-Test Two-Sample for Variances"},
    {"histogram", "Histogram"},
    {"movingAverage", "Moving Average"},
    {"rankPercentile", "Rank and Percentile"},
    {"regression", "Regression"},
    {"tTestPaired", "t-Test: Paired Two Sample for Means"},
    {"tTestEqual", "t-Test: Two-Sample Assuming Equal Variances"},
    {"tTestUnequal", "t-Test: Two-Sample Assuming Unequal Variances"},
};

}  // namespace engine::analysis
