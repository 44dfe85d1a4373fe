#pragma once
// The whole state of an inventory as it travels in "report inventory" and "inventory".
#include "game/net/wire.hpp"
#include "game/world/inventory.hpp"

namespace quillmere::net {

// Appends the snapshot after the message's type byte.
void write_inventory(byte_vector& buffer, const inventory& items);
// Reads one snapshot; only when all of it was there does the inventory take it (true).
// Otherwise the inventory is left exactly as it was.
bool read_inventory(message_reader& reader, inventory& items);

}  // namespace quillmere::net
