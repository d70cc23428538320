// JSON text laid out exactly as nlohmann-json's dump(2) lays out the same
// document, written value by value into a string: a scan's report writes
// each find so, in a fraction of the time that building the document's tree
// first takes. Strings that need escaping are escaped by the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

class JsonWriter {
 public:
  // Appends to `out`, the first value at nesting level `depth` (its lines
  // indented by two spaces a level).
  explicit JsonWriter(std::string& out, int depth = 0)
      : out_(out), depth_(depth) {}

  // The next member of the object being written is `name`, a word that
  // needs no escaping.
  JsonWriter& key(std::string_view name);
  void number(std::uint64_t value);
  // `text` must be UTF-8, as the library takes it.
  void string(std::string_view text);
  void null();
  void beginObject() { begin('{'); }
  void endObject() { end('}'); }
  void beginArray() { begin('['); }
  void endArray() { end(']'); }

 private:
  // Before a value: its separator and indent, unless a key came first.
  void separate();
  void begin(char open);
  void end(char close);
  void indent(int depth);
  void quoted(std::string_view text);

  std::string& out_;
  int depth_;
  bool afterKey_ = false;
  std::vector<bool> empty_;  // of each container open, innermost last
};

}  // namespace zorv
