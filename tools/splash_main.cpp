// qm-splash OUT.png: draws the engine's start-up picture. The build runs it, so the picture is made
// from this code instead of being kept as a binary in the tree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop
#include <stb_image_write.h>

#include "tools/command_line.hpp"

namespace {

constexpr int image_width = 768;
constexpr int image_height = 384;

// Components are nominally 0 to 1, but adding light can take them above; rgba() clamps them at the
// end.
struct colour {
    float r, g, b;
};

colour mix(colour a, colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Needs e0 and e1 to differ, since it divides by their distance. Halfway between them gives 0.5,
// as t * t * (3 - 2t) is 0.25 * 2.
float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

class canvas {
public:
    canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    // No bounds check: x and y must lie inside the picture. blend and add clip first, so shapes
    // may run over the edge.
    colour& at(int x, int y) { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

    void blend(int x, int y, colour c, float amount) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || amount <= 0.0f) {
            return;
        }
        colour& p = at(x, y);
        p = mix(p, c, std::min(amount, 1.0f));
    }

    // Unlike blend, this has no upper limit, so overlapping lights sum up.
    void add(int x, int y, colour c, float amount) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || amount <= 0.0f) {
            return;
        }
        colour& p = at(x, y);
        p.r += c.r * amount;
        p.g += c.g * amount;
        p.b += c.b * amount;
    }

    std::vector<std::uint8_t> rgba() const {
        std::vector<std::uint8_t> out;
        out.reserve(pixels_.size() * 4);
        for (const colour& p : pixels_) {
            for (float v : {p.r, p.g, p.b}) {
                out.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
            }
            out.push_back(255);
        }
        return out;
    }

private:
    int width_;
    int height_;
    std::vector<colour> pixels_;
};

// Night sky: violet at the top, dusky blue at the horizon, darkened towards the corners.
void paint_background(canvas& c) {
    const colour top{0.05f, 0.04f, 0.12f};
    const colour horizon{0.13f, 0.17f, 0.32f};
    for (int y = 0; y < c.height(); ++y) {
        float v = static_cast<float>(y) / static_cast<float>(c.height() - 1);
        // The exponent keeps the dark top colour further down: at v = 0.5 the factor is about
        // 0.33, a third of the way to the horizon colour.
        colour row = mix(top, horizon, std::pow(v, 1.6f));
        for (int x = 0; x < c.width(); ++x) {
            float u = static_cast<float>(x) / static_cast<float>(c.width() - 1);
            float dx = u - 0.5f;
            float dy = v - 0.5f;
            // u and v both run from 0 to 1, so the darkening is an ellipse in pixels. Up to 0.15
            // from the centre nothing changes; in a corner, at distance 0.71, about 0.46 of the
            // colour is left.
            float vignette = 1.0f - 0.55f * smoothstep(0.15f, 0.75f, std::sqrt(dx * dx + dy * dy));
            c.at(x, y) = {row.r * vignette, row.g * vignette, row.b * vignette};
        }
    }
    // A few fixed stars from a small integer hash.
    std::uint32_t state = 0x9e3779b9u;
    // An xorshift generator: from a nonzero state it never reaches zero, and the fixed start puts
    // the stars in the same places on every run. An extra call in the loop would move the stars
    // after it.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < 140; ++i) {
        int x = static_cast<int>(next() % static_cast<std::uint32_t>(c.width()));
        int y = static_cast<int>(next() % static_cast<std::uint32_t>(c.height() * 2 / 3));
        float bright = 0.25f + static_cast<float>(next() % 1000) / 1400.0f;
        c.add(x, y, {0.85f, 0.88f, 1.0f}, bright);
    }
}

// A pale moon with a soft halo behind the quill.
void paint_moon(canvas& c, float cx, float cy, float radius) {
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            float disc = 1.0f - smoothstep(radius - 1.0f, radius + 1.0f, d);
            // Stays at 0.35 up to the rim, then falls exponentially: with radius 62 it is down to
            // about 0.13 some 37 pixels outside.
            float halo = 0.35f * std::exp(-std::max(d - radius, 0.0f) / (radius * 0.6f));
            c.add(x, y, {0.55f, 0.6f, 0.85f}, halo * (1.0f - disc));
            c.blend(x, y, {0.93f, 0.92f, 0.85f}, disc);
        }
    }
}

