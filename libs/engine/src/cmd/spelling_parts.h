#pragma once
// The spelling module's word set and word rules, shared with its tests. Private to the engine.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace engine::cmd::spelling {

using WordSet = std::unordered_set<std::string>;

// The system word list: built once from the first readable UTF-8 file of the system's
// dictionaries, then only read; empty when there is none.
const WordSet& dictionary();
// The word set of one word-list file's text: one word a line, trimmed and lower-cased.
WordSet parse_word_list(std::string_view text);
// The first of `paths` that reads whole as UTF-8, parsed; empty when none does.
WordSet load_word_list(std::span<const std::string_view> paths);

// Whether a word (as split from a cell, apostrophes at its ends removed) passes.
bool word_ok(const WordSet& words, const std::vector<std::string>& user, std::string_view word);
// Up to 6 words of the set at edit distance one, sorted, capitalised like `word`.
std::vector<std::string> suggestions(const WordSet& words, std::string_view word);
// Words sharing the word's stem, at most 4 bytes longer, sorted, at most 20.
std::vector<std::string> related(const WordSet& words, std::string_view word);

}  // namespace engine::cmd::spelling
