// qm-ui-images ASSETS: draws stand-ins for every picture the UI loads (the four mouse
// cursors, the toolbar's five buttons, the logo's emblem, the window icon, the sign-in backdrop,
// the altar's four upgrade glows) and the fallback loading screen under ASSETS, so that
// the build has them without binary files in the tree. Each file is written beside its target and
// moved over it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stb_image_write.h>

#include "game/ui/ui_pictures.hpp"
#include "tools/command_line.hpp"

namespace {

struct point {
    float x, y;
};

struct colour {
    std::uint8_t r, g, b, a;
};

// An RGBA picture painted with anti-aliased polygons and discs (4 x 4 samples a pixel).
class picture {
public:
    picture(int width, int height) : width_(width), height_(height), rgba_(static_cast<std::size_t>(width * height) * 4) {}

    template <typename Inside>
    void paint(colour c, Inside&& inside) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        hits += inside(point{x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f}) ? 1 : 0;
                    }
                }
                if (hits > 0) blend(x, y, c, static_cast<float>(hits) / 16.0f);
            }
        }
    }

    void polygon(const std::vector<point>& p, colour c, point offset = {0, 0}) {
        paint(c, [&](point q) {
            bool in = false;
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                const point a{p[i].x + offset.x, p[i].y + offset.y};
                const point b{p[j].x + offset.x, p[j].y + offset.y};
                if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
            }
            return in;
        });
    }

    // A polygon with a dark rim one pixel wide around it.
    void outlined(const std::vector<point>& p, colour fill, colour rim) {
        for (point o : {point{-1, 0}, point{1, 0}, point{0, -1}, point{0, 1}, point{-1, -1}, point{1, 1}, point{-1, 1},
                        point{1, -1}}) {
            polygon(p, rim, o);
        }
        polygon(p, fill);
    }

    void disc(point centre, float radius, colour c) {
        paint(c, [&](point q) { return std::hypot(q.x - centre.x, q.y - centre.y) <= radius; });
    }

    // Light that fades from the segment a-b outwards, gone at `reach` pixels.
    void glow(point a, point b, float reach, colour c) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const float d = distance_to_segment(point{x + 0.5f, y + 0.5f}, a, b);
                if (d >= reach) continue;
                const float k = 1.0f - d / reach;
                blend(x, y, c, k * k);
            }
        }
    }

    // A four-pointed sparkle.
    void sparkle(point centre, float size, colour c) {
        const float waist = size * 0.22f;
        polygon({{centre.x, centre.y - size}, {centre.x + waist, centre.y - waist}, {centre.x + size, centre.y},
                 {centre.x + waist, centre.y + waist}, {centre.x, centre.y + size}, {centre.x - waist, centre.y + waist},
                 {centre.x - size, centre.y}, {centre.x - waist, centre.y - waist}},
                c);
    }

    void ring(point centre, float inner, float outer, colour c) {
        paint(c, [&](point q) {
            const float d = std::hypot(q.x - centre.x, q.y - centre.y);
            return d >= inner && d <= outer;
        });
    }

    // A straight band of the given width between two points.
    void band(point a, point b, float width, colour c) {
        paint(c, [&](point q) { return distance_to_segment(q, a, b) <= width / 2.0f; });
    }

    // Every pixel from `top` at the first row to `bottom` at the last, opaque.
    void vertical_gradient(colour top, colour bottom) {
        for (int y = 0; y < height_; ++y) {
            const float t = height_ > 1 ? static_cast<float>(y) / static_cast<float>(height_ - 1) : 0.0f;
            const colour c{mix(top.r, bottom.r, t), mix(top.g, bottom.g, t), mix(top.b, bottom.b, t), 255};
            for (int x = 0; x < width_; ++x) {
                std::uint8_t* q = &rgba_[static_cast<std::size_t>(y * width_ + x) * 4];
                q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = 255;
            }
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }

    bool save(const std::filesystem::path& path) const {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::filesystem::path temporary = path.string() + ".tmp";
        if (!stbi_write_png(temporary.string().c_str(), width_, height_, 4, rgba_.data(), width_ * 4)) return false;
        std::filesystem::rename(temporary, path, ec);
        return !ec;
    }

private:
    static float distance_to_segment(point q, point a, point b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length2 = dx * dx + dy * dy;
        const float t = length2 > 0.0f ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
        return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy));
    }

    static std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    }

    void blend(int x, int y, colour c, float coverage) {
        std::uint8_t* p = &rgba_[static_cast<std::size_t>(y * width_ + x) * 4];
        const float a = coverage * c.a / 255.0f;
        const float under = p[3] / 255.0f;
        const float out = a + under * (1.0f - a);
        if (out <= 0.0f) return;
        const std::uint8_t src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i) {
            p[i] = static_cast<std::uint8_t>(std::lround((src[i] * a + p[i] * under * (1.0f - a)) / out));
        }
        p[3] = static_cast<std::uint8_t>(std::lround(out * 255.0f));
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> rgba_;
};

