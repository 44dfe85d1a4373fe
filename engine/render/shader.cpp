/*
 * Turns a vertex and a fragment source into one linked GL program and answers lookups of its
 * uniform locations. The constructor only gathers the texts; compile() then builds and links both
 * stages, spreads the samplers over texture units, decides whether the program can draw instanced,
 * and validates it last. That order matters, because sampler units can only be set on a linked
 * program and validation looks at the units in force. Failures go to the log and leave a program
 * id that was never linked, so callers get no error value. Lookups go through a cache that
 * compile() empties.
 */
#include "engine/render/shader.hpp"

#include <array>
#include <charconv>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include <GL/glew.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"

namespace orv {

namespace {

constexpr GLsizei info_log_size = 1024;

// A stage's file, or nothing when it cannot be read: said once, naming the file and the system's
// reason (an empty text would only give the driver's "unexpected end of file").
std::optional<std::string> read_source(const std::string& path) {
    // An empty file is still a success here; only a failed read gives nothing, and the constructor
    // tells the two apart by that.
    auto text = files::read(path);
    if (!text) {
        std::string why = files::why_unreadable(path);
        // It opens: its reading failed part way, or the installed source refused it.
        if (why.empty()) why = "it could not be read";
        log_error("shader: could not read " + printable(path) + ":", why);
    }
    return text;
}

// The driver's log a line at a time, each under `heading` and whole: its own line ends trimmed,
// so the colour's reset ends the line; the log may quote the source's text, printed safe.
void log_driver_lines(const char* heading, const char* text) {
    std::string_view rest(text);
    bool said = false;
    // Blank lines are dropped and the last line needs no line end: "a\r\n\nb" logs "a" and "b",
    // each under the heading.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (line.empty()) continue;
        log_error(heading, printable(line));
        said = true;
    }
    // A driver may fail without writing a log; the heading alone still reports the failure.
    if (!said) log_error(heading);
}

// Compiles one stage and attaches it even when it failed. The link then fails as well, and that is
// where compile() stops, so a broken stage is logged under its own word first and again as a link
// error.
GLuint compile_stage(GLuint program, GLenum type, const char* word, const std::string& source) {
    const GLuint stage = glCreateShader(type);
    const GLchar* text = source.data();
    // The explicit length lets the text be empty or unterminated.
    const GLint length = source.size() > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<GLint>(source.size());
    glShaderSource(stage, 1, &text, &length);
    glCompileShader(stage);
    GLint ok = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::array<char, info_log_size> log{};
        // The array starts zeroed and GL is offered one byte less than it holds, so the text is
        // terminated even if the driver writes nothing. A longer log is cut off.
        glGetShaderInfoLog(stage, info_log_size - 1, nullptr, log.data());
        log_driver_lines((std::string("error compiling ") + word).c_str(), log.data());
    }
    glAttachShader(program, stage);
    return stage;
}

// Decides which uniforms assign_sampler_units() handles. A type not listed here is passed over
// there and keeps the unit it already has.
bool is_sampler(GLenum type) {
    switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_1D_ARRAY_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_BUFFER: case GL_SAMPLER_2D_RECT: case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_INT_SAMPLER_1D: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_INT_SAMPLER_BUFFER: case GL_INT_SAMPLER_2D_RECT:
    case GL_UNSIGNED_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
        return true;
    default:
        return false;
    }
}

// "u_texture_<unit>" gives the unit the engine binds that sampler's texture to; -1 otherwise.
int unit_from_name(std::string_view name) {
    constexpr std::string_view prefix = "u_texture_";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
        return -1;
    }
    const std::string_view digits = name.substr(prefix.size());
    // A leading zero is refused so that no two names mean the same unit: "u_texture_1" gives 1,
    // "u_texture_01" gives -1, and "u_texture_0" is still unit 0.
    if (digits.size() > 1 && digits[0] == '0') {
        return -1;
    }
    int unit = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), unit);
    // The number must reach the end of the name: "u_texture_3b" stops at the b and gives -1, as
    // does a number too large for an int.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return -1;
    }
    return unit;
}

}  // namespace

shader::shader(const std::string& vertex, const std::string& fragment, std::int32_t source_kind) {
    if (source_kind == source_files) {
        auto vertex_text = read_source(vertex);
        auto fragment_text = read_source(fragment);
        // Both files are read before this test, so when both are missing both are named in the
        // log.
        unreadable_ = !vertex_text || !fragment_text;
        vertex_source_ = std::move(vertex_text).value_or(std::string());
        fragment_source_ = std::move(fragment_text).value_or(std::string());
    } else if (source_kind == source_text) {
        vertex_source_ = vertex;
        fragment_source_ = fragment;
    }
}

