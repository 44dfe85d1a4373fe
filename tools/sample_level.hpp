#pragma once
// A small level with every feature the world builder handles, its models made by code, and
// broken forms of its file for reader tests. Assets are keyed by path below the asset folder.
#include <map>
#include <string>
#include <vector>

#include "game/world/level/level.hpp"

namespace quillmere::tools {

// Resolution 32, noise with layers and a cliff, paint and height maps, a wall of `wall_style`
// ("stone" or "palisade"), six props (one with a missing model), three npcs (one of an unknown
// kind), two lights (one with a flame), two portals, a lake, ice and lava, yawed blockers, a
// fog bank, spawns, a music region and a monster slot with drops.
level make_sample_level(const std::string& wall_style = "stone");
// The largest honest level: the sample level with every list the world builder bounds at its
// bound, every element with its texts written, and every monster slot with all its drops.
level make_full_level();
// The models the sample level names: a cube, a tree, a mesh on a scaled node, a rigged figure
// with Idle and Walk, and an item.
std::map<std::string, std::string> sample_level_assets();
// A heavy level for benchmarks: a 256-unit noise terrain of resolution 128 with a stone wall,
// 1,000 props from 20 models, 50 npcs, 64 lights (every other one with a flame) and 10 lakes.
level make_stress_level();
// Its models: the 20 prop models and the rigged figure.
std::map<std::string, std::string> stress_level_assets();
// The richest level of honest content the builder must take whole: the stress level with a base
// texture and eight painted layers, each its own 2048 x 2048 picture, and its 20 prop models each
// showing its own 512 x 512 picture.
level make_textured_stress_level();
std::map<std::string, std::string> textured_stress_level_assets();
// A level of a few kilobytes whose base texture and eight painted layers are each its own picture
// at the texture ceiling (8192 x 4096, about 128 KB a file).
level make_ceiling_textures_level();
std::map<std::string, std::string> ceiling_textures_level_assets();
// A level whose 16 props name one model, models/tree.glb, each spelt another way
// ("models//tree.glb", "models/./tree.glb", "models/x/../tree.glb", ...).
level make_respelt_level();
// A level file of under 1 MB that asks for far more than the world builder makes of everything
// that multiplies memory or time: a 100,000-unit terrain of a million cells a side with 100
// million noise octaves, a palisade wall along its edge (towers every 20), 20 water areas of
// radius 10^9 (the last four lava), 70 portals, 300 lights with the largest flames, 300 townsfolk
// of models/figure.glb, 9,000 props of models/tree.glb, 5,000 blockers, 2,000 monster slots and
// 300 music regions.
std::string costliest_level_text();
// The costliest level within every bound, of honest content: a file of under 1 MB, written as a
// terse editor would (a key only where its value is not the default), with every list the world
// builder bounds at its bound (8,192 props, 256 townsfolk, 256 lights with the largest flames, 64
// portals, 16 seas at the water mesh's finest, 4,096 blockers, 1,024 monster slots, 256 music
// regions), a 512 noise terrain of 32 octaves under the widest palisade, and models and pictures
// at real sizes that together fill the level's budget of model and texture values, pictures, the
// dearest part, as far as real models leave room: a 5,120 x 2,880 photograph on the ground and
// three on painted layers, a keep of 50,000 vertices with 60 clips and a 4,096 x 4,096
// photograph, townsfolk of 30,000 vertices with 40 clips and a 2,048 x 2,048 one, and props of
// the largest honest model (make_library_model: 365 nodes, 301 primitives, 60 clips).
level make_costliest_honest_level();
std::string costliest_honest_level_text();
std::map<std::string, std::string> costliest_honest_level_assets();
// One of a session's levels whose files are the costly part: a few kilobytes naming its own ground
// picture of 8,192 x 4,096 and one prop, its own model showing a picture of 4,096 x 4,080, which
// together just fit the level's budget of model and texture values. `n` tells the levels and
// their files apart; the pictures are photographs (JPEG, full colour) or black PNGs (grey, cheap).
level make_pictured_level(int n, bool photographs);
std::map<std::string, std::string> pictured_level_assets(int n, bool photographs);
// One of a session's levels of heavy models: two props, each its own skinned model (500,000 and
// 75,000 vertices, 60 clips, a 4,096 x 4,096 photograph), together just within the budget.
level make_heavy_model_level(int n);
std::map<std::string, std::string> heavy_model_level_assets(int n);
// The level's file text and broken forms of it: truncated, a wrong type, an oversized grid.
std::string sample_level_text(const level& level);
std::vector<std::pair<std::string, std::string>> malformed_sample_levels();

}  // namespace quillmere::tools