constexpr colour black{12, 10, 8, 255};
constexpr colour white{250, 246, 236, 255};
constexpr colour gold{214, 178, 98, 255};
constexpr colour gold_bright{250, 222, 150, 255};
constexpr colour bronze{86, 50, 20, 255};
constexpr colour gold_dim_rim{150, 118, 60, 255};

// The arrow every cursor is built on, its tip at the hot spot (2, 2).
const std::vector<point> arrow{{2, 2}, {2, 18}, {6, 14}, {9, 21}, {12, 20}, {9, 13}, {14, 13}};

picture default_cursor() {
    picture p(24, 24);
    p.outlined(arrow, white, black);
    return p;
}

picture attack_cursor() {
    picture p(24, 24);
    // A sword pointing at the hot spot: blade, cross-guard, grip and pommel.
    p.outlined({{2, 2}, {6, 3}, {17, 14}, {14, 17}, {3, 6}}, colour{230, 70, 60, 255}, black);
    p.band({12, 19}, {19, 12}, 3, black);
    p.band({12, 19}, {19, 12}, 1.6f, gold);
    p.band({17, 17}, {21, 21}, 2.4f, colour{90, 30, 24, 255});
    p.disc({21.5f, 21.5f}, 1.8f, gold);
    return p;
}

picture question_cursor() {
    picture p(24, 24);
    p.outlined(arrow, colour{120, 220, 120, 255}, black);
    // A question mark at the lower right: a hook, a stem and a dot.
    p.ring({18, 11}, 2.2f, 4.2f, black);
    p.ring({18, 11}, 2.8f, 3.6f, colour{120, 220, 120, 255});
    p.band({18, 14}, {18, 17}, 2.6f, black);
    p.band({18, 14.5f}, {18, 16.5f}, 1.2f, colour{120, 220, 120, 255});
    p.disc({18, 20.5f}, 1.6f, colour{120, 220, 120, 255});
    return p;
}

picture cannot_use_cursor() {
    picture p(24, 24);
    p.outlined(arrow, colour{170, 164, 152, 255}, black);
    p.ring({16, 16}, 4.5f, 7.5f, black);
    p.ring({16, 16}, 5.0f, 7.0f, colour{220, 50, 40, 255});
    p.band({11.5f, 20.5f}, {20.5f, 11.5f}, 2.2f, colour{220, 50, 40, 255});
    return p;
}

