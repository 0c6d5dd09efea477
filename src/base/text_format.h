// A small type-safe printf: the program's message templates are kept exactly as
// written ("[%ls] <%ls> %ls", "Unable to send a message to %ls") and their values
// are checked at run time instead of trusted to match a varargs list.
//
// Conversions understood: %ls and %s (text), %d and %i (signed), %u, %c
// (character), %x and %X (hexadecimal), each with an optional '0' or '-' flag and
// a width, and %%. A conversion with no value left, or a value of the wrong
// kind, prints nothing for that conversion.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace corvatel {

class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(text) {}
  FormatArg(const std::string& text) : value_(std::string_view(text)) {}
  FormatArg(const char* text) : value_(std::string_view(text ? text : "(null)")) {}
  FormatArg(char c) : value_(static_cast<char32_t>(static_cast<unsigned char>(c))) {}
  FormatArg(char32_t c) : value_(c) {}
  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool> && !std::same_as<T, char32_t>)
  FormatArg(T number) : value_(static_cast<std::int64_t>(number)) {}

  const auto& value() const { return value_; }

 private:
  std::variant<std::string_view, std::int64_t, char32_t> value_;
};

enum class TextArguments { AsGiven, Visible };

// Formats `format` with `args`. With TextArguments::Visible every text value is
// passed through visibleText first; the template itself is the program's own.
std::string formatText(std::string_view format, std::initializer_list<FormatArg> args,
                       TextArguments mode = TextArguments::AsGiven);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatText(fmt, {FormatArg(args)...});
}

}  // namespace corvatel
