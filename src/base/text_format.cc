/*
 * Walks a format template once, copying plain characters and turning each conversion into text
 * from the next argument. A conversion is parsed into flags, width and kind, with l and h skipped.
 * The value is then rendered and padded to the width. Arguments are used in order even when their
 * kind does not match, so a mismatched argument prints nothing but still takes its place.
 */
#include "base/text_format.h"

#include <cstdio>

#include "base/utf8.h"

namespace corvatel {
namespace {

struct Conversion {
  bool zeroPad = false;
  bool leftAlign = false;
  std::size_t width = 0;
  char kind = 0;
};

void appendPadded(std::string& out, std::string_view text, const Conversion& spec, bool numeric) {
  const std::size_t length = utf16Length(text);
  // Text already as long as the width is never cut; shorter text is padded, so %-5s on "ab" gives
  // "ab" and three spaces.
  if (length >= spec.width) {
    out += text;
    return;
  }
  const std::size_t pad = spec.width - length;
  if (spec.leftAlign) {
    out += text;
    out.append(pad, ' ');
  } else if (spec.zeroPad && numeric) {
    // Zeros go after a sign.
    if (!text.empty() && text.front() == '-') {
      // For %05d with -42 the pad is 5 - 3 = 2, so the output is "-" then "00" then "42", which is
      // -0042.
      out.push_back('-');
      text.remove_prefix(1);
    }
    out.append(pad, '0');
    out += text;
  } else {
    out.append(pad, ' ');
    out += text;
  }
}

std::string numberText(std::int64_t value, char kind) {
  char buffer[32];
  switch (kind) {
    case 'u':
      // %u, %x and %X first cut the value to 32 bits, so -1 prints as 4294967295 or ffffffff.
      std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
      break;
    case 'x':
      std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
      break;
    case 'X':
      std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  }
  return buffer;
}

}  // namespace

std::string formatText(std::string_view format, std::initializer_list<FormatArg> args, TextArguments mode) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Conversion spec;
    std::size_t j = i + 1;
    // Flags may repeat in any order; %-05d sets both, and left alignment then wins in
    // appendPadded.
    for (; j < format.size() && (format[j] == '0' || format[j] == '-'); ++j) {
      (format[j] == '0' ? spec.zeroPad : spec.leftAlign) = true;
    }
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
      spec.width = spec.width * 10 + static_cast<std::size_t>(format[j] - '0');
    }
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
    // A template that ends inside a conversion stops the output there, without using an argument.
    if (j >= format.size()) break;
    spec.kind = format[j];
    i = j;
    if (next == args.end()) continue;
    const auto& value = (next++)->value();

    if (spec.kind == 's') {
      if (const auto* text = std::get_if<std::string_view>(&value)) {
        appendPadded(out, mode == TextArguments::Visible ? visibleText(*text) : std::string(*text), spec, false);
      }
    } else if (spec.kind == 'c') {
      char32_t c = 0;
      if (const auto* ch = std::get_if<char32_t>(&value)) c = *ch;
      // A number given to %c is taken as a code point, so 65 prints A.
      if (const auto* n = std::get_if<std::int64_t>(&value)) c = static_cast<char32_t>(*n);
      std::string text;
      appendUtf8(text, c);
      appendPadded(out, mode == TextArguments::Visible ? visibleText(text) : text, spec, false);
    } else if (spec.kind == 'd' || spec.kind == 'i' || spec.kind == 'u' || spec.kind == 'x' || spec.kind == 'X') {
      std::int64_t number = 0;
      if (const auto* n = std::get_if<std::int64_t>(&value)) number = *n;
      if (const auto* ch = std::get_if<char32_t>(&value)) number = *ch;
      appendPadded(out, numberText(number, spec.kind), spec, true);
    }
  }
  return out;
}

}  // namespace corvatel
