// Configuration: the key = value property text of scene content (node properties, the frame
// lists of animated textures) parsed into a set of lower-case keys with text values, answered
// as text, integer or float. Parsing never fails: lines that do not fit are skipped.
#pragma once

#include <map>
#include <string>

class Configuration {
 public:
  virtual ~Configuration() = default;

  // Adds the pairs of `text`: one per line (lines split at line feeds, empty lines skipped,
  // carriage returns and line feeds trimmed), a line starting with '#' is a comment, fields
  // are runs between '=' characters, the key is the first field trimmed of white space and
  // lower-cased, the value the second field trimmed (empty when absent). A key already in the
  // set keeps its first value.
  void Parse(const std::string& text);
  // The value of `key` (looked up lower-cased), or null when absent. The text lives as long
  // as this object.
  const char* GetString(const std::string& key) const;
  // The value as a decimal integer (the player's text conversion); 0 when absent.
  int GetInt(const std::string& key) const;
  // The value as a decimal number (the player's text conversion); 0 when absent.
  float GetFloat(const std::string& key) const;
  // Every pair, ordered by key.
  const std::map<std::string, std::string>& Entries() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};
