#pragma once
// Unicode simple case folding: two names that fold to the same text are one name on a file
// system that ignores case (the game's home platform's does). One code point folds to one, so
// a folded name never changes its number of characters.
#include <string>
#include <string_view>

namespace quillmere::launcher {

char32_t fold_case(char32_t c);
// Each code point of a UTF-8 text folded; bytes that are not UTF-8 are kept as they are.
std::string fold_case(std::string_view utf8);

}  // namespace quillmere::launcher
