#pragma once
// The saved sign-in token (a file in the user folder) and the two claims the game reads from a
// token without asking the website. A save or a removal that fails is reported (the player chose
// to be remembered, or to be forgotten); nothing here logs, and the token is a credential, never
// written anywhere but its own file.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/replace_file.hpp"

namespace quillmere::net {

// The user folder / "token", as UTF-8 text.
std::string token_path();
// Replaces the saved token with exactly these bytes (the folder is made owner-only, the file is
// 0600 and written beside its place, then moved over it). Throws std::runtime_error ("could not
// save the sign-in token <path>: <reason>") when it cannot; the old file is then left as it was.
void save_token(const std::string& token, const orv::files::write_ops& ops = orv::files::write_ops::system());
// The first line of the saved token file (a carriage return before its line feed dropped), or
// empty text when there is none or it is not a plausible token.
std::string load_token();
// Removes the saved token; a missing one is already gone. Throws std::runtime_error ("could not
// remove the sign-in token <path>: <reason>") when it stays.
void forget_token();
// Why the saved token could not be removed now, in the system's words (its folder refuses, the file
// is immutable, or it is another user's in a sticky folder); empty when there is none or nothing
// stands in the way.
std::string why_token_stays();

// The middle part of a compact JSON Web Token, decoded from base64url and parsed; JSON null when
// the token has no such part or it does not decode or parse. The signature is never checked.
nlohmann::json token_payload(const std::string& token);
// The "sub" claim when it is a string, else empty text.
std::string token_subject(const std::string& token);
// The "exp" claim (seconds since 1970-01-01 UTC) when it is an integer, else 0.
std::int64_t token_expiry(const std::string& token);

}  // namespace quillmere::net
