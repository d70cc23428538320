/*
 * Appends JSON straight to the caller's string. Each value passes through separate() first, which
 * takes the comma, line end and indent from the stack of open containers, or writes nothing
 * straight after a key. Calls must nest as the document does: nothing here checks that a begin
 * gets its matching end.
 */
#include "report/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace zorv {

void JsonWriter::indent(int depth) {
  out_.append(2 * static_cast<std::size_t>(depth), ' ');
}

void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;
  // With depth_ 0 and two containers open, a second member gets ",\n" and four spaces.
  out_ += empty_.back() ? "\n" : ",\n";
  empty_.back() = false;
  indent(depth_ + static_cast<int>(empty_.size()));
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  // The names are this program's own words: nothing in them is escaped.
  out_ += '"';
  out_.append(name);
  out_ += '"';
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

void JsonWriter::number(std::uint64_t value) {
  separate();
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars always has
  // room.
  char text[20];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void JsonWriter::string(std::string_view text) {
  separate();
  quoted(text);
}

void JsonWriter::quoted(std::string_view text) {
  const auto escaped = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
  };
  if (std::none_of(text.begin(), text.end(), escaped)) {
    out_ += '"';
    out_.append(text);
    out_ += '"';
  } else {
    out_ += nlohmann::ordered_json(std::string(text)).dump();
  }
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::begin(char open) {
  separate();
  out_ += open;
  empty_.push_back(true);
}

void JsonWriter::end(char close) {
  const bool empty = empty_.back();
  empty_.pop_back();
  // An empty container closes right after its opening bracket, as {} or [].
  if (!empty) {
    out_ += '\n';
    indent(depth_ + static_cast<int>(empty_.size()));
  }
  out_ += close;
}

}  // namespace zorv