// A heater shield with a quill across it, scaled to the picture.
void shield(picture& p, float x0, float y0, float w, float h) {
    const auto at = [&](float u, float v) { return point{x0 + u * w, y0 + v * h}; };
    std::vector<point> outline;
    for (int i = 0; i <= 20; ++i) {  // the lower curve, from the right shoulder round to the left
        const float t = static_cast<float>(i) / 20.0f;
        const float angle = t * 3.14159265f;
        outline.push_back(at(0.5f + 0.5f * std::cos(angle), 0.42f + 0.58f * std::sin(angle)));
    }
    outline.push_back(at(0.0f, 0.0f));
    outline.push_back(at(1.0f, 0.0f));
    p.polygon(outline, black);
    std::vector<point> inner;
    for (const point& q : outline) inner.push_back(point{x0 + w / 2 + (q.x - x0 - w / 2) * 0.9f, y0 + 0.04f * h + (q.y - y0) * 0.9f});
    p.polygon(inner, gold);
    std::vector<point> field;
    for (const point& q : outline) field.push_back(point{x0 + w / 2 + (q.x - x0 - w / 2) * 0.8f, y0 + 0.08f * h + (q.y - y0) * 0.8f});
    p.polygon(field, bronze);
    // The quill: a feather from upper right to lower left with its nib.
    p.polygon({at(0.78f, 0.12f), at(0.86f, 0.2f), at(0.38f, 0.74f), at(0.3f, 0.8f), at(0.32f, 0.7f)}, gold_bright);
    p.band(at(0.82f, 0.16f), at(0.27f, 0.83f), std::max(1.0f, w * 0.02f), bronze);
}

picture emblem() {
    picture p(160, 200);
    shield(p, 8, 8, 144, 184);
    return p;
}

picture app_icon() {
    picture p(64, 64);
    p.paint(colour{24, 18, 14, 255}, [](point q) {
        const float cx = std::clamp(q.x, 12.0f, 52.0f), cy = std::clamp(q.y, 12.0f, 52.0f);
        return std::hypot(q.x - cx, q.y - cy) <= 10.0f;
    });
    shield(p, 12, 8, 40, 48);
    return p;
}

// The toolbar's 64 x 64 buttons: a dark rounded tile with a gold rim and one sign on it.
picture toolbar_tile() {
    picture p(64, 64);
    const auto rounded = [](float inset) {
        return [inset](point q) {
            const float lo = 8.0f + inset, hi = 56.0f - inset;
            const float cx = std::clamp(q.x, lo, hi), cy = std::clamp(q.y, lo, hi);
            return std::hypot(q.x - cx, q.y - cy) <= 7.0f;
        };
    };
    p.paint(gold, rounded(0.0f));
    p.paint(colour{34, 26, 20, 255}, rounded(2.0f));
    return p;
}

picture town_icon() {  // a house
    picture p = toolbar_tile();
    p.outlined({{32, 12}, {52, 30}, {12, 30}}, colour{190, 70, 50, 255}, black);
    p.outlined({{17, 30}, {47, 30}, {47, 52}, {17, 52}}, gold_bright, black);
    p.polygon({{28, 52}, {28, 40}, {36, 40}, {36, 52}}, bronze);
    return p;
}

picture skills_icon() {  // a five-pointed star
    picture p = toolbar_tile();
    std::vector<point> star;
    for (int i = 0; i < 10; ++i) {
        const float angle = -1.5707963f + static_cast<float>(i) * 0.6283185f;
        const float r = i % 2 == 0 ? 22.0f : 9.0f;
        star.push_back(point{32 + r * std::cos(angle), 34 + r * std::sin(angle)});
    }
    p.outlined(star, gold_bright, black);
    return p;
}

picture bag_icon() {  // a tied pouch
    picture p = toolbar_tile();
    p.disc({32, 38}, 15, black);
    p.disc({32, 38}, 14, colour{150, 96, 50, 255});
    p.outlined({{24, 14}, {40, 14}, {35, 25}, {29, 25}}, colour{150, 96, 50, 255}, black);
    p.band({25, 25}, {39, 25}, 3, gold);
    return p;
}

picture store_icon() {  // a cut gem
    picture p = toolbar_tile();
    p.outlined({{20, 16}, {44, 16}, {54, 28}, {32, 52}, {10, 28}}, colour{90, 170, 220, 255}, black);
    p.polygon({{20, 16}, {44, 16}, {38, 28}, {26, 28}}, colour{170, 220, 245, 255});
    p.band({10, 28}, {54, 28}, 1.2f, black);
    return p;
}

picture options_icon() {  // a cog
    picture p = toolbar_tile();
    for (int i = 0; i < 8; ++i) {
        const float angle = static_cast<float>(i) * 0.7853982f;
        p.band({32 + 12 * std::cos(angle), 32 + 12 * std::sin(angle)}, {32 + 21 * std::cos(angle), 32 + 21 * std::sin(angle)},
               7, colour{190, 186, 176, 255});
    }
    p.disc({32, 32}, 15, colour{190, 186, 176, 255});
    p.disc({32, 32}, 6, colour{34, 26, 20, 255});
    return p;
}

