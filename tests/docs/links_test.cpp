// The README and the pages under docs/ link to each other and into the tree by relative paths: a
// page moved, renamed or retitled leaves a link to nothing. Every relative link must reach a file
// or folder of the tree, and every #anchor a heading of the page it names.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace fs = std::filesystem;
using qm_test::read_file;

namespace {

struct page_link {
    int line = 0;
    std::string target;
};

bool starts_fence(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    return first != std::string_view::npos && first <= 3 &&
           (line.substr(first).starts_with("```") || line.substr(first).starts_with("~~~"));
}

// The line without its code spans: a link written inside backticks is an example, not a link.
std::string without_code_spans(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != '`') {
            out += line[i++];
            continue;
        }
        std::size_t ticks = 0;
        while (i + ticks < line.size() && line[i + ticks] == '`') ++ticks;
        const std::string fence(ticks, '`');
        const auto close = line.find(fence, i + ticks);
        if (close == std::string_view::npos) {
            out.append(line.substr(i, ticks));
            i += ticks;
            continue;
        }
        out += ' ';
        i = close + ticks;
    }
    return out;
}

// Every line of a page outside fenced code blocks, numbered from 1.
std::vector<std::pair<int, std::string>> prose_lines(const std::string& text) {
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    for (int n = 1; std::getline(in, line); ++n) {
        if (starts_fence(line)) {
            fenced = !fenced;
            continue;
        }
        if (!fenced) lines.emplace_back(n, line);
    }
    return lines;
}

// A link's destination from `at` on, as CommonMark reads it: written <like this> (spaces allowed,
// no < or line end inside), or as a run without spaces whose parentheses balance; a backslash
// before a mark takes the mark as it is. `at` ends past it. Empty when it is never closed: an
// inline link's by its ")" (`inline_link`), a definition's by a space or the line's end.
std::optional<std::string> destination(std::string_view line, std::size_t& at, bool inline_link) {
    const auto escaped = [&](std::size_t i) {
        return line[i] == '\\' && i + 1 < line.size() && std::ispunct(static_cast<unsigned char>(line[i + 1]));
    };
    while (at < line.size() && line[at] == ' ') ++at;
    std::string target;
    if (at < line.size() && line[at] == '<') {
        for (++at; at < line.size() && line[at] != '<'; ++at) {
            if (escaped(at)) {
                target += line[++at];
            } else if (line[at] == '>') {
                ++at;
                return target;
            } else {
                target += line[at];
            }
        }
        return std::nullopt;
    }
    int depth = 0;
    for (; at < line.size() && line[at] != ' '; ++at) {
        if (escaped(at)) {
            target += line[++at];
            continue;
        }
        if (line[at] == '(') ++depth;
        if (line[at] == ')' && depth-- == 0 && inline_link) return target;
        target += line[at];
    }
    // Ended by a space (a title may follow) or by the line.
    if (depth == 0 && (at < line.size() || !inline_link)) return target;
    return std::nullopt;
}

// Inline links and pictures, `[text](target "title")`, and reference definitions, `[label]: target`.
std::vector<page_link> links_of(const std::string& text) {
    std::vector<page_link> links;
    for (const auto& [n, raw] : prose_lines(text)) {
        const std::string line = without_code_spans(raw);
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] == '[') {
            const auto colon = line.find("]:", first);
            if (colon != std::string::npos && line.find('[', first + 1) > colon) {
                std::size_t at = colon + 2;
                const auto target = destination(line, at, false);
                if (!target || !target->empty()) links.push_back({n, target.value_or(line.substr(colon + 2))});
                continue;
            }
        }
        for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at)) {
            const std::size_t start = at + 2;
            at = start;
            const auto target = destination(line, at, true);
            if (!target) {
                links.push_back({n, line.substr(start)});  // never closed: named as it stands
                break;
            }
            links.push_back({n, *target});
        }
    }
    return links;
}