// The quill: a curved shaft with vanes on both sides that narrow towards the tip.
void paint_quill(canvas& c, float x0, float y0, float x1, float y1) {
    const colour vane{0.86f, 0.9f, 0.97f};
    const colour shaft{0.98f, 0.95f, 0.86f};
    // Dense enough that neighbouring samples lie less than half a pixel apart on the curve drawn
    // in main. Their blends overlap and build up, so another count also changes how opaque the
    // quill looks.
    const int steps = 900;
    for (int i = 0; i <= steps; ++i) {
        float t = static_cast<float>(i) / steps;
        // Quadratic curve bending upward.
        float mx = (x0 + x1) * 0.5f + 40.0f;
        float my = (y0 + y1) * 0.5f - 30.0f;
        // The middle point only pulls the curve: for the ends used in main it is (600, 170), and
        // at t = 0.5 the curve passes (580, 185).
        float px = (1 - t) * (1 - t) * x0 + 2 * (1 - t) * t * mx + t * t * x1;
        float py = (1 - t) * (1 - t) * y0 + 2 * (1 - t) * t * my + t * t * y1;
        float tx = 2 * (1 - t) * (mx - x0) + 2 * t * (x1 - mx);
        float ty = 2 * (1 - t) * (my - y0) + 2 * t * (y1 - my);
        // The derivative turned by a right angle and divided by its length gives the unit normal.
        // The two ends must differ, or the length is zero at t = 0.5.
        float len = std::hypot(tx, ty);
        float nx = -ty / len;
        float ny = tx / len;
        // Vanes start a fifth of the way up, are widest at the middle and close at the tip.
        float width = t < 0.2f ? 0.0f : 26.0f * std::sin((t - 0.2f) / 0.8f * 3.14159f) * (1.0f - 0.3f * t);
        for (float s = -width; s <= width; s += 0.5f) {
            // Barbs: the vane is cut by thin slanted gaps.
            float barb = std::fmod(std::fabs(s) * 0.35f + t * 120.0f, 6.0f);
            // The phase repeats every 6 and t adds 120 over the whole shaft, which makes 20 gaps.
            // The |s| term shifts them towards the start as they run outwards, alike on both
            // sides.
            float alpha = barb < 0.7f ? 0.35f : 0.9f;
            float edge = 1.0f - smoothstep(width - 2.0f, width, std::fabs(s));
            c.blend(static_cast<int>(px + nx * s), static_cast<int>(py + ny * s), vane, alpha * edge * 0.5f);
        }
        for (float s = -1.2f; s <= 1.2f; s += 0.4f) {
            c.blend(static_cast<int>(px + nx * s), static_cast<int>(py + ny * s), shaft, 0.8f);
        }
    }
}

