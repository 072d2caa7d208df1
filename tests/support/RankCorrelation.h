// Spearman's rank correlation, for tests that check an ordering against a known one.
#pragma once

#include <vector>

// Ranks from 0, ties sharing their mean rank.
std::vector<double> Ranks(const std::vector<double>& values);
// Spearman's rank correlation of two series of the same length: 1 when they order alike.
double SpearmanCorrelation(const std::vector<double>& a, const std::vector<double>& b);