void shader::compile() {
    // Locations and last sent values belong to one program. Emptying both caches makes each slot
    // resolve again and forget its value, so nothing from an earlier build is taken as already set
    // in the new one.
    instancing_ = false;
    locations_.clear();
    slots_.clear();
    program_ = glCreateProgram();
    if (program_ == 0) {
        log_error("error creating shader program");
    }
    // Left unlinked, as a failed build is: the file has been named, and the driver has nothing to add.
    if (unreadable_) return;
    compile_stage(program_, GL_VERTEX_SHADER, "vertex", vertex_source_);
    compile_stage(program_, GL_FRAGMENT_SHADER, "fragment", fragment_source_);

    glLinkProgram(program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::array<char, info_log_size> log{};
        glGetProgramInfoLog(program_, info_log_size - 1, nullptr, log.data());
        log_driver_lines("error linking shader program", log.data());
        return;
    }

    // Every sampler starts on unit 0; samplers of different types on one unit fail validation.
    assign_sampler_units();
    GLint attribute_type = 0;
    GLint attribute_size = 0;
    // Only an attribute at the fixed location 6 counts. A program without it gets -1 here,
    // attribute_type stays 0 and instancing_ ends up false.
    if (const GLint at = glGetAttribLocation(program_, "a_instance_model"); at == instance_model_location) {
        // The type is checked too: a vec4 there would read one column and leave the rest.
        GLint attributes = 0;
        glGetProgramiv(program_, GL_ACTIVE_ATTRIBUTES, &attributes);
        std::array<char, 64> name{};
        for (GLint i = 0; i < attributes; ++i) {
            GLsizei length = 0;
            GLenum type = 0;
            glGetActiveAttrib(program_, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length,
                              &attribute_size, &type, name.data());
            if (std::string_view(name.data(), static_cast<std::size_t>(length)) == "a_instance_model") {
                attribute_type = static_cast<GLint>(type);
                break;
            }
        }
    }
    // All the parts must be active in the linked program. A uniform that is declared but never
    // used has location -1, so such a shader counts as not instanced.
    instancing_ = attribute_type == GL_FLOAT_MAT4 && attribute_size == 1 &&
                  glGetUniformLocation(program_, "u_instanced") != -1 && glGetUniformLocation(program_, "u_model") != -1;
    // Validation judges the program against the GL state of this moment, so a failure is only
    // logged and the linked program stays in use.
    glValidateProgram(program_);
    ok = GL_FALSE;
    glGetProgramiv(program_, GL_VALIDATE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::array<char, info_log_size> log{};
        glGetProgramInfoLog(program_, info_log_size - 1, nullptr, log.data());
        log_driver_lines("error validating shader program", log.data());
    }
}

// Gives samplers units in two passes: first those whose name asks for one, then the rest around
// them. Samplers of one type may share a unit, different types may not. With a 2D sampler
// "u_texture_0" and a 2D shadow sampler "u_shadow" still on 0, the first claims unit 0, the second
// clashes with it and moves to unit 1 if that is free.
void shader::assign_sampler_units() {
    struct sampler {
        GLint location;
        GLenum type;
        int unit;  // wanted by name, or -1
    };
    GLint active = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &active);
    GLint max_units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &max_units);
    std::vector<sampler> samplers;
    std::array<char, 256> name{};
    for (GLint i = 0; i < active; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program_, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type,
                           name.data());
        if (!is_sampler(type) || length <= 0) {
            continue;
        }
        std::string base(name.data(), static_cast<std::size_t>(length));
        if (size == 1) {
            const int unit = unit_from_name(base);
            // A unit the driver does not have is treated as no wish at all, which also keeps the
            // later index into `taken` in range.
            samplers.push_back({glGetUniformLocation(program_, base.c_str()), type, unit < max_units ? unit : -1});
            continue;
        }
        // GL reports an array once, as "name[0]" with its size. The suffix is cut so that each
        // element's own location can be asked for, "name[0]", "name[1]" and so on.
        if (base.size() > 3 && base.ends_with("[0]")) {
            base.resize(base.size() - 3);
        }
        for (GLint j = 0; j < size; ++j) {
            const std::string element = base + "[" + std::to_string(j) + "]";
            samplers.push_back({glGetUniformLocation(program_, element.c_str()), type, -1});
        }
    }
    if (samplers.empty()) {
        return;
    }

    // Units taken so far and the sampler type on each.
    std::vector<GLenum> taken(static_cast<std::size_t>(max_units > 0 ? max_units : 0), 0);
    // glUniform1i writes to the program in use, so this one is made current for the two passes and
    // the caller's program is put back at the end.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program_);
    for (const sampler& s : samplers) {
        if (s.unit >= 0 && s.location >= 0) {
            glUniform1i(s.location, s.unit);
            taken[static_cast<std::size_t>(s.unit)] = s.type;
        }
    }
    for (const sampler& s : samplers) {
        if (s.unit >= 0 || s.location < 0) {
            continue;
        }
        // Reads the unit the sampler has now, which the GLSL source may have chosen with a
        // binding. It is kept if it is free or already holds the same type.
        GLint unit = 0;
        glGetUniformiv(program_, s.location, &unit);
        if (unit >= 0 && unit < max_units &&
            (taken[static_cast<std::size_t>(unit)] == 0 || taken[static_cast<std::size_t>(unit)] == s.type)) {
            taken[static_cast<std::size_t>(unit)] = s.type;
            continue;
        }
        // Takes the lowest unit that is free or of the same type. If there is none the sampler
        // stays where it was, and the validation in compile() can report the clash.
        for (std::size_t u = 0; u < taken.size(); ++u) {
            if (taken[u] == 0 || taken[u] == s.type) {
                taken[u] = s.type;
                glUniform1i(s.location, static_cast<GLint>(u));
                break;
            }
        }
    }
    glUseProgram(static_cast<GLuint>(previous));
}

void shader::use() const { glUseProgram(program_); }

void shader::unuse() { glUseProgram(0); }

std::int32_t shader::uniform_location(std::string_view name) {
    // The map's transparent hash lets a string_view be looked up without building a string; only a
    // miss pays for one.
    if (const auto found = locations_.find(name); found != locations_.end()) {
        return found->second;
    }
    // GL needs a zero-terminated name, which a string_view does not promise; the same string then
    // becomes the cache key.
    std::string key(name);
    const GLint location = glGetUniformLocation(program_, key.c_str());
    locations_.emplace(std::move(key), location);
    return location;
}

}  // namespace orv