// Text from the small stroke font, box-filtered: each pixel takes the area the strokes cover.
void paint_text(canvas& c, const std::string& text, float x, float y, float scale, colour ink) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // Room for 1024 quads: each is four vertices of 16 bytes (three floats and a colour).
    std::vector<char> vertices(static_cast<std::size_t>(64 * 1024));
    unsigned char white[4] = {255, 255, 255, 255};
    int quads = stb_easy_font_print(0, 0, buffer.data(), white, vertices.data(), static_cast<int>(vertices.size()));
    std::vector<float> coverage(static_cast<std::size_t>(c.width() * c.height()), 0.0f);
    for (int q = 0; q < quads; ++q) {
        const float* v0 = reinterpret_cast<const float*>(vertices.data() + q * 64);
        // Byte 32 is the third vertex, the corner opposite the first, so the two give the whole
        // rectangle.
        const float* v2 = reinterpret_cast<const float*>(vertices.data() + q * 64 + 32);
        float qx0 = x + std::min(v0[0], v2[0]) * scale;
        float qx1 = x + std::max(v0[0], v2[0]) * scale;
        float qy0 = y + std::min(v0[1], v2[1]) * scale;
        float qy1 = y + std::max(v0[1], v2[1]) * scale;
        for (int py = std::max(0, static_cast<int>(qy0)); py < std::min(c.height(), static_cast<int>(qy1) + 1); ++py) {
            for (int px = std::max(0, static_cast<int>(qx0)); px < std::min(c.width(), static_cast<int>(qx1) + 1); ++px) {
                // Overlap of the quad with this pixel's unit square: a quad from 60.25 to 62
                // covers 0.75 of pixel 60.
                float ox = std::min(qx1, static_cast<float>(px + 1)) - std::max(qx0, static_cast<float>(px));
                float oy = std::min(qy1, static_cast<float>(py + 1)) - std::max(qy0, static_cast<float>(py));
                if (ox > 0 && oy > 0) {
                    // Summed first and blended once at the end: two strokes that each cover half a
                    // pixel give full ink, while two separate blends would give 0.75.
                    coverage[static_cast<std::size_t>(py * c.width() + px)] += ox * oy;
                }
            }
        }
    }
    for (int py = 0; py < c.height(); ++py) {
        for (int px = 0; px < c.width(); ++px) {
            c.blend(px, py, ink, std::min(coverage[static_cast<std::size_t>(py * c.width() + px)], 1.0f));
        }
    }
}

float text_width(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return static_cast<float>(stb_easy_font_width(buffer.data()));
}

const quillmere::tools::command_line_rules rules{
    .program = "qm-splash",
    .synopsis = "qm-splash OUT.png",
    .about = "\nDraws the engine's start-up picture into OUT.png (the build runs it).\n",
    .operands = "OUT.png",
    .least_operands = 1,
    .most_operands = 1,
};

}  // namespace

int main(int argc, char** argv) {
    // operands[0] below is read unchecked and relies on the rules asking for exactly one operand.
    const auto line = quillmere::tools::read_command_line(argc, argv, rules);
    if (line.end_with) return *line.end_with;
    const std::filesystem::path out = line.operands[0];

    canvas c(image_width, image_height);
    // The background overwrites the pixels, so it has to come first; the later layers blend over
    // what is there.
    paint_background(c);
    paint_moon(c, 560.0f, 130.0f, 62.0f);
    paint_quill(c, 470.0f, 330.0f, 650.0f, 70.0f);

    const std::string title = "QUILLMERE";
    const float title_scale = 6.0f;
    paint_text(c, title, 60.0f, 130.0f, title_scale, {0.96f, 0.9f, 0.72f});
    const std::string byline = "made with the orv engine";
    // Centres the byline under the title. Both 2.0f are the byline's scale and must change
    // together.
    paint_text(c, byline, 64.0f + (text_width(title) * title_scale - text_width(byline) * 2.0f) * 0.5f, 215.0f, 2.0f,
               {0.7f, 0.75f, 0.9f});

    const std::vector<std::uint8_t> pixels = c.rgba();
    // Written beside the target and moved over it, so an interrupted build leaves no half file.
    std::error_code ec;
    // A bare file name has no parent to create. An error here is not reported by itself; if the
    // directory is missing, the write below fails and prints a message.
    if (out.has_parent_path()) {
        std::filesystem::create_directories(out.parent_path(), ec);
    }
    std::filesystem::path temp = out;
    temp += ".part";
    if (!stbi_write_png(temp.string().c_str(), image_width, image_height, 4, pixels.data(), image_width * 4)) {
        std::fprintf(stderr, "qm-splash: could not write %s\n", temp.string().c_str());
        return 1;
    }
    std::filesystem::rename(temp, out, ec);
    if (ec) {
        std::fprintf(stderr, "qm-splash: could not move %s over %s: %s\n", temp.string().c_str(), out.string().c_str(),
                     ec.message().c_str());
        // This overwrites ec, so its message has to be printed before.
        std::filesystem::remove(temp, ec);
        return 1;
    }
    return 0;
}
