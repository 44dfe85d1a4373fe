#pragma once

#include <string>
#include <string_view>

namespace quillmere::tools {

// A zlib stream of stored (uncompressed) deflate blocks with its Adler-32: valid for any input,
// the empty one included, and byte for byte predictable, which fixture makers want.
std::string zlib_stored(std::string_view bytes);

}  // namespace quillmere::tools