// How an upgrade shows, for the altar (80 x 128, as it is drawn): a sword on a dark tile, bare at
// level 0, then in a silver gleam that grows, with more sparkles, at each level up to 3.
picture upgrade_glow(int level) {
    picture p(80, 128);
    p.paint(gold_dim_rim, [](point q) {
        const float cx = std::clamp(q.x, 8.0f, 72.0f), cy = std::clamp(q.y, 8.0f, 120.0f);
        return std::hypot(q.x - cx, q.y - cy) <= 7.0f;
    });
    p.paint(colour{26, 22, 20, 255}, [](point q) {
        const float cx = std::clamp(q.x, 9.0f, 71.0f), cy = std::clamp(q.y, 9.0f, 119.0f);
        return std::hypot(q.x - cx, q.y - cy) <= 6.0f;
    });
    const float strength = 0.25f + 0.25f * static_cast<float>(level);
    const point tip{40, 12}, hilt{40, 86};
    if (level > 0) {
        const auto alpha = [&](float most) { return static_cast<std::uint8_t>(std::lround(most * strength)); };
        p.glow(tip, hilt, 8.0f + 16.0f * strength, colour{200, 210, 235, alpha(200)});
        p.glow(tip, hilt, 4.0f + 5.0f * strength, colour{240, 244, 255, alpha(230)});
    }
    if (level >= 3) {  // rays from the middle of the blade
        for (int i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i) * 0.7853982f + 0.3926991f;
            p.band({40 + 10 * std::cos(angle), 50 + 10 * std::sin(angle)},
                   {40 + 30 * std::cos(angle), 50 + 30 * std::sin(angle)}, 1.4f, colour{235, 240, 255, 110});
        }
    }
    const colour steel = level >= 3 ? colour{236, 240, 250, 255} : level == 2 ? colour{210, 216, 228, 255}
                                                                             : colour{176, 182, 194, 255};
    p.outlined({tip, {45, 22}, {45, 86}, {35, 86}, {35, 22}}, steel, black);
    p.band({40, 24}, {40, 82}, 1.6f, colour{120, 126, 140, 255});
    p.band({24, 90}, {56, 90}, 7, black);
    p.band({25, 90}, {55, 90}, 5, gold);
    p.band({40, 94}, {40, 110}, 6, black);
    p.band({40, 94}, {40, 110}, 4, colour{110, 66, 34, 255});
    p.disc({40, 114}, 5.0f, black);
    p.disc({40, 114}, 4.0f, gold);
    // Sparkles along the blade: one more pair at each level.
    const point sparkles[] = {{52, 28}, {28, 62}, {30, 20}, {53, 72}, {50, 46}, {27, 40}};
    for (int i = 0; i < 2 * level && i < 6; ++i) {
        p.sparkle(sparkles[i], 3.0f + static_cast<float>(level), colour{255, 255, 255, 235});
    }
    return p;
}

// A ridge line across the picture: a few sines, `base` of the height down, `swing` pixels tall.
float ridge(float x, float width, float base, float swing, float seed) {
    const float u = x / width * 6.2831853f;
    return base - swing * (0.55f * std::sin(u * 1.3f + seed) + 0.3f * std::sin(u * 3.1f + seed * 2.0f) +
                           0.15f * std::sin(u * 7.7f + seed * 3.0f));
}

