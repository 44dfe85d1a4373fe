// qm-ui-images <assets folder>: draws stand-ins for the UI's pictures (the four mouse cursors,
// the logo's emblem and the window icon) under <assets folder>/ui, so that the build has them
// without binary files in the tree. Each file is written beside its target and moved over it.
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

    void ring(point centre, float inner, float outer, colour c) {
        paint(c, [&](point q) {
            const float d = std::hypot(q.x - centre.x, q.y - centre.y);
            return d >= inner && d <= outer;
        });
    }

    // A straight band of the given width between two points.
    void band(point a, point b, float width, colour c) {
        paint(c, [&](point q) {
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy)) <= width / 2.0f;
        });
    }

    bool save(const std::filesystem::path& path) const {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::filesystem::path temporary = path.string() + ".tmp";
        if (!stbi_write_png(temporary.string().c_str(), width_, height_, 4, rgba_.data(), width_ * 4)) return false;
        std::filesystem::rename(temporary, path, ec);
        return !ec;
    }

private:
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm-ui-images <assets folder>\n");
        return 2;
    }
    const std::filesystem::path ui = std::filesystem::path(argv[1]) / "ui";
    const std::filesystem::path cursors = ui / "magic-cursors-pack" / "24x24px";
    struct output {
        std::filesystem::path path;
        picture image;
    };
    const output outputs[] = {
        {cursors / "Cursor Default.png", default_cursor()},
        {cursors / "Cursor Attack Red.png", attack_cursor()},
        {cursors / "Cursor Question Green.png", question_cursor()},
        {cursors / "Cursor Cannot Use.png", cannot_use_cursor()},
        {ui / "emblem.png", emblem()},
        {ui / "app-icon.png", app_icon()},
    };
    for (const output& o : outputs) {
        if (!o.image.save(o.path)) {
            std::fprintf(stderr, "qm-ui-images: could not write %s\n", o.path.string().c_str());
            return 1;
        }
    }
    return 0;
}
