/*
 * Checks numeric option text and rewrites it in place as plain decimal, or returns a message
 * saying why it is refused; an empty message means accepted. Both validators rest on Parse, which
 * tells malformed text from a number too big for its type, and the helpers word the refusals.
 * ParseFramesOrPercent ignores Parse's verdict, so it relies on text that FramesOrPercent has
 * already passed.
 */
#include "cli/NumberOption.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

enum class TParsed { Number, OutOfRange, NotANumber };

// Reads the whole text as a number. A leading "+" is allowed, spaces are not.
template <typename T>
TParsed Parse(const std::string& text, T& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars does not accept a leading plus itself.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Leftover text is tested before the range error, so "1e999" is OutOfRange as a double but
  // "1e999x" is NotANumber.
  if (first == last || end != last) return TParsed::NotANumber;
  if (error == std::errc::result_out_of_range) return TParsed::OutOfRange;
  return error == std::errc() ? TParsed::Number : TParsed::NotANumber;
}

std::string RangeText(const TNumberRange& range) {
  if (range.Step > 1)
    return fmt::format("a multiple of {} from {} to {}", range.Step, range.Min, range.Max);
  if (range.Parts > 0)
    return fmt::format("a number from {} to {} in steps of {}", range.Min, range.Max,
                       1.0 / range.Parts);
  return fmt::format("{} {} to {}", range.Whole ? "a whole number from" : "a number from",
                     range.Min, range.Max);
}

// Why `text` is not a number at all.
std::string NotANumber(const std::string& text, const TNumberRange& range) {
  // "1,5" earns the hint with "1.5"; "1,2,3" becomes "1.2.3", still no number, and gets the
  // general message.
  std::string pointed = text;
  for (char& c : pointed)
    if (c == ',') c = '.';
  double ignored = 0;
  if (pointed != text && Parse(pointed, ignored) == TParsed::Number)
    return fmt::format("{} is not a number: write the decimal point as '.', as in {}", text,
                       pointed);
  return fmt::format("{} is not a number; expected {}", text, RangeText(range));
}

std::string OutOfRange(const std::string& text, const TNumberRange& range) {
  return fmt::format("{} is out of range; expected {}", text, RangeText(range));
}

}  // namespace

CLI::Validator NumberIn(const TNumberRange& range) {
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        double number = 0;
        switch (Parse(text, number)) {
          case TParsed::NotANumber:
            return NotANumber(text, range);
          case TParsed::OutOfRange:
            return OutOfRange(text, range);
          case TParsed::Number:
            break;
        }
        // std::from_chars reads "nan", and NaN would slip through the range test below because
        // both comparisons are false.
        if (std::isnan(number)) return NotANumber(text, range);
        if (std::isinf(number)) return fmt::format("{} is not a finite number", text);
        if (number < range.Min || number > range.Max) return OutOfRange(text, range);
        // With Parts 100, 0.29 * 100 comes out just under 29 and still passes, while 0.295 gives
        // 29.5 and is refused.
        if (!range.Whole) {
          // Decimal fractions are not exact in binary: a step is met within rounding.
          const double parts = number * range.Parts;
          if (range.Parts > 0 && std::abs(parts - std::round(parts)) > 1e-6)
            return fmt::format("{} is not {}", text, RangeText(range));
          text = fmt::format("{}", number);
          return {};
        }
        std::int64_t whole = 0;
        // Reading the text again as an integer stops at a point or exponent, so "2.0" and "1e3"
        // are refused too.
        if (Parse(text, whole) != TParsed::Number)
          return fmt::format("{} is not a whole number; expected {}", text, RangeText(range));
        // Step is a divisor here, so it must not be 0.
        if (whole % range.Step != 0) return fmt::format("{} is not {}", text, RangeText(range));
        text = std::to_string(whole);
        return {};
      },
      "NUMBER");
}

CLI::Validator FramesOrPercent() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!text.empty() && text.back() == '%') {
          std::string number = text.substr(0, text.size() - 1);
          const std::string problem = NumberIn({0, 100, false})(number);
          // The comma hint is recognised by its wording: changing "decimal point" in NotANumber
          // would lose it here.
          if (problem.find("decimal point") != std::string::npos) return problem;
          double share = 0;
          // NumberIn lets 0 through, so the lower bound is enforced here.
          if (!problem.empty() || Parse(number, share) != TParsed::Number || !(share > 0))
            return text + " is not a percentage above 0 up to 100";
          text = number + "%";
          return {};
        }
        constexpr TNumberRange frames{1, 2147483647.0};
        if (std::string problem = NumberIn(frames)(text); !problem.empty())
          return problem + " (or a percentage such as 25%)";
        return {};
      },
      "N|P%");
}

// The field not given keeps its default: "25%" leaves Frames at 0, "500" leaves Percent at 100,
// and empty text leaves both.
TFramesOrPercent ParseFramesOrPercent(const std::string& checked) {
  TFramesOrPercent result;
  if (!checked.empty() && checked.back() == '%')
    Parse(checked.substr(0, checked.size() - 1), result.Percent);
  else
    Parse(checked, result.Frames);
  return result;
}
