#pragma once
// Unicode simple case folding: two names that fold to the same text are one name on a file
// system that ignores case (the game's home platform's does). One code point folds to one, so
// a folded name never changes its number of characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::launcher {

char32_t fold_case(char32_t c);
// Each code point of a UTF-8 text folded; bytes that are not UTF-8 are kept as they are.
std::string fold_case(std::string_view utf8);

// The bytes of the longest start of the text that fits in `most` bytes and does not end inside a
// character: where a long name or path is cut.
std::size_t whole_characters(std::string_view utf8, std::size_t most);

}  // namespace quillmere::launcher
