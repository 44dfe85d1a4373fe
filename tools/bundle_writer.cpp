/*
 * Builds asset bundles in memory and writes them out in one step. Each file's content is
 * compressed where that makes it shorter, then sealed behind a small header, and the results are
 * laid end to end. A JSON directory of path, offset and length is sealed the same way and put in
 * front of them. The reader's limits are checked while building, so a set of files over a limit
 * throws before the target is replaced.
 */
#include "tools/bundle_writer.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "game/assets/bundles.hpp"
#include "tools/packing.hpp"
#include "tools/zlib_stored.hpp"

// stb_image_write's deflate, exported by libstb but not declared by its header outside the
// implementation section.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace quillmere::tools {

namespace {

namespace fs = std::filesystem;

// Lowest byte first, whatever the host's byte order: 0x0102 is written as 02 01 and six zero
// bytes.
void append_le64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The keystream is made from key and nonce, so blobs sealed under one key need different nonces,
// or they would share a keystream.
seal_nonce random_nonce() {
    std::random_device rd;
    seal_nonce nonce;
    for (auto& b : nonce) b = static_cast<std::uint8_t>(rd());
    return nonce;
}

}  // namespace

// Falls back to zlib_stored when the input is empty, too long for stb's int lengths, or when stb
// returns null.
std::string zlib_compress(std::string_view bytes) {
    // stb writes no deflate block at all for empty input, which is no stream.
    if (!bytes.empty() && bytes.size() < static_cast<std::size_t>(INT_MAX) / 2) {
        // stb takes a pointer to non-const data, hence the copy.
        std::string copy(bytes);
        int length = 0;
        unsigned char* packed = stbi_zlib_compress(reinterpret_cast<unsigned char*>(copy.data()),
                                                   static_cast<int>(copy.size()), &length, 8);
        if (packed) {
            std::string out(reinterpret_cast<const char*>(packed), static_cast<std::size_t>(length));
            std::free(packed);
            return out;
        }
    }
    return zlib_stored(bytes);
}

// Compresses head, count copies of unit, then tail, without holding the expanded text in memory:
// only the compressed output grows with count.
std::string zlib_repeated(std::string_view head, std::string_view unit, std::uint64_t count, std::string_view tail) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib_repeated: no deflate");
    std::string out;
    char buffer[1 << 16];
    const auto feed = [&](std::string_view bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        // A completely filled buffer may mean deflate has more to give, so it is called again
        // until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    };
    feed(head, Z_NO_FLUSH);
    // Whole units at a time, in pieces of about a megabyte.
    std::string piece;
    if (!unit.empty()) {
        // A 3-byte unit gives 349525 copies a piece; a unit longer than a megabyte still gives
        // one.
        const std::uint64_t per_piece = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / unit.size());
        for (std::uint64_t i = 0; i < std::min(count, per_piece); ++i) piece.append(unit);
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t n = std::min(per_piece, count - done);
            // The last round may need fewer copies, so it feeds only the front of the piece, cut
            // at a unit boundary.
            feed(std::string_view(piece).substr(0, static_cast<std::size_t>(n) * unit.size()), Z_NO_FLUSH);
            done += n;
        }
    }
    // Needed even when tail is empty, since Z_FINISH is what ends the stream.
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Writes flags and plain_length as given, so the caller must make them match the payload. The
// header stays readable; only the payload goes through the keystream.
std::string seal_raw(std::uint8_t flags, std::uint64_t plain_length, std::string_view payload, const seal_key& key,
                     const seal_nonce& nonce) {
    std::string out(sealed_blob_magic);
    out += static_cast<char>(flags);
    append_le64(out, plain_length);
    out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    const std::size_t start = out.size();
    out.append(payload);
    if (!payload.empty()) seal_keystream(key, nonce, out.data() + start, payload.size());
    return out;
}

std::string seal_blob(std::string_view content, const seal_key& key, const seal_options& options) {
    const seal_nonce nonce = options.nonce ? *options.nonce : random_nonce();
    // The reader inflates only streams whose lengths fit an int.
    if (options.compress && content.size() < (std::size_t{1} << 31)) {
        std::string packed = zlib_compress(content);
        // Compression is kept only if it shortens the content. Otherwise the content is sealed as
        // it is, with flags 0, and plain_length equals the payload's length.
        if (packed.size() < content.size() && packed.size() < (std::size_t{1} << 31))
            return seal_raw(sealed_flag_compressed, content.size(), packed, key, nonce);
    }
    return seal_raw(0, content.size(), content, key, nonce);
}

// The directory's length goes before it, which marks where the data area begins. Neither part is
// checked here.
std::string bundle_from_parts(std::string_view stored_directory, std::string_view data_area) {
    std::string out(bundle_magic);
    append_le64(out, stored_directory.size());
    out.append(stored_directory);
    out.append(data_area);
    return out;
}

std::string build_bundle(const std::vector<bundle_file>& files, const seal_key& key, const bundle_options& options) {
    // The game refuses larger directories: such a set of files is split over several bundles.
    if (files.size() > bundle_max_entries)
        throw std::invalid_argument("a bundle holds at most " + std::to_string(bundle_max_entries) + " files");
    nlohmann::json list = nlohmann::json::array();
    std::string data;
    for (const auto& file : files) {
        if (file.content.size() > bundle_max_file_length)
            throw std::invalid_argument(file.path + " is larger than the game reads from a bundle (" +
                                        std::to_string(bundle_max_file_length) + " bytes)");
        std::string stored =
            options.seal_files ? seal_blob(file.content, key, seal_options{options.compress, std::nullopt}) : file.content;
        // The offset is taken before the file is appended and counts from the start of the data
        // area: stored sizes 100 and 40 give offsets 0 and 100.
        list.push_back(nlohmann::json::array({file.path, data.size(), stored.size()}));
        data += stored;
    }
    const std::string directory = nlohmann::json{{"files", list}}.dump();
    if (directory.size() > bundle_max_directory_text)
        throw std::invalid_argument("the bundle's directory is longer than the game reads (" +
                                    std::to_string(bundle_max_directory_text) + " bytes)");
    const std::string stored_directory =
        options.seal_directory ? seal_blob(directory, key, seal_options{options.compress, std::nullopt}) : directory;
    // The stored form has its own limit besides that on the text, as sealing adds a header and
    // compression may shorten it.
    if (stored_directory.size() > bundle_max_directory) throw std::invalid_argument("bundle directory too large");
    return bundle_from_parts(stored_directory, data);
}

std::vector<bundle_file> collect_bundle_files(const fs::path& root, const std::vector<std::string>& paths) {
    // The game refuses bundles holding paths that could leave its folder.
    auto named = collect_named_files(root, paths, is_safe_bundle_path);
    std::vector<bundle_file> files;
    files.reserve(named.size());
    for (auto& [name, content] : named) files.push_back({std::move(name), std::move(content)});
    return files;
}

void write_bundle_file(const fs::path& target, const std::vector<bundle_file>& files, const seal_key& key,
                       const bundle_options& options) {
    // The bundle is complete before replace_file is called, so an exception from build_bundle
    // leaves an existing target as it was.
    replace_file(target, build_bundle(files, key, options));
}

}  // namespace quillmere::tools
