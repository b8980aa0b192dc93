// Preparable::LoadAnimations: the keyframe animations of control fields described by a
// property text.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TextNumber.h"
#include "engine/Base.h"
#include "engine/Configuration.h"
#include "engine/KeyframeController.h"
#include "engine/SceneGraph.h"

namespace {

// The first two blank-separated words of text (only the blank, code 32, separates).
void FirstTwoWords(const std::string& text, std::string* a, std::string* b, int* count) {
  *count = 0;
  size_t i = 0;
  std::string* out[2] = {a, b};
  while (*count < 2) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    *out[(*count)++] = text.substr(start, i - start);
  }
}

void AddPropertyKey(KeyframeFloatController* c, const std::string& text, float timeOffset,
                    float timeScale) {
  std::string first, second;
  int words = 0;
  FirstTwoWords(text, &first, &second, &words);
  if (words == 0) return;
  const float time = TextToFloat(first) * timeScale + timeOffset;
  const float value = words > 1 ? TextToFloat(second) : 0.0f;
  c->AddKey(FloatKey{time, value});
}

// The key index of name when it is prefix followed by a decimal number without leading
// zeros that fits in 32 bits; false otherwise.
bool KeyIndex(const std::string& name, const std::string& prefix, uint64_t* index) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  uint64_t v = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + uint64_t(ch - '0');
  }
  *index = v;
  return v <= 0xFFFFFFFFu;
}

}  // namespace

void Preparable::LoadAnimations(SceneGraph* scene, Configuration* properties, float timeOffset,
                                float timeScale) {
  const auto& entries = properties->Entries();
  // A negative count is none. An animation past the pairs of the text cannot name a field of
  // its own: the first of them still asks the target for the empty name, the rest repeat it.
  int64_t n = properties->GetInt("animations");
  if (n < 0) n = 0;
  if (uint64_t(n) > entries.size() + 1) n = int64_t(entries.size() + 1);
  for (int64_t i = 0; i < n; ++i) {
    const std::string a = "a" + std::to_string(i);
    const bool looping = properties->GetInt(a + ".looping") == 1;
    const char* field = properties->GetString(a + ".field");
    KeyframeFloatController* c =
        new KeyframeFloatController(this, CString(field ? field : ""), looping);
    scene->controllers.push_back(c);
    int64_t k = properties->GetInt(a + ".keyframes");
    if (k <= 0) continue;
    if (uint64_t(k) <= entries.size()) {
      for (int64_t j = 0; j < k; ++j) {
        const char* text = properties->GetString(a + ".kf" + std::to_string(j));
        if (text) AddPropertyKey(c, text, timeOffset, timeScale);
      }
      continue;
    }
    // More keys asked for than there are pairs: only the keys present can add anything, so
    // take those below k in index order.
    const std::string prefix = a + ".kf";
    std::vector<std::pair<uint64_t, const std::string*>> present;
    for (auto it = entries.lower_bound(prefix);
         it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      uint64_t j;
      if (KeyIndex(it->first, prefix, &j) && j < uint64_t(k)) present.emplace_back(j, &it->second);
    }
    std::sort(present.begin(), present.end());
    for (const auto& p : present) AddPropertyKey(c, *p.second, timeOffset, timeScale);
  }
}
