// The panels that look records up every frame, with the catalogues at the data files' own bounds
// against the same panels over a small catalogue (the reference): one headless ImGui frame (new
// frame, the panel, render) per iteration, in the main thread's CPU time. "ms a frame" is the
// mean; "x small" the frame time over the reference's. The skills file holds 20,000 skills and a
// calling with 50,000 basics (770 KB); the items file 80,000 items (within 2^18 values), the bag
// full of the last ones; the quests file 100,000 quests, looked up for 256 townsfolk a frame as
// the quest markers do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <imgui.h>

#include "bench/thread_clock.hpp"
#include "game/content/items.hpp"
#include "game/content/quests.hpp"
#include "game/content/shops.hpp"
#include "game/content/skills.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/skills_panel.hpp"
#include "game/world/inventory.hpp"

namespace {

namespace fs = std::filesystem;

// A data root of its own for the run, removed at the end.
class data_root {
public:
    data_root() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("qm-bench-panels-" + std::to_string(rd()));
    }
    ~data_root() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void write(const std::string& name, const std::string& text) const {
        const fs::path file = path_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

std::string numbered(const char* prefix, std::size_t i) { return prefix + std::to_string(100000 + i); }

std::string skills_text(std::size_t skills, std::size_t basics) {
    std::string text = R"({"skills": [)";
    for (std::size_t i = 0; i < skills; ++i) {
        text += (i ? "," : "") + std::string(R"({"id": ")") + numbered("skill", i) + R"(", "name": "Skill"})";
    }
    text += R"(], "schools": [{"id": "blades", "name": "Blades", "class": "warrior", "ladder": [)";
    for (std::size_t i = 0; i < 5 && i < skills; ++i) text += (i ? ",\"" : "\"") + numbered("skill", i) + "\"";
    text += R"(]}], "basics": [{"class": "warrior", "skills": [)";
    // The last skills of the file, which a walk from the front finds last.
    for (std::size_t i = 0; i < basics; ++i) text += (i ? ",\"" : "\"") + numbered("skill", skills - 1 - i % skills) + "\"";
    return text + "]}]}";
}

std::string items_text(std::size_t items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items; ++i) {
        text += (i ? "," : "") + std::string(R"({"id": ")") + numbered("item", i) + R"(", "type": "sword"})";
    }
    return text + "]";
}

std::string quests_text(std::size_t quests) {
    std::string text = R"({"quests": [)";
    for (std::size_t i = 0; i < quests; ++i) text += (i ? ",{\"id\": \"" : "{\"id\": \"") + numbered("quest", i) + "\"}";
    return text + "]}";
}

// The catalogues at one size, loaded for the life of the object; the catalogues are process-wide.
struct catalogues {
    data_root root;
    explicit catalogues(bool at_bounds) {
        root.write("skills/skills.json", at_bounds ? skills_text(20000, 50000) : skills_text(5, 2));
        root.write("quests/quests.json", at_bounds ? quests_text(100000) : quests_text(4));
        quillmere::load_skills(root.str());
        quillmere::load_quests(root.str());
        quillmere::load_items_from_text(items_text(at_bounds ? 80000 : 30));
    }
    ~catalogues() {
        quillmere::load_skills(root.str() + "/nothing");
        quillmere::load_quests(root.str() + "/nothing");
        quillmere::item_catalogue().clear();
    }
};

// A full bag of the catalogue's last items, three of each so the altar lists them.
quillmere::inventory full_bag() {
    quillmere::inventory items;
    items.set_owner("warrior", quillmere::attributes{});
    const auto& all = quillmere::all_items();
    std::vector<quillmere::item_stack> bag;
    for (int i = 0; i < quillmere::inventory::bag_size; ++i) {
        quillmere::item_stack stack;
        stack.id = all[all.size() - 1 - static_cast<std::size_t>(i / 3) % all.size()].id;
        stack.count = 1;
        bag.push_back(stack);
    }
    items.set_bag(bag);
    return items;
}

// A headless ImGui for the run.
class headless_ui {
public:
    headless_ui() : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1600, 1200);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~headless_ui() { ImGui::DestroyContext(context_); }
    headless_ui(const headless_ui&) = delete;
    headless_ui& operator=(const headless_ui&) = delete;

    // Milliseconds of CPU time of one frame around `body`.
    template <typename Body>
    double frame(Body&& body) {
        const auto start = qm_bench::thread_cpu_clock::now();
        ImGui::NewFrame();
        body();
        ImGui::Render();
        return std::chrono::duration<double, std::milli>(qm_bench::thread_cpu_clock::now() - start).count();
    }

private:
    ImGuiContext* context_;
};

// Reference frame times by panel, filled by the small runs (registered first).
std::map<std::string, double>& reference_ms() {
    static std::map<std::string, double> times;
    return times;
}

template <typename Draw>
void time_panel(benchmark::State& state, const std::string& panel, bool at_bounds, Draw&& draw) {
    const catalogues content(at_bounds);
    headless_ui ui;
    auto items = full_bag();
    auto body = draw(items);
    for (int i = 0; i < 3; ++i) ui.frame(body);  // windows placed, fonts warm
    double total = 0.0;
    for (auto _ : state) {
        const double ms = ui.frame(body);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    const double mean = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms a frame"] = mean;
    if (!at_bounds) {
        reference_ms()[panel] = mean;
    } else if (const auto found = reference_ms().find(panel); found != reference_ms().end() && found->second > 0.0) {
        state.counters["x small"] = mean / found->second;
    }
}

void skills(benchmark::State& state, bool at_bounds) {
    time_panel(state, "skills", at_bounds, [](quillmere::inventory&) {
        auto panel = std::make_shared<quillmere::skills_panel>();
        panel->set_open(true);
        quillmere::hero_sheet sheet;
        sheet.name = "Ayla";
        sheet.calling = "warrior";
        return [panel, sheet] { panel->draw(glm::vec2(1600, 1200), sheet, nullptr); };
    });
}

void bag(benchmark::State& state, bool at_bounds) {
    time_panel(state, "bag", at_bounds, [](quillmere::inventory& items) {
        auto panel = std::make_shared<quillmere::bag_panel>();
        panel->set_open(true);
        return [panel, &items] { panel->draw(glm::vec2(1600, 1200), items, nullptr); };
    });
}

void counter(benchmark::State& state, bool at_bounds) {
    time_panel(state, "counter", at_bounds, [](quillmere::inventory& items) {
        auto panel = std::make_shared<quillmere::counter_panel>();
        panel->open(quillmere::find_shop("outfitter"));
        return [panel, &items] { panel->draw(items, nullptr); };
    });
}

void altar(benchmark::State& state, bool at_bounds) {
    time_panel(state, "altar", at_bounds, [](quillmere::inventory& items) {
        auto panel = std::make_shared<quillmere::altar_panel>();
        panel->open();
        return [panel, &items] { panel->draw(items, nullptr); };
    });
}

// The quest markers' lookups: one a quest giver, for as many townsfolk as a level builds.
void quest_markers(benchmark::State& state, bool at_bounds) {
    time_panel(state, "quests", at_bounds, [](quillmere::inventory&) {
        const std::size_t count = quillmere::quests().size();
        return [count] {
            for (std::size_t i = 0; i < 256; ++i) {
                benchmark::DoNotOptimize(quillmere::find_quest(numbered("quest", count - 1 - i % count)));
            }
        };
    });
}

}  // namespace

// Each reference before its run at the bounds.
BENCHMARK_CAPTURE(skills, small, false)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(skills, at_bounds, true)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(bag, small, false)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(bag, at_bounds, true)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(counter, small, false)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(counter, at_bounds, true)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(altar, small, false)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(altar, at_bounds, true)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK_CAPTURE(quest_markers, small, false)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK_CAPTURE(quest_markers, at_bounds, true)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