// The anchor a heading gets where the pages are read: lower case, spaces as hyphens, and every
// other mark but hyphens and underscores dropped; a repeated one gains -1, -2, ...
std::set<std::string> anchors_of(const std::string& text) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const auto& [n, line] : prose_lines(text)) {
        std::size_t level = 0;
        while (level < line.size() && line[level] == '#') ++level;
        if (level == 0 || level > 6 || (level < line.size() && line[level] != ' ')) continue;
        std::string title = line.substr(level);
        while (!title.empty() && (title.back() == '#' || title.back() == ' ')) title.pop_back();
        title.erase(0, title.find_first_not_of(' '));
        std::string slug;
        for (const unsigned char c : title) {
            if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') {
                slug += static_cast<char>(c >= 0x80 ? c : std::tolower(c));
            } else if (c == ' ') {
                slug += '-';
            }
        }
        const int times = seen[slug]++;
        anchors.insert(times == 0 ? slug : slug + "-" + std::to_string(times));
    }
    return anchors;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool has_scheme(std::string_view target) {
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// What is wrong with each relative link of `page` (a path inside `tree`), one line each.
std::vector<std::string> broken_links(const fs::path& tree, const fs::path& page) {
    std::vector<std::string> broken;
    const std::string text = read_file(tree / page);
    for (const auto& link : links_of(text)) {
        const std::string where = page.generic_string() + ":" + std::to_string(link.line) + ": (" + link.target + ") ";
        if (has_scheme(link.target) || link.target.starts_with("//")) continue;  // not relative
        const auto hash = link.target.find('#');
        const std::string path = percent_decoded(link.target.substr(0, hash));
        const std::string anchor = hash == std::string::npos ? "" : link.target.substr(hash + 1);
        if (path.starts_with('/')) {
            broken.push_back(where + "is not relative to the page");
            continue;
        }
        const fs::path target = path.empty() ? page : (page.parent_path() / path).lexically_normal();
        if (target.empty() || *target.begin() == "..") {
            broken.push_back(where + "leaves the tree");
            continue;
        }
        std::error_code ec;
        if (!fs::exists(tree / target, ec)) {
            broken.push_back(where + "names " + target.generic_string() + ", which does not exist");
            continue;
        }
        if (anchor.empty()) continue;
        if (target.extension() != ".md" || fs::is_directory(tree / target, ec)) {
            broken.push_back(where + "has an anchor into " + target.generic_string() + ", which has no headings");
            continue;
        }
        if (anchors_of(read_file(tree / target)).count(anchor) == 0) {
            broken.push_back(where + "names no heading of " + target.generic_string());
        }
    }
    return broken;
}

// The README and every page of docs/, as paths inside `tree`.
std::vector<fs::path> pages_of(const fs::path& tree) {
    std::vector<fs::path> pages{"README.md"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tree / "docs", ec)) {
        if (entry.path().extension() == ".md") pages.push_back(fs::path("docs") / entry.path().filename());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST(doc_links, every_relative_link_in_the_readme_and_docs_resolves) {
    const fs::path tree = QM_SOURCE_DIR;
    const auto pages = pages_of(tree);
    ASSERT_GT(pages.size(), 1u) << "no pages under " << (tree / "docs");
    std::vector<std::string> broken;
    for (const auto& page : pages) {
        for (auto& line : broken_links(tree, page)) broken.push_back(std::move(line));
    }
    EXPECT_TRUE(broken.empty()) << joined(broken);
}

// The checker on small trees of its own, each inside a folder that holds a README.md and a page of
// its own: each link below is judged as the pages are.
TEST(doc_links, each_kind_of_link_is_judged) {
    struct row {
        const char* link;
        bool broken;
    };
    const row rows[] = {
        {"[a](docs/a.md)", false},
        {"[a](docs/a.md#two-words-here)", false},
        {"[a](docs/a.md#scriptsfuzz)", false},         // marks in a heading are dropped
        {"[a](docs/a.md#again-1)", false},             // the second heading of one title
        {"[a](docs/a.md#no-such-heading)", true},
        {"[b](docs/b.md)", true},                      // no such page
        {"[a](docs/a.md \"a title\")", false},
        {"[folder](tools/)", false},
        {"[folder](tools/missing/)", true},
        {"[file](tools/x.cpp#top)", true},             // an anchor into a page without headings
        {"[self](#top-of-page)", false},
        {"[self](#nowhere)", true},
        {"![picture](docs/pic%20one.png)", false},
        {"![picture](<docs/pic one.png>)", false},     // a destination in <>, spaces and all
        {"[a](<docs/a.md#two-words-here>)", false},
        {"[a](< docs/a.md>)", true},                   // the space is part of it
        {"[b](<docs/no such.md>)", true},
        {"[b](<docs/a.md)", true},                     // never closed
        {"[a](docs/a(1).md)", false},                  // parentheses that balance are part of it
        {"[a](<docs/a(1).md>)", false},
        {"[a](docs/a\\(1\\).md)", false},              // escaped ones too
        {"[b](docs/b(1).md)", true},
        {"[b](docs/b(1.md)", true},                    // never closed
        {"[up](../README.md)", true},                  // outside the tree, though it exists
        {"[up](../outside.md#outside)", true},
        {"[up](docs/../../outside.md)", true},
        {"[root](/docs/a.md)", true},                  // not relative
        {"[web](https://example.org/nowhere)", false}, // not relative: not checked
        {"`[code](docs/b.md)`", false},                // an example in a code span
        {"[ref]: docs/b.md", true},
        {"[ref]: docs/a.md", false},
        {"[ref]: <docs/pic one.png>", false},
        {"[ref]: ../outside.md", true},
        {"[a](docs/a.md#closed)", false},              // a heading's closing marks are not its title
        {"[a](docs/a.md#snake_case-here)", false},     // underscores stay
        {"[a](docs/a.md#\xc3\xbcn\xc3\xaf" "code)", false}, // letters past ASCII stay
        {"[a](docs/a.md#seven-marks)", true},          // seven marks make no heading
        {"[a](docs/a.md#notaheading)", true},          // nor a mark without a space after it
        {"[b](docs/b.md:2)", true},                    // a colon after a path's slash is no scheme
        {"[c](:docs/a.md)", true},                     // nor one with nothing before it
        {"[web](//example.org/nowhere)", false},       // another host's path: not checked
        {"[mail](mailto:someone@example.org)", false},
        {"``[b](docs/b.md)``", false},                 // a code span of two backticks
        {"`[b](docs/b.md)", true},                     // a backtick never closed is only a backtick
        {"~~~\n[b](docs/b.md)\n~~~", false},           // fenced with tildes
        {"    ```\n[b](docs/b.md)\n    ```", true},    // indented four: code, not a fence
        {"[a] and [b](docs/b.md)]: docs/a.md", true},  // a bracket before "]:": links, not a definition
    };
    for (const auto& r : rows) {
        qm_test::temp_folder root;
        root.write("README.md", "# Outside\n");
        root.write("outside.md", "# Outside\n");
        root.write("tree/docs/a.md", "# Two words here\n## `scripts/fuzz`\n## Again\n## Again\n## Closed ##\n"
                                     "## snake_case here\n## \xc3\xbcn\xc3\xaf" "code\n####### Seven marks\n#notaheading\n");
        root.write("tree/docs/pic one.png", "");
        root.write("tree/docs/a(1).md", "");
        root.write("tree/tools/x.cpp", "");
        root.write("tree/README.md", std::string("# Top of page\n\n") + r.link + "\n\n```\n[fenced](docs/b.md)\n```\n");
        EXPECT_EQ(!broken_links(root.path() / "tree", "README.md").empty(), r.broken) << r.link;
    }
}

}  // namespace