// Hills at dusk under a low sun, a keep on the nearest rise: what the sign-in screen stands on.
picture dusk_landscape(int width, int height, float keep_at) {
    picture p(width, height);
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    p.vertical_gradient(colour{28, 30, 58, 255}, colour{226, 150, 90, 255});
    p.disc({w * 0.68f, h * 0.58f}, h * 0.16f, colour{255, 214, 150, 40});
    p.disc({w * 0.68f, h * 0.58f}, h * 0.07f, colour{255, 236, 190, 235});
    const struct {
        float base, swing, seed;
        colour c;
    } ridges[] = {
        {0.62f, 0.06f, 0.4f, {94, 70, 86, 255}},
        {0.72f, 0.07f, 1.9f, {60, 46, 58, 255}},
        {0.84f, 0.06f, 3.3f, {32, 26, 30, 255}},
    };
    for (const auto& r : ridges) {
        p.paint(r.c, [&](point q) { return q.y >= ridge(q.x, w, h * r.base, h * r.swing, r.seed); });
    }
    // The keep stands on the nearest ridge: a tower, a hall and battlements.
    const float ground = ridge(w * keep_at, w, h * 0.84f, h * 0.06f, 3.3f) + 2.0f;
    const float s = h / 170.0f;
    const float x = w * keep_at;
    const colour dark{32, 26, 30, 255};
    p.polygon({{x - 9 * s, ground}, {x - 9 * s, ground - 14 * s}, {x + 12 * s, ground - 14 * s}, {x + 12 * s, ground}}, dark);
    p.polygon({{x - 4 * s, ground}, {x - 4 * s, ground - 26 * s}, {x + 3 * s, ground - 26 * s}, {x + 3 * s, ground}}, dark);
    for (int k = 0; k < 3; ++k) {
        const float left = x - 4 * s + static_cast<float>(k) * 2.6f * s;
        p.polygon({{left, ground - 26 * s}, {left, ground - 28 * s}, {left + 1.6f * s, ground - 28 * s},
                   {left + 1.6f * s, ground - 26 * s}},
                  dark);
    }
    p.disc({x - 0.5f * s, ground - 20 * s}, 0.9f * s, colour{255, 196, 110, 255});
    return p;
}

using quillmere::ui::ui_picture;
using quillmere::ui::ui_picture_file;
using quillmere::ui::ui_picture_files;

// Every picture of the UI's list has its painter here: the switch names them all.
picture draw(ui_picture which) {
    switch (which) {
    case ui_picture::emblem: return emblem();
    case ui_picture::app_icon: return app_icon();
    case ui_picture::sign_in_backdrop: return dusk_landscape(1280, 720, 0.2f);
    case ui_picture::cursor_default: return default_cursor();
    case ui_picture::cursor_attack: return attack_cursor();
    case ui_picture::cursor_question: return question_cursor();
    case ui_picture::cursor_cannot_use: return cannot_use_cursor();
    case ui_picture::toolbar_town: return town_icon();
    case ui_picture::toolbar_skills: return skills_icon();
    case ui_picture::toolbar_bag: return bag_icon();
    case ui_picture::toolbar_store: return store_icon();
    case ui_picture::toolbar_options: return options_icon();
    case ui_picture::upgrade_glow_0: return upgrade_glow(0);
    case ui_picture::upgrade_glow_1: return upgrade_glow(1);
    case ui_picture::upgrade_glow_2: return upgrade_glow(2);
    case ui_picture::upgrade_glow_3: return upgrade_glow(3);
    }
    return picture(1, 1);
}

const quillmere::tools::command_line_rules rules{
    .program = "qm-ui-images",
    .synopsis = "qm-ui-images ASSETS",
    .about = "\nDraws stand-ins for every picture the UI loads under ASSETS/ui, and a loading screen under\n"
             "ASSETS/loading-screens (the build runs it).\n",
    .operands = "ASSETS",
    .least_operands = 1,
    .most_operands = 1,
};

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::read_command_line(argc, argv, rules);
    if (line.end_with) return *line.end_with;
    const std::filesystem::path assets = line.operands[0];
    const auto write_picture = [](const picture& image, const std::filesystem::path& path) {
        if (image.save(path)) return true;
        std::fprintf(stderr, "qm-ui-images: could not write %s\n", path.string().c_str());
        return false;
    };
    for (const ui_picture_file& file : ui_picture_files) {
        if (!write_picture(draw(file.picture), assets / file.path)) return 1;
    }
    return write_picture(dusk_landscape(960, 540, 0.78f), assets / "loading-screens" / "redodaz.png") ? 0 : 1;
}
