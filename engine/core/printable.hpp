#pragma once
// Outside text (names, chat, server errors) made safe for a console line: control characters
// could move the cursor, recolour or forge lines on the player's terminal.
#include <string>
#include <string_view>

namespace orv {

// Every C0 control (newlines and tabs too), DEL, every C1 control written as UTF-8 and every byte
// that is not part of well-formed UTF-8 becomes '?'; all other text is kept as it stands.
std::string printable(std::string_view text);

}  // namespace orv
